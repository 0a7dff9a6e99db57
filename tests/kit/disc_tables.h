// Checks on a NavigationTables record that tests of the readers share.
#pragma once

#include <memory>
#include <string>

#include "nav/tables.h"

namespace kit {

// A zero-filled tables record on the heap (it is far too large for a stack).
std::unique_ptr<NavigationTables> NewTables();

// "" when every count in the tables comes with its array (a non-zero count
// never beside a null pointer); else a description of the first that does not.
std::string FindCountWithoutArray(const NavigationTables& tables);

// "" when the tables are as a reset leaves them (sectorBuffer aside); else
// the first member that is not.
std::string FindNonEmpty(const NavigationTables& tables);

}  // namespace kit
