/*
 * Checks how print jobs are broken into lines and pages, by running layOutPrintJob against
 * surfaces that record every call instead of drawing. Job holds two such surfaces, one for pages
 * that reach paper and one for pages that are laid out only to find the breaks, and collects the
 * outcome and the callback messages. Font and page sizes are fixed, so the expected coordinates
 * and line counts can be worked out by hand from the constants below. The tests at the end cover
 * the page rectangle and the header lines and body taken from a MessageRecord.
 */
#include "tools/print_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace qm {
namespace {

constexpr int32_t kCharWidth = 120;

// A surface whose characters are all kCharWidth wide; it records what is
// drawn on which of its pages (the first is open from the start).
class RecordingSurface : public PrintSurface {
public:
    // The defaulted comparison covers all members, so whole vectors of recorded texts can be
    // compared, including their drawing order.
    struct Text {
        int page;
        int32_t x, y;
        std::string text;
        bool operator==(const Text &) const = default;
    };
    // Also used for clip rectangles. Calls without a shading are recorded with filled false and
    // Shading::Message, and expected values must use the same fillers.
    struct Box {
        int page;
        int32_t x1, y1, x2, y2;
        bool filled;
        Shading shading;
        bool operator==(const Box &) const = default;
    };

    // Returns the x position where the text ends, not its width. The width goes by bytes, so a
    // two-byte UTF-8 character takes 240 twips, two columns. The call count serves the test of the
    // very long line.
    int32_t textEnd(int32_t x, std::string_view text) override
    {
        ++measurements;
        return x + static_cast<int32_t>(text.size()) * kCharWidth;
    }
    void drawText(int32_t x, int32_t y, std::string_view text) override
    {
        texts.push_back({page, x, y, std::string(text)});
    }
    void drawBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override
    {
        boxes.push_back({page, x1, y1, x2, y2, false, Shading::Message});
    }
    void fillBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Shading shading) override
    {
        boxes.push_back({page, x1, y1, x2, y2, true, shading});
    }
    void clip(int32_t left, int32_t bottom, int32_t right, int32_t top) override
    {
        clips.push_back({page, left, bottom, right, top, false, Shading::Message});
    }
    // Counts from 0, so after a job that printed n pages the printer's page is n - 1.
    void newPage() override { ++page; }
    bool fontSubstituted() override { return substituted; }

    // The texts drawn on one page from x, in drawing order.
    std::vector<std::string> textsAt(int onPage, int32_t x) const
    {
        std::vector<std::string> result;
        for (const Text &t : texts)
            if (t.page == onPage && t.x == x)
                result.push_back(t.text);
        return result;
    }
    // Finds footers by their first characters alone, so a test body must not have a line that
    // starts with "Page ".
    std::vector<std::string> footers() const
    {
        std::vector<std::string> result;
        for (const Text &t : texts)
            if (t.text.starts_with("Page "))
                result.push_back(t.text);
        return result;
    }

    int page = 0;
    bool substituted = false;
    long measurements = 0;
    std::vector<Text> texts;
    std::vector<Box> boxes;
    std::vector<Box> clips;
};

// Letter-like geometry: 1 inch margins, no unprintable border; 10 point font
// (h 200, line step 240); 60 characters per line; the text area is 3000
// twips tall, so a later page holds 11 lines, a message's first page 7 and
// a thread's first page 2. Each block is as tall as the one with the most
// lines: the message block's three, (3 + 2) * 200 + 30 = 1030, also under
// the two information lines of the digest.
constexpr int32_t kLeft = 1440, kBottom = 1440, kRight = 1440 + 60 * kCharWidth, kTop = 1440 + 3000;
constexpr int32_t kBlock = 1030;

// Form sizes are in millimetres, while a margin of 0x10000 comes out as 1440 twips, which is kLeft
// and kBottom. With allPages set the range has no effect: the first RangeCase passes 1 to 1 and
// still expects five pages.
PrintJobSetup setup(bool allPages = true, int from = 1, int to = 1)
{
    PrintJobSetup s;
    s.settings.forms = {FormInfo{.name = "Letter", .width = 215.9, .height = 279.4}};
    s.settings.selectedForm = 0;
    s.settings.marginLeft = 0x10000;
    s.settings.marginBottom = 0x10000;
    s.settings.textWidth = 60 * kCharWidth;
    s.settings.textHeight = 3000;
    s.settings.allPages = allPages;
    s.settings.fromPage = static_cast<uint16_t>(from);
    s.settings.toPage = static_cast<uint16_t>(to);
    s.fontPoints = 10;
    s.tabSize = 8;
    s.digestLines = {{"Sender:", "list@example.org"}, {"Number of files:", "2"}};
    return s;
}

// The three header lines give every message the same block height; tests vary only the subject and
// the body.
PrintedMessage message(const std::string &subject, const std::string &body)
{
    return {{{"Date:", "Mon, 1 Mar 1999, 10:00:00 -0500"}, {"From:", "ann@example.org"}, {"Subject:", subject}},
            body};
}

// Needed for multi-byte characters, since the fill constructor of std::string repeats a single
// byte.
std::string repeat(std::string_view text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

// "line 1" to "line <count>", one per body line.
std::string numberedLines(int count)
{
    std::string body;
    for (int i = 1; i <= count; ++i)
        body += "line " + std::to_string(i) + "\n";
    return body;
}

// One print job with everything it leaves behind. The surfaces keep adding to their records, so
// each job to be checked needs a new Job. Flags such as substituted must be set before run.
struct Job {
    RecordingSurface printer, measuring;
    PrintOutcome outcome;
    std::vector<std::string> statuses;
    std::vector<std::string> fontMessages;

    Job &run(const PrintJobSetup &s, const std::vector<PrintedMessage> &messages, bool thread,
             const std::atomic<bool> *stop = nullptr)
    {
        PrintCallbacks callbacks;
        callbacks.status = [this](const std::string &text) { statuses.push_back(text); };
        callbacks.fontMessage = [this](std::string_view text) { fontMessages.emplace_back(text); };
        callbacks.stop = stop;
        outcome = layOutPrintJob(s, messages, thread, printer, measuring, callbacks);
        return *this;
    }
};

// The body lines drawn on one page: the texts at the left margin other than
// the footer and the blocks' labels.
std::vector<std::string> bodyOn(const RecordingSurface &surface, int page)
{
    std::vector<std::string> result;
    for (const RecordingSurface::Text &t : surface.texts)
        if (t.page == page && t.x == kLeft && t.y > kBottom + 40 && !t.text.ends_with(":"))
            result.push_back(t.text);
    return result;
}

TEST(PrintLayout, OneMessageOnOnePage)
{
    Job job;
    job.run(setup(), {message("Hello", "First line\r\nSecond line\n")}, false);

    EXPECT_EQ(job.outcome.printedPages, 1);
    EXPECT_FALSE(job.outcome.noPagesMessage);
    EXPECT_EQ(job.printer.page, 0);
    // The value column: "Number of files:" and three blanks, from the left.
    const int32_t value = kLeft + 19 * kCharWidth;
    using T = RecordingSurface::Text;
    // The order matters: the footer is drawn when the page begins, before the block and the body.
    // The first header line lies 200 for the filled bar plus one step of 240 below the top, hence
    // 440, and the next ones follow at 680 and 920. The body counts its steps from the lower edge
    // of the block.
    const std::vector<T> expected = {
        {0, kLeft, kBottom + 40, "Page 1"},
        {0, kLeft, kTop - 440, "Date:"},
        {0, value, kTop - 440, "Mon, 1 Mar 1999, 10:00:00 -0500"},
        {0, kLeft, kTop - 680, "From:"},
        {0, value, kTop - 680, "ann@example.org"},
        {0, kLeft, kTop - 920, "Subject:"},
        {0, value, kTop - 920, "Hello"},
        {0, kLeft, kTop - 240 - kBlock, "First line"},
        {0, kLeft, kTop - 480 - kBlock, "Second line"},
    };
    EXPECT_EQ(job.printer.texts, expected);
    using B = RecordingSurface::Box;
    // The footer frame comes first, then the bar of the message block and its frame. Both frames
    // are drawn one twip inside the left and right edges, the bar over the full width.
    const std::vector<B> boxes = {
        {0, kLeft + 1, kBottom + 240, kRight - 1, kBottom, false, Shading::Message},
        {0, kLeft, kTop, kRight, kTop - 200, true, Shading::Message},
        {0, kLeft + 1, kTop, kRight - 1, kTop - kBlock, false, Shading::Message},
    };
    EXPECT_EQ(job.printer.boxes, boxes);
    EXPECT_EQ(job.printer.clips, (std::vector<B>{{0, kLeft, kBottom, kRight, kTop, false, Shading::Message}}));
    // Every page went to paper, so nothing had to be laid out on the other surface.
    EXPECT_TRUE(job.measuring.texts.empty());
    EXPECT_EQ(job.statuses, std::vector<std::string>{"Printing page 1"});
}

TEST(PrintLayout, ThreadStartsEveryMessageOnANewPageWithRunningNumbers)
{
    Job job;
    job.run(setup(), {message("One", "a"), message("Two", "b"), message("Three", "c")}, true);

    ASSERT_EQ(job.outcome.printedPages, 3);
    EXPECT_EQ(job.printer.page, 2);
    EXPECT_EQ(job.printer.footers(), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
    // Page 1: the digest block, then the first message's block below it.
    const std::vector<std::string> page1 = {"Page 1", "Sender:", "Number of files:", "Date:", "From:", "Subject:", "a"};
    EXPECT_EQ(job.printer.textsAt(0, kLeft), page1);
    using B = RecordingSurface::Box;
    // Box 0 is the footer frame, 1 and 2 are bar and frame of the digest, 3 and 4 those of the
    // message. The second block starts exactly where the first ends, at kTop - kBlock.
    EXPECT_EQ(job.printer.boxes[1], (B{0, kLeft, kTop, kRight, kTop - 200, true, Shading::Digest}));
    EXPECT_EQ(job.printer.boxes[3], (B{0, kLeft, kTop - kBlock, kRight, kTop - kBlock - 200, true, Shading::Message}));
    EXPECT_EQ(job.printer.boxes[4],
              (B{0, kLeft + 1, kTop - kBlock, kRight - 1, kTop - 2 * kBlock, false, Shading::Message}));
    // Text 11 is the first body line: one footer, then two texts for each of the two digest lines
    // and the three header lines, 1 + 4 + 6 = 11.
    EXPECT_EQ(job.printer.texts[11], (RecordingSurface::Text{0, kLeft, kTop - 240 - 2 * kBlock, "a"}));
    // Later messages: their own block alone, at the top.
    EXPECT_EQ(job.printer.textsAt(1, kLeft), (std::vector<std::string>{"Page 2", "Date:", "From:", "Subject:", "b"}));
    EXPECT_EQ(job.printer.textsAt(2, kLeft), (std::vector<std::string>{"Page 3", "Date:", "From:", "Subject:", "c"}));
    EXPECT_EQ(bodyOn(job.printer, 1), std::vector<std::string>{"b"});
}

// A five-page message: 7 lines on its first page, 11 on each later one.
struct RangeCase {
    bool allPages;
    int from, to;
    std::vector<std::string> printed; // footers on paper
    int lastPage;
};

class PrintRange : public ::testing::TestWithParam<RangeCase> {};

// The 45 lines fill 7 + 11 + 11 + 11 = 40 on four pages and leave 5 for the fifth.
TEST_P(PrintRange, PrintsThePagesInRangeWithTheirOwnNumbers)
{
    const RangeCase &c = GetParam();
    Job job;
    job.run(setup(c.allPages, c.from, c.to), {message("Long", numberedLines(45))}, false);

    EXPECT_EQ(job.printer.footers(), c.printed);
    EXPECT_EQ(job.outcome.printedPages, static_cast<int>(c.printed.size()));
    // No blank sheet: one page per printed page.
    EXPECT_EQ(job.printer.page, std::max<int>(0, static_cast<int>(c.printed.size()) - 1));
    EXPECT_EQ(job.outcome.noPagesMessage, c.printed.empty());
    EXPECT_EQ(job.outcome.lastPage, c.lastPage);
    // A status is reported for each page laid out, including those skipped before the range.
    EXPECT_EQ(static_cast<int>(job.statuses.size()), c.lastPage);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, PrintRange,
    ::testing::Values(RangeCase{true, 1, 1, {"Page 1", "Page 2", "Page 3", "Page 4", "Page 5"}, 5},
                      RangeCase{false, 2, 3, {"Page 2", "Page 3"}, 3}, RangeCase{false, 5, 9, {"Page 5"}, 5},
                      RangeCase{false, 9, 9, {}, 5}, RangeCase{false, 1, 1, {"Page 1"}, 1}));

TEST(PrintLayout, SelectedPagesBreakWhereTheWholeMessageBreaks)
{
    Job job;
    job.run(setup(false, 2, 3), {message("Long", numberedLines(45))}, false);

    std::vector<std::string> page2, page3;
    for (int i = 8; i <= 18; ++i)
        page2.push_back("line " + std::to_string(i));
    for (int i = 19; i <= 29; ++i)
        page3.push_back("line " + std::to_string(i));
    EXPECT_EQ(bodyOn(job.printer, 0), page2);
    EXPECT_EQ(bodyOn(job.printer, 1), page3);
    // The footer is drawn first, so the last text of the job is the last body line, eleven steps
    // below the top.
    EXPECT_EQ(job.printer.texts.back(), (RecordingSurface::Text{1, kLeft, kTop - 11 * 240, "line 29"}));
    // Page 1 was laid out without paper.
    EXPECT_EQ(job.measuring.footers(), std::vector<std::string>{"Page 1"});
}

TEST(PrintLayout, SelectedPageOfAThreadPrintsThatMessageOnly)
{
    Job job;
    job.run(setup(false, 2, 2), {message("One", "a"), message("Two", "b"), message("Three", "c")}, true);

    EXPECT_EQ(job.outcome.printedPages, 1);
    EXPECT_EQ(job.printer.page, 0);
    EXPECT_EQ(job.printer.textsAt(0, kLeft), (std::vector<std::string>{"Page 2", "Date:", "From:", "Subject:", "b"}));
    // Without the digest block the texts are the footer, then label and value in turn; the
    // subject's value is number 6.
    EXPECT_EQ(job.printer.texts[6].text, "Two");
}

TEST(PrintLayout, LongLineWithoutBlanksFillsTheWidth)
{
    const std::string line(300, 'x');
    Job job;
    job.run(setup(), {message("Wide", line)}, false);

    // 300 characters make five lines of 60, which fit into the seven lines of the first page.
    const std::vector<std::string> body = bodyOn(job.printer, 0);
    EXPECT_EQ(body, std::vector<std::string>(5, std::string(60, 'x')));
}

struct WrapCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    std::string body;
    std::vector<std::string> lines;
};

class PrintWrap : public ::testing::TestWithParam<WrapCase> {};

// Looks at the first page alone, so a case can expect at most seven lines.
TEST_P(PrintWrap, DrawsTheLines)
{
    Job job;
    job.run(setup(), {message("Wrap", GetParam().body)}, false);
    EXPECT_EQ(bodyOn(job.printer, 0), GetParam().lines);
}

// Sixty columns fit. A tab goes to the next multiple of eight, counted from the start of the line:
// after nine characters it adds seven blanks. A line breaks before a blank, which then opens the
// next line; if the only blank is the first character, the break falls between characters. For the
// two-byte character, 1 + 29 * 2 = 59 columns are used, and the thirtieth would need columns 60
// and 61, so it moves whole. A carriage return with line feed is one break, and each one alone is
// a break too.
INSTANTIATE_TEST_SUITE_P(
    Lines, PrintWrap,
    ::testing::Values(
        WrapCase{"TabToTheNinthColumn", "a\tb", {"a       b"}},
        WrapCase{"TabsFromTheLineStart", "abcdefghi\tj\n\tk", {"abcdefghi       j", "        k"}},
        WrapCase{"WordMovesWithItsBlank",
                 std::string(55, 'a') + " bbbb ccccc",
                 {std::string(55, 'a') + " bbbb", " ccccc"}},
        WrapCase{"BlankRightAfterTheFit", std::string(60, 'a') + " b", {std::string(60, 'a'), " b"}},
        WrapCase{"BlankOnlyFirstBreaksByCharacter",
                 " " + std::string(70, 'c'),
                 {" " + std::string(59, 'c'), std::string(11, 'c')}},
        WrapCase{"Utf8CharacterKeptWhole",
                 "a" + repeat("\xC3\xA9", 40),
                 {"a" + repeat("\xC3\xA9", 29), repeat("\xC3\xA9", 11)}},
        WrapCase{"TrailingWhiteSpaceDropped", "end \t \r\n\t\t\n", {"end", ""}},
        WrapCase{"EveryLineBreak", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        WrapCase{"EmptyLinesKept", "a\n\n\nb\n", {"a", "", "", "b"}}),
    [](const ::testing::TestParamInfo<WrapCase> &info) { return std::string(info.param.name); });

TEST(PrintLayout, RestOfALineIsCarriedToTheNextPage)
{
    // The six numbered lines leave one line of the first page free. The 150 characters after them
    // have no blank and break into 60, 60 and 30, so the page ends inside that line.
    std::string body = numberedLines(6) + std::string(60, 'p') + std::string(60, 'q') + std::string(30, 'r') + "\nlast";
    Job job;
    job.run(setup(), {message("Carry", body)}, false);

    ASSERT_EQ(job.outcome.printedPages, 2);
    EXPECT_EQ(bodyOn(job.printer, 0).back(), std::string(60, 'p'));
    EXPECT_EQ(bodyOn(job.printer, 1), (std::vector<std::string>{std::string(60, 'q'), std::string(30, 'r'), "last"}));
    // The third text from the end is the line of q, the first on the new page, where no block
    // pushes it down.
    EXPECT_EQ(job.printer.texts[job.printer.texts.size() - 3].y, kTop - 240);
}

TEST(PrintLayout, VeryLongLineTakesFewMeasurementsPerLine)
{
    const std::string line(70000, 'z');
    Job job;
    job.run(setup(), {message("Huge", line + "\n")}, false);

    // 1167 lines: 7 on the first page, 11 on each of the other 106.
    EXPECT_EQ(job.outcome.printedPages, 107);
    std::size_t drawn = 0;
    int lines = 0;
    for (const RecordingSurface::Text &t : job.printer.texts)
        if (!t.text.empty() && t.text[0] == 'z') {
            drawn += t.text.size();
            ++lines;
        }
    // The sum shows that no character is lost or drawn twice at a line or page break.
    EXPECT_EQ(drawn, line.size());
    EXPECT_EQ(lines, 1167);
    // Measuring a line again for each of its 60 characters would take about 70000 calls; the limit
    // here is 23340. The number of calls per line must not depend on how much text is still to
    // come.
    EXPECT_LT(job.printer.measurements, 20L * lines);
}

TEST(PrintLayout, FontMessageOncePerJob)
{
    Job job;
    // The range 2 to 3 uses both surfaces: page 1 on the measuring one, the others on the printer.
    // A message per surface or per page would therefore show up as a second entry.
    job.printer.substituted = true;
    job.measuring.substituted = true;
    job.run(setup(false, 2, 3), {message("Long", numberedLines(45))}, false);

    EXPECT_EQ(job.fontMessages, std::vector<std::string>{std::string(kFontNotAvailable)});
    EXPECT_EQ(job.statuses, (std::vector<std::string>{"Printing page 1", "Printing page 2", "Printing page 3"}));
}

// Layout has to move forward even when nothing fits, or the job would never end. The first page
// carries the block and no body; each later page takes one character of "abc", which makes 1 + 3 =
// 4 pages.
TEST(PrintLayout, MarginsWiderThanThePaperStillEnd)
{
    PrintJobSetup s = setup();
    s.settings.textWidth = -500;
    s.settings.textHeight = 100;
    Job job;
    job.run(s, {message("Narrow", "abc")}, false);

    // No room for a line below the block; then one character per page.
    EXPECT_EQ(job.outcome.printedPages, 4);
    EXPECT_TRUE(bodyOn(job.printer, 0).empty());
    for (int page = 1; page <= 3; ++page) {
        const std::vector<std::string> texts = job.printer.textsAt(page, kLeft);
        // The footer and one character. The assertion guards the access to texts[1] below.
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[1], std::string(1, "abc"[page - 1]));
    }
}

TEST(PrintLayout, BodyOfTabsOnlyPrintsEmptyLines)
{
    Job job;
    // Expanded, the 5000 tabs would be 40000 columns of blanks, enough for many pages. As white
    // space at the end of a line they leave one empty line, and the last tab, without a line break
    // after it, makes the second.
    job.run(setup(), {message("Tabs", std::string(5000, '\t') + "\n\t")}, false);
    EXPECT_EQ(job.outcome.printedPages, 1);
    EXPECT_EQ(bodyOn(job.printer, 0), (std::vector<std::string>{"", ""}));
}

TEST(PrintLayout, EmptyBodyStillPrintsItsPage)
{
    Job job;
    job.run(setup(), {message("Nothing", "")}, false);
    EXPECT_EQ(job.outcome.printedPages, 1);
    EXPECT_EQ(job.printer.footers(), std::vector<std::string>{"Page 1"});
}

// Sets the flag from within the job, while page 2 is being reported. That page is still finished
// and counted, and page 3 is not begun. The status callback has to change the flag, so this test
// sets up its own callbacks instead of using Job::run.
TEST(PrintLayout, StopFlagEndsTheJobBetweenPages)
{
    std::atomic<bool> stop = false;
    Job job;
    PrintCallbacks callbacks;
    callbacks.status = [&](const std::string &text) {
        if (text == "Printing page 2")
            stop = true;
    };
    callbacks.stop = &stop;
    job.outcome = layOutPrintJob(setup(), {message("Long", numberedLines(45))}, false, job.printer, job.measuring,
                                 callbacks);

    EXPECT_TRUE(job.outcome.stopped);
    EXPECT_EQ(job.outcome.printedPages, 2);
    EXPECT_FALSE(job.outcome.noPagesMessage);
}

TEST(PrintLayout, PageRectLeavesOutTheUnprintableBorder)
{
    PrintSettings settings = setup().settings;
    settings.forms[0].clipLeft = 12.7;   // 720 twips
    settings.forms[0].clipBottom = 50.8; // 2880 twips, more than the margin
    // The border is taken off all four edges, because the rectangle counts from the corner of the
    // printable area. The left edge becomes 1440 - 720 = 720 and the right edge 8640 - 720 = 7920.
    // The bottom would be 1440 - 2880 = -1440 and is held at 0, while the top becomes 4440 - 2880
    // = 1560.
    EXPECT_EQ(pageRect(settings), (PageRect{720, 0, 720 + 60 * kCharWidth, 1440 + 3000 - 2880}));
    // With no form selected there is no border to subtract, and the plain margins remain.
    settings.selectedForm = -1;
    EXPECT_EQ(pageRect(settings), (PageRect{kLeft, kBottom, kRight, kTop}));
}

TEST(PrintLayout, HeaderLinesOfARecord)
{
    MessageRecord record;
    std::snprintf(record.dateText, sizeof record.dateText, "%s", "Mon, 1 Mar 1999");
    std::snprintf(record.timeText, sizeof record.timeText, "%s", "10:00:00");
    std::snprintf(record.zoneText, sizeof record.zoneText, "%s", "-0500");
    char subject[] = "News";
    record.subject = subject;
    const PrintedMessage printed = printedMessage(record);
    // Date, time and zone are joined into one value. A sender that was not set still gives its
    // line, with an empty value, so the block keeps its three lines.
    EXPECT_EQ(printed.headerLines, (std::vector<DigestInfoLine>{{"Date:", "Mon, 1 Mar 1999, 10:00:00 -0500"},
                                                                {"From:", ""},
                                                                {"Subject:", "News"}}));
    EXPECT_EQ(printed.body, "");
}

TEST(PrintLayout, RecordIsPrintedAsItReads)
{
    MessageRecord record;
    // Each header word names its own charset, independent of the body's content type. The subject
    // mixes an encoded word with plain UTF-8, and the blank between them must stay.
    char from[] = "=?iso-8859-1?q?J=F6rg?= <joerg@example.org>";
    char subject[] = "=?utf-8?b?R3LDvMOfZQ==?= aus Köln";
    // The equals sign at the end of the first line is a soft line break, so both lines join into
    // one. The bytes are decoded first and then converted from Latin-1: =F6 becomes the two-byte
    // ö.
    char body[] = "Sch=F6ne Gr=FC=DFe=\n aus K=F6ln\n";
    char type[] = "text/plain; charset=iso-8859-1";
    char encoding[] = "quoted-printable";
    record.from = from;
    record.subject = subject;
    record.body = body;
    record.contentType = type;
    record.transferEncoding = encoding;
    const PrintedMessage printed = printedMessage(record);
    EXPECT_EQ(printed.headerLines[1].value, "Jörg <joerg@example.org>");
    EXPECT_EQ(printed.headerLines[2].value, "Grüße aus Köln");
    EXPECT_EQ(printed.body, "Schöne Grüße aus Köln\n");
}

// A quoted display name prints without its quotes, a subject folded with a
// tab with one blank; the record keeps what was read.
TEST(PrintLayout, PrintedSenderAndSubjectAsTheTreeShowsThem)
{
    MessageRecord record;
    // The stored sender has just the closing quote, without an opening one, and this single quote
    // must go as well.
    char from[] = "Example, Ann\" <ann@example.org>";
    char subject[] = "[Demo] Build cache\tmisses";
    char body[] = "The cache misses.\n";
    record.from = from;
    record.subject = subject;
    record.body = body;
    const PrintedMessage printed = printedMessage(record);
    EXPECT_EQ(printed.headerLines[1].value, "Example, Ann <ann@example.org>");
    EXPECT_EQ(printed.headerLines[2].value, "[Demo] Build cache misses");
    // messageHeaderLines still gives the stored text with its quote, so the tidying belongs to
    // printedMessage and does not reach the record.
    EXPECT_EQ(messageHeaderLines(record)[1].value, from);
}

} // namespace
} // namespace qm
