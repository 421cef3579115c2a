/*
 * Runs whole loads over real files in a temporary folder and checks what they leave behind: the
 * sender list, the diagnostics stream, process.txt, the read marks in the database and the steps
 * recorded by a host. The LoaderRules tests call the path rules alone. LoaderTest joins settings,
 * host, database and loader, while store() and its helpers turn the linked records into plain
 * values to compare. The sender list outlives a test, so the fixture empties it before and after.
 * Each call of loader() starts afresh, but one loader run twice remembers the paths it has read.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

#include "fakes/fixed_settings.h"
#include "fakes/memory_profile.h"
#include "fakes/recording_load_host.h"
#include "fakes/recording_status.h"
#include "parsed_mail.h"
#include "store/list_view.h"
#include "store/loader.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

// The database gets its current day from this value, so no result depends on the day of the run.
constexpr int32_t kToday = 20261215;

// A digest of `subjects.size()` messages from `sender` (MIME, two or more).
std::string mimeDigest(const std::string &sender, const std::vector<std::string> &subjects)
{
    std::string text = "From: list@example.org\nSubject: Digest of " + sender + "\nSender: " + sender
                     + "\nContent-Type: multipart/digest; boundary=\"part-boundary\"\n\n";
    int day = 1;
    for (const std::string &subject : subjects) {
        // The blank line straight after the boundary leaves the part without headers of its own,
        // and the message's headers follow. No closing boundary is written, so the last message
        // runs to the end of the file. The day counts up from 1, so more than 31 subjects would
        // give dates that May does not have.
        text += "--part-boundary\n\nDate: " + std::to_string(day++) + " May 1999 10:00\nFrom: someone@example.org\n"
                "Subject: " + subject + "\n\nText about " + subject + "\n";
    }
    return text;
}

// extraHeaders goes in between two header lines, so it must be made of whole lines with their line
// ends.
std::string message(const std::string &subject, const std::string &extraHeaders = "")
{
    return "From: author@example.org\n" + extraHeaders + "Subject: " + subject
         + "\nDate: 3 May 1999 10:00\n\nbody of " + subject + "\n";
}

// No line has the form of a header, so the loader finds no mail in it. The count matters too: 10
// and 30 lines are treated differently in FilesWithoutMailAreListedOrGivenUp.
std::string plainLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "plain line " + std::to_string(i) + "\n";
    return text;
}

// Sets the file's modification time to noon of `date` (YYYYMMDD), local time.
void setFileDate(const std::string &path, int32_t date)
{
    std::tm local{};
    // For 20240201 this gives 2024 - 1900 = 124, then month 2 - 1 = 1 and day 1, as std::tm counts
    // years from 1900 and months from 0.
    local.tm_year = date / 10000 - 1900;
    local.tm_mon = date / 100 % 100 - 1;
    local.tm_mday = date % 100;
    local.tm_hour = 12;
    // Lets mktime() find out whether summer time holds on that day; a fixed value could shift the
    // time by an hour.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    const utimbuf times{t, t};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

std::string readStream(std::FILE *file)
{
    return test::readAll(file);
}

// The store as plain values.
struct Sender {
    std::string sender;
    int32_t isDigest = 0, messageCount = 0, unreadCount = 0;
    std::vector<std::string> files;                 // in list order
    std::vector<std::pair<std::string, int>> threads; // subject, message count
    // Compares the lists in order as well, so an expected Sender also fixes the order of its files
    // and threads.
    bool operator==(const Sender &) const = default;
};

// Copies the texts out of the records, so the result stays good after a later load has replaced
// the store. A missing sender becomes "", since a std::string cannot be made from a null pointer.
std::vector<Sender> store()
{
    std::vector<Sender> out;
    for (const DigestFile &d : ListView<DigestFile>(senderList())) {
        Sender s{d.sender ? d.sender : "", d.isDigest, d.messageCount, d.unreadCount, {}, {}};
        for (const FileEntry &f : ListView<FileEntry>(d.files))
            s.files.emplace_back(f.path);
        for (const ThreadRecord &t : ListView<ThreadRecord>(d.threads))
            s.threads.emplace_back(t.subject, static_cast<int>(CountLL(t.messages)));
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::string> senderNames()
{
    std::vector<std::string> names;
    for (const Sender &s : store())
        names.push_back(s.sender);
    return names;
}

// Adds up the counts that the groups keep, not the message records themselves.
int messageTotal()
{
    int total = 0;
    for (const Sender &s : store())
        total += s.messageCount;
    return total;
}

class LoaderTest : public ::testing::Test {
protected:
    LoaderTest()
    {
        createSenderList();
        releaseStore();
        sortState() = SortState{}; // the store keeps the order it was loaded in
        settings.v.filters.clear();
        db.open(tmp.file("quillmere.db"), 10, false);
    }
    ~LoaderTest() override
    {
        // The loader goes first, since it was given the database and err, which are closed below.
        loader_.reset();
        releaseStore();
        db.close();
        std::fclose(err);
    }

    // Each call builds a new loader and destroys the one before, together with its memory of the
    // paths read. A test of what a second load remembers therefore keeps the reference and calls
    // run() on it again.
    Loader &loader(const Profile *profile = nullptr)
    {
        Loader::Options options;
        options.err = err;
        loader_ = std::make_unique<Loader>(settings, profile, &db, &host, options);
        return *loader_;
    }

    // The date is set after the text, as writing the file would change it again.
    // DigestsOfOneSenderMerge needs dates of its own choice, because they decide the order of the
    // files in a group.
    void write(const std::string &name, const std::string &text, int32_t date = 20240101)
    {
        std::filesystem::create_directories(std::filesystem::path(tmp.file(name)).parent_path());
        test::writeFile(tmp.file(name), text);
        setFileDate(tmp.file(name), date);
    }

    std::string diagnostics() { return readStream(err); }
    std::string processList() { return test::readFile(tmp.file("process.txt")); }

    // Puts the program name in front, as on a command line, and counts it: words({"a.msg"}) has
    // mode 2. Modes 0 and 1 stand for other kinds of load, so the list must hold at least one
    // word.
    static LoadRequest words(std::vector<std::string> list)
    {
        list.insert(list.begin(), "quillmere");
        return LoadRequest{.spec = {}, .replace = false, .mode = static_cast<int>(list.size()), .words = list};
    }

    test::TempDir tmp{true}; // the current folder: process.txt lands here
    test::FixedSettings settings;
    test::RecordingLoadHost host;
    MessageDatabase db{nullptr, [] { return kToday; }};
    std::FILE *err = std::tmpfile();
    std::unique_ptr<Loader> loader_;
};

// The match ignores case and the folders, and takes either slash as separator:
// "C:\\mail\\setup.EXE" is skipped, "C:\\readme\\list.dig" is not.
TEST(LoaderRules, SkipTableLooksAtTheFileNameOnly)
{
    struct Row {
        const char *path;
        bool skipped;
    };
    const Row rows[] = {
        {"readme.txt", true},
        {"mail/README", true},
        {"C:\\mail\\setup.EXE", true},
        {"quillmere.db", true},
        {"mail/process.txt", true},
        {"x.ini", true},
        {"todo.txt", true},
        {"mastodon.txt", true}, // the entries are searched for anywhere in the name
        {"/home/u/mail/lists.example.com/digest.txt", false},
        {"/home/u/todo/list.msg", false},
        {"C:\\readme\\list.dig", false},
        {"list.dig", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(isSkippedByName(row.path), row.skipped);
    }
}

// A separate rule from the table's, and one that looks at the whole path: "INSTALL.TXT" is left
// out but "mail/install.txt" is not. A slash of either kind at the end is enough to leave a path
// out. Endings match in any case.
TEST(LoaderRules, PathsThatAreNeverRead)
{
    struct Row {
        const char *path;
        bool skipped;
    };
    const Row rows[] = {
        {".", true},         {"..", true},      {"./", true},          {"../", true},
        {".\\", true},       {"..\\", true},    {"mail/sub/", true},   {"mail\\sub\\", true},
        {"driver.SYS", true}, {"a.Hlp", true},  {"INSTALL.TXT", true}, {"mail/install.txt", false},
        {"list.dig", false}, {"com", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(isSkippedPath(row.path), row.skipped);
    }
}

// Keeps the text up to the first separator and from the last one on, with "..." between:
// "/home/u/mail/x.dig" gives "/", "..." and "/x.dig". With a single separator, as in "mail/x.dig",
// there is nothing to leave out and the path stays whole.
TEST(LoaderRules, ShortStatusPath)
{
    struct Row {
        const char *path;
        const char *shown;
    };
    const Row rows[] = {
        {"C:\\mail\\lists\\x.dig", "C:\\...\\x.dig"},
        {"/home/u/mail/x.dig", "/.../x.dig"},
        {"x.dig", "x.dig"},
        {"mail/x.dig", "mail/x.dig"},
        {"C:\\x.dig", "C:\\x.dig"},
        {"a/b\\c/d", "a/...\\c/d"}, // the tail starts at the last backslash when there is one
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(shortStatusPath(row.path), row.shown);
    }
}

// readme.txt and setup.exe hold valid messages, so reading them would add a "Messages" group.
// Being skipped, they must not show up in the diagnostics either.
TEST_F(LoaderTest, DirectoryLoadReadsOnlyMail)
{
    write("in/readme.txt", message("readme"));
    write("in/setup.exe", message("setup"));
    write("in/list.dig", mimeDigest("owner@example.org", {"one", "two"}));
    loader().run(LoadRequest{.spec = "in/", .replace = false, .mode = 0, .words = {}});
    EXPECT_EQ(senderNames(), std::vector<std::string>{"owner@example.org"});
    const std::string log = diagnostics();
    EXPECT_NE(log.find("Scanning in/list.dig\n"), std::string::npos);
    EXPECT_EQ(log.find("readme"), std::string::npos);
    EXPECT_EQ(log.find("setup"), std::string::npos);
}

TEST_F(LoaderTest, FoldersNamedLikeSkipEntriesKeepTheirFiles)
{
    write("lists.example.com/a.txt", message("first"));
    write("todo/b.msg", message("second"));
    loader().run(words({"lists.example.com/*", "todo/b.msg"}));
    EXPECT_EQ(messageTotal(), 2);
}

TEST_F(LoaderTest, SameFileIsReadOnceUntilTheStoreIsReplaced)
{
    write("a.msg", message("hello"));
    Loader &l = loader();
    l.run(words({"a.msg"}));
    l.run(words({"a.msg", "*.msg"}));
    EXPECT_EQ(messageTotal(), 1);
    EXPECT_EQ(l.seenPathCount(), 1u);

    LoadRequest replacing = words({"a.msg"});
    replacing.replace = true;
    // Replacing has to forget the paths read as well as the messages. If only the store were
    // emptied, a.msg would still count as read and the total would be 0.
    l.run(replacing);
    EXPECT_EQ(messageTotal(), 1);
    // Entries 0 to 7 come from the first two loads, four from each: "forget", "status", "fill" and
    // "finished".
    EXPECT_EQ(host.calls().at(8), "clearPanes"); // the third load starts by clearing
}

// Neither file is mail. The one with ten lines is listed in process.txt and reported, while the
// one with thirty gets no entry.
TEST_F(LoaderTest, FilesWithoutMailAreListedOrGivenUp)
{
    write("plain30.txt", plainLines(30));
    write("plain10.txt", plainLines(10));
    test::RecordingStatus status;
    loader().run(words({"plain30.txt", "plain10.txt"}));
    EXPECT_EQ(processList(), "plain10.txt\n");
    bool reported = false;
    for (const auto &report : status.reports())
        reported |= report == test::RecordingStatus::Report{1, "Unable to process file: plain10.txt"};
    EXPECT_TRUE(reported);
    EXPECT_EQ(host.warnings(), std::vector<std::string>{kUnprocessedWarning});
    // loader_ is used here because loader() would build a new one, which knows nothing of this
    // run.
    EXPECT_TRUE(loader_->failed());
}

// The three fail at different steps: the missing file when its status is read, the folder and the
// FIFO at opening, with the errno values that Linux uses. None counts as a file without mail, so
// there is no list entry and no warning. A plain blocking open of the FIFO would wait for a writer
// and hang the load.
TEST_F(LoaderTest, FilesThatCannotBeOpenedAreSkippedAndTheStoreKept)
{
    write("good.msg", message("kept"));
    std::filesystem::create_directory(tmp.path() / "adir");
    ASSERT_EQ(::mkfifo("fifo.msg", 0600), 0);
    Loader &l = loader();
    l.run(words({"good.msg"}));
    l.run(words({"missing.msg", "adir", "fifo.msg"}));
    const std::string log = diagnostics();
    EXPECT_NE(log.find("Error getting file status, file: missing.msg   errno: 2\n"), std::string::npos);
    EXPECT_NE(log.find("Error opening file, file: adir   errno: 21\n"), std::string::npos);
    EXPECT_NE(log.find("Error opening file, file: fifo.msg   errno: 22\n"), std::string::npos);
    EXPECT_EQ(processList(), "");
    EXPECT_EQ(messageTotal(), 1);
    EXPECT_TRUE(host.warnings().empty());
}

TEST_F(LoaderTest, DigestsOfOneSenderMerge)
{
    write("d1.dig", mimeDigest("Owner-List@example.org", {"A", "B"}), 20240201);
    write("d2.dig", mimeDigest("owner-list@EXAMPLE.org", {"B", "C"}), 20240101);
    write("d3.dig", mimeDigest("other@example.org", {"X", "Y"}), 20240101);
    loader().run(words({"*.dig"}));
    // Senders match without regard to case, and the spelling in d1.dig, read first, is kept. 2 + 2
    // messages give 4, and "B" from both files becomes one thread of 2. d2.dig stands before
    // d1.dig because its file date is the earlier one, 1 January against 1 February.
    const std::vector<Sender> expected = {
        {"Owner-List@example.org", 1, 4, 4, {"d2.dig", "d1.dig"}, {{"A", 1}, {"B", 2}, {"C", 1}}},
        {"other@example.org", 1, 2, 2, {"d3.dig"}, {{"X", 1}, {"Y", 1}}},
    };
    EXPECT_EQ(store(), expected);
}

// Sender wins over Reply-To, as 1.msg has both; with neither, a message joins the "Messages"
// group. A group named after a sender has isDigest 1 even when it holds a single message.
TEST_F(LoaderTest, SingleMessagesAreFiledByTheirSenderOrAsMessages)
{
    write("1.msg", message("with sender", "Sender: list-owner@example.org\nReply-To: list@example.org\n"));
    write("2.msg", message("with reply-to", "Reply-To: other-list@example.org\n"));
    write("3.msg", message("plain one"));
    write("4.msg", message("plain two"));
    loader().run(words({"*.msg"}));
    const std::vector<Sender> senders = store();
    ASSERT_EQ(senders.size(), 3u);
    EXPECT_EQ(senders[0].sender, "list-owner@example.org");
    EXPECT_EQ(senders[0].isDigest, 1);
    EXPECT_EQ(senders[1].sender, "other-list@example.org");
    EXPECT_EQ(senders[2].sender, "Messages");
    EXPECT_EQ(senders[2].isDigest, 0);
    EXPECT_EQ(senders[2].messageCount, 2);
    const DigestFile *messages = ListView<DigestFile>(senderList()).nth(3);
    EXPECT_STREQ(messages->from, "Messages");
    EXPECT_EQ(messages->replyTo, nullptr);
    EXPECT_EQ(messages->to, nullptr);
    EXPECT_STREQ(messages->subject, "plain one");

    const std::string log = diagnostics();
    EXPECT_NE(log.find("Treating file: 3.msg as non-digest file\nfile: 3.msg    sender: Messages\n"
                       "Digest with 1 messages, file: 3.msg    sender: Messages\n"),
              std::string::npos);
    EXPECT_NE(log.find("file: 1.msg    sender: list-owner@example.org\n"), std::string::npos);
}

// The good files give 2 + 1 = 3 messages, and c.txt would make it 4. The bad files fail under two
// different filters, yet the warning comes once for the whole load.
TEST_F(LoaderTest, DirectoryWithSavedFiltersLoadsQuietlyAndWarnsOnce)
{
    settings.v.filters = {"*.dig", "*.msg"};
    write("in/a.dig", mimeDigest("owner@example.org", {"one", "two"}));
    write("in/b.msg", message("single"));
    write("in/c.txt", message("not in the filters"));
    write("in/bad.dig", plainLines(5));
    write("in/bad.msg", plainLines(5));
    loader().run(LoadRequest{.spec = "in/", .replace = false, .mode = 0, .words = {}});
    EXPECT_EQ(messageTotal(), 3);
    EXPECT_EQ(processList(), "in/bad.dig\nin/bad.msg\n");
    EXPECT_EQ(host.warnings(), std::vector<std::string>{kUnprocessedFiltersWarning});
}

TEST_F(LoaderTest, ModeZeroForms)
{
    settings.v.filters = {"*.dig"};
    write("in/a.dig", mimeDigest("owner@example.org", {"one", "two"}));
    write("in/b.msg", message("single"));
    write("in/c", message("no extension"));
    struct Row {
        const char *name;
        const char *spec;
        int messages;
    };
    const Row rows[] = {
        {"a pattern", "in/*.msg", 1},
        {"the options' default file part: every file", "in/*.*", 4},
        {"a folder: the saved filters", "in/", 2},
        {"a folder with a backslash", "in\\", 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        loader().run(LoadRequest{.spec = row.spec, .replace = true, .mode = 0, .words = {}});
        EXPECT_EQ(messageTotal(), row.messages);
    }
}

// The files are written in another order than the one expected, so the result shows the order of
// the patterns: .msg, .pop, .txt, .dig, then names without an extension. "e.other" fits none of
// them, so 5 of the 6 are read.
TEST_F(LoaderTest, DefaultPatternsInTheCurrentFolderInTheirOrder)
{
    for (const char *name : {"e.other", "c.dig", "b.txt", "noext", "d.pop", "a.msg"})
        write(name, message(name));
    loader().run(LoadRequest{.spec = "", .replace = false, .mode = 0, .words = {}});
    EXPECT_EQ(messageTotal(), 5);
    std::string order;
    const std::string log = diagnostics();
    // "Scanning " is 9 characters long. For a line that starts at 0 and ends at 14, the name
    // starts at 9 and is 14 - 0 - 9 = 5 long, as "a.msg" is.
    for (std::size_t at = log.find("Scanning "); at != std::string::npos; at = log.find("Scanning ", at + 1))
        order += log.substr(at + 9, log.find('\n', at) - at - 9) + " ";
    EXPECT_EQ(order, "a.msg d.pop b.txt c.dig noext ");
}

// filterCount says 3 but only two texts exist; the gap is passed over and the other two still
// count, for 2 + 1 = 3 messages. c.msg fits neither of them, and it is the one file that the
// default patterns find in the second half.
TEST_F(LoaderTest, ModeOneReadsTheProfileFilters)
{
    write("in/a.dig", mimeDigest("owner@example.org", {"one", "two"}));
    write("in/b.msg", message("single"));
    write("c.msg", message("in the current folder"));

    test::MemoryProfile profile;
    profile.writeInt("filterCount", 3);
    profile.writeText("filter-1", "in/*.dig");
    profile.writeText("filter-2", "in/*.msg"); // filter-3 is missing
    loader(&profile).run(LoadRequest{.spec = "", .replace = true, .mode = 1, .words = {}});
    EXPECT_EQ(messageTotal(), 3);

    // Without a profile, or with no filters saved: the default patterns.
    loader(nullptr).run(LoadRequest{.spec = "", .replace = true, .mode = 1, .words = {}});
    EXPECT_EQ(messageTotal(), 1);
}

TEST_F(LoaderTest, FailureWarningsByKindOfLoad)
{
    write("in/good.msg", message("single"));
    write("in/bad.msg", plainLines(5));
    test::MemoryProfile profile;
    profile.writeInt("filterCount", 1);
    profile.writeText("filter-1", "in/*.msg");
    struct Row {
        const char *name;
        LoadRequest request;
        std::vector<std::string> warnings;
    };
    const Row rows[] = {
        {"saved filters: quiet, one warning at the end", LoadRequest{.spec = "", .replace = true, .mode = 1, .words = {}},
         {kUnprocessedFiltersWarning}},
        {"command-line words: the plain warning", words({"in/good.msg", "in/bad.msg"}), {kUnprocessedWarning}},
        {"no failure: no warning", words({"in/good.msg"}), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new host for each row, so that it holds the warnings of that row alone. The profile is
        // there in all rows, so the kind of warning depends on the mode and not on whether filters
        // are saved.
        test::RecordingLoadHost fresh;
        Loader::Options options;
        options.err = err;
        Loader l(settings, &profile, &db, &fresh, options);
        LoadRequest request = row.request;
        request.replace = true;
        l.run(request);
        EXPECT_EQ(fresh.warnings(), row.warnings);
    }
}

// The busy mark is a count: a load's nested entries keep it set until the
// outermost one ends, and the sort and the tree fill come after it.
TEST_F(LoaderTest, BusyFromStartToEndOfALoadAndNotAfter)
{
    struct BusyHost : test::RecordingLoadHost {
        MessageDatabase *db = nullptr;
        std::vector<bool> busy;
        void forgetCurrentMessage() override { busy.push_back(db->loaderBusy()); }
        void fillTree(TreeOpenLevel) override { busy.push_back(db->loaderBusy()); }
    } busyHost;
    busyHost.db = &db;
    write("in/a.msg", message("single"));
    // Starts as true, so the test also fails when the sort is never run.
    bool busyWhileSorting = true;
    Loader::Options options;
    options.err = err;
    options.resort = [&] { busyWhileSorting = db.loaderBusy(); };
    Loader l(settings, nullptr, &db, &busyHost, options);
    l.run(words({"in/a.msg"}));
    EXPECT_EQ(busyHost.busy, (std::vector<bool>{true, false}));
    EXPECT_FALSE(busyWhileSorting);
    EXPECT_FALSE(db.loaderBusy());
}

TEST_F(LoaderTest, UnwritableProcessListLosesNothingElse)
{
    std::filesystem::create_directory(tmp.file("process.txt")); // a folder where the list must be
    write("in/good.msg", message("single"));
    write("in/bad.msg", plainLines(5));
    // bad.msg comes first, so good.msg is read after the attempt to write the list has failed.
    loader().run(words({"in/bad.msg", "in/good.msg"}));
    EXPECT_EQ(messageTotal(), 1);
    EXPECT_EQ(host.warnings(), std::vector<std::string>{kUnprocessedWarning});
}

TEST_F(LoaderTest, CommandLineWordsArePatternsOrFiles)
{
    write("in/a.dig", mimeDigest("owner@example.org", {"one", "two"}));
    write("in/b.msg", message("single"));
    write("in/c.msg", message("another"));
    loader().run(words({"in/b.msg", "in/*.dig"}));
    EXPECT_EQ(messageTotal(), 3);
}

// Cancels the load when the first file is scanned.
class CancellingStatus : public StatusSink {
public:
    // previous_ is read before the body installs this object. The other way round, the destructor
    // would put back the very sink that is going away.
    explicit CancellingStatus(Loader &loader) : loader_(loader), previous_(installedStatusSink())
    {
        installStatusSink(this);
    }
    ~CancellingStatus() override { installStatusSink(previous_); }
    void report(int, std::string_view text) override
    {
        // The blank after the 1 keeps "Scanning # 10" and the like from matching.
        if (text.starts_with("Scanning # 1 "))
            loader_.cancel();
    }

private:
    Loader &loader_;
    StatusSink *previous_;
};

// The cancel comes while a.msg is being handled: that file is still finished, and b.msg is not
// begun. The sort and tree steps are left out, but the host is told "finished" and the busy mark
// is taken back.
TEST_F(LoaderTest, CancelStopsBetweenFilesAndKeepsWhatWasRead)
{
    write("a.msg", message("first"));
    write("b.msg", message("second"));
    write("c.msg", message("third"));
    Loader &l = loader();
    {
        CancellingStatus cancelling(l);
        l.run(words({"*.msg"}));
    }
    EXPECT_EQ(messageTotal(), 1);
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"forget", "finished"}));
    EXPECT_TRUE(db.isOpen());
    EXPECT_FALSE(db.loaderBusy());

    l.clearCancel();
    // This load goes on from the stopped one: a.msg counts as read, so the total is 1 + 2 = 3 and
    // not 4.
    l.run(words({"*.msg"}));
    EXPECT_EQ(messageTotal(), 3);
}

TEST_F(LoaderTest, ReadStateSurvivesASecondLoad)
{
    write("list.dig", mimeDigest("owner@example.org", {"one", "two"}));
    Loader &l = loader();
    l.run(words({"list.dig"}));
    ASSERT_EQ(store().at(0).unreadCount, 2);
    const ThreadRecord *first = ListView<ThreadRecord>(ListView<DigestFile>(senderList()).nth(1)->threads).nth(1);
    ASSERT_TRUE(db.markRead(*ListView<MessageRecord>(first->messages).nth(1)));

    LoadRequest again = words({"list.dig"});
    again.replace = true;
    l.run(again);
    // Looked up anew, since the records that first belonged to went with the old store. The new
    // ones take the mark from the database, which leaves 2 - 1 = 1 unread.
    const DigestFile *digest = ListView<DigestFile>(senderList()).nth(1);
    EXPECT_EQ(digest->unreadCount, 1);
    const ThreadRecord *one = ListView<ThreadRecord>(digest->threads).nth(1);
    EXPECT_STREQ(one->subject, "one");
    EXPECT_EQ(one->unreadCount, 0);
    EXPECT_EQ(ListView<MessageRecord>(one->messages).nth(1)->unread, 0);
}

// Marks belong to the file, whatever name it was loaded under; the messages
// keep the name of their own load.
TEST_F(LoaderTest, ReadStateFollowsTheFileUnderAnotherName)
{
    std::filesystem::create_directory(tmp.path() / "mail");
    std::filesystem::create_directory_symlink(tmp.path() / "mail", tmp.path() / "link");
    struct Row {
        std::string file, first, second;
    };
    // In the second row neither name is "mail/b.dig" itself: one goes through the symlink, the
    // other through "..". Both lead to the same file, so a mark kept under the text of the name
    // would be lost.
    const Row rows[] = {
        {"mail/a.dig", "mail/a.dig", tmp.file("mail/a.dig")},
        {"mail/b.dig", "link/b.dig", "./mail/../mail/b.dig"},
    };
    Loader &l = loader();
    // Replaces the store on each call, so the record it returns is good only until the next call.
    const auto load = [&](const std::string &name) {
        LoadRequest request = words({name});
        request.replace = true;
        l.run(request);
        const DigestFile *digest = ListView<DigestFile>(senderList()).nth(1);
        return ListView<MessageRecord>(ListView<ThreadRecord>(digest->threads).nth(1)->messages).nth(1);
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.first + " then " + row.second);
        write(row.file, mimeDigest("owner@example.org", {"one", "two"}));
        ASSERT_TRUE(db.markRead(*load(row.first)));
        const MessageRecord *again = load(row.second);
        EXPECT_EQ(again->unread, 0);
        EXPECT_STREQ(again->filePath, row.second.c_str());
        EXPECT_EQ(store().at(0).unreadCount, 1);
    }
}

// Checks, at the window's steps, who holds the database.
class LockCheckingHost : public test::RecordingLoadHost {
public:
    explicit LockCheckingHost(MessageDatabase &db) : db_(db) {}
    void forgetCurrentMessage() override
    {
        busyWhileLoading = db_.loaderBusy();
        lockedWhileLoading = !othersCanLock();
        test::RecordingLoadHost::forgetCurrentMessage();
    }
    void fillTree(TreeOpenLevel level) override
    {
        busyWhileFilling = db_.loaderBusy();
        lockedWhileFilling = !othersCanLock();
        test::RecordingLoadHost::fillTree(level);
    }

    // These and the two below start as the opposite of what the test expects, so a step that is
    // never reached fails it.
    bool busyWhileLoading = false, lockedWhileLoading = false;
    bool busyWhileFilling = true, lockedWhileFilling = true;

private:
    // Tries from a second thread, because try_lock() by the thread that holds the mutex is
    // undefined for a plain mutex and succeeds for a recursive one. join() comes before locked is
    // read, so a plain bool is enough.
    bool othersCanLock()
    {
        bool locked = false;
        std::thread other([&] {
            if (db_.mutex().try_lock()) {
                locked = true;
                db_.mutex().unlock();
            }
        });
        other.join();
        return locked;
    }

    MessageDatabase &db_;
};

TEST_F(LoaderTest, DatabaseIsHeldWhileLoadingAndReleasedForTheFill)
{
    write("a.msg", message("first"));
    LockCheckingHost checking(db);
    settings.v.threadRB = true;
    Loader::Options options;
    options.err = err;
    Loader l(settings, nullptr, &db, &checking, options);
    l.run(words({"a.msg"}));
    EXPECT_TRUE(checking.busyWhileLoading);
    EXPECT_TRUE(checking.lockedWhileLoading);
    EXPECT_FALSE(checking.busyWhileFilling);
    EXPECT_FALSE(checking.lockedWhileFilling);
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(checking.calls(), (std::vector<std::string>{"forget", "status", "fill", "finished"}));
    EXPECT_EQ(checking.levels(), std::vector<TreeOpenLevel>{TreeOpenLevel::Thread});
}

TEST_F(LoaderTest, LoadingThread)
{
    write("a.msg", message("first"));
    // The join has to come before the store is read. start() adds "starting" to the steps that
    // run() reports.
    loader().start(words({"a.msg"})).join();
    EXPECT_EQ(messageTotal(), 1);
    EXPECT_EQ(host.calls(), (std::vector<std::string>{"starting", "forget", "status", "fill", "finished"}));
}

TEST_F(LoaderTest, LoadWaitsForTheDatabaseToOpen)
{
    write("a.msg", message("first"));
    const std::string path = db.path();
    db.close();
    Loader &l = loader();
    std::thread loading = l.start(words({"a.msg"}));
    // Gives the loading thread time to go wrong: if it did not wait for the database, the message
    // would very likely be stored by now. Opening the same path again lets it go on, and the join
    // comes before the last count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(messageTotal(), 0);
    db.open(path, 10, false);
    loading.join();
    EXPECT_EQ(messageTotal(), 1);
}

} // namespace
} // namespace qm
