// The loader's progress reports to its host, and a cancel made from one of
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fixed_settings.h"
#include "fakes/recording_load_host.h"
#include "store/list_view.h"
#include "store/loader.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

// At most three digits, so that the names sort as the numbers do. File 1000 would be "m1000.msg",
// which sorts before "m101.msg", and paths would no longer be in load order.
constexpr int kFileCount = 300;

// The files are new for each test, but the store is reached through senderList() and outlives a
// test, so it is released both before and after.
class LoaderProgressTest : public ::testing::Test {
protected:
    LoaderProgressTest()
    {
        createSenderList();
        releaseStore();
        sortState() = SortState{};
        settings.v.filters.clear();
        std::filesystem::create_directories(tmp.file("mail"));
        // A name the loader never reads, and a folder: neither is found.
        test::writeFile(tmp.file("mail/readme.msg"), message(0));
        std::filesystem::create_directories(tmp.file("mail/sub.msg"));
        for (int i = 1; i <= kFileCount; ++i) {
            paths.push_back(pathOf(i));
            test::writeFile(tmp.file(pathOf(i)), message(i));
        }
    }
    ~LoaderProgressTest() override
    {
        // The loader goes first, as it was given err, which is closed below.
        loader.reset();
        releaseStore();
        std::fclose(err);
    }

    // "mail/m001.msg" ...: the byte order of the names is the load order.
    static std::string pathOf(int i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "mail/m%03d.msg", i);
        return name;
    }
    static std::string message(int i)
    {
        return "From: author@example.org\nSubject: note " + std::to_string(i)
             + "\nDate: 3 May 1999 10:00\n\nText " + std::to_string(i) + "\n";
    }

    // Destroys the loader of an earlier call, so a reference kept from that call is dead.
    Loader &makeLoader(LoadHost &to)
    {
        Loader::Options options;
        options.err = err;
        loader = std::make_unique<Loader>(settings, nullptr, nullptr, &to, options);
        return *loader;
    }

    // The files of the messages in the store, sorted.
    static std::vector<std::string> storedFiles()
    {
        std::vector<std::string> files;
        for (const DigestFile &d : ListView<DigestFile>(senderList()))
            for (const ThreadRecord &t : ListView<ThreadRecord>(d.threads))
                for (const MessageRecord &m : ListView<MessageRecord>(t.messages))
                    files.emplace_back(m.filePath);
        std::sort(files.begin(), files.end());
        return files;
    }

    // The loads use relative names such as "mail/m001.msg", so this folder has to be the current
    // one.
    test::TempDir tmp{true};
    test::FixedSettings settings;
    test::RecordingLoadHost host;
    std::FILE *err = std::tmpfile();
    std::unique_ptr<Loader> loader;
    std::vector<std::string> paths; // in load order
};

TEST_F(LoaderProgressTest, EachFileIsReportedInLoadOrderWithTheCountFound)
{
    makeLoader(host).run(LoadRequest{.spec = "mail/*.msg", .replace = true, .mode = 0, .words = {}});

    const std::vector<test::RecordingLoadHost::Progress> reports = host.progress();
    ASSERT_EQ(reports.size(), paths.size());
    // The first report is {1, 300, "mail/m001.msg"}. ASSERT_EQ ends the test at the first wrong
    // one, as a single shift would make all the later ones wrong too.
    for (std::size_t i = 0; i < reports.size(); ++i)
        ASSERT_EQ(reports[i], (test::RecordingLoadHost::Progress{i + 1, paths.size(), paths[i]})) << i;
    EXPECT_EQ(storedFiles(), paths);
    EXPECT_EQ(host.calls().back(), "finished");
}

// The total is 12 from the first report on: m007, then m290 to m299, then m291 again. Only 11 are
// stored, because m291 is not read twice. "quillmere" stands for the program name: it counts in
// mode but is not loaded.
TEST_F(LoaderProgressTest, WordsAndPatternsAreAllFoundBeforeTheFirstIsRead)
{
    // The words of a command line: a file, a pattern, a file already named.
    makeLoader(host).run(LoadRequest{.spec = {},
                                 .replace = true,
                                 .mode = 4,
                                 .words = {"quillmere", pathOf(7), "mail/m29*.msg", pathOf(291)}});

    std::vector<std::string> expected{pathOf(7)};
    for (int i = 290; i <= 299; ++i)
        expected.push_back(pathOf(i));
    expected.push_back(pathOf(291)); // read once, reported as done all the same
    std::vector<test::RecordingLoadHost::Progress> wanted;
    for (std::size_t i = 0; i < expected.size(); ++i)
        wanted.push_back({i + 1, expected.size(), expected[i]});
    EXPECT_EQ(host.progress(), wanted);
    EXPECT_EQ(storedFiles().size(), 11u);
}

// A report comes once its file is stored, so a cancel in report 137 keeps m001 to m137, and the
// last report is {137, 300, "mail/m137.msg"}. With 299, just one file is left unread.
TEST_F(LoaderProgressTest, CancelFromAReportKeepsExactlyTheFilesDone)
{
    for (const std::size_t cancelAt : {std::size_t{1}, std::size_t{137}, std::size_t{299}}) {
        SCOPED_TRACE(cancelAt);
        releaseStore();
        test::RecordingLoadHost round;
        Loader &l = makeLoader(round);
        round.onProgress = [&](std::size_t done) {
            if (done == cancelAt)
                l.cancel();
        };
        l.run(LoadRequest{.spec = "mail/*.msg", .replace = false, .mode = 0, .words = {}});

        const std::vector<test::RecordingLoadHost::Progress> reports = round.progress();
        ASSERT_EQ(reports.size(), cancelAt);
        EXPECT_EQ(reports.back(), (test::RecordingLoadHost::Progress{cancelAt, paths.size(), paths[cancelAt - 1]}));
        EXPECT_EQ(storedFiles(), std::vector<std::string>(paths.begin(), paths.begin() + cancelAt));
        // Neither sorted nor shown: the window does that with what was kept.
        EXPECT_EQ(round.calls(), (std::vector<std::string>{"forget", "finished"}));
        // The loader holds a pointer to round, which ends with this pass, so it has to go first.
        loader.reset();
    }
}

} // namespace
} // namespace qm
