/*
 * Checks how print settings are filled from a print system, carried over to another printer and
 * changed by page setup. An in-memory list of queues and forms plays the print system, and a
 * questions object records the message boxes. Tests start from initialisePrintSettings or set the
 * forms by hand, then compare fields. Lengths enter as millimetres or typed decimals, are kept as
 * 65536ths of an inch, and give a text area in twips, so expected values use several units. The
 * settings of the run are shared state, which their test clears before and after itself.
 */
#include "tools/print_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "fakes/recording_questions.h"

namespace qm {
namespace {

// Queues and, per queue name, the forms of its printer (none: the print
// system cannot tell).
class FakePrintSystem : public PrintSystem {
public:
    std::vector<PrintQueue> queues() override { return queueList; }
    std::optional<std::vector<FormInfo>> forms(const PrintQueue &queue) override
    {
        const auto found = formsOf.find(queue.name);
        // No entry gives nullopt, which is a different case from an entry with an empty list; the
        // fallback test uses both.
        if (found == formsOf.end())
            return std::nullopt;
        return found->second;
    }

    std::vector<PrintQueue> queueList;
    std::map<std::string, std::vector<FormInfo>> formsOf;
};

PrintQueue queue(std::string name, bool isDefault = false)
{
    // Description and driver name are built from the queue name, so a check on either shows which
    // queue was copied: "office" gives "office on the desk" and "DRIVER.office".
    return {name, name + " on the desk", isDefault, name, "DRIVER." + name, {1, 2, 3}};
}

// A form of `width` x `height` millimetres with `border` millimetres
// unprintable on every side.
FormInfo form(std::string name, double width, double height, double border, uint32_t attributes = kFormSelectable)
{
    // The middle values are edges measured from the left and the bottom, not border widths: 210 x
    // 297 with a border of 5 gives 5, 5, 205 and 292.
    return {std::move(name), width, height, border, border, width - border, height - border, attributes};
}

constexpr FixedInches kHalfInch = 0x8000;
constexpr FixedInches kInch = 0x10000;

TEST(PrintSettings, InitialisesFromTheDefaultQueueAndItsCurrentForm)
{
    FakePrintSystem system;
    system.queueList = {queue("first"), queue("office", true), queue("last")};
    system.formsOf["office"] = {form("A4", 210, 297, 5, kFormSelectable | kFormCurrent),
                                form("Legal", 215.9, 355.6, 5, kFormSelectable | kFormCurrent),
                                form("A5", 148, 210, 5)};
    test::RecordingQuestions questions;
    PrintSettings settings;
    // Left-over values: copies must go back to 1, and A5, which this printer has, must not win
    // over the form loaded in it.
    settings.copies = 7;
    settings.formName = "A5";
    ASSERT_TRUE(initialisePrintSettings(settings, system, questions));

    EXPECT_EQ(settings.queueName, "office");
    EXPECT_EQ(settings.queueDescription, "office on the desk");
    EXPECT_EQ(settings.driverName, "DRIVER.office");
    EXPECT_EQ(settings.jobProperties, (JobProperties{1, 2, 3}));
    EXPECT_EQ(settings.copies, 1);
    EXPECT_TRUE(settings.allPages);
    EXPECT_EQ(settings.forms.size(), 3u);
    // The last form loaded in the printer; the earlier form name was cleared.
    EXPECT_EQ(settings.selectedForm, 1);
    EXPECT_EQ(settings.formName, "Legal");
    EXPECT_EQ(settings.paperWidth, 0x88000); // 8.5 inches
    EXPECT_EQ(settings.paperHeight, 0xE0000); // 14 inches
    EXPECT_EQ(settings.marginLeft, kHalfInch);
    // 8.5 inches are 12240 twips at 1440 to the inch; the two margins take 720 each.
    EXPECT_EQ(settings.textWidth, 12240 - 1440);
    EXPECT_EQ(settings.textHeight, 14 * 1440 - 1440);
    EXPECT_TRUE(questions.boxes().empty());
}

TEST(PrintSettings, TheFirstQueueWhenNoneIsDefaultAndNoQueueFails)
{
    FakePrintSystem system;
    test::RecordingQuestions questions;
    PrintSettings settings;
    EXPECT_FALSE(initialisePrintSettings(settings, system, questions));
    EXPECT_EQ(defaultQueueIndex(system.queueList), -1);

    system.queueList = {queue("one"), queue("two")};
    ASSERT_TRUE(initialisePrintSettings(settings, system, questions));
    EXPECT_EQ(settings.queueName, "one");
}

TEST(PrintSettings, RunSettingsAreInitialisedOnceAndNotWithoutAQueue)
{
    // These settings outlive a test; left-overs from an earlier one would make the check for
    // uninitialised settings fail.
    resetRunPrintSettings();
    FakePrintSystem system;
    test::RecordingQuestions questions;
    EXPECT_FALSE(preparePrintSettings(system, questions));
    EXPECT_FALSE(printSettingsInitialised());

    system.queueList = {queue("one")};
    ASSERT_TRUE(preparePrintSettings(system, questions));
    runPrintSettings().marginTop = kInch;
    system.queueList = {queue("two")};
    ASSERT_TRUE(preparePrintSettings(system, questions)); // kept for the rest of the run
    EXPECT_EQ(runPrintSettings().queueName, "one");
    EXPECT_EQ(runPrintSettings().marginTop, kInch);
    resetRunPrintSettings();
    EXPECT_FALSE(printSettingsInitialised());
}

TEST(PrintSettings, APrinterWithoutFormsGetsLetterAndA4)
{
    FakePrintSystem system;
    system.queueList = {queue("plain")};
    test::RecordingQuestions questions;
    PrintSettings settings;
    ASSERT_TRUE(initialisePrintSettings(settings, system, questions));
    EXPECT_EQ(settings.forms, fallbackForms());
    ASSERT_EQ(settings.forms.size(), 2u);
    EXPECT_EQ(settings.forms[1], (FormInfo{"A4", 211, 297, 6, 10, 205, 287, 0}));
    EXPECT_EQ(settings.formName, "Letter");
    // Letter's unprintable borders (10 mm) are below half an inch.
    EXPECT_EQ(settings.marginLeft, kHalfInch);
    // 216 mm are 8.503937 inches, cut to 8 * 1440 + 725 = 12245 twips; 279 mm give 10 * 1440 +
    // 1417 = 15817. Both lose two margins of 720.
    EXPECT_EQ(settings.textWidth, 12245 - 1440);
    EXPECT_EQ(settings.textHeight, 15817 - 1440);

    // An empty list is no list either; more than twenty are cut to twenty.
    system.formsOf["plain"] = {};
    ASSERT_TRUE(initialisePrintSettings(settings, system, questions));
    EXPECT_EQ(settings.forms, fallbackForms());
    system.formsOf["plain"] = std::vector<FormInfo>(25, form("Card", 100, 150, 0));
    ASSERT_TRUE(initialisePrintSettings(settings, system, questions));
    EXPECT_EQ(settings.forms.size(), kMaxForms);
    EXPECT_EQ(settings.selectedForm, 0); // none is loaded: the first
}

TEST(PrintSettings, MarginsAreRaisedToTheUnprintableBorders)
{
    struct Row {
        double border; // millimetres on every side
        const char *shown;
    };
    // 6.35 mm are 0.25 inch, below the half inch, which stays; 19.05 mm are 0.75 inch and raise
    // all four margins.
    const Row rows[] = {{6.35, "0.50"}, {19.05, "0.75"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.border);
        FakePrintSystem system;
        system.queueList = {queue("p")};
        system.formsOf["p"] = {form("Letter", 215.9, 279.4, row.border, kFormCurrent)};
        test::RecordingQuestions questions;
        PrintSettings settings;
        ASSERT_TRUE(initialisePrintSettings(settings, system, questions));
        for (FixedInches margin :
             {settings.marginLeft, settings.marginRight, settings.marginTop, settings.marginBottom})
            EXPECT_EQ(formatMargin(margin), row.shown);
    }
}

TEST(PrintSettings, FormNamesCompareUpToTheFirstBlank)
{
    // The long Letter name stands first, so a comparison cut at the blank alone would give index 0
    // for "Letter". "A4 Extra" has no exact match; cut to "A4" it equals the cut "A4 Small", index
    // 2. "A" is just the start of a name, which is no match, so the current form is taken and
    // found is false.
    const std::vector<FormInfo> forms = {form("Letter 8.5 x 11 in", 216, 279, 0), form("Letter", 216, 279, 0),
                                         form("A4 Small", 210, 297, 0, kFormCurrent), form("A5", 148, 210, 0)};
    struct Row {
        const char *name;
        int index;
        bool found;
    };
    const Row rows[] = {
        {"Letter", 1, true}, // the exact name first
        {"Letter 8.5 x 11 in", 0, true},
        {"A4", 2, true},
        {"A4 Extra", 2, true},
        {"A", 2, false}, // the form in the printer
        {"", 2, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Starts as the opposite of the expected value, so a call that leaves it untouched fails.
        bool found = !row.found;
        EXPECT_EQ(chooseFormIndex(forms, row.name, &found), row.index);
        EXPECT_EQ(found, row.found);
    }
    EXPECT_EQ(chooseFormIndex({}, "A4"), -1);
}

TEST(PrintSettings, AnotherPrinterKeepsTheFormItHasAndReplacesOneItLacks)
{
    FakePrintSystem system;
    system.queueList = {queue("a4only", true), queue("both")};
    system.formsOf["a4only"] = {form("A4", 210, 297, 5, kFormCurrent)};
    system.formsOf["both"] = {form("Letter", 215.9, 279.4, 5), form("A4", 210, 297, 19.05, kFormCurrent)};
    // This name is not in queueList; choosePrinter is handed the queue itself and the forms are
    // looked up by its name.
    system.formsOf["letter"] = {form("Letter", 215.9, 279.4, 5), form("Legal", 215.9, 355.6, 5, kFormCurrent)};
    test::RecordingQuestions questions;
    PrintSettings settings;
    ASSERT_TRUE(initialisePrintSettings(settings, system, questions));
    // The texts are top, bottom, left, right. Left 0.7 clears the 5 mm border here (0.2 inch) but
    // not the 19.05 mm (0.75 inch) of the next printer.
    applyPageSetup(settings, 0, {"1", "0.6", "0.7", "0.8"});
    ASSERT_EQ(settings.marginTop, kInch);

    PrintQueue both = system.queueList[1];
    both.jobProperties = {9}; // as edited in its job-properties dialog
    choosePrinter(settings, system, both, questions);
    EXPECT_EQ(settings.queueName, "both");
    EXPECT_EQ(settings.jobProperties, JobProperties{9});
    EXPECT_EQ(settings.formName, "A4");
    EXPECT_EQ(settings.selectedForm, 1);
    EXPECT_EQ(formatMargin(settings.marginTop), "1.00");
    EXPECT_EQ(formatMargin(settings.marginLeft), "0.75"); // raised to the wider border
    EXPECT_TRUE(questions.boxes().empty());

    // This printer has no A4, so its current form, Legal, takes over and one box tells the user.
    choosePrinter(settings, system, queue("letter"), questions);
    EXPECT_EQ(settings.formName, "Legal");
    EXPECT_EQ(settings.selectedForm, 1);
    EXPECT_EQ(formatMargin(settings.marginTop), "1.00");
    // A raised margin is not lowered again: Legal's 5 mm border would allow the 0.70 typed
    // earlier.
    EXPECT_EQ(formatMargin(settings.marginLeft), "0.75");
    EXPECT_EQ(settings.paperHeight, 0xE0000);
    EXPECT_EQ(settings.textHeight,
              14 * 1440 - inchesToTwips(settings.marginTop) - inchesToTwips(settings.marginBottom));
    ASSERT_EQ(questions.boxes().size(), 1u);
    EXPECT_EQ(questions.boxes()[0].title, "Quillmere");
    EXPECT_EQ(questions.boxes()[0].text, "Form A4 that you previously chose is no longer available. A new form Legal "
                                         "has been used to replace it.");
}

TEST(PrintSettings, PageSetupClampsEachMarginInTurn)
{
    // Letter of the fallback forms: 216 x 279 mm, printable from 10 to 206
    // across and from 10 to 269 upwards.
    const FixedInches width = millimetresToInches(216), height = millimetresToInches(279);
    // The lowest allowed left and bottom are both 10 mm; the other two clips are edges counted
    // from the left and the bottom, so the least right margin is width - clipRight.
    const FixedInches clip10 = millimetresToInches(10), clipRight = millimetresToInches(206),
                      clipTop = millimetresToInches(269);
    struct Row {
        MarginTexts typed; // top, bottom, left, right
        FixedInches top, bottom, left, right;
    };
    // Bottom is settled before top, and left before right. With 5 typed for left and 9 for right,
    // left keeps 5 and right gets the remaining 8.50 - 5 = 3.50 inches.
    const Row rows[] = {
        {{"1", "0.75", "0.5x", " 1.25"}, kInch, 0xC000, kHalfInch, 0x14000},
        // The left margin stops at the right clip (8.11 inches), and the
        // right margin at what the left one leaves of the paper.
        {{"0.5", "0.5", "9", "0.5"}, kHalfInch, kHalfInch, clipRight, width - clipRight},
        {{"0.5", "0.5", "5", "9"}, kHalfInch, kHalfInch, 5 * kInch, width - 5 * kInch},
        // No number reads as 0, which is raised to the borders.
        {{"abc", "", "-1", "x"}, height - clipTop, clip10, clip10, width - clipRight},
        // The bottom stops at the paper height less its border, then the top
        // at what the bottom leaves.
        {{"20", "20", "0.5", "0.5"}, clip10, height - clip10, kHalfInch, kHalfInch},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed.left + "|" + row.typed.right + "|" + row.typed.top + "|" + row.typed.bottom);
        PrintSettings settings;
        settings.forms = fallbackForms();
        applyPageSetup(settings, 0, row.typed);
        EXPECT_EQ(settings.selectedForm, 0);
        EXPECT_EQ(settings.formName, "Letter");
        EXPECT_EQ(settings.marginTop, row.top);
        EXPECT_EQ(settings.marginBottom, row.bottom);
        EXPECT_EQ(settings.marginLeft, row.left);
        EXPECT_EQ(settings.marginRight, row.right);
        EXPECT_EQ(settings.paperWidth, width);
        // Each length is cut to whole twips before subtracting. With 9 typed for left that is
        // 12245 - 11678 - 566 = 1 twip, not 0.
        EXPECT_EQ(settings.textWidth,
                  inchesToTwips(width) - inchesToTwips(settings.marginLeft) - inchesToTwips(settings.marginRight));
        EXPECT_EQ(settings.textHeight,
                  inchesToTwips(height) - inchesToTwips(settings.marginTop) - inchesToTwips(settings.marginBottom));
    }

    // Without a selected form nothing changes.
    PrintSettings settings;
    settings.forms = fallbackForms();
    applyPageSetup(settings, -1, {"2", "2", "2", "2"});
    // Two forms give the indexes 0 and 1, so 2 is the first one past the end; like -1 it leaves
    // the margins alone.
    applyPageSetup(settings, 2, {"2", "2", "2", "2"});
    EXPECT_EQ(settings.marginLeft, kHalfInch);
    EXPECT_EQ(settings.selectedForm, -1);
}

TEST(PrintSettings, MarginFieldsReadALeadingNumberAndShowTwoDecimals)
{
    struct Row {
        const char *typed;
        double value;
        const char *shown;
    };
    // Reading stops at the first character that cannot continue a decimal number, so "0x10" gives
    // 0 and "1e1in" gives 10; "inf" counts as no number. A negative value is kept here, since
    // raising it to the border is left to page setup. "1.005" shows 1.00 because the nearest
    // double lies just below it.
    const Row rows[] = {
        {"0.5x", 0.5, "0.50"}, {"abc", 0, "0.00"},  {"", 0, "0.00"},      {"  .25", 0.25, "0.25"},
        {"1.005", 1.005, "1.00"}, {"+2", 2, "2.00"}, {"-0.5", -0.5, "-0.50"}, {"12.3456", 12.3456, "12.35"},
        {"1e1in", 10, "10.00"}, {"0x10", 0, "0.00"}, {"inf", 0, "0.00"},   {".", 0, "0.00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_DOUBLE_EQ(readDecimal(row.typed), row.value);
        EXPECT_EQ(reformatMarginText(row.typed), row.shown);
    }
    EXPECT_EQ(formatMargin(0x8000), "0.50");
}

} // namespace
} // namespace qm
