// `tolvane info`: the tables as a readable tree.
#pragma once

#include <string>

#include "module.h"

namespace cli {

// The tree of an opened disc or title set; `source` is the path shown at the top.
std::string DescribeDisc(Ripper& ripper, const std::string& source);

}  // namespace cli
