// `tolvane backup PATH DIR`: the disc's files copied byte for byte into
// DIR/VIDEO_TS, with DIR/manifest.json giving each file's size and SHA-256
// for `tolvane verify DIR`. All or nothing, as `rip --all`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "args.h"
#include "damage.h"
#include "disc_files.h"
#include "image.h"
#include "module.h"

namespace cli {

// A file of the disc to copy, in the order the copy reads them.
struct BackupFile {
    std::string name;  // "VTS_01_1.VOB"
    uint64_t size = 0;
};

// The files of the video manager and of `titleSets` (in the order given), in
// the order they lie on a disc: per set its information file, menu VOB,
// title VOBs and backup information file. Only the information files must
// be there; false with `error` naming the first that is not. `warnings`
// gets a line for each backup information file the disc lacks.
bool PlanBackup(DiscFiles& files, const std::vector<ULONG>& titleSets,
                std::vector<BackupFile>& plan, std::vector<std::string>& warnings,
                std::string& error);

// The manifest's name for a file of the copy: "VIDEO_TS/VTS_01_1.VOB".
std::string BackupEntryName(const std::string& file);

// Returns the exit code. `ripper` is the disc opened, for --main only (else
// null: the title sets are those whose files the disc has); `image` the
// image or device mapped, null for a folder; `resolved` the information file
// the PATH named (ResolveDiscPath).
int BackupCommand(Ripper* ripper, const Options& options, DiscFiles& files, const DiscImage* image,
                  const std::string& resolved);

}  // namespace cli
