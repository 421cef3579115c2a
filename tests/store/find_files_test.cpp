/*
 * Tests the wildcard comparison on its own and then the directory search built around such
 * patterns. The search tests run on a temporary folder filled by the fixture, mostly through
 * listAll, which takes a search from findFirst through findNext to findClose. findLastError tells
 * afterwards why the search gave no further name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "store/find_files.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

// Case is ignored and the pattern must cover the whole name, so "a*b*c" fails on "aXbYcZ". A dot
// in the pattern may match the end of a name without one: "*.*" takes "noext", while "*." takes
// just names that have no dot.
TEST(WildcardMatch, Table)
{
    struct Row {
        const char *pattern;
        std::string name;
        bool matches;
    };
    const Row rows[] = {
        {"*.*", "a.b", true},
        {"*.*", "noext", true},
        {"a*.*", "abc", true},
        {"x.*", "x", true},
        {"b*.*", "abc", false},
        {"*.dig", "list.dig", true},
        {"*.dig", "LIST.DIG", true},
        {"*.DIG", "list.dig", true},
        {"*.dig", "list.digest", false},
        {"*.msg", "a.msg.bak", false},
        {"*.", "readme", true},
        {"*.", "a.txt", false},
        {"x.", "x", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"??", "ab", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcZ", false},
        {"*a", "bbba", true},
        {"*", "anything.at.all", true},
        {"", "a", false},
        {"exact.txt", "EXACT.TXT", true},
        {"*a*a*a*a*a*a*a*b", std::string(5000, 'a'), false}, // many stars, no blow-up
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.name.substr(0, 20));
        EXPECT_EQ(wildcardMatch(row.pattern, row.name), row.matches);
    }
}

// The handle is closed even if findFirst found nothing, because a search without matches still
// leaves one open.
std::vector<std::string> listAll(std::string_view directory, std::string_view pattern)
{
    std::vector<std::string> names;
    FileSearch *search = nullptr;
    for (auto name = findFirst(directory, pattern, search); name; name = findNext(search))
        names.push_back(*name);
    findClose(search);
    return names;
}

class FindFilesTest : public ::testing::Test {
protected:
    FindFilesTest()
    {
        for (const char *name : {"b.dig", "a.dig", "B.dig", ".hidden.dig", "notes.txt", "noext"})
            test::writeFile(tmp.file(name), "x\n");
        std::filesystem::create_directory(tmp.path() / "sub.dig");
        // Links are judged by their target: this one lists as a file and the one to a folder as a
        // folder, while the dangling link and the fifo are left out.
        std::filesystem::create_symlink(tmp.path() / "a.dig", tmp.path() / "link.dig");
        std::filesystem::create_symlink(tmp.path() / "missing", tmp.path() / "dangling.dig");
        std::filesystem::create_directory_symlink(tmp.path() / "sub.dig", tmp.path() / "sublink.dig");
        ::mkfifo(tmp.file("fifo.dig").c_str(), 0600);
    }

    test::TempDir tmp;
};

TEST_F(FindFilesTest, ListsMatchingFilesAndFoldersInByteOrder)
{
    // Byte order puts "B" (0x42) before "a" (0x61). Folders carry a trailing slash, and the hidden
    // file is missing.
    const std::vector<std::string> expected = {"B.dig", "a.dig", "b.dig", "link.dig", "sub.dig/", "sublink.dig/"};
    EXPECT_EQ(listAll(tmp.path().string(), "*.dig"), expected);
    EXPECT_EQ(listAll(tmp.folder(), "*.dig"), expected);
    EXPECT_EQ(listAll("", tmp.folder() + "*.DIG"), expected);
    EXPECT_EQ(findLastError(), ENOENT);
}

TEST_F(FindFilesTest, DefaultPatternForms)
{
    EXPECT_EQ(listAll(tmp.folder(), "*."), std::vector<std::string>{"noext"});
    EXPECT_EQ(listAll(tmp.folder(), "*.txt"), std::vector<std::string>{"notes.txt"});
    // The six names that "*.dig" finds, plus notes.txt and noext.
    EXPECT_EQ(listAll(tmp.folder(), "*.*").size(), 8u);
}

TEST_F(FindFilesTest, BackslashesSeparateToo)
{
    std::string folder = tmp.folder();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    EXPECT_EQ(listAll("", folder + "*.txt"), std::vector<std::string>{"notes.txt"});
    // Without its last backslash the folder must still be joined to the pattern by a separator.
    folder.pop_back();
    EXPECT_EQ(listAll(folder, "*.txt"), std::vector<std::string>{"notes.txt"});
}

TEST_F(FindFilesTest, NothingFoundOrNoFolder)
{
    FileSearch *search = nullptr;
    EXPECT_EQ(findFirst(tmp.folder(), "*.none", search), std::nullopt);
    // An existing folder without a match gives a handle that needs closing; a missing folder,
    // below, gives null.
    EXPECT_NE(search, nullptr);
    EXPECT_EQ(findLastError(), ENOENT);
    findClose(search);

    EXPECT_EQ(findFirst(tmp.file("missing"), "*.*", search), std::nullopt);
    EXPECT_EQ(search, nullptr);
    EXPECT_EQ(findLastError(), ENOENT);
    findClose(search);

    // A search text ending in a separator names no file.
    EXPECT_EQ(findFirst("", tmp.folder(), search), std::nullopt);
    findClose(search);
}

} // namespace
} // namespace qm
