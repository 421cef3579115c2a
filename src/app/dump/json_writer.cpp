/*
 * Turns a sequence of begin, key, value and end calls into JSON text, placing the separators
 * itself. A stack with one flag per open container tells whether a comma is due, and a second flag
 * marks a key that waits for its value.
 */
#include "app/dump/json_writer.h"

#include <cassert>

namespace qm::dump {
namespace {

void appendEscaped(std::string &out, std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : bytes) {
        // Plain char may be signed; bytes from 0x80 up would then be negative and pass the control
        // character test.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        // These `continue` statements belong to the loop, so the byte is not written a second time
        // below.
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else if (byte < 0x80) {
            out += c;
        } else {
            // U+0080..U+00FF in two UTF-8 bytes.
            out += static_cast<char>(0xc0 | (byte >> 6));
            // Byte 0xE9 becomes 0xC3 from the line above and 0xA9 here.
            out += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    out += '"';
}

} // namespace

std::string jsonString(std::string_view bytes)
{
    std::string out;
    appendEscaped(out, bytes);
    return out;
}

// Every value calls this before its own text. After a key it writes nothing, since key() has
// already placed the comma; at the top level there is no container and so no separator.
void JsonWriter::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        // An array element: an object's members come through key().
        if (!first_.back())
            raw(", ");
        first_.back() = false;
    }
}

void JsonWriter::beginObject()
{
    beforeValue();
    raw("{");
    // Pushed after beforeValue(), which must see the enclosing container's flag, not the new one.
    first_.push_back(true);
}

void JsonWriter::endObject()
{
    assert(!first_.empty() && !afterKey_);
    first_.pop_back();
    raw("}");
}

void JsonWriter::beginArray()
{
    beforeValue();
    raw("[");
    first_.push_back(true);
}

void JsonWriter::endArray()
{
    assert(!first_.empty() && !afterKey_);
    first_.pop_back();
    raw("]");
}

void JsonWriter::key(std::string_view name)
{
    assert(!first_.empty() && !afterKey_);
    if (!first_.back())
        raw(", ");
    first_.back() = false;
    // Clearing keeps the string's capacity, so later texts can reuse the memory.
    buffer_.clear();
    appendEscaped(buffer_, name);
    buffer_ += ": ";
    raw(buffer_);
    afterKey_ = true;
}

void JsonWriter::string(std::string_view bytes)
{
    beforeValue();
    buffer_.clear();
    appendEscaped(buffer_, bytes);
    raw(buffer_);
}

void JsonWriter::text(const char *bytes)
{
    if (bytes == nullptr)
        null();
    else
        string(bytes);
}

void JsonWriter::number(int64_t value)
{
    beforeValue();
    raw(std::to_string(value));
}

void JsonWriter::null()
{
    beforeValue();
    raw("null");
}

} // namespace qm::dump
