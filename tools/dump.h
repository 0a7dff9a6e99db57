// `tolvane dump`: the tables exactly as the component holds them, as JSON.
#pragma once

#include <string>

#include "damage.h"
#include "module.h"

namespace cli {

// The JSON document for a ripper after an Open that returned `status`; after
// the tables, the title sets the disc could not read.
std::string DumpTables(Ripper& ripper, HRESULT status,
                       const std::vector<TitleSetFailure>& failures = {});

}  // namespace cli
