// Saved mail: the bytes of a message block, a saved digest and a window's
// text; writing files whole or appending, with failures detected and the old
// file kept; and a saved digest read back by the loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes/fixed_settings.h"
#include "fakes/recording_load_host.h"
#include "store/list_view.h"
#include "store/loader.h"
#include "store/records.h"
#include "store/saved_mail.h"
#include "store/sort_state.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

// Built from the store's constant, so most expectations follow a change of it. The two-thread test
// below spells the delimiter out instead and would fail, which pins the bytes of the file format.
const std::string kBoundary(kSavedDigestBoundary);

// A message's fields as a test writes them; nullopt is "none".
struct MessageFields {
    std::string date, time, zone;
    std::optional<std::string> from, subject, body;
};

// The returned record owns its heap texts. The caller must either release them, as blockOf does,
// or hand the record to a list that gets released, as addThread does.
MessageRecord makeMessage(const MessageFields &f)
{
    MessageRecord m;
    copyFixed(m.dateText, f.date);
    copyFixed(m.timeText, f.time);
    copyFixed(m.zoneText, f.zone);
    // None stays a null pointer rather than becoming an empty text, because the writers treat the
    // two differently: no body gives no lines, while an empty body still gives two line ends.
    m.from = f.from ? ownText(*f.from) : nullptr;
    m.subject = f.subject ? ownText(*f.subject) : nullptr;
    m.body = f.body ? ownText(*f.body) : nullptr;
    return m;
}

// One DigestFile built by hand, released with all its texts at the end.
class OwnedDigest {
public:
    struct Fields {
        std::optional<std::string> replyTo, sender, from, subject, to;
    };

    explicit OwnedDigest(const Fields &f)
    {
        d.replyTo = f.replyTo ? ownText(*f.replyTo) : nullptr;
        d.sender = f.sender ? ownText(*f.sender) : nullptr;
        d.from = f.from ? ownText(*f.from) : nullptr;
        d.subject = f.subject ? ownText(*f.subject) : nullptr;
        d.to = f.to ? ownText(*f.to) : nullptr;
        d.threads = CreatLL();
        d.files = CreatLL();
    }
    // Goes from the inside out: the threads are released while their list can still be walked,
    // then the lists are freed, then the digest's own texts. Nothing here is appended to the file
    // list, so freeing the list is enough for it.
    ~OwnedDigest()
    {
        for (ThreadRecord &t : ListView<ThreadRecord>(d.threads))
            releaseThread(t);
        FreeLL(d.threads);
        FreeLL(d.files);
        releaseTexts(d);
    }
    // A copy would hold the same pointers, and both destructors would free them.
    OwnedDigest(const OwnedDigest &) = delete;
    OwnedDigest &operator=(const OwnedDigest &) = delete;

    void addThread(const std::string &subject, const std::vector<MessageFields> &messages)
    {
        ThreadRecord t;
        t.subject = ownText(subject);
        t.messages = CreatLL();
        for (const MessageFields &m : messages)
            ListView<MessageRecord>(t.messages).append(makeMessage(m));
        // The list receives a byte copy that takes over the subject and the message list. The
        // local record has no destructor that frees them, so it can simply go out of scope.
        ListView<ThreadRecord>(d.threads).append(t);
    }

    DigestFile d;
};

// The block is a string of its own, so the record's texts can be released before it is returned.
std::string blockOf(const MessageFields &fields)
{
    MessageRecord m = makeMessage(fields);
    std::string block = messageBlock(m);
    releaseTexts(m);
    return block;
}

// Spells out a whole file byte by byte. An empty line stands before the first delimiter only;
// later delimiters follow the preceding body directly. A body that already ends its line gets no
// second line end here, whereas messageBlock on its own turns "b\n" into "b\n\n". The second post
// has no zone, so its Date line ends after the time without a trailing space.
TEST(SavedDigest, TwoThreadsOfOneMessageEach)
{
    OwnedDigest digest({.replyTo = "birds@example.org", .sender = "birds-owner@example.org",
                        .from = "birds-request@example.org", .subject = "Birds Digest 12", .to = "birds@example.org"});
    digest.addThread("Wrens", {{"Fri, 9 Mar 2001", "08:10:00", "+0000", "ann@example.net", "Wrens",
                                "A wren nests in the shed.\n"}});
    digest.addThread("Robins", {{"9 Mar 2001", "09:30", "", "bob@example.com", "Robins", "Robins too.\n"}});

    EXPECT_EQ(savedDigestText(digest.d),
              "Reply-to: birds@example.org\n"
              "Sender: birds-owner@example.org\n"
              "From: birds-request@example.org\n"
              "Subject: Birds Digest 12\n"
              "To: birds@example.org\n"
              "content-type: multipart/ boundary=\"dWCRPeeLQGUVSQuillmereIRDJRTVQSGFVJORdI\"\n"
              "\n"
              "\n--dWCRPeeLQGUVSQuillmereIRDJRTVQSGFVJORdI\n\n"
              "Date: Fri, 9 Mar 2001  08:10:00 +0000\n"
              "From: ann@example.net\n"
              "Subject: Wrens\n"
              "\nA wren nests in the shed.\n"
              "--dWCRPeeLQGUVSQuillmereIRDJRTVQSGFVJORdI\n\n"
              "Date: 9 Mar 2001  09:30\n"
              "From: bob@example.com\n"
              "Subject: Robins\n"
              "\nRobins too.\n");
}

// Reply-to, Sender and To vanish when they are none, but From and Subject are written even without
// a value. These digests have no threads, so the text stops after the empty line that closes the
// header, with no delimiter.
TEST(SavedDigest, HeaderLinesPresentOnlyWhereTheSenderHasThem)
{
    const std::string contentType = "content-type: multipart/ boundary=\"" + kBoundary + "\"\n\n";
    struct Row {
        const char *name;
        OwnedDigest::Fields fields;
        std::string header;
    };
    const Row rows[] = {
        {"all five in their order", {"r@x", "s@x", "f@x", "Subj", "t@x"},
         "Reply-to: r@x\nSender: s@x\nFrom: f@x\nSubject: Subj\nTo: t@x\n"},
        {"no reply-to and no to", {std::nullopt, "s@x", "f@x", "Subj", std::nullopt},
         "Sender: s@x\nFrom: f@x\nSubject: Subj\n"},
        {"missing from and subject written empty", {"r@x", "s@x", std::nullopt, std::nullopt, std::nullopt},
         "Reply-to: r@x\nSender: s@x\nFrom: \nSubject: \n"},
        {"nothing at all", {}, "From: \nSubject: \n"},
    };
    for (const Row &row : rows) {
        OwnedDigest digest(row.fields);
        EXPECT_EQ(savedDigestText(digest.d), row.header + contentType) << row.name;
    }
}

TEST(SavedDigest, MessagesOfEachThreadInListOrder)
{
    OwnedDigest digest({std::nullopt, "s@x", std::nullopt, std::nullopt, std::nullopt});
    digest.addThread("One", {{"", "", "", std::nullopt, "One", "1a"}, {"", "", "", std::nullopt, "One", "1b"}});
    digest.addThread("Two", {{"", "", "", std::nullopt, "Two", "2a"}});
    const std::string text = savedDigestText(digest.d);
    const std::string part = "--" + kBoundary + "\n\n";
    // Stepping back one character from the first delimiter takes in the empty line before it. The
    // bodies here come without a line end, so the expected text also shows that one is added: "1a"
    // is followed by a line end and then the next delimiter.
    EXPECT_EQ(text.substr(text.find(part) - 1), "\n" + part + "Subject: One\n\n1a\n" + part + "Subject: One\n\n1b\n"
                                                   + part + "Subject: Two\n\n2a\n");
    // No closing delimiter: the file ends with the last block.
    EXPECT_EQ(text.find("--" + kBoundary + "--"), std::string::npos);
}

// The date text decides about the whole Date line: without it, time and zone are dropped too.
// Unlike in the digest header, a missing From or Subject leaves no line at all. An empty body
// gives "\n\n", one for the empty line and one for the end of the body, while a missing body gives
// neither.
TEST(MessageBlock, LinesPresentOnlyWhereTheMessageHasThem)
{
    struct Row {
        const char *name;
        MessageFields fields;
        std::string block;
    };
    const Row rows[] = {
        {"date, time and zone", {"1 May 1999", "10:00", "-0500", "a@x", "S", "b\n"},
         "Date: 1 May 1999  10:00 -0500\nFrom: a@x\nSubject: S\n\nb\n\n"},
        {"date and time without zone", {"1 May 1999", "10:00", "", "a@x", "S", "b"},
         "Date: 1 May 1999  10:00\nFrom: a@x\nSubject: S\n\nb\n"},
        {"date and zone without time", {"1 May 1999", "", "GMT", "a@x", "S", "b"},
         "Date: 1 May 1999 GMT\nFrom: a@x\nSubject: S\n\nb\n"},
        {"no date text: no Date line at all", {"", "10:00", "GMT", "a@x", "S", "b"}, "From: a@x\nSubject: S\n\nb\n"},
        {"no from", {"1 May 1999", "", "", std::nullopt, "S", "b"}, "Date: 1 May 1999\nSubject: S\n\nb\n"},
        {"no subject", {"", "", "", "a@x", std::nullopt, "b"}, "From: a@x\n\nb\n"},
        {"no body: no empty line", {"", "", "", "a@x", "S", std::nullopt}, "From: a@x\nSubject: S\n"},
        {"empty body still has its lines", {"", "", "", std::nullopt, std::nullopt, ""}, "\n\n"},
        {"nothing", {}, ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(blockOf(row.fields), row.block) << row.name;
}

// The header pointer, not its contents, picks the form. Blank columns still produce all three
// lines, and "Date:" is then followed by three spaces, one after the colon and two between date
// and zone. In both forms an empty line precedes the editor text and one line end is added after
// it, even if the text already ends with one.
TEST(WindowText, HeaderOnlyWhenTheWindowShowsAnEntry)
{
    const WindowHeader forwarded{"Fri, 9 Mar 2001", "+0000", "ann@example.net", "Wrens"};
    const WindowHeader blank{"", "", "", ""};
    struct Row {
        const char *name;
        const WindowHeader *header;
        std::string editor;
        std::string saved;
    };
    const Row rows[] = {
        {"forwarded entry", &forwarded, "Look at this.\nAnn",
         "Date: Fri, 9 Mar 2001  +0000\nFrom: ann@example.net\nSubject: Wrens\n\nLook at this.\nAnn\n"},
        {"entry with empty columns keeps every line", &blank, "x", "Date:   \nFrom: \nSubject: \n\nx\n"},
        {"new message: text between two line ends", nullptr, "Hello\n", "\nHello\n\n"},
        {"new empty message", nullptr, "", "\n\n"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(windowText(row.header, row.editor), row.saved) << row.name;
}

// ---- Writing files ----------------------------------------------------------

// Names in a folder, sorted.
std::vector<std::string> listing(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator yields entries in no particular order, so comparing with a fixed list
    // needs the sort.
    std::sort(names.begin(), names.end());
    return names;
}

// The mask drops the file type bits and keeps the permission, set-id and sticky bits, so results
// compare directly with values such as 0644. If stat fails, the expectation reports it and the
// zeroed struct yields 0.
mode_t modeOf(const std::string &path)
{
    struct stat s {};
    EXPECT_EQ(::stat(path.c_str(), &s), 0) << path;
    return s.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
public:
    // The umask belongs to the whole process, and umask() returns the previous value while setting
    // the new one. Without the destructor, later tests would create their files under this mask.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// Runs `write` in a child process whose files may not grow beyond
// `limit` bytes, so that its writes fail part way with EFBIG as on a full
// disk; returns what it reported.
template <class Write>
std::optional<FileWrite> underSizeLimit(rlim_t limit, Write write)
{
    // The limit has to live in a child because a lowered hard limit cannot be raised again without
    // privileges and would hold for the remaining tests. Changes to memory stay in the child; the
    // parent sees only the files on disk and the exit status.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // By default the size signal would kill the child at the first write past the limit.
        // Ignoring it lets that write return an error, which is the path under test. Leaving
        // through _exit avoids flushing output buffers inherited from the parent a second time.
        const rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
            ::_exit(100);
        ::_exit(static_cast<int>(write()));
    }
    // Statuses 0 to 2 are read back as a FileWrite. The 100 for a failed setup, a child ended by a
    // signal and a failed fork all become nullopt, which equals no expected result and so fails
    // the test.
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 2)
        return std::nullopt;
    return static_cast<FileWrite>(WEXITSTATUS(status));
}

TEST(ReplaceFile, NewFileGetsItsBytesAndTheUsualMode)
{
    test::TempDir tmp;
    // Fixes the outcome whatever mask the tests are started under: 0666 without the bits of 022 is
    // 0644. A file left at the 0600 that temporary files commonly get would be caught.
    const ScopedUmask mask(022);
    const std::string path = tmp.file("saved.txt");
    ASSERT_EQ(replaceFile(path, "line one\nline two\n"), FileWrite::Written);
    EXPECT_EQ(test::readFile(path), "line one\nline two\n");
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"saved.txt"}) << "temporary file left behind";
}

TEST(ReplaceFile, ExistingFileIsReplacedWholeAndKeepsItsMode)
{
    test::TempDir tmp;
    const std::string path = tmp.file("saved.txt");
    test::writeFile(path, "a much longer old content that must not survive at the end\n");
    // 0604 is neither the usual 0644 nor a private 0600, so the check below passes only if the
    // mode is taken over from the old file. The long old content would show a tail if new bytes
    // were merely written over its start.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    ASSERT_EQ(replaceFile(path, "new\n"), FileWrite::Written);
    EXPECT_EQ(test::readFile(path), "new\n");
    EXPECT_EQ(modeOf(path), 0604u);
    EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"saved.txt"});
}

TEST(ReplaceFile, ThroughALinkTheLinkedFileIsReplaced)
{
    test::TempDir tmp;
    test::writeFile(tmp.file("real.txt"), "old\n");
    // The target is relative and resolves against the link's own folder. Renaming a new file onto
    // the link's path would leave a regular file there and the old text in real.txt; the checks
    // below catch both.
    std::filesystem::create_symlink("real.txt", tmp.file("link.txt"));
    ASSERT_EQ(replaceFile(tmp.file("link.txt"), "new\n"), FileWrite::Written);
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.file("link.txt")));
    EXPECT_EQ(test::readFile(tmp.file("real.txt")), "new\n");
    EXPECT_EQ(listing(tmp.path()), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST(ReplaceFile, PathsThatCannotBeOpened)
{
    test::TempDir tmp;
    std::filesystem::create_directory(tmp.file("folder"));
    struct Row {
        const char *name;
        std::string path;
    };
    const Row rows[] = {
        {"folder that does not exist", tmp.file("missing/saved.txt")},
        {"a folder itself", tmp.file("folder")},
        {"empty path", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(replaceFile(row.path, "x"), FileWrite::CannotOpen) << row.name;
    // Besides the result, the failures must leave no trace: the missing folder is not created, and
    // no temporary stays beside or inside the existing one.
    EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(std::filesystem::is_empty(tmp.file("folder")));
}

TEST(ReplaceFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    test::TempDir tmp;
    const std::string path = tmp.file("saved.txt");
    const std::string old = "the old digest\n";
    test::writeFile(path, old);
    // At 64 KiB the text is sixteen times the limit of 4096 bytes, so opening succeeds and the
    // failure comes while writing. That separates WriteFailed from CannotOpen and gives a
    // temporary file the chance to be left behind.
    const std::string big(64 * 1024, 'x');
    EXPECT_EQ(underSizeLimit(4096, [&] { return replaceFile(path, big); }), FileWrite::WriteFailed);
    EXPECT_EQ(test::readFile(path), old);
    EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"saved.txt"});

    // The same for a file that did not exist yet: nothing is left.
    EXPECT_EQ(underSizeLimit(4096, [&] { return replaceFile(tmp.file("new.txt"), big); }), FileWrite::WriteFailed);
    EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"saved.txt"});
}

TEST(ReplaceFile, PipeIsWrittenInPlaceNotReplaced)
{
    test::TempDir tmp;
    const std::string path = tmp.file("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The read end must be open first, since opening a pipe for writing normally waits for a
    // reader. O_NONBLOCK keeps this open from waiting for a writer in turn. The 17 bytes fit into
    // the pipe's buffer, so one thread can write and then read.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(replaceFile(path, "through the pipe\n"), FileWrite::Written);
    char buffer[64] = {};
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    // A failed read gives -1 and an empty pipe 0; both become an empty string, so the comparison
    // fails cleanly instead of using a negative length.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe\n");
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"pipe"});
}

// The separator is the bytes "\n---\n\n", placed between the old content and the new block. The
// flag alone decides: appendFile writes it even into an existing empty file, so the caller has to
// know whether there is something to separate.
TEST(AppendFile, SeparatorAndBytes)
{
    struct Row {
        const char *name;
        std::optional<std::string> before; // nullopt: no file yet
        bool separator;
        std::string after;
    };
    const Row rows[] = {
        {"existing file with separator", "first block\n", true, "first block\n\n---\n\nsecond\n"},
        {"existing file without separator", "first block\n", false, "first block\nsecond\n"},
        {"missing file is made, block alone", std::nullopt, false, "second\n"},
        {"empty existing file still gets the separator", "", true, "\n---\n\nsecond\n"},
    };
    for (const Row &row : rows) {
        test::TempDir tmp;
        const std::string path = tmp.file("mail.txt");
        if (row.before)
            test::writeFile(path, *row.before);
        EXPECT_EQ(appendFile(path, "second\n", row.separator), FileWrite::Written) << row.name;
        EXPECT_EQ(test::readFile(path), row.after) << row.name;
        EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"mail.txt"}) << row.name;
    }
}

TEST(AppendFile, NewFileGetsTheUsualModeAndAnOldOneKeepsIts)
{
    test::TempDir tmp;
    const ScopedUmask mask(022);
    ASSERT_EQ(appendFile(tmp.file("new.txt"), "x", false), FileWrite::Written);
    EXPECT_EQ(modeOf(tmp.file("new.txt")), 0644u);
    // The old file's 0600 differs from the 0644 that the mask gives a new file, so a file made
    // anew in its place would show.
    test::writeFile(tmp.file("old.txt"), "y");
    ASSERT_EQ(::chmod(tmp.file("old.txt").c_str(), 0600), 0);
    ASSERT_EQ(appendFile(tmp.file("old.txt"), "x", true), FileWrite::Written);
    EXPECT_EQ(modeOf(tmp.file("old.txt")), 0600u);
}

TEST(AppendFile, FailuresAreReported)
{
    test::TempDir tmp;
    std::filesystem::create_directory(tmp.file("folder"));
    EXPECT_EQ(appendFile(tmp.file("missing/mail.txt"), "x", true), FileWrite::CannotOpen);
    EXPECT_EQ(appendFile(tmp.file("folder"), "x", true), FileWrite::CannotOpen);
    EXPECT_EQ(appendFile("", "x", true), FileWrite::CannotOpen);
    // This device accepts being opened but fails each write for lack of space, which gives a write
    // error without a size limit. Systems that don't have it skip the check.
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(appendFile("/dev/full", "x", true), FileWrite::WriteFailed) << "a full device";
    }
    EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"folder"});
}

TEST(AppendFile, FailedAppendCutsTheFileBackOrRemovesTheNewOne)
{
    test::TempDir tmp;
    const std::string path = tmp.file("mail.txt");
    // With 1000 bytes present and a limit of 4096, up to 3096 new bytes can reach the file before
    // a write fails. The file must then be cut back to exactly the old 1000. In the second case
    // there was no file before, so cutting back to empty is not enough and it has to go.
    const std::string old(1000, 'o');
    test::writeFile(path, old);
    const std::string big(64 * 1024, 'x');
    EXPECT_EQ(underSizeLimit(4096, [&] { return appendFile(path, big, true); }), FileWrite::WriteFailed);
    EXPECT_EQ(test::readFile(path), old) << "half a message stayed in the file";

    EXPECT_EQ(underSizeLimit(4096, [&] { return appendFile(tmp.file("new.txt"), big, true); }),
              FileWrite::WriteFailed);
    EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"mail.txt"});
}

// ---- Read back by the loader --------------------------------------------------

// A sender as plain values, with everything a saved digest carries.
struct SavedMessage {
    std::string dateText, timeText, zoneText;
    int32_t dateValue, timeValue;
    std::string from, subject, body;
    // The defaulted comparison covers each member, so a field added here takes part in the
    // read-back check without further code. The same holds for the two structs below.
    bool operator==(const SavedMessage &) const = default;
};

struct SavedThread {
    std::string subject;
    std::vector<SavedMessage> messages;
    bool operator==(const SavedThread &) const = default;
};

struct SavedSender {
    // storeValues fills these by position, and they are all strings, so reordering them here
    // without changing it there would still compile and mix up the values.
    std::string sender, replyTo, from, subject, to;
    std::vector<SavedThread> threads;
    bool operator==(const SavedSender &) const = default;
};

// A std::string must not be built from a null pointer. None and empty become equal here, so the
// read-back comparison does not tell a missing From from one saved as an empty line.
std::string orEmpty(const char *text)
{
    return text != nullptr ? text : "";
}

// GoogleTest finds this overload by argument-dependent lookup and uses it when a comparison of
// senders fails. The body goes through PrintToString so that line ends appear escaped and
// differences in them are visible.
void PrintTo(const SavedSender &s, std::ostream *os)
{
    *os << "sender=" << s.sender << " replyTo=" << s.replyTo << " from=" << s.from << " subject=" << s.subject
        << " to=" << s.to << "\n";
    for (const SavedThread &t : s.threads) {
        *os << "  thread " << t.subject << "\n";
        for (const SavedMessage &m : t.messages)
            *os << "    [" << m.dateText << "|" << m.timeText << "|" << m.zoneText << "|" << m.dateValue << "|"
                << m.timeValue << "] from=" << m.from << " subject=" << m.subject
                << " body=" << ::testing::PrintToString(m.body) << "\n";
    }
}

// Copies each text out of the store. The results must survive the next load, which replaces the
// records they came from.
std::vector<SavedSender> storeValues()
{
    std::vector<SavedSender> out;
    for (const DigestFile &d : ListView<DigestFile>(senderList())) {
        SavedSender s{orEmpty(d.sender), orEmpty(d.replyTo), orEmpty(d.from), orEmpty(d.subject), orEmpty(d.to), {}};
        for (const ThreadRecord &t : ListView<ThreadRecord>(d.threads)) {
            SavedThread thread{orEmpty(t.subject), {}};
            for (const MessageRecord &m : ListView<MessageRecord>(t.messages))
                thread.messages.push_back({m.dateText, m.timeText, m.zoneText, m.dateValue, m.timeValue,
                                           orEmpty(m.from), orEmpty(m.subject), orEmpty(m.body)});
            s.threads.push_back(std::move(thread));
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Expects text with bare LF line ends: "a\nb" becomes "a\r\nb", but a line that already had its CR
// would end up with two.
std::string withCrLf(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

class SavedDigestReadBack : public ::testing::Test {
protected:
    SavedDigestReadBack()
    {
        // An existing list is kept by this call, so the release after it clears whatever an
        // earlier test left there. The sort state is shared in the same way and is reset for the
        // same reason.
        createSenderList();
        releaseStore();
        sortState() = SortState{}; // keep the order the file gives
        settings.v.filters.clear();
    }
    ~SavedDigestReadBack() override
    {
        releaseStore();
        std::fclose(err);
    }

    // A fresh store holding just `path`.
    void load(const std::string &path)
    {
        // Each call builds its own Loader, so nothing kept inside one carries over to the second
        // load; the settings, host and error file are shared. The loader is gone before the
        // destructor closes the error file.
        Loader::Options options;
        options.err = err;
        Loader loader(settings, nullptr, nullptr, &host, options);
        loader.run(LoadRequest{.spec = {}, .replace = true, .mode = 2, .words = {"quillmere", path}});
    }

    test::TempDir tmp{true};
    test::FixedSettings settings;
    test::RecordingLoadHost host;
    std::FILE *err = std::tmpfile();
};

// A MIME digest with CR LF line ends, three posts in two threads, an empty
// line and indentation inside a body, and dates with and without zone.
const std::string kSourceDigest = withCrLf(R"(From: birds-request@lists.example.org
Reply-To: birds@lists.example.org
Subject: Birds Digest, Vol 4, Issue 2
To: birds@lists.example.org
Sender: birds-bounces@lists.example.org
Content-Type: multipart/digest; boundary="part-boundary"

--part-boundary

Date: Fri, 9 Mar 2001 08:10:00 +0000
From: Ann <ann@example.net>
Subject: Wrens

A wren nests in the shed.

  It sings at dawn.

--part-boundary

Date: 9 Mar 2001 09:30
From: Bob <bob@example.com>
Subject: Robins

Robins too.

--part-boundary

Date: Sat, 10 Mar 2001 07:00:00 -0500
From: Cy <cy@example.com>
Subject: Re: Wrens

Two wrens here.

--part-boundary--
)");

// The source has the posts Wrens, Robins, Re: Wrens, and the reply joins the first thread. Saving
// goes thread by thread, so the saved file has Wrens, Re: Wrens, Robins. Reading that changed
// order must still give the same threads with the same messages.
TEST_F(SavedDigestReadBack, SavedDigestReadsBackAsTheSameMessages)
{
    test::writeFile(tmp.file("birds.dig"), kSourceDigest);
    load(tmp.file("birds.dig"));
    const std::vector<SavedSender> loaded = storeValues();
    // The size checks come before the indexing and also make sure that the later comparison is not
    // between two empty stores.
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_EQ(loaded[0].threads.size(), 2u);
    ASSERT_EQ(loaded[0].threads[0].messages.size(), 2u);

    const std::string saved = savedDigestText(*ListView<DigestFile>(senderList()).nth(1));
    EXPECT_EQ(saved.find('\r'), std::string::npos) << "the saved file is an LF text file";
    ASSERT_EQ(replaceFile(tmp.file("saved.dig"), saved), FileWrite::Written);

    load(tmp.file("saved.dig"));
    const std::vector<SavedSender> reread = storeValues();
    ASSERT_EQ(reread.size(), 1u);

    // Compares the numeric date and time values as well as the texts, so the Robins post must come
    // back without a zone and with the value it had before. The indented line and the empty line
    // inside the first body have to survive too.
    EXPECT_EQ(reread[0], loaded[0]);

    // And again: saving the file read back gives the same bytes.
    EXPECT_EQ(savedDigestText(*ListView<DigestFile>(senderList()).nth(1)), saved);
}

} // namespace
} // namespace qm
