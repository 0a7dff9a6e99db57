// The tool's JSON: the dump and the manifest are built as documents and
// written with JsonText; `verify` (and the tests) read them back with
// ParseJson.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace cli {

// Members keep the order they were added in, as the documents list them.
using Json = nlohmann::ordered_json;

// One line, no spaces, code points as UTF-8 (bytes that are not UTF-8 become
// U+FFFD, so the text is always JSON).
std::string JsonText(const Json& doc);

// Parses a whole document. False with a message (and its byte offset) on
// anything that is not JSON; nesting deeper than 64 is refused.
bool ParseJson(const std::string& text, Json& out, std::string& error);

}  // namespace cli
