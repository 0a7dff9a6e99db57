// `tolvane rip --all DIR` and `tolvane verify DIR`: every title into a folder
// with a manifest.json that lists, per file, where its bytes came from, its
// size and its SHA-256, so the copy can be checked later.
#pragma once

#include <string>
#include <vector>

#include "args.h"
#include "damage.h"
#include "json.h"
#include "module.h"
#include "rip.h"

namespace cli {

class Folder;
class StagingFolder;

// Returns the exit code: 1 also when the titles that could be read were
// written but a title set could not be read (`failures`, listed in the manifest).
int RipAllCommand(Ripper& ripper, const Options& options, DiscFiles& files,
                  const std::vector<TitleSetFailure>& failures);
int VerifyCommand(const Options& options);

// A manifest entry's "paddedRanges": the ranges of the file that were
// written as zeros, and, for those a rip read from a VOB set, where they lie
// on the disc (to be read again through the component).
struct PaddedRecord {
    uint64_t offset = 0;  // first byte in the file
    uint64_t bytes = 0;
    bool inVobSet = false;  // the three below are given
    ULONG titleSet = 0;
    bool menu = false;
    uint64_t vobSetOffset = 0;
};
// The "paddedRanges" array of a rip's ranges.
// The manifest at `path`, whole, read within the manifest bound; false
// when there is none or it is not a manifest (an object with a "files" array).
bool ReadManifest(const std::string& path, Json& doc);

Json PaddedRangesJson(const std::vector<PaddedRange>& padded);
// The ranges of `entry` (none when it has no "paddedRanges"), checked against
// its "size": each inside the file, in order and apart, 1 byte or more, of a
// VOB set a disc can have. False when the list is not one the tool writes.
bool ReadPaddedRanges(const Json& entry, std::vector<PaddedRecord>& out);

// `rip -o FILE --error pad`: the padded ranges of FILE are recorded in
// FILE.padded.json beside it, with the rip's items, FILE's size and SHA-256.
std::string PaddedRecordPath(const std::string& output);
// Writes the record of the rip just made to o.output, or with `padded`
// empty removes an earlier one. Nothing for standard output or a device.
bool WritePaddedRecord(const Options& options, const RipPlan& plan,
                       const std::vector<PaddedRange>& padded, std::string& error);
// When o.output has a record of this very rip and is still the file it
// describes, reads only its padded ranges again and replaces the file with
// the filled-in one (when any sector now reads). The exit code, or -1 when
// there is nothing to fill in (the rip is then made whole).
int FillInPaddedFile(Ripper& ripper, const Options& options, const RipPlan& plan);

// Every one of `names` in `dir` may be replaced (Unreplaceable); else says
// which cannot and why, followed by `unchanged`, and is false.
bool AllReplaceable(const Folder& dir, const std::vector<std::string>& names, bool force,
                    const std::string& unchanged);
// Before a rip or backup into `dir` (shown as `shownDir`) writes anything:
// every one of `names` replaceable, the leftovers of earlier ones cleared,
// and `staging` created with room for `names`. False after saying why.
bool PrepareStaging(StagingFolder& staging, const Folder& dir,
                    const std::vector<std::string>& names, bool force,
                    const std::string& shownDir);
// Moves the staged files in as `names`: under the hold of `dir`, what was
// checked before the rip is checked again, then the commit. False after
// saying why.
bool CommitStaging(StagingFolder& staging, const Folder& dir,
                   const std::vector<std::string>& names, bool force,
                   const std::string& unchanged);

// One folder may hold a rip --all (its titles in DIR) and a backup (its files
// in DIR/VIDEO_TS) under one manifest: each command replaces the entries of
// its own kind and keeps the other's as they are.
// Whether `entry` is one a backup writes ("VIDEO_TS/VTS_01_1.VOB").
bool IsBackupEntry(const Json& entry);
// Stages, as entry `index` of `staging`, the manifest `mine` (this run's
// members and entries, those of a backup when `backup`) with what the
// manifest now in `dir` holds of the other kind: its entries, after this
// run's, and its members `mine` does not have. Read under the hold of `dir`
// (taken here, kept for the commit), so no commit in between is lost. False
// after saying why, followed by `unchanged`.
bool StageManifest(StagingFolder& staging, size_t index, const Folder& dir, Json mine, bool backup,
                   bool durable, const std::string& unchanged);

// The name of the file --all writes for a title: "ts01_title02.vob".
std::string TitleFileName(ULONG titleSet, LONG title);

}  // namespace cli
