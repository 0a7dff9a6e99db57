/*
 * Checks a NavigationTables record part by part and answers with text: empty when it passes, else
 * the place of the first fault. FindCountWithoutArray goes through the domains, the PGC tables and
 * the view, and tests each pointer before following it; FindNonEmpty compares the raw bytes of the
 * record and follows no array pointer.
 */
#include "kit/disc_tables.h"

#include <cstring>

namespace kit {

namespace {

// Padding bytes count as well, so a record passes only if it was cleared as a whole, not member by
// member.
bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// A null array with count 0 passes, and so does an array whose count is 0; k only goes into the
// text.
std::string CheckDomain(const DomainInfo& d, const char* kind, int k) {
    const std::string name = std::string(kind) + "[" + std::to_string(k) + "]";
    if (d.vobCount != 0 && d.vobs == nullptr) return name + ": vobCount without vobs";
    for (ULONG i = 0; d.vobs != nullptr && i < d.vobCount; ++i)
        if (d.vobs[i].cellCount != 0 && d.vobs[i].cells == nullptr)
            return name + ": vob " + std::to_string(i) + " cellCount without cells";
    return "";
}

// Names are built only for a fault, so a check of full tables stays cheap.
std::string CheckPgcTable(const NavigationTables& t, int n) {
    const PgcTable& table = t.pgcTables[n];
    auto name = [n] { return "pgcTables[" + std::to_string(n) + "]"; };
    if (table.pgcCount != 0 && table.pgcs == nullptr) return name() + ": pgcCount without pgcs";
    // pgcAllocated is consulted only for the first kTitleSetSlots tables, so a table past them is
    // held to its pgcCount alone.
    if (n < kTitleSetSlots && table.pgcCount > t.pgcAllocated[n])
        return name() + ": pgcCount above the records allocated";
    // Allocated records past pgcCount are checked too: with 2 counted and 5 allocated, all 5 must
    // pair their counts with arrays.
    ULONG records = table.pgcCount;
    if (n < kTitleSetSlots && t.pgcAllocated[n] > records) records = t.pgcAllocated[n];
    for (ULONG i = 0; table.pgcs != nullptr && i < records; ++i) {
        const PgcInfo& pgc = table.pgcs[i];
        if (pgc.programCount != 0 && pgc.programs == nullptr)
            return name() + " pgc " + std::to_string(i) + ": programCount without programs";
        for (ULONG j = 0; pgc.programs != nullptr && j < pgc.programCount; ++j)
            if (pgc.programs[j].cellCount != 0 && pgc.programs[j].cells == nullptr)
                return name() + " pgc " + std::to_string(i) + " program " + std::to_string(j) +
                       ": cellCount without cells";
    }
    return "";
}

}  // namespace

// The parentheses value-initialise the record; without them its plain members would start with
// indeterminate values.
std::unique_ptr<NavigationTables> NewTables() {
    return std::unique_ptr<NavigationTables>(new NavigationTables());
}

std::string FindCountWithoutArray(const NavigationTables& t) {
    for (int k = 0; k < kTitleSetSlots; ++k) {
        std::string s = CheckDomain(t.menuDomains[k], "menuDomains", k);
        if (s.empty()) s = CheckDomain(t.titleDomains[k], "titleDomains", k);
        if (!s.empty()) return s;
    }
    for (int n = 0; n < kPgcTableSlots; ++n) {
        const PgcTable& table = t.pgcTables[n];
        // An unused table has no records to follow, whatever pgcAllocated says of it.
        if (table.pgcCount == 0 && table.pgcs == nullptr) continue;
        std::string s = CheckPgcTable(t, n);
        if (!s.empty()) return s;
    }
    const TablesView& v = t.view;
    if (v.titleCount != 0 && v.titles == nullptr) return "view: titleCount without titles";
    for (int n = 0; n < kTitleSetSlots; ++n) {
        const ChainViewSlot& slot = v.chains[n];
        const std::string name = "view.chains[" + std::to_string(n) + "]";
        if (slot.count != 0 && slot.pgcs == nullptr) return name + ": count without pgcs";
        for (ULONG i = 0; slot.pgcs != nullptr && i < slot.count; ++i)
            if (slot.pgcs[i].cellCount != 0 && slot.pgcs[i].cells == nullptr)
                return name + " pgc " + std::to_string(i) + ": cellCount without cells";
    }
    return "";
}

// A pointer left behind fails the check even where its count is back to 0, since whole records are
// compared, not counts.
std::string FindNonEmpty(const NavigationTables& t) {
    if (t.titleSetCount != 0) return "titleSetCount " + std::to_string(t.titleSetCount);
    if (!AllZero(t.hasMenuVobs, sizeof t.hasMenuVobs)) return "hasMenuVobs";
    // The whole buffer must be zero, so text left behind a terminator is found as well.
    if (!AllZero(t.basePath, sizeof t.basePath)) return std::string("basePath ") + t.basePath;
    for (int k = 0; k < kTitleSetSlots; ++k) {
        if (!AllZero(&t.menuDomains[k], sizeof(DomainInfo)))
            return "menuDomains[" + std::to_string(k) + "]";
        if (!AllZero(&t.titleDomains[k], sizeof(DomainInfo)))
            return "titleDomains[" + std::to_string(k) + "]";
    }
    for (int n = 0; n < kPgcTableSlots; ++n)
        if (!AllZero(&t.pgcTables[n], sizeof(PgcTable)))
            return "pgcTables[" + std::to_string(n) + "]";
    if (!AllZero(t.pgcAllocated, sizeof t.pgcAllocated)) return "pgcAllocated";
    if (!AllZero(&t.view, sizeof t.view)) return "view";
    return "";
}

}  // namespace kit
