/*
 * Checks the dump's JSON output as exact text: lone strings through jsonString, nested structures
 * through JsonWriter and a store through writeStore. Writer output goes to the memory stream that
 * Captured owns and is compared with a literal, so the blanks after colons and commas count too.
 * One test reads the text back with the tests' own parser instead.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "app/dump/json_value.h"
#include "app/dump/json_writer.h"
#include "app/dump/store_json.h"

namespace qm::dump {
namespace {

// What the writer put into a memory stream.
class Captured {
public:
    Captured() : file_(::open_memstream(&data_, &size_)) {}
    ~Captured()
    {
        if (file_ != nullptr)
            std::fclose(file_);
        std::free(data_);
    }
    std::FILE *file() { return file_; }
    std::string text()
    {
        // The memory stream updates data_ and size_ only on a flush or close; without this they
        // could be stale or still null.
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    // Declared before file_, so that these initialisers run first and do not wipe what
    // open_memstream stores.
    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE *file_;
};

TEST(JsonString, EscapesAsDocumented)
{
    struct Row {
        const char *name;
        std::string bytes;
        std::string literal;
    };
    // The row of control bytes gives its length, since a conversion from the bare literal would
    // stop at the leading zero byte.
    const Row rows[] = {
        {"plain", "abc", R"("abc")"},
        {"empty", "", R"("")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other controls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"delete", "\x7f", R"("\u007f")"},
        {"slash kept", "a/b", R"("a/b")"},
        {"high bytes as latin-1", "\x80\xa0\xe9\xff", "\"\xc2\x80\xc2\xa0\xc3\xa9\xc3\xbf\""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(jsonString(row.bytes), row.literal) << row.name;
}

TEST(JsonString, EveryByteSurvivesARoundTrip)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // Byte 0xe9, for one, becomes U+00E9, two bytes in UTF-8, and latin1 turns it back into one.
    const auto value = test::json::parse(jsonString(all));
    ASSERT_TRUE(value);
    EXPECT_EQ(test::json::latin1(value->string()), all);
}

TEST(JsonWriter, SeparatesMembersAndElements)
{
    Captured out;
    {
        JsonWriter json(out.file());
        json.beginObject();
        json.memberText("a", "x");
        json.memberText("b", nullptr);
        json.key("c");
        json.beginArray();
        json.number(-1);
        json.beginObject();
        json.endObject();
        json.beginArray();
        json.endArray();
        // 2^53 + 1: a writer going through double would print 9007199254740992.
        json.number(9007199254740993);
        json.endArray();
        json.memberNumber("d", 0);
        json.endObject();
        EXPECT_FALSE(json.failed());
    }
    EXPECT_EQ(out.text(), R"({"a": "x", "b": null, "c": [-1, {}, [], 9007199254740993], "d": 0})");
}

TEST(StoreJson, EmptyStore)
{
    Captured out;
    JsonWriter json(out.file());
    writeStore(nullptr, json);
    EXPECT_EQ(out.text(), R"({"senders": []})");
    EXPECT_EQ(countStore(nullptr), StoreCounts{});
}

} // namespace
} // namespace qm::dump
