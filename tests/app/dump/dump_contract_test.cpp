// The command-line contract of quillmere-dump that scripts rely on: exit
// statuses, the summary line, what goes to standard error, the files it
// reads by default and the files it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/dump/dump_process.h"
#include "app/dump/json_value.h"
#include "app/folder_lock.h"
#include "store/loader.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(QM_TEST_DATA) + "/dump/";
constexpr const char *kUsagePrefix = "usage: quillmere-dump ";

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of `text` that start with one of `prefixes`, in order.
std::vector<std::string> linesStartingWith(const std::string &text, std::initializer_list<std::string_view> prefixes)
{
    std::vector<std::string> kept;
    for (const std::string &line : linesOf(text))
        for (std::string_view prefix : prefixes)
            if (line.starts_with(prefix)) {
                kept.push_back(line);
                break;
            }
    return kept;
}

// The "path" of every file of every sender, in order.
std::vector<std::string> filePaths(const std::string &document)
{
    std::vector<std::string> paths;
    const auto value = test::json::parse(document);
    EXPECT_TRUE(value) << document;
    if (!value)
        return paths;
    for (const auto &sender : (*value)["senders"].array())
        for (const auto &file : sender["files"].array())
            paths.push_back(file["path"].string());
    return paths;
}

class DumpContract : public ::testing::Test {
protected:
    // Copies a fixture into the working folder under `name`.
    void place(const std::string &fixture, const std::string &name)
    {
        fs::create_directories(fs::path(work.file(name)).parent_path());
        fs::copy_file(kFixtures + fixture, work.file(name), fs::copy_options::overwrite_existing);
        test::setFileDate(work.file(name), 20010311);
    }
    test::DumpRun dump(const std::vector<std::string> &arguments,
                       const std::vector<std::string> &environment = {})
    {
        return test::runDump(arguments, work.path().string(), environment);
    }

    test::TempDir work;
};

TEST_F(DumpContract, UsageErrorsExitWithTwoBeforeLoading)
{
    place("mailbox.txt", "mailbox.txt");
    const struct {
        const char *name;
        std::vector<std::string> arguments;
    } rows[] = {
        {"unknown option", {"--bogus", "mailbox.txt"}},
        {"unknown option after a known one", {"--summary", "--verbose"}},
        {"database without a name", {"--db"}},
        {"sort without an order", {"--primary"}},
        {"unknown sort order", {"--secondary", "size", "mailbox.txt"}},
    };
    for (const auto &row : rows) {
        const test::DumpRun run = dump(row.arguments);
        EXPECT_EQ(run.status, 2) << row.name;
        EXPECT_EQ(run.out, "") << row.name;
        EXPECT_EQ(linesStartingWith(run.err, {kUsagePrefix}).size(), 1u) << row.name << "\n" << run.err;
        EXPECT_EQ(run.err.find("Scanning"), std::string::npos) << row.name;
    }
}

TEST_F(DumpContract, SummaryLineCountsTheLoad)
{
    place("mailbox.txt", "mailbox.txt");
    const test::DumpRun run = dump({"--summary", "mailbox.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "senders 2 threads 2 messages 3 unread 3\n");
}

// The dump's options end at "--" or at the first other word; from there on
// every word is the reader's, its own option scanner included.
TEST_F(DumpContract, WordsStartAtTheFirstOtherWordOrAfterTheDoubleDash)
{
    place("single-plain.msg", "--db");
    place("mailbox.txt", "mailbox.txt");

    test::DumpRun run = dump({"--summary", "--", "--db"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "senders 1 threads 1 messages 1 unread 1\n");

    // An unknown reader option is diagnosed as the reader does and still
    // makes the load a folder load: "*.*" of the current folder.
    run = dump({"--summary", "-x"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesStartingWith(run.err, {QUILLMERE_DUMP}),
              std::vector<std::string>{std::string(QUILLMERE_DUMP) + ": illegal option -- x"});
    EXPECT_EQ(run.out, "senders 2 threads 3 messages 4 unread 4\n");
}

TEST_F(DumpContract, WithoutWordsLoadsTheDefaultPatternsOfTheCurrentFolder)
{
    for (const char *name : {"a.msg", "b.txt", "c.eml", "d.dig", "e.pop", "notes", "readme.txt"})
        place("single-plain.msg", name);
    const test::DumpRun run = dump({});
    ASSERT_EQ(run.status, 0) << run.err;
    // "*.msg", "*.pop", "*.txt", "*.dig", "*." in that order; readme.txt is
    // never read and c.eml matches none of them.
    EXPECT_EQ(filePaths(run.out), (std::vector<std::string>{"a.msg", "e.pop", "b.txt", "d.dig", "notes"}));
}

TEST_F(DumpContract, FolderOptionLoadsEveryFileOfTheFolder)
{
    for (const char *name : {"lists/x.eml", "lists/y", "lists/z.txt", "outside.msg"})
        place("single-plain.msg", name);
    const test::DumpRun run = dump({"-d", "lists"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(filePaths(run.out), (std::vector<std::string>{"lists/x.eml", "lists/y", "lists/z.txt"}));
}

// A file that yields no message: its line on the error stream, the level-1
// report, the warning box, and process.txt appended in the current folder.
TEST_F(DumpContract, UnusableFileIsReportedOnStandardErrorAndInProcessList)
{
    test::writeFile(work.file("junk.txt"), "just a note\nwith no mail in it\n");
    test::writeFile(work.file("process.txt"), "earlier.txt\n");
    place("mailbox.txt", "mailbox.txt");

    const test::DumpRun run = dump({"--summary", "junk.txt", "mailbox.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "senders 2 threads 2 messages 3 unread 3\n");
    EXPECT_EQ(linesStartingWith(run.err, {"Scanning ", "level ", "warning: "}),
              (std::vector<std::string>{
                  "Scanning junk.txt",
                  "level 1: Unable to process file: junk.txt",
                  "Scanning mailbox.txt",
                  std::string("warning: ") + kUnprocessedWarning,
              }));
    EXPECT_EQ(test::readFile(work.file("process.txt")), "earlier.txt\njunk.txt\n");

    // Nothing else is written into the working folder: no error log, no
    // database, no profile.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(work.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"junk.txt", "mailbox.txt", "process.txt"}));
}

TEST_F(DumpContract, TemporaryDatabaseIsRemovedAtExit)
{
    test::TempDir temporary;
    place("mailbox.txt", "mailbox.txt");
    const test::DumpRun run = dump({"--summary", "mailbox.txt"}, {"TMPDIR=" + temporary.path().string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(temporary.path().string()), std::string::npos) << "database not made there";
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

TEST_F(DumpContract, NamedDatabaseIsCreatedKeptAndUsedAgain)
{
    place("mailbox.txt", "mailbox.txt");
    const std::string db = work.file("state/read.db");
    fs::create_directories(work.file("state"));

    const test::DumpRun first = dump({"--db", db, "mailbox.txt"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::exists(db));
    const auto size = fs::file_size(db);

    // The messages are known now, and nothing marked them read.
    const test::DumpRun second = dump({"--db", db, "mailbox.txt"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(fs::file_size(db), size);

    // The folder's lock went with the dump: a reader can start on it.
    EXPECT_EQ(FolderLock(work.file("state")).outcome(), FolderLock::Outcome::Held);
}

// A reader holds its program folder while it runs (this test stands in for
// it): a dump of a database there is refused before anything is opened or
// made, however --db spells the folder.
TEST_F(DumpContract, DatabaseInAFolderAReaderHoldsIsRefusedUntouched)
{
    place("mailbox.txt", "mailbox.txt");
    place("single-plain.msg", "new.msg");
    fs::create_directories(work.file("home"));
    const std::string kept = work.file("home/quillmere.db");
    ASSERT_EQ(dump({"--db", kept, "mailbox.txt"}).status, 0);
    fs::copy_file(kept, work.file("quillmere.db"));
    const std::string bytes = test::readFile(kept);

    const FolderLock current(work.path().string());
    const FolderLock home(work.file("home"));
    ASSERT_EQ(current.outcome(), FolderLock::Outcome::Held);
    ASSERT_EQ(home.outcome(), FolderLock::Outcome::Held);
    const struct {
        const char *name;
        std::string db;
        bool exists;
    } rows[] = {
        {"bare name, current folder", "quillmere.db", true},
        {"relative", "home/quillmere.db", true},
        {"absolute", kept, true},
        {"absolute, not made yet", work.file("home/other.db"), false},
    };
    for (const auto &row : rows) {
        const test::DumpRun run = dump({"--db", row.db, "new.msg"});
        EXPECT_EQ(run.status, 1) << row.name;
        EXPECT_EQ(run.out, "") << row.name;
        EXPECT_EQ(linesStartingWith(run.err, {"Quillmere", "Scanning"}),
                  std::vector<std::string>{kFolderInUseText})
            << row.name << "\n" << run.err;
        if (row.exists)
            EXPECT_TRUE(test::readFile(work.file(row.db)) == bytes) << row.name << ": the database changed";
        else
            EXPECT_FALSE(fs::exists(row.db)) << row.name;
    }
}

// The dump never repairs or replaces a database: anything it cannot trust
// ends the run with status 1 before the load, the file byte for byte as it was.
TEST_F(DumpContract, UnusableDatabaseIsRefusedAndLeftAlone)
{
    place("mailbox.txt", "mailbox.txt");
    const std::string good = work.file("good.db");
    ASSERT_EQ(dump({"--db", good, "mailbox.txt"}).status, 0);
    std::string damaged = test::readFile(good);
    ASSERT_GE(damaged.size(), 2u * 16384);
    // The root leaf's header (the page after the 16384-byte page 0).
    for (std::size_t i = 16384; i < 16384 + 24; ++i)
        damaged[i] = '\xff';

    const struct {
        const char *name;
        std::string content;
    } rows[] = {
        {"not a database", std::string(40000, 'Z')},
        {"damaged page", damaged},
    };
    for (const auto &row : rows) {
        const std::string db = work.file("bad.db");
        test::writeFile(db, row.content);
        const test::DumpRun run = dump({"--db", db, "mailbox.txt"});
        EXPECT_EQ(run.status, 1) << row.name << "\n" << run.err;
        EXPECT_EQ(run.out, "") << row.name;
        EXPECT_NE(run.err.find("message database " + db), std::string::npos) << row.name << "\n" << run.err;
        EXPECT_EQ(run.err.find("Scanning"), std::string::npos) << row.name;
        EXPECT_EQ(test::readFile(db), row.content) << row.name;
    }
}

// Every stored byte comes back: control characters, quotes and backslashes
// escaped, bytes 0x80-0xFF as the code points of the same value.
TEST_F(DumpContract, TextBytesSurviveTheDocument)
{
    std::string controls;
    for (int byte = 1; byte < 0x20; ++byte)
        if (byte != '\n')
            controls += static_cast<char>(byte);
    std::string high;
    for (int byte = 0x80; byte <= 0xff; ++byte)
        high += static_cast<char>(byte);
    const std::string body = "x" + controls + "\n" + "a \"quoted\" \\ back\\slash\n" + high + "\n";
    test::writeFile(work.file("bytes.msg"), "From: \"\xe9mile\" <e@example.com>\n"
                                            "Subject: Bytes\n"
                                            "Date: Thu, 8 Mar 2001 11:00:00 +0000\n"
                                            "\n" + body);

    const test::DumpRun run = dump({"bytes.msg"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char c : run.out.substr(0, run.out.size() - 1))
        ASSERT_GE(static_cast<unsigned char>(c), 0x20) << "raw control byte in the document";
    const auto value = test::json::parse(run.out);
    ASSERT_TRUE(value) << run.out;
    const auto &message = (*value)["senders"][0]["threads"][0]["messages"][0];
    EXPECT_EQ(test::json::latin1(message["body"].string()), body);
    EXPECT_EQ(test::json::latin1(message["from"].string()), "\xe9mile\" <e@example.com>");
}

} // namespace
} // namespace qm
