// A small JSON reader for the dump's tests: parses a document into a value
// tree that keeps the order of object members (so comparing two trees also
// compares key order), and prints a tree back in one indented, canonical
// form, which is how the expected files are kept.
//
// Strings hold UTF-8. Numbers are integers only: the dump writes no others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qm::test::json {

struct Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>;

struct Value {
    std::variant<std::nullptr_t, bool, int64_t, std::string, Array, Object> data;

    bool operator==(const Value &) const = default;

    const Value *find(std::string_view key) const
    {
        if (const auto *object = std::get_if<Object>(&data))
            for (const auto &[name, value] : *object)
                if (name == key)
                    return &value;
        return nullptr;
    }
    const Value &operator[](std::string_view key) const
    {
        static const Value none;
        const Value *value = find(key);
        return value != nullptr ? *value : none;
    }
    const Value &operator[](std::size_t i) const { return std::get<Array>(data).at(i); }
    const Array &array() const { return std::get<Array>(data); }
    const std::string &string() const { return std::get<std::string>(data); }
    int64_t number() const { return std::get<int64_t>(data); }
    bool isNull() const { return std::holds_alternative<std::nullptr_t>(data); }
};

// The value of `text`, which must be one JSON document with nothing but
// white space around it; nullopt otherwise.
std::optional<Value> parse(std::string_view text);

// `value` with two-space indentation, one member or element a line, and a
// final line end.
std::string pretty(const Value &value);

// The bytes of a UTF-8 text of code points below U+0100 (the dump's
// ISO-8859-1 reading); nullopt when it holds any other.
std::optional<std::string> latin1(std::string_view utf8);

} // namespace qm::test::json
