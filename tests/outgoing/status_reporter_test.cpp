/*
 * Drives a status reporter with messages of different levels and checks three outcomes: the text
 * and indicator sent to a display, the lines added to an error log, and the highest level seen.
 * Level 0 is plain progress text, 1 and 2 are errors, and -1 resets the indicator. The fixture
 * gives each test a fresh folder, a recording display and a clock that stands still, so log lines
 * compare byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "fakes/recording_display.h"
#include "ids.h"
#include "outgoing/status_reporter.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

// 3 May 1999 14:05:09 in the test's time zone (UTC).
std::time_t mayThird()
{
    std::tm t {};
    // tm counts years from 1900 and months from 0, so 99 and 4 stand for May 1999.
    t.tm_year = 99;
    t.tm_mon = 4;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    return ::timegm(&t);
}

class StatusReporterTest : public ::testing::Test {
protected:
    // mayThird() is built in UTC, so local time must be UTC too; tzset() makes the C library take
    // up the changed variable.
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    // The order of these members matters: outbox needs tmp, and reporter needs outbox and display.
    // They are destroyed in reverse.
    test::TempDir tmp;
    std::string outbox = tmp.file("qoutbox.fld");
    test::RecordingDisplay display;
    StatusReporter reporter{outbox, &display, [] { return mayThird(); }};
    std::string log() const { return test::readFile(reporter.errorLogPath()); }
};

TEST_F(StatusReporterTest, ProgressShowsTextOnly)
{
    reporter.report(0, "Loading hillwalkers.mbox");
    EXPECT_EQ(display.texts, std::vector<std::string>{"Loading hillwalkers.mbox"});
    EXPECT_TRUE(display.indicators.empty());
    EXPECT_FALSE(std::filesystem::exists(outbox));
    EXPECT_EQ(reporter.highestLevel(), 0);
}

TEST_F(StatusReporterTest, IndicatorFollowsTheHighestLevelUntilReset)
{
    reporter.report(1, "first");
    reporter.report(2, "second");
    reporter.report(1, "third");
    reporter.report(-1, "");
    reporter.report(-1, ""); // already reset: nothing shown
    reporter.report(1, "fourth");
    EXPECT_EQ(display.indicators,
              (std::vector<int>{id::BitmapError, id::BitmapSevereError, id::BitmapNoError, id::BitmapError}));
    // Four errors give four texts, the third included although it switched no indicator; the
    // resets add none.
    EXPECT_EQ(display.texts, std::vector<std::string>(4, "ERROR:  Check error log"));
    EXPECT_EQ(reporter.highestLevel(), 1);
}

TEST_F(StatusReporterTest, LogLinesCarryLevelDateAndTime)
{
    reporter.report(2, " Error connecting socket, code: 111");
    reporter.report(1, "550 No such user\r\n");
    // The log adds its own LF to the text as given, hence "\r\n\n" after the second message.
    EXPECT_EQ(log(), "2 : 05/03/99  14:05:09 :  Error connecting socket, code: 111\n"
                     "1 : 05/03/99  14:05:09 : 550 No such user\r\n\n");
}

TEST_F(StatusReporterTest, MissingOutboxIsCreatedByTheFirstError)
{
    ASSERT_FALSE(std::filesystem::exists(outbox));
    reporter.report(1, "Unable to process file: x.txt");
    EXPECT_TRUE(std::filesystem::is_directory(outbox));
    EXPECT_EQ(log(), "1 : 05/03/99  14:05:09 : Unable to process file: x.txt\n");
}

TEST_F(StatusReporterTest, UnwritableLogStillSwitchesTheIndicator)
{
    std::filesystem::create_directories(reporter.errorLogPath()); // a folder where the file must be
    reporter.report(2, "lost");
    EXPECT_EQ(display.indicators, std::vector<int>{id::BitmapSevereError});
    EXPECT_EQ(display.texts, std::vector<std::string>{"ERROR:  Check error log"});
}

TEST_F(StatusReporterTest, TextWithNulIsLoggedWhole)
{
    // The explicit length keeps the NUL, where a plain literal would end after "a".
    reporter.report(1, std::string_view("a\0b", 3));
    // 25 characters of level, date and time, three of text and the LF make 29.
    EXPECT_EQ(log(), std::string("1 : 05/03/99  14:05:09 : a\0b\n", 29));
}

TEST_F(StatusReporterTest, ConcurrentErrorsEachWriteOneLine)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i)
                reporter.report(1 + (i % 2), "worker " + std::to_string(t));
        });
    for (auto &th : threads)
        th.join();
    const std::string text = log();
    // Four threads with 50 reports each.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
    EXPECT_EQ(reporter.highestLevel(), 2);
}

TEST(ReportStatus, GoesThroughTheInstalledReporter)
{
    test::TempDir tmp;
    test::RecordingDisplay display;
    StatusReporter reporter(tmp.file("outbox"), &display);
    installStatusSink(&reporter);
    reportStatus(0, "hello");
    // Taken out before the local reporter is destroyed, as the sink is held by pointer.
    installStatusSink(nullptr);
    reportStatus(0, "nobody listens");
    EXPECT_EQ(display.texts, std::vector<std::string>{"hello"});
}

} // namespace
} // namespace qm
