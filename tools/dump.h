// `tolvane dump`: the tables exactly as the component holds them, as JSON.
#pragma once

#include <string>

#include "module.h"

namespace cli {

// The JSON document for a ripper after an Open that returned `status`.
std::string DumpTables(Ripper& ripper, HRESULT status);

}  // namespace cli
