// Files read ahead on worker threads are filed as a load on one thread files
// them: the same store, database, diagnostics and process.txt, also when the
// load is cancelled part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fakes/fixed_settings.h"
#include "fakes/recording_load_host.h"
#include "parsed_mail.h"
#include "base/status.h"
#include "store/list_view.h"
#include "store/loader.h"
#include "store/message_db.h"
#include "store/parse_ahead.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kToday = 20261215;

std::string text(const char *value)
{
    return value != nullptr ? std::string(value) : std::string("<none>");
}

// Every field of the store, in list order.
std::string storeText()
{
    std::string out;
    for (const DigestFile &d : ListView<DigestFile>(senderList())) {
        out += "sender " + text(d.sender) + " | " + text(d.replyTo) + " | " + text(d.from) + " | " + text(d.subject)
             + " | " + text(d.to) + " | " + text(d.listPost) + " | " + text(d.mastheadAddress) + " | "
             + std::to_string(d.isDigest) + " " + std::to_string(d.messageCount) + " "
             + std::to_string(d.unreadCount) + "\n";
        for (const FileEntry &f : ListView<FileEntry>(d.files))
            out += "  file " + text(f.path) + " " + std::to_string(f.date) + "\n";
        for (const ThreadRecord &t : ListView<ThreadRecord>(d.threads)) {
            out += "  thread " + text(t.subject) + " | " + text(t.replyTo) + " | " + text(t.from) + " "
                 + std::to_string(t.unreadCount) + "\n";
            for (const MessageRecord &m : ListView<MessageRecord>(t.messages))
                out += "    " + std::string(m.dateText) + " " + m.timeText + " " + m.zoneText + " "
                     + std::to_string(m.dateValue) + " " + std::to_string(m.timeValue) + " "
                     + std::to_string(m.zoneNumber) + " | " + text(m.from) + " | " + text(m.messageId) + " | "
                     + text(m.subject) + " | " + text(m.contentType) + " | " + text(m.transferEncoding) + " | "
                     + text(m.listPost) + " | " + text(m.filePath) + " " + std::to_string(m.fileDate) + " "
                     + std::to_string(m.unread) + " " + std::to_string(m.ordinal) + "\n" + text(m.body) + "\n";
        }
    }
    return out;
}

// Cancels the load when the status line names the file to stop after.
class CancelAt : public StatusSink {
public:
    CancelAt(Loader &loader, std::string scanning) : loader_(loader), scanning_(std::move(scanning))
    {
        previous_ = installedStatusSink();
        installStatusSink(this);
    }
    ~CancelAt() override { installStatusSink(previous_); }
    void report(int, std::string_view line) override
    {
        if (!scanning_.empty() && line.starts_with(scanning_))
            loader_.cancel();
    }

private:
    Loader &loader_;
    std::string scanning_;
    StatusSink *previous_ = nullptr;
};

// What one load left behind.
struct LoadOutcome {
    std::string store, diagnostics, processList, database;
};

class ParallelLoad : public ::testing::Test {
protected:
    ParallelLoad()
    {
        createSenderList();
        releaseStore();
        sortState() = SortState{};
        // The repository's mail: mailboxes, MIME and plain digests, single
        // messages, with their diagnostics.
        for (const fs::path &folder : {fs::path(QM_TEST_DATA) / "dump", fs::path(QM_TEST_DATA) / ".." / ".." / "samples"})
            for (const auto &entry : fs::directory_iterator(folder))
                if (entry.is_regular_file() && entry.path().string().find(".expected.") == std::string::npos)
                    fs::copy_file(entry.path(), tmp.path() / entry.path().filename());
        // Files that fail in each way a load reports.
        test::writeFile(tmp.file("empty.msg"), "");
        test::writeFile(tmp.file("lines.txt"), std::string(40, '\n') + "no mail here\n");
        test::writeFile(tmp.file("only-header.msg"), "From: someone@example.org\nSubject: nothing follows\n");
        test::writeFile(tmp.file("bad-dates.dig"),
                        "From: list@example.org\nSubject: Odd digest\nContent-Type: multipart/digest; "
                        "boundary=\"b\"\n\n--b\n\nDate: 45 Foo 1999 99:99\nFrom: a@example.org\nSubject: "
                        "one\n\nfirst\n--b\n\nDate: yesterday\nFrom: b@example.org\nSubject: two\n\nsecond\n--b--\n");
        fs::create_directory(tmp.path() / "folder.txt");
        test::writeFile(tmp.file("readme.txt"), "From: skipped@example.org\n\nskipped by its name\n");
        // A mailbox of many sections, bigger than the others; a sender's
        // posting addresses come from its first section that names them.
        std::string mailbox;
        for (int i = 0; i < 300; ++i)
            mailbox += "From sender" + std::to_string(i % 7) + "@example.org Mon May  3 10:00:00 1999\nFrom: sender"
                     + std::to_string(i % 7) + "@example.org\nSubject: topic " + std::to_string(i % 23)
                     + (i % 2 == 0 ? "\nSender: list" + std::to_string(i % 7) + "-bounces@example.org" : "")
                     + (i % 5 == 3 ? "\nList-Post: <mailto:list" + std::to_string(i % 4) + "@example.org>" : "")
                     + "\nDate: " + std::to_string(i % 28 + 1) + " May 1999 10:00\n\nbody " + std::to_string(i)
                     + (i % 11 == 4 ? "\nSend List mailing list submissions to\n\tlist" + std::to_string(i % 3)
                                          + "@example.org"
                                    : "")
                     + "\n\n";
        test::writeFile(tmp.file("big.mbx"), mailbox);
    }
    ~ParallelLoad() override { releaseStore(); }

    // Loads `request` with `workers` into a database of its own; cancelled
    // when the status line starts with `cancelAt`.
    LoadOutcome load(int workers, const LoadRequest &request, const std::string &cancelAt = {})
    {
        const std::string name = "w" + std::to_string(workers) + "-" + std::to_string(++loads_);
        std::FILE *err = std::tmpfile();
        MessageDatabase db{nullptr, [] { return kToday; }};
        db.open(out.file(name + ".db"), 10, false);
        Loader::Options options;
        options.err = err;
        options.processList = out.file(name + ".process");
        options.parseWorkers = workers;
        {
            Loader loader(settings, nullptr, &db, &host, options);
            CancelAt cancel(loader, cancelAt);
            loader.run(request);
        }
        db.close();
        LoadOutcome outcome{storeText(), test::readAll(err), test::readFile(options.processList),
                            test::readFile(out.file(name + ".db"))};
        std::fclose(err);
        releaseStore();
        return outcome;
    }

    static LoadRequest words(std::vector<std::string> list)
    {
        list.insert(list.begin(), "quillmere");
        return LoadRequest{.spec = {}, .replace = true, .mode = static_cast<int>(list.size()), .words = list};
    }

    test::TempDir tmp{true}; // the files loaded
    test::TempDir out;       // the databases and process lists of the loads
    test::FixedSettings settings;
    test::RecordingLoadHost host;
    int loads_ = 0;
};

// The first line where two texts differ, for a failure message.
std::string firstDifference(const std::string &a, const std::string &b)
{
    const auto [at, other] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const std::size_t start = a.rfind('\n', at == a.begin() ? 0 : at - a.begin() - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    return "at byte " + std::to_string(at - a.begin()) + ": \"" + a.substr(from, 120) + "\" against \""
         + b.substr(from, 120) + "\"";
}

void expectSame(const LoadOutcome &one, const LoadOutcome &many)
{
    EXPECT_TRUE(one.store == many.store) << "store " << firstDifference(one.store, many.store);
    EXPECT_TRUE(one.diagnostics == many.diagnostics)
        << "diagnostics " << firstDifference(one.diagnostics, many.diagnostics);
    EXPECT_EQ(one.processList, many.processList);
    EXPECT_TRUE(one.database == many.database) << "the database files differ";
}

TEST_F(ParallelLoad, WorkersGiveWhatOneThreadGives)
{
    // Patterns that overlap, a file named twice and one that is missing.
    const LoadRequest request = words({"*.txt", "*.msg", "*", "mailbox.txt", "missing.msg", "folder.txt"});
    const LoadOutcome one = load(1, request);
    ASSERT_NE(one.store.find("sender "), std::string::npos);
    ASSERT_NE(one.store.find("| list3@example.org |"), std::string::npos); // List-Post addresses are kept
    ASSERT_NE(one.diagnostics.find("Error getting file status"), std::string::npos);
    ASSERT_NE(one.diagnostics.find("Error opening file"), std::string::npos);
    ASSERT_NE(one.diagnostics.find("converting date"), std::string::npos);
    ASSERT_NE(one.diagnostics.find("Not split"), std::string::npos);
    ASSERT_NE(one.processList.find("empty.msg"), std::string::npos);
    for (int workers : {2, 4})
        expectSame(one, load(workers, request));

    // The folder with the default filters, as the reader loads at start-up.
    const LoadRequest folder{.spec = tmp.folder(), .replace = true, .mode = 0, .words = {}};
    const LoadOutcome folderOne = load(1, folder);
    expectSame(folderOne, load(3, folder));
}

TEST_F(ParallelLoad, CancelledLoadKeepsTheSamePrefix)
{
    const LoadRequest request = words({"*"});
    for (const char *stop : {"Scanning # 1 ", "Scanning # 4 ", "Scanning # 9 "}) {
        SCOPED_TRACE(stop);
        const LoadOutcome one = load(1, request, stop);
        const LoadOutcome many = load(4, request, stop);
        expectSame(one, many);
        EXPECT_NE(one.store, load(1, request).store); // the cancel did stop the load
    }
}

TEST(ParseWorkers, CountFollowsTheRequestOrTheCores)
{
    EXPECT_EQ(parseWorkerCount(1), 1);
    EXPECT_EQ(parseWorkerCount(3), 3);
    EXPECT_GE(parseWorkerCount(0), 1);
    EXPECT_LE(parseWorkerCount(0), kMaxParseWorkers);
}

// Reads passed over, and reads never taken, are released (the sanitizer
// build finds what is not); what is taken is the file asked for.
TEST(ParseAheadTest, TakesInOrderAndDropsWhatIsPassedOver)
{
    test::TempDir tmp;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back(tmp.file("m" + std::to_string(i) + ".msg"));
        test::writeFile(paths.back(), "From: a@example.org\nSubject: s" + std::to_string(i) + "\n\nbody\n");
    }
    paths.push_back(tmp.file("missing.msg"));
    {
        // Every file parsed is prepared, on whatever thread read it, before
        // it is taken; what is taken may be given back to be freed.
        std::mutex preparedMutex;
        std::set<std::string> prepared;
        ParseAhead ahead(paths, 3, true, 64, // a budget smaller than one file
                         [&](const std::string &path) {
                             std::lock_guard lock(preparedMutex);
                             prepared.insert(path);
                         });
        for (std::size_t index : {0u, 1u, 5u, 12u}) {
            FileRead read = ahead.take(index);
            if (index == 12) {
                EXPECT_NE(read.statError, 0);
                continue;
            }
            ASSERT_NE(read.parsed, nullptr);
            EXPECT_EQ(read.parsed->path, paths[index]);
            ASSERT_EQ(read.parsed->sections.size(), 1u);
            EXPECT_EQ(std::string(read.parsed->sections[0].messages.at(0).record.subject), "s" + std::to_string(index));
            {
                std::lock_guard lock(preparedMutex);
                EXPECT_TRUE(prepared.contains(paths[index])) << index;
            }
            ahead.recycle(std::move(read.parsed));
        }
    }
    ParseAhead abandoned(paths, 2, false); // nothing taken
}

} // namespace
} // namespace qm
