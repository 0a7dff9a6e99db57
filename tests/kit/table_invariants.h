// What a host may rely on in any tables the readers leave behind, whatever
// the disc: no count without its array, counts within their records' bounds.
// Header-only and free of the test framework, so the fuzzers use it too.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "nav/tables.h"

namespace kit {

// An empty string when every invariant holds, else the first one broken.
inline std::string BrokenTableInvariant(const NavigationTables& t) {
    auto domain = [](const DomainInfo& d, const char* kind, int n) -> std::string {
        std::string where = std::string(kind) + " domain " + std::to_string(n);
        if (d.audioCount < -1 || d.audioCount > 8) return where + ": audioCount out of range";
        if (d.subpictureCount < -1 || d.subpictureCount > 32)
            return where + ": subpictureCount out of range";
        if (d.vobCount != 0 && d.vobs == nullptr) return where + ": vobCount without vobs";
        for (ULONG v = 0; v < d.vobCount; ++v) {
            if (d.vobs[v].cellCount != 0 && d.vobs[v].cells == nullptr)
                return where + ": VOB " + std::to_string(v) + " cellCount without cells";
        }
        return {};
    };
    if (t.titleSetCount < 0 || t.titleSetCount > 127) return "titleSetCount out of range";
    for (int n = 0; n < kTitleSetSlots; ++n) {
        if (t.hasMenuVobs[n] != 0 && t.hasMenuVobs[n] != 1) return "hasMenuVobs not a flag";
        std::string broken = domain(t.menuDomains[n], "menu", n);
        if (broken.empty()) broken = domain(t.titleDomains[n], "title", n);
        if (!broken.empty()) return broken;
    }
    for (int n = 0; n < kPgcTableSlots; ++n) {
        const PgcTable& table = t.pgcTables[n];
        std::string where = "PGC table " + std::to_string(n);
        if (n >= kTitleSetSlots) {
            if (table.pgcCount != 0 || table.pgcs != nullptr) return where + ": filled";
            continue;
        }
        if (table.pgcCount > t.pgcAllocated[n]) return where + ": pgcCount above allocated";
        if (t.pgcAllocated[n] != 0 && table.pgcs == nullptr) return where + ": count without pgcs";
        for (ULONG p = 0; p < t.pgcAllocated[n]; ++p) {
            const PgcInfo& pgc = table.pgcs[p];
            if (pgc.programCount != 0 && pgc.programs == nullptr)
                return where + ": PGC " + std::to_string(p) + " programCount without programs";
            for (ULONG g = 0; g < pgc.programCount; ++g) {
                const ProgramInfo& program = pgc.programs[g];
                if (program.cellCount > 255) return where + ": program cellCount above 255";
                if (program.cellCount != 0 && program.cells == nullptr)
                    return where + ": program cellCount without cells";
            }
        }
    }
    return {};
}

// True when the tables are as a reset leaves them.
inline bool TablesEmpty(const NavigationTables& t) {
    static const NavigationTables* zero = new NavigationTables();
    return std::memcmp(&t, zero, offsetof(NavigationTables, sectorBuffer)) == 0 &&
           std::memcmp(t.pgcAllocated, zero->pgcAllocated, sizeof t.pgcAllocated) == 0;
}

}  // namespace kit
