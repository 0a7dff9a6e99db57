// Names of the two-letter language codes that discs give their streams.
#pragma once

#include <string>

namespace cli {

// The English name of an ISO 639-1 code ("en" gives "English", case does not
// matter); empty for a code that is not one.
std::string LanguageName(const std::string& code);

}  // namespace cli
