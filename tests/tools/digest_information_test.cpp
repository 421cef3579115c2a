/*
 * Checks the digest information tool: the lines and rows it shows, the checks on a typed date
 * filter, the filtering itself and the deletion of files on disk. Tests that need a digest use the
 * fixture, which creates the global sender list, fills it through addDigest() and releases the
 * store afterwards. The filter and deletion checks that need no store are plain tests. Dates are
 * integers written as year, month and day, so 19990503 is 3 May 1999.
 */
#include "tools/digest_information.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/recording_status.h"
#include "store/list_view.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

// The sender list holds one digest with one single-message thread per file
// date; emptied after each test.
class DigestInformation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(IsVoidLL(createSenderList())); }
    void TearDown() override { releaseStore(); }

    // Adds a digest to the sender list and returns a reference obtained from that list, not to the
    // local variable. The reference must not be used after releaseStore().
    static DigestFile &addDigest(const std::vector<int32_t> &dates)
    {
        DigestFile digest;
        digest.sender = ownText("list@example.org");
        digest.to = ownText("");
        digest.from = ownText("owner@example.org");
        digest.threads = CreatLL();
        digest.files = CreatLL();
        // Each date yields one file entry and one thread whose single message names the same path.
        // Files, threads, messages and unread messages therefore start out equal in number, which
        // lets the filter tests derive the expected counts from the dates kept.
        for (int32_t date : dates) {
            const std::string path = "/mail/" + std::to_string(date) + ".dig";
            ListView<FileEntry>(digest.files).append(FileEntry{ownText(path), date});
            ThreadRecord thread;
            thread.subject = ownText(path);
            thread.messages = CreatLL();
            MessageRecord message;
            message.subject = ownText(path);
            message.filePath = ownText(path);
            message.unread = 1;
            ListView<MessageRecord>(thread.messages).append(message);
            thread.unreadCount = 1;
            ListView<ThreadRecord>(digest.threads).append(thread);
            ++digest.messageCount;
            ++digest.unreadCount;
        }
        return *ListView<DigestFile>(senderList()).append(digest);
    }

    // Reads the dates in list order, so comparing the result also checks that filtering keeps the
    // order of the files.
    static std::vector<int32_t> datesOf(const DigestFile &digest)
    {
        std::vector<int32_t> dates;
        for (const FileEntry &file : ListView<FileEntry>(digest.files))
            dates.push_back(file.date);
        return dates;
    }
};

TEST_F(DigestInformation, LinesLeaveOutMissingValuesAndRowsFollowTheFiles)
{
    DigestFile &digest = addDigest({19990503, 20011231});
    // The digest has an empty "to" text, so no line for it is expected between the sender and the
    // file count.
    EXPECT_EQ(digestInformationLines(digest), (std::vector<DigestInfoLine>{
                                                  {"Sender:", "list@example.org"},
                                                  {"From:", "owner@example.org"},
                                                  {"Number of files:", "2"},
                                              }));
    EXPECT_EQ(digestFileRows(digest), (std::vector<DigestFileRow>{
                                          {"05/03/1999", "/mail/19990503.dig"},
                                          {"12/31/2001", "/mail/20011231.dig"},
                                      }));
}

TEST(FilterChecks, RefuseWhatCannotBeFilteredAndReadTheDatesTyped)
{
    const std::string none = "You must specify how you want to filter the files.";
    const std::string badStart = "You must specify a valid date for the start date";
    const std::string badEnd = "You must specify a valid date for the end date";
    const std::string reversed = "The end date must be later than the begin date.";
    struct Row {
        FilterKeep keep;
        const char *start;
        const char *end;
        std::string refusal;
        FilterRequest request; // when there is no refusal
    };
    // FilterKeep::None is refused even with a good start date. Only Between looks at the end text:
    // Before accepts "rubbish" there and leaves the end at 0. A range of one day is accepted,
    // since 3 May 1999 to 3 May 1999 passes, but an end before the start is refused. A day that
    // does not exist, such as 31 February, counts as no valid date, and "5/3/99" is read as month,
    // day and a year in the 1900s.
    const Row rows[] = {
        {FilterKeep::None, "3 May 1999", "", none, {}},
        {FilterKeep::Before, "", "", badStart, {}},
        {FilterKeep::Before, "31 Feb 1999", "", badStart, {}},
        {FilterKeep::After, "99/99/99", "", badStart, {}},
        {FilterKeep::Between, "1 May 1999", "", badEnd, {}},
        {FilterKeep::Between, "1 May 1999", "next week", badEnd, {}},
        {FilterKeep::Between, "31 May 1999", "1 May 1999", reversed, {}},
        {FilterKeep::Between, "1 May 1999", "05/31/1999", "", {FilterKeep::Between, 19990501, 19990531}},
        {FilterKeep::Between, "May 3, 1999", "3 May 1999", "", {FilterKeep::Between, 19990503, 19990503}},
        {FilterKeep::Before, "5/3/99", "rubbish", "", {FilterKeep::Before, 19990503, 0}},
        {FilterKeep::After, "1999-05-03", "", "", {FilterKeep::After, 19990503, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.start) + " / " + row.end);
        const FilterCheck check = checkFilter(row.keep, row.start, row.end);
        EXPECT_EQ(check.refusal, row.refusal);
        if (row.refusal.empty()) {
            // ASSERT rather than EXPECT, because the next line dereferences the optional.
            ASSERT_TRUE(check.request.has_value());
            EXPECT_EQ(*check.request, row.request);
        } else {
            EXPECT_FALSE(check.request.has_value());
        }
    }
}

TEST(FilterChecks, ConfirmationNamesTheRangeWithTheMonthInMixedCase)
{
    struct Row {
        FilterRequest request;
        const char *text;
    };
    // The filter says what to keep but the question says what will go, so the words are turned
    // round: keeping files before 3 May 1999 asks about removing those after it.
    const Row rows[] = {
        {{FilterKeep::Before, 19990503, 0},
         "You are about to remove all files after May 03, 1999.  Do you wish to continue?"},
        {{FilterKeep::Between, 19990101, 20001231},
         "You are about to remove all files before Jan 01, 1999 and after Dec 31, 2000.  Do you wish to continue?"},
        {{FilterKeep::After, 19990915, 0},
         "You are about to remove all files before Sep 15, 1999.  Do you wish to continue?"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(filterConfirmation(row.request), row.text);
}

TEST_F(DigestInformation, FilterKeepsFilesOnTheBoundsAndCountsThoseTakenOut)
{
    const std::vector<int32_t> dates = {19990430, 19990501, 19990515, 19990531, 19990601};
    struct Row {
        FilterRequest request;
        std::vector<int32_t> kept;
    };
    // Both bounds belong to the range kept. Between 19990501 and 19990531 keeps three of the five
    // dates, those on the bounds included, so two are removed. The last row starts before the
    // earliest date and must remove nothing.
    const Row rows[] = {
        {{FilterKeep::Between, 19990501, 19990531}, {19990501, 19990515, 19990531}},
        {{FilterKeep::Before, 19990501, 0}, {19990430, 19990501}},
        {{FilterKeep::After, 19990531, 0}, {19990531, 19990601}},
        {{FilterKeep::After, 19990101, 0}, dates},
    };
    for (const Row &row : rows) {
        DigestFile &digest = addDigest(dates);
        const FilterOutcome outcome = filterFiles(digest, row.request);
        EXPECT_EQ(datesOf(digest), row.kept);
        EXPECT_EQ(outcome.removed, static_cast<int>(dates.size() - row.kept.size()));
        EXPECT_FALSE(outcome.digestEmpty);
        EXPECT_EQ(digest.messageCount, static_cast<int32_t>(row.kept.size()));
        // With one thread per file, the threads must shrink together with the files.
        EXPECT_EQ(CountLL(digest.threads), row.kept.size());
        // Empties the store so that the next row's digest is not added beside this one. SetUp()
        // runs once per test, not per row, so addDigest() has to work again after this call, and
        // TearDown() releases once more after the last row.
        releaseStore();
    }
}

TEST_F(DigestInformation, FilterThatTakesOutEveryFileEmptiesTheDigest)
{
    // One date lies just before the range and the other just after it, so no file is kept.
    DigestFile &digest = addDigest({19990430, 19990601});
    const FilterOutcome outcome = filterFiles(digest, {FilterKeep::Between, 19990501, 19990531});
    EXPECT_EQ(outcome.removed, 2);
    EXPECT_TRUE(outcome.digestEmpty);
    EXPECT_TRUE(IsVoidLL(digest.threads));
}

TEST(FilterChecks, CountMessageIsSingularBelowTwo)
{
    // Zero takes the singular too; the plural starts at 2.
    EXPECT_EQ(removedCountMessage(0), "0 file was removed.");
    EXPECT_EQ(removedCountMessage(1), "1 file was removed.");
    EXPECT_EQ(removedCountMessage(2), "2 files were removed.");
    EXPECT_EQ(removedCountMessage(12), "12 files were removed.");
}

TEST(DeleteFile, DeletesAFileAndReportsWhatCannotBeDeleted)
{
    test::TempDir dir;
    const std::string file = dir.file("list-v1-n1.dig");
    const std::string readOnly = dir.file("read-only.dig");
    // A folder with a digest's file name, there to show that a folder is refused and left in
    // place, even when it is empty.
    const std::string folder = dir.file("folder.dig");
    test::writeFile(file, "mail");
    test::writeFile(readOnly, "mail");
    ::chmod(readOnly.c_str(), 0444);
    std::filesystem::create_directory(folder);

    test::RecordingStatus status;
    EXPECT_TRUE(deleteFileOnDisk(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    // A read-only file in a folder that may be written is deleted.
    EXPECT_TRUE(deleteFileOnDisk(readOnly));
    EXPECT_FALSE(std::filesystem::exists(readOnly));
    // Successful deletions must report nothing, so that the two reports counted below come from
    // the failures alone.
    EXPECT_TRUE(status.reports().empty());

    // The file went in the first deletion, so this attempt fails with ENOENT, the reason expected
    // in the first report.
    EXPECT_FALSE(deleteFileOnDisk(file));
    EXPECT_FALSE(deleteFileOnDisk(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    const auto reports = status.reports();
    // Stops the test on a wrong count, since the reports are indexed next.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (test::RecordingStatus::Report{1, "Unable to delete file: " + file + ": "
                                                                + std::strerror(ENOENT)}));
    EXPECT_EQ(reports[1].level, 1);
    // Only the start of the text is compared, because the system's reason for not deleting a
    // folder can differ between platforms.
    EXPECT_EQ(reports[1].text.rfind("Unable to delete file: " + folder + ": ", 0), 0u) << reports[1].text;
}

} // namespace
} // namespace qm
