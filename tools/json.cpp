#include "json.h"

namespace cli {

namespace {

constexpr int kMaxDepth = 64;

struct TooDeep {};

}  // namespace

std::string JsonText(const Json& doc) {
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool ParseJson(const std::string& text, Json& out, std::string& error) {
    out = Json();
    // A value inside 64 containers is the deepest taken: refused as it is met,
    // before anything deeper is read.
    auto depth = [](int level, Json::parse_event_t event, Json&) {
        if (level > kMaxDepth && event != Json::parse_event_t::object_end &&
            event != Json::parse_event_t::array_end && event != Json::parse_event_t::key)
            throw TooDeep();
        return true;
    };
    try {
        out = Json::parse(text, depth);
        return true;
    } catch (const TooDeep&) {
        error = "nesting deeper than " + std::to_string(kMaxDepth);
    } catch (const Json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error
        // while parsing value - unexpected end of input; expected ..." gives
        // "at byte 2: unexpected end of input; expected ...".
        std::string what = e.what();
        size_t dash = what.find(" - ");
        size_t colon = what.find(": ");
        std::string reason = dash != std::string::npos    ? what.substr(dash + 3)
                             : colon != std::string::npos ? what.substr(colon + 2)
                                                          : what;
        error = "at byte " + std::to_string(e.byte) + ": " + reason;
    } catch (const Json::exception& e) {
        // A number too large even for a double, and the like.
        std::string what = e.what();
        size_t close = what.find("] ");
        error = close != std::string::npos ? what.substr(close + 2) : what;
    }
    out = Json();
    return false;
}

}  // namespace cli
