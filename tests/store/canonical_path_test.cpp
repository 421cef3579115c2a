#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/canonical_path.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Names whose file is missing: realpath(3) fails and the name is folded by
// its text alone.
TEST(CanonicalPath, NameOfAMissingFileIsMadeAbsoluteAndFolded)
{
    const test::TempDir current(true);
    const std::string here = fs::current_path().string();
    struct Row {
        const char *name;
        std::string path;
        std::string canonical;
    };
    const Row rows[] = {
        {"absolute", "/nowhere/a/../b/./c.dig", "/nowhere/b/c.dig"},
        {"doubled slashes", "/nowhere//b//c.dig", "/nowhere/b/c.dig"},
        {"relative", "gone.dig", here + "/gone.dig"},
        {"relative with dot and dot-dot", "./gone/../x/./c.dig", here + "/x/c.dig"},
        {"above the current folder", "../gone.dig", fs::path(here).parent_path().string() + "/gone.dig"},
        {"empty names no file", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(canonicalPath(row.path), row.canonical);
    }
}

} // namespace
} // namespace qm
