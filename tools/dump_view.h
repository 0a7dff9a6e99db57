// The component's second view of the tables (ITolvaneTables) in the dump.
#pragma once

#include "json.h"
#include "module.h"

namespace cli {

// Adds keys "titleSearchTable" (status, titles), "programChains" (by title
// set: status, pgcs) and "volumeLabel" to `doc`, each record with the field
// names of include/tolvane.h; nothing when the module has no second view.
void WriteTablesView(Json& doc, Ripper& ripper);

}  // namespace cli
