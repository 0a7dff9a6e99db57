// The component's second view of the tables (ITolvaneTables) in the dump.
#pragma once

#include "json.h"
#include "module.h"

namespace cli {

// Writes keys "titleSearchTable" (status, titles), "programChains" (by title
// set: status, pgcs) and "volumeLabel", each record with the field names of
// include/tolvane.h; nothing when the module has no second view.
void WriteTablesView(JsonWriter& w, Ripper& ripper);

}  // namespace cli
