// `tolvane rip --all DIR` and `tolvane verify DIR`: every title into a folder
// with a manifest.json that lists, per file, where its bytes came from, its
// size and its SHA-256, so the copy can be checked later.
#pragma once

#include <string>

#include "args.h"
#include "damage.h"
#include "module.h"
#include "rip.h"

namespace cli {

// Returns the exit code: 1 also when the titles that could be read were
// written but a title set could not be read (`failures`, listed in the manifest).
int RipAllCommand(Ripper& ripper, const Options& options, DiscFiles& files,
                  const std::vector<TitleSetFailure>& failures);
int VerifyCommand(const Options& options);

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

// The name of the file --all writes for a title: "ts01_title02.vob".
std::string TitleFileName(ULONG titleSet, LONG title);

}  // namespace cli
