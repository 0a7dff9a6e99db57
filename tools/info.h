// `tolvane info`: the overview, or with --full the tables as a readable tree.
#pragma once

#include <string>
#include <vector>

#include "args.h"
#include "damage.h"
#include "module.h"

namespace cli {

// The tree of an opened disc or title set, narrowed by --title-set and
// --title; `options.path` is the path shown at the top.
std::string DescribeDisc(Ripper& ripper, const Options& options);

// False with a message when --title-set or --title names what the disc does
// not have, or a title set of `failures`.
bool CheckNarrowing(Ripper& ripper, const Options& options,
                    const std::vector<TitleSetFailure>& failures, std::string& error);

// `tolvane info` as a whole, on an opened disc; `failures` names the title
// sets that could not be read. Returns the exit code.
int InfoCommand(Ripper& ripper, const Options& options,
                const std::vector<TitleSetFailure>& failures);

}  // namespace cli
