// `tolvane rip --all DIR` and `tolvane verify DIR`: every title into a folder
// with a manifest.json that lists, per file, where its bytes came from, its
// size and its SHA-256, so the copy can be checked later.
#pragma once

#include <string>

#include "args.h"
#include "damage.h"
#include "module.h"

namespace cli {

// Returns the exit code: 1 also when the titles that could be read were
// written but a title set could not be read (`failures`, listed in the manifest).
int RipAllCommand(Ripper& ripper, const Options& options, DiscFiles& files,
                  const std::vector<TitleSetFailure>& failures);
int VerifyCommand(const Options& options);

// The name of the file --all writes for a title: "ts01_title02.vob".
std::string TitleFileName(ULONG titleSet, LONG title);

}  // namespace cli
