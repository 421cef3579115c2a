/*
 * Checks on a real temporary folder that counting and listing queued files agree: both take files
 * ending in .spl in either letter case, skip folders, and treat a missing outbox as empty.
 */
#include "outgoing/outbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace {

TEST(Outbox, CountsOnlySpoolFiles)
{
    qm::test::TempDir dir;
    const std::string outbox = dir.path().string() + "/qoutbox.fld";
    EXPECT_EQ(qm::countQueued(outbox), 0) << "a missing folder holds nothing";
    ASSERT_EQ(::mkdir(outbox.c_str(), 0700), 0);
    EXPECT_EQ(qm::countQueued(outbox), 0);
    for (const char *name : {"a.spl", "B.SPL", "error.lst", "c.spl.bak", "spl", ".spl"})
        qm::test::writeFile(outbox + "/" + name, "x");
    ASSERT_EQ(::mkdir((outbox + "/dir.spl").c_str(), 0700), 0);
    EXPECT_EQ(qm::countQueued(outbox), 3); // a.spl, B.SPL and the hidden .spl
}

TEST(Outbox, SpoolNamesAreTheCountedFilesInByteOrder)
{
    qm::test::TempDir dir;
    const std::string outbox = dir.path().string() + "/qoutbox.fld";
    EXPECT_TRUE(qm::queuedSpoolNames(outbox).empty()) << "a missing folder holds nothing";
    ASSERT_EQ(::mkdir(outbox.c_str(), 0700), 0);
    for (const char *name : {"b.spl", "BAA10.spl", "error.lst", "BAA9.spl", "a.SPL", "c.spl.bak"})
        qm::test::writeFile(outbox + "/" + name, "x");
    ASSERT_EQ(::mkdir((outbox + "/dir.spl").c_str(), 0700), 0);
    // Byte order compares character codes, not numbers: BAA10 precedes BAA9 because '1' is below
    // '9', and both precede a.SPL because capitals have lower codes than small letters.
    EXPECT_EQ(qm::queuedSpoolNames(outbox), (std::vector<std::string>{"BAA10.spl", "BAA9.spl", "a.SPL", "b.spl"}));
    EXPECT_EQ(qm::countQueued(outbox), 4);
}

} // namespace
