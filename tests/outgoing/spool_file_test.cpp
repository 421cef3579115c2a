/*
 * Checks how queued messages are named, laid out in bytes, limited in size and replaced on disk.
 * The expected bytes are put together by helpers of this file and not by the writer, so reader and
 * writer are each held to the format and cannot agree on a shared mistake. The tests share no
 * state: each works in temporary folders of its own and can run alone or in any order. Failure
 * cases also look at what is left behind, both in the folder and in the caller's SpoolFile.
 */
#include "outgoing/spool_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>

#include "support/temp_dir.h"

namespace {

using qm::SpoolFile;
using qm::SpoolRead;
using qm::SpoolWrite;

// The year counts from 1900 and the day from 0, so moment(1999, 364, ...) is 31 December. Month
// and day of the month stay 0, so the stem has to come from tm_yday.
std::tm moment(int year, int dayOfYear, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_yday = dayOfYear;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

SpoolFile withMessage(std::string message)
{
    SpoolFile spool;
    spool.message = std::move(message);
    return spool;
}

SpoolFile withRecipients(std::vector<std::string> recipients)
{
    SpoolFile spool;
    spool.recipients = std::move(recipients);
    return spool;
}

// Lowest byte first: 258 gives 02 01 00 00 and -1 gives FF FF FF FF. The cast to unsigned comes
// before the shift so that negative values shift in a defined way.
std::string le32(std::int32_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return out;
}

// "a@b" becomes 03 00 00 00 and three bytes of text; an empty text is four zero bytes. There is no
// terminator.
std::string record(const std::string &text)
{
    return le32(static_cast<std::int32_t>(text.size())) + text;
}

// The names in `folder`, to see that nothing but the spool files is left.
std::set<std::string> entries(const std::string &folder)
{
    // A set, because directory order is unspecified. Subfolders are listed by name but not
    // entered.
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A stem is the year, two letters for the day and the second of the day. For 2026, day 348,
// 09:05:07: 28 years after 1998 is the third small letter, c; 348 = 13 * 26 + 10 gives N and K; 9
// * 3600 + 5 * 60 + 7 = 32707. From 2050 on, each further 26 years put one more z in front.
TEST(SpoolName, StemFromLocalTime)
{
    struct Row {
        const char *name;
        std::tm local;
        const char *stem;
    };
    const Row rows[] = {
        {"first second of 1999", moment(1999, 0, 0, 0, 0), "BAA0"},
        {"last second of 1999", moment(1999, 364, 23, 59, 59), "BOA86399"},
        {"1998 is the first letter", moment(1998, 0, 0, 0, 1), "AAA1"},
        {"day 26 moves the middle letter", moment(2000, 26, 1, 0, 0), "CBA3600"},
        {"leap day 365", moment(2000, 365, 0, 0, 0), "COB0"},
        {"2023 is the last capital", moment(2023, 0, 0, 0, 0), "ZAA0"},
        {"2024 starts the small letters", moment(2024, 0, 0, 0, 0), "aAA0"},
        {"2026", moment(2026, 348, 9, 5, 7), "cNK32707"},
        {"2049 is the last single letter", moment(2049, 0, 0, 0, 0), "zAA0"},
        {"2050 takes a second letter", moment(2050, 0, 0, 0, 0), "zaAA0"},
        {"2075", moment(2075, 0, 0, 0, 0), "zzAA0"},
        {"2076 takes a third letter", moment(2076, 0, 0, 0, 0), "zzaAA0"},
        {"a clock before 1998 gives A", moment(1980, 0, 0, 0, 0), "AAA0"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(qm::spoolStem(row.local), row.stem) << row.name;
}

// Asks twice for a name at the same moment, 23:59:58 or second 86398. The second answer has to
// pass over the file just written and the one placed by hand.
TEST(SpoolName, SameSecondNeverReplacesTheFirst)
{
    qm::test::TempDir dir;
    const std::string outbox = dir.file("qoutbox.fld");
    const std::tm local = moment(1999, 364, 23, 59, 58);
    const std::string first = qm::freeSpoolName(outbox, local);
    EXPECT_EQ(first, "BOA86398.spl") << "a missing folder holds nothing";
    ASSERT_EQ(qm::writeSpoolFile(outbox, first, withMessage("first")), SpoolWrite::Written);
    // Works only after the first write, which has made the folder.
    qm::test::writeFile(outbox + "/BOA86399.spl", "taken by hand");

    const std::string second = qm::freeSpoolName(outbox, local);
    // 86400 is no second of a day, but the day letters stay the same: the number is simply counted
    // up.
    EXPECT_EQ(second, "BOA86400.spl") << "counts past the taken names, also past the day's end";
    ASSERT_EQ(qm::writeSpoolFile(outbox, second, withMessage("second")), SpoolWrite::Written);

    SpoolFile read;
    ASSERT_EQ(qm::readSpoolFile(outbox, first, read), SpoolRead::Read);
    EXPECT_EQ(read.message, "first");
}

TEST(SpoolFileFormat, RecordsAreLittleEndianLengthsAndBytes)
{
    qm::test::TempDir dir;
    // The empty second recipient is still counted and gets a record of its own.
    const SpoolFile spool{"mail.example.org", {"a@b", ""}, "me@x", "Hi", "body"};
    ASSERT_EQ(qm::writeSpoolFile(dir.folder(), "X.spl", spool), SpoolWrite::Written);
    // The count stands between the server and the recipients and has no text after it. The whole
    // comes to 20 + 4 + 7 + 4 + 8 + 6 + 8 = 57 bytes.
    const std::string expected = record("mail.example.org") + le32(2) + record("a@b") + record("") +
                                 record("me@x") + record("Hi") + record("body");
    EXPECT_EQ(qm::test::readFile(dir.file("X.spl")), expected);
    EXPECT_EQ(entries(dir.path().string()), std::set<std::string>{"X.spl"}) << "no temporary file left";
}

TEST(SpoolFileFormat, RoundTrip)
{
    // Holds the zero byte and both line-end characters, which would expose text-mode files or C
    // string handling.
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    struct Row {
        const char *name;
        SpoolFile spool;
    };
    const Row rows[] = {
        {"all empty, no recipients", SpoolFile{}},
        {"three recipients", SpoolFile{"smtp", {"a@x", "b@y", "c@z"}, "me@x", "Subject", "text\r\n"}},
        {"every byte value", SpoolFile{everyByte, {everyByte}, everyByte, everyByte, everyByte + everyByte}},
        {"largest message", SpoolFile{"s", {}, "", "", std::string(qm::kMaxMessageRecord - 1, 'm')}},
    };
    for (const Row &row : rows) {
        qm::test::TempDir dir;
        ASSERT_EQ(qm::writeSpoolFile(dir.folder(), "R.spl", row.spool), SpoolWrite::Written) << row.name;
        // Starts with old contents, so a reader that appended recipients or skipped empty fields
        // would fail the comparison.
        SpoolFile read{"stale", {"stale"}, "stale", "stale", "stale"};
        ASSERT_EQ(qm::readSpoolFile(dir.folder(), "R.spl", read), SpoolRead::Read) << row.name;
        EXPECT_EQ(read, row.spool) << row.name;
    }
}

TEST(SpoolFileRead, DamagedFiles)
{
    // 36 bytes in all. The loop below cuts it at 0 to 35, since the full length is a file that
    // reads well.
    const std::string good = record("s") + le32(1) + record("r@x") + record("e") + record("subj") + record("msg");
    struct Row {
        const char *name;
        std::string bytes;
        SpoolRead expected;
    };
    // The pairs of rows pin each limit from both sides: 1024 and 1025 bytes for a recipient, 65000
    // and 65001 for a message. The reader takes a message of 65000 bytes although the writer stops
    // at 64999.
    std::vector<Row> rows = {
        {"empty file", "", SpoolRead::Damaged},
        {"negative count", record("s") + le32(-1) + record("e") + record("t") + record("m"), SpoolRead::Damaged},
        {"count past the limit", record("s") + le32(10001), SpoolRead::Damaged},
        {"largest count", record("s") + le32(INT32_MAX), SpoolRead::Damaged},
        {"recipient of 1025 bytes", record("s") + le32(1) + record(std::string(1025, 'r')) + record("e") +
                                        record("t") + record("m"),
         SpoolRead::Damaged},
        {"recipient of 1024 bytes", record("s") + le32(1) + record(std::string(1024, 'r')) + record("e") +
                                        record("t") + record("m"),
         SpoolRead::Read},
        {"message of 65001 bytes", record("s") + le32(0) + record("e") + record("t") + record(std::string(65001, 'm')),
         SpoolRead::Damaged},
        {"message of 65000 bytes", record("s") + le32(0) + record("e") + record("t") + record(std::string(65000, 'm')),
         SpoolRead::Read},
        {"server of 65001 bytes", record(std::string(65001, 's')) + le32(0) + record("e") + record("t") + record("m"),
         SpoolRead::Damaged},
        {"negative string length", record("s") + le32(0) + le32(-5) + "e" + record("t") + record("m"),
         SpoolRead::Damaged},
        {"length past the end", record("s") + le32(0) + record("e") + record("t") + le32(100) + "short",
         SpoolRead::Damaged},
        {"largest length", le32(INT32_MAX) + "s", SpoolRead::Damaged},
        {"bytes after the message are ignored", good + "trailing", SpoolRead::Read},
    };
    // Cut short anywhere: inside each length, inside each text, between records.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        rows.push_back({"truncated", good.substr(0, cut), SpoolRead::Damaged});

    qm::test::TempDir dir;
    for (const Row &row : rows) {
        qm::test::writeFile(dir.file("D.spl"), row.bytes);
        // In many damaged rows the server record itself is intact. That "untouched" survives shows
        // that a failed read does not hand out the fields it got through.
        SpoolFile spool{"untouched", {}, "", "", ""};
        EXPECT_EQ(qm::readSpoolFile(dir.folder(), "D.spl", spool), row.expected)
            << row.name << " (" << row.bytes.size() << " bytes)";
        if (row.expected == SpoolRead::Damaged) {
            EXPECT_EQ(spool.server, "untouched") << row.name;
        }
    }
}

// A missing file must be told apart from a damaged one.
TEST(SpoolFileRead, MissingFileCannotBeOpened)
{
    qm::test::TempDir dir;
    SpoolFile spool;
    EXPECT_EQ(qm::readSpoolFile(dir.folder(), "none.spl", spool), SpoolRead::CannotOpen);
}

TEST(SpoolFileWrite, SizeLimits)
{
    struct Row {
        const char *name;
        SpoolFile spool;
        SpoolWrite expected;
    };
    const Row rows[] = {
        {"message of 64999 bytes", withMessage(std::string(64999, 'm')), SpoolWrite::Written},
        {"message of 65000 bytes", withMessage(std::string(65000, 'm')), SpoolWrite::TooLarge},
        {"recipient of 1025 bytes", withRecipients({std::string(1025, 'r')}), SpoolWrite::TooLarge},
        {"10001 recipients", withRecipients(std::vector<std::string>(10001, "r")), SpoolWrite::TooLarge},
        {"subject of 65001 bytes", SpoolFile{"", {}, "", std::string(65001, 's'), ""}, SpoolWrite::TooLarge},
    };
    for (const Row &row : rows) {
        qm::test::TempDir dir;
        // Only a path so far: the folder does not exist, which lets the check below see whether a
        // refused write created it.
        const std::string outbox = dir.file("qoutbox.fld");
        EXPECT_EQ(qm::writeSpoolFile(outbox, "L.spl", row.spool), row.expected) << row.name;
        if (row.expected == SpoolWrite::TooLarge) {
            EXPECT_FALSE(std::filesystem::exists(outbox)) << row.name << ": refused before anything is made";
        }
    }
}

// The folder cannot be made where a file of that name stands. The write must fail with an error
// text, leave that file's contents alone and put nothing beside it.
TEST(SpoolFileWrite, OutboxThatIsAFileFails)
{
    qm::test::TempDir dir;
    const std::string outbox = dir.file("qoutbox.fld");
    qm::test::writeFile(outbox, "not a folder");
    std::string error;
    EXPECT_EQ(qm::writeSpoolFile(outbox, "A.spl", SpoolFile{}, &error), SpoolWrite::Failed);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(qm::test::readFile(outbox), "not a folder");
    EXPECT_EQ(entries(dir.path().string()), std::set<std::string>{"qoutbox.fld"});
}

// The name has to be a plain file name: empty, the folder itself, its parent and a path into a
// subfolder are refused, and no "sub" is created.
TEST(SpoolFileWrite, BadNamesFail)
{
    qm::test::TempDir dir;
    for (const char *name : {"", ".", "..", "sub/A.spl"})
        EXPECT_EQ(qm::writeSpoolFile(dir.folder(), name, SpoolFile{}), SpoolWrite::Failed) << '"' << name << '"';
    EXPECT_TRUE(entries(dir.path().string()).empty());
}

TEST(SpoolFileWrite, ReadOnlyOutboxKeepsTheOldFile)
{
    // The superuser could write in spite of the mode set below, and the test would fail for no
    // reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    qm::test::TempDir dir;
    const std::string outbox = dir.file("qoutbox.fld");
    ASSERT_EQ(qm::writeSpoolFile(outbox, "A.spl", withMessage("old")), SpoolWrite::Written);
    // Without write permission no entry can be added or renamed in the folder, though A.spl itself
    // could still be overwritten in place. The expected failure therefore shows that new contents
    // go through another folder entry.
    ASSERT_EQ(::chmod(outbox.c_str(), 0500), 0);
    std::string error;
    // The checks up to the second chmod are EXPECTs, so the permissions are restored even when one
    // fails; removing the files needs them.
    EXPECT_EQ(qm::writeSpoolFile(outbox, "A.spl", withMessage("new"), &error), SpoolWrite::Failed);
    EXPECT_FALSE(error.empty());
    ::chmod(outbox.c_str(), 0700);
    SpoolFile read;
    ASSERT_EQ(qm::readSpoolFile(outbox, "A.spl", read), SpoolRead::Read);
    EXPECT_EQ(read.message, "old");
    EXPECT_EQ(entries(outbox), std::set<std::string>{"A.spl"});
}

// Writing under a taken name replaces the file without a warning. Keeping two messages apart is
// the task of freeSpoolName, not of the writer.
TEST(SpoolFileWrite, ReplacesAFileOfTheSameName)
{
    qm::test::TempDir dir;
    ASSERT_EQ(qm::writeSpoolFile(dir.folder(), "A.spl", withMessage("a longer first text")),
              SpoolWrite::Written);
    ASSERT_EQ(qm::writeSpoolFile(dir.folder(), "A.spl", withMessage("edited")), SpoolWrite::Written);
    SpoolFile read;
    ASSERT_EQ(qm::readSpoolFile(dir.folder(), "A.spl", read), SpoolRead::Read);
    EXPECT_EQ(read.message, "edited");
    EXPECT_EQ(entries(dir.path().string()), std::set<std::string>{"A.spl"});
}

} // namespace
