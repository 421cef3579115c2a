#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/folder_lock.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Outcome = FolderLock::Outcome;

// Every spelling of a held folder meets the lock; a refused try, closing its
// own descriptor of the folder, leaves the holder's lock in place (each row
// runs after the previous row's try is gone).
TEST(FolderLock, HeldAgainstEverySpellingUntilTheHolderGoes)
{
    test::TempDir tmp(true);
    fs::create_directories(tmp.file("home"));
    fs::create_directory_symlink(tmp.file("home"), tmp.file("link"));

    auto holder = std::make_unique<FolderLock>(tmp.file("home"));
    ASSERT_EQ(holder->outcome(), Outcome::Held);
    for (const std::string &spelling :
         {tmp.file("home"), tmp.file("home/"), tmp.file("home/."), std::string("home"), tmp.file("link/")}) {
        const FolderLock second(spelling);
        EXPECT_EQ(second.outcome(), Outcome::HeldElsewhere) << spelling;
        EXPECT_EQ(second.error(), 0) << spelling;
    }

    holder.reset();
    const FolderLock after(tmp.file("link"));
    EXPECT_EQ(after.outcome(), Outcome::Held);
}

TEST(FolderLock, FailsWhereThereIsNoFolderAndMakesNone)
{
    test::TempDir tmp;
    test::writeFile(tmp.file("plain"), "x");
    const struct {
        std::string path;
        int error;
    } rows[] = {
        {tmp.file("missing"), ENOENT},
        {tmp.file("missing/deeper"), ENOENT},
        {tmp.file("plain"), ENOTDIR},
    };
    for (const auto &row : rows) {
        const FolderLock lock(row.path);
        EXPECT_EQ(lock.outcome(), Outcome::Failed) << row.path;
        EXPECT_EQ(lock.error(), row.error) << row.path;
    }
    EXPECT_FALSE(fs::exists(tmp.file("missing")));
}

// What a run is told: refused only when another holds the folder; going on
// without the lock is said, too.
TEST(FolderLock, RunGoesOnUnlessHeldElsewhere)
{
    test::TempDir tmp;
    const std::string home = tmp.file("home");
    fs::create_directories(home);
    const FolderLock holder(home);
    ASSERT_EQ(holder.outcome(), Outcome::Held);

    const struct {
        const char *name;
        std::string path;
        bool mayRun;
        std::string err;
    } rows[] = {
        {"held here", "", true, ""},
        {"held elsewhere", home, false, std::string(kFolderInUseText) + "\n"},
        {"no folder", tmp.file("missing"), true,
         "The program folder " + tmp.file("missing")
             + " cannot be locked (No such file or directory); going on without the lock.\n"},
    };
    for (const auto &row : rows) {
        std::optional<FolderLock> other;
        if (!row.path.empty())
            other.emplace(row.path);
        const FolderLock &lock = other ? *other : holder;
        testing::internal::CaptureStderr();
        const bool mayRun = mayRunWith(lock);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.err) << row.name;
        EXPECT_EQ(mayRun, row.mayRun) << row.name;
    }
}

} // namespace
} // namespace qm
