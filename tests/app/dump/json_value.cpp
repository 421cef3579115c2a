/*
 * Reads a JSON text into a tree of values, prints such a tree in one fixed indented layout, and
 * turns UTF-8 text back into single bytes. Parsing is recursive descent over one shared cursor:
 * parseValue looks at the next character and hands over to the object, array or string reader,
 * which call it again for nested values. Any failure travels up as false and becomes an empty
 * result, without a position or message. Printing keeps the order in which members were read, so
 * two printed documents differ when their key order does.
 */
#include "app/dump/json_value.h"

#include <charconv>

namespace qm::test::json {
namespace {

// p_ is the next unread byte and end_ lies one past the last, both inside the caller's text, which
// must outlive the parser. The cursor is not put back after a failed parse, so a false result has
// to end the whole document.
class Parser {
public:
    explicit Parser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<Value> document()
    {
        Value value;
        if (!parseValue(value, 0))
            return std::nullopt;
        skipSpace();
        // Only white space may follow the value: "{} x" is refused.
        if (p_ != end_)
            return std::nullopt;
        return value;
    }

private:
    // Bounds the recursion. The outermost value has depth 0, so a value at depth 64 is still read
    // and one at depth 65 is refused.
    static constexpr int kMaxDepth = 64;

    void skipSpace()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    // Moves the cursor only on a full match. What follows the word is left to the caller: "nullx"
    // matches here and then fails on the 'x'.
    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    bool parseValue(Value &out, int depth)
    {
        skipSpace();
        if (p_ == end_ || depth > kMaxDepth)
            return false;
        switch (*p_) {
        case '{': return parseObject(out, depth);
        case '[': return parseArray(out, depth);
        case '"': {
            std::string text;
            if (!parseString(text))
                return false;
            out.data = std::move(text);
            return true;
        }
        // The value is set before the word is checked; on a mismatch the false result makes
        // document() drop it.
        case 'n': out.data = nullptr; return literal("null");
        case 't': out.data = true; return literal("true");
        case 'f': out.data = false; return literal("false");
        default: break;
        }
        int64_t number = 0;
        // Accepts an optional minus sign and digits; a number outside the int64_t range is
        // reported as an error and refused.
        const auto [next, error] = std::from_chars(p_, end_, number);
        if (error != std::errc() || next == p_)
            return false;
        // from_chars stops at the first character it cannot use, so "1.5" would otherwise yield 1
        // and leave ".5" behind.
        if (next != end_ && (*next == '.' || *next == 'e' || *next == 'E'))
            return false; // not written by the dump
        p_ = next;
        out.data = number;
        return true;
    }

    // Expects the cursor on '{', as parseValue leaves it.
    bool parseObject(Value &out, int depth)
    {
        ++p_;
        Object object;
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            out.data = std::move(object);
            return true;
        }
        for (;;) {
            skipSpace();
            std::string key;
            // The loop also comes back here after a comma, so a trailing one, as in {"a":1,},
            // fails for want of a quote.
            if (p_ == end_ || *p_ != '"' || !parseString(key))
                return false;
            skipSpace();
            if (p_ == end_ || *p_++ != ':')
                return false;
            Value value;
            if (!parseValue(value, depth + 1))
                return false;
            // Members stay in text order and a repeated key is kept as a second member, so both
            // remain visible in the printed form.
            object.emplace_back(std::move(key), std::move(value));
            skipSpace();
            if (p_ == end_)
                return false;
            const char c = *p_++;
            if (c == '}')
                break;
            if (c != ',')
                return false;
        }
        out.data = std::move(object);
        return true;
    }

    bool parseArray(Value &out, int depth)
    {
        ++p_;
        Array array;
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            out.data = std::move(array);
            return true;
        }
        for (;;) {
            Value value;
            // In "[1,]" the ']' reaches parseValue, which finds no value there and fails.
            if (!parseValue(value, depth + 1))
                return false;
            array.push_back(std::move(value));
            skipSpace();
            if (p_ == end_)
                return false;
            const char c = *p_++;
            if (c == ']')
                break;
            if (c != ',')
                return false;
        }
        out.data = std::move(array);
        return true;
    }

    // Splits the code point into groups of six bits behind a lead byte that tells the length. For
    // 0xe9 the lead is 0xc0 | 3 = 0xc3 and the second byte 0x80 | 0x29 = 0xa9.
    static void appendUtf8(std::string &out, uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    bool hex4(uint32_t &code)
    {
        if (end_ - p_ < 4)
            return false;
        const auto [next, error] = std::from_chars(p_, p_ + 4, code, 16);
        // All four characters must be used: for "12g4" from_chars succeeds but stops at the 'g',
        // and the escape is refused.
        if (error != std::errc() || next != p_ + 4)
            return false;
        p_ += 4;
        return true;
    }

    // Expects the cursor on the opening quote and leaves it after the closing one. The decoded
    // text is appended to `out`.
    bool parseString(std::string &out)
    {
        ++p_;
        while (p_ != end_) {
            const char c = *p_++;
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false; // must be escaped
            if (c != '\\') {
                // Bytes from 0x80 up are copied unchecked, so UTF-8 sequences arrive as they were
                // written.
                out += c;
                continue;
            }
            if (p_ == end_)
                return false;
            switch (*p_++) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xd800 && code < 0xdc00) {
                    uint32_t low = 0;
                    if (!literal("\\u") || !hex4(low) || low < 0xdc00 || low >= 0xe000)
                        return false;
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                }
                appendUtf8(out, code);
                break;
            }
            default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    const char *p_;
    const char *end_;
};

void quote(std::string &out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c; // UTF-8 passes as it is
        }
    }
    out += '"';
}

// Writes no indentation before its own first character, since the caller has already placed it;
// `indent` is used for the closing bracket and, plus two, for the elements. Empty arrays and
// objects stay on one line.
void print(std::string &out, const Value &value, int indent)
{
    const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
    const std::string outer(static_cast<std::size_t>(indent), ' ');
    if (value.isNull()) {
        out += "null";
    } else if (const auto *flag = std::get_if<bool>(&value.data)) {
        out += *flag ? "true" : "false";
    } else if (const auto *number = std::get_if<int64_t>(&value.data)) {
        out += std::to_string(*number);
    } else if (const auto *text = std::get_if<std::string>(&value.data)) {
        quote(out, *text);
    } else if (const auto *array = std::get_if<Array>(&value.data)) {
        if (array->empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < array->size(); ++i) {
            out += inner;
            print(out, (*array)[i], indent + 2);
            out += i + 1 < array->size() ? ",\n" : "\n";
        }
        out += outer + "]";
    } else {
        const auto &object = std::get<Object>(value.data);
        if (object.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (std::size_t i = 0; i < object.size(); ++i) {
            out += inner;
            quote(out, object[i].first);
            out += ": ";
            print(out, object[i].second, indent + 2);
            out += i + 1 < object.size() ? ",\n" : "\n";
        }
        out += outer + "}";
    }
}

} // namespace

std::optional<Value> parse(std::string_view text)
{
    return Parser(text).document();
}

std::string pretty(const Value &value)
{
    std::string out;
    print(out, value, 0);
    out += '\n';
    return out;
}

// Undoes the mapping of bytes 0x80-0xff to the code points of the same value. Those code points
// have only 0xc2 and 0xc3 as lead bytes; any other lead byte, a stray continuation byte or a
// cut-off pair gives an empty result.
std::optional<std::string> latin1(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else if ((byte == 0xc2 || byte == 0xc3) && i + 1 < utf8.size()
                   && (static_cast<unsigned char>(utf8[i + 1]) & 0xc0) == 0x80) {
            // The lead's low two bits become the top two: 0xc3 0xa9 gives 0xc0 | 0x29 = 0xe9. The
            // ++i consumes the second byte.
            out += static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3f));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace qm::test::json
