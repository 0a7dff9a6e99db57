/*
 * Words a status as eight hex digits, followed by its name when the table has one, so an unlisted
 * code still shows its number.
 */
#include "kit/status_text.h"

#include <stdio.h>

namespace kit {

std::string StatusText(HRESULT status) {
    struct Named {
        HRESULT value;
        const char* name;
    };
    // Searched from the top, so the first entry with a matching value supplies the name.
    static const Named kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {RIPPER_E_FILE_OPEN, "RIPPER_E_FILE_OPEN"},
        {RIPPER_E_FILE_READ, "RIPPER_E_FILE_READ"},
        {RIPPER_E_BAD_FORMAT, "RIPPER_E_BAD_FORMAT"},
        {RIPPER_E_NEXT_FILE, "RIPPER_E_NEXT_FILE"},
        {RIPPER_E_OUT_OF_MEMORY, "RIPPER_E_OUT_OF_MEMORY"},
        {RIPPER_E_INVALID, "RIPPER_E_INVALID"},
        {RIPPER_E_BUSY, "RIPPER_E_BUSY"},
        {RIPPER_E_SECTOR_CAPTURED, "RIPPER_E_SECTOR_CAPTURED"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_FAIL, "E_FAIL"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
    };
    char text[16];
    // The cast prints a negative HRESULT as its bit pattern; prefix, digits and terminator take 11
    // of the 16 bytes.
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    for (const Named& named : kNames)
        if (named.value == status) return std::string(text) + " " + named.name;
    return text;
}

}  // namespace kit
