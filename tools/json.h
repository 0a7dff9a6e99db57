// A small JSON writer and reader: the dump and the manifest are written with
// the writer; `verify` (and the tests) read them back with the reader.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// Appends JSON text to a string; the caller gives keys and values in order
// and the writer places the commas.
class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(const std::string& key);
    JsonWriter& Int(int64_t value);
    JsonWriter& UInt(uint64_t value);
    JsonWriter& String(const std::string& value);
    const std::string& text() const { return text_; }

  private:
    void Separate();
    void Quote(const std::string& value);
    std::string text_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool afterKey_ = false;
};

// A parsed JSON value. Numbers keep their text so 64-bit integers survive
// exactly; AsInt/AsUInt read them back.
struct JsonValue {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool boolean = false;
    std::string text;  // number text or string contents
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in document order

    // The member named `key`, or null when absent or this is not an object.
    const JsonValue* Find(const std::string& key) const;
    // False when this is not an integer that fits.
    bool AsInt(int64_t& out) const;
    bool AsUInt(uint64_t& out) const;
};

// Parses a whole document. False with a message (and its byte offset) on
// anything that is not JSON; nesting deeper than 64 is refused.
bool ParseJson(const std::string& text, JsonValue& out, std::string& error);

}  // namespace cli
