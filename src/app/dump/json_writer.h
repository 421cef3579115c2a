// A streaming JSON writer: values go to a stdio stream as they are written,
// so a document of any size is never held in memory.
//
// Output is canonical for a given sequence of calls: no white space except
// ": " after a key and ", " between members and elements. Texts are byte
// strings read as ISO-8859-1: each byte becomes the code point of the same
// value, written as UTF-8; '"' and '\' are escaped, as are the control
// characters (\b \f \n \r \t, the others and DEL as \u00XX), so every byte
// string, NUL included, survives a round trip.
//
// The caller keeps the nesting right (a key before each member's value,
// every begin matched by its end); the writer checks it only with asserts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qm::dump {

class JsonWriter {
public:
    explicit JsonWriter(std::FILE *out) : out_(out) {}
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the open object; its value follows.
    void key(std::string_view name);

    void string(std::string_view bytes);
    // A NUL-terminated text, or null for nullptr.
    void text(const char *bytes);
    void number(int64_t value);
    void null();

    // key() followed by the value.
    void memberText(std::string_view name, const char *bytes)
    {
        key(name);
        text(bytes);
    }
    void memberNumber(std::string_view name, int64_t value)
    {
        key(name);
        number(value);
    }

    // True once a write to the stream has failed.
    bool failed() const { return std::ferror(out_) != 0; }

private:
    void beforeValue();
    void raw(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

    std::FILE *out_;
    // One entry per open object or array: true until its first value.
    std::vector<bool> first_;
    bool afterKey_ = false;
    std::string buffer_; // the escaped form of the text being written
};

// The escaped JSON string literal of `bytes`, quotes included.
std::string jsonString(std::string_view bytes);

} // namespace qm::dump
