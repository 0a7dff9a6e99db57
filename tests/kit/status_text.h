// Statuses as a failure message should show them: "0x80040009 RIPPER_E_INVALID".
// Wrap both sides of a comparison: EXPECT_EQ(Status(hr), Status(S_OK)).
#pragma once

#include <ostream>
#include <string>

#include "tolvane.h"

namespace kit {

std::string StatusText(HRESULT status);

struct Status {
    HRESULT value;
    explicit Status(HRESULT v) : value(v) {}
    bool operator==(const Status& other) const { return value == other.value; }
};

inline std::ostream& operator<<(std::ostream& out, const Status& status) {
    return out << StatusText(status.value);
}

}  // namespace kit
