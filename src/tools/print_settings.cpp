/*
 * Keeps the run's print choices in one shared object and turns a queue and a paper form into paper
 * size, margins and a text area. preparePrintSettings fills that object through
 * initialisePrintSettings, which picks a queue and passes it to choosePrinter; from there
 * loadForms lists the forms, chooseFormIndex finds one and selectForm applies it. Typed margins
 * come in through applyPageSetup instead, which reads and clamps them. Both routes end in
 * computeTextArea, because the text area is derived and goes stale when the paper or a margin
 * changes.
 */
#include "tools/print_settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "base/questions.h"
#include "tools/settings.h"

namespace qm {

namespace {

PrintSettings g_settings;
bool g_initialised = false;

// A name up to its first blank.
std::string_view firstWord(std::string_view name) { return name.substr(0, name.find(' ')); }

FixedInches atLeast(FixedInches value, FixedInches lower) { return value < lower ? lower : value; }

// Below the lower bound becomes the lower bound, then above the upper bound
// the upper bound.
FixedInches clampMargin(FixedInches value, FixedInches lower, FixedInches upper)
{
    if (value < lower)
        value = lower;
    // Tested second, so the upper bound wins should the two bounds cross.
    if (value > upper)
        value = upper;
    return value;
}

// Reads a margin field as inches.
FixedInches readMargin(std::string_view text) { return decimalToInches(readDecimal(text)); }

} // namespace

std::vector<FormInfo> fallbackForms()
{
    return {
        {"Letter", 216, 279, 10, 10, 206, 269, kFormCurrent | kFormSelectable},
        {"A4", 211, 297, 6, 10, 205, 287, 0},
    };
}

// Hands out the shared object itself, so a caller's changes last for the run; until
// preparePrintSettings succeeds it holds only defaults.
PrintSettings &runPrintSettings() { return g_settings; }

bool printSettingsInitialised() { return g_initialised; }

bool preparePrintSettings(PrintSystem &system, Questions &questions)
{
    // Once this has succeeded, later calls skip it and so keep what has been changed in the
    // settings since.
    if (!g_initialised)
        g_initialised = initialisePrintSettings(g_settings, system, questions);
    return g_initialised;
}

void resetRunPrintSettings()
{
    g_settings = PrintSettings{};
    g_initialised = false;
}

int defaultQueueIndex(const std::vector<PrintQueue> &queues)
{
    for (std::size_t i = 0; i < queues.size(); ++i)
        if (queues[i].isDefault)
            return static_cast<int>(i);
    return queues.empty() ? -1 : 0;
}

bool initialisePrintSettings(PrintSettings &settings, PrintSystem &system, Questions &questions)
{
    settings = PrintSettings{}; // one copy, all pages, 1 to 1, half-inch margins
    const std::vector<PrintQueue> queues = system.queues();
    const int index = defaultQueueIndex(queues);
    if (index < 0)
        return false;
    // The form name was cleared above, so loadForms has no earlier form to miss and asks nothing
    // of the questions object here.
    choosePrinter(settings, system, queues[static_cast<std::size_t>(index)], questions);
    return true;
}

int chooseFormIndex(const std::vector<FormInfo> &forms, std::string_view formName, bool *found)
{
    if (found != nullptr)
        *found = false;
    if (forms.empty())
        return -1;
    if (!formName.empty()) {
        for (std::size_t i = 0; i < forms.size(); ++i)
            if (forms[i].name == formName) {
                if (found != nullptr)
                    *found = true;
                return static_cast<int>(i);
            }
        // A second pass, so that an exact name late in the list beats a first-word match early in
        // it. Both names are cut: "A4 Small" also finds "A4".
        for (std::size_t i = 0; i < forms.size(); ++i)
            if (firstWord(forms[i].name) == firstWord(formName)) {
                if (found != nullptr)
                    *found = true;
                return static_cast<int>(i);
            }
    }
    int current = -1;
    // Runs on without a break, so of several forms marked current the last one is taken.
    for (std::size_t i = 0; i < forms.size(); ++i)
        if ((forms[i].attributes & kFormCurrent) != 0)
            current = static_cast<int>(i);
    return current >= 0 ? current : 0;
}

void computeTextArea(PrintSettings &settings)
{
    // Each length is cut to whole twips before subtracting. Letter at 216 mm is 12245 twips; less
    // two half-inch margins of 720 each, 10805 remain.
    settings.textWidth =
        inchesToTwips(settings.paperWidth) - inchesToTwips(settings.marginLeft) - inchesToTwips(settings.marginRight);
    settings.textHeight = inchesToTwips(settings.paperHeight) - inchesToTwips(settings.marginTop)
                          - inchesToTwips(settings.marginBottom);
}

void selectForm(PrintSettings &settings, int index)
{
    // Also turns away the -1 that chooseFormIndex gives for an empty list, leaving the settings as
    // they were.
    if (index < 0 || static_cast<std::size_t>(index) >= settings.forms.size())
        return;
    settings.selectedForm = index;
    const FormInfo &form = settings.forms[static_cast<std::size_t>(index)];
    settings.formName = cutText(form.name, kFormNameMax);
    // Margins are only raised here. After a form with wide borders they stay wide when a form with
    // narrower ones is selected.
    settings.marginLeft = atLeast(settings.marginLeft, millimetresToInches(form.clipLeft));
    // Clip positions count from the left and bottom edges, so the right and top borders are
    // differences: 216 - 206 gives 10 mm on Letter.
    settings.marginRight = atLeast(settings.marginRight, millimetresToInches(form.width - form.clipRight));
    settings.marginTop = atLeast(settings.marginTop, millimetresToInches(form.height - form.clipTop));
    settings.marginBottom = atLeast(settings.marginBottom, millimetresToInches(form.clipBottom));
    settings.paperWidth = millimetresToInches(form.width);
    settings.paperHeight = millimetresToInches(form.height);
    computeTextArea(settings);
}

std::string formReplacedMessage(std::string_view oldName, std::string_view newName)
{
    std::string text = "Form ";
    text += oldName;
    text += " that you previously chose is no longer available. A new form ";
    text += newName;
    text += " has been used to replace it.";
    return text;
}

void loadForms(PrintSettings &settings, PrintSystem &system, const PrintQueue &queue, Questions &questions)
{
    std::optional<std::vector<FormInfo>> reported = system.forms(queue);
    if (reported && !reported->empty()) {
        // Forms past the limit are dropped before the search, so neither their name nor their
        // current mark can be found.
        if (reported->size() > kMaxForms)
            reported->resize(kMaxForms);
        settings.forms = std::move(*reported);
    } else {
        settings.forms = fallbackForms();
    }
    // Copied before selectForm overwrites formName; the search and the message both need the old
    // name.
    const std::string previous = settings.formName;
    bool found = false;
    const int index = chooseFormIndex(settings.forms, previous, &found);
    selectForm(settings, index);
    if (!previous.empty() && !found)
        questions.inform(kPrintMessageTitle, formReplacedMessage(previous, settings.formName));
}

void choosePrinter(PrintSettings &settings, PrintSystem &system, const PrintQueue &queue, Questions &questions)
{
    settings.queueName = queue.name;
    settings.driverName = queue.driverName;
    settings.queueDescription = cutText(queue.description, kQueueDescriptionMax);
    settings.jobProperties = queue.jobProperties;
    // Comes last and relies on formName and the margins still being those of the previous printer,
    // which is how the form and margins carry over.
    loadForms(settings, system, queue, questions);
}

void applyPageSetup(PrintSettings &settings, int formIndex, const MarginTexts &margins)
{
    if (formIndex < 0 || static_cast<std::size_t>(formIndex) >= settings.forms.size())
        return;
    settings.selectedForm = formIndex;
    const FormInfo &form = settings.forms[static_cast<std::size_t>(formIndex)];
    settings.formName = cutText(form.name, kFormNameMax);
    const FixedInches width = millimetresToInches(form.width);
    const FixedInches height = millimetresToInches(form.height);
    const FixedInches clipLeft = millimetresToInches(form.clipLeft);
    const FixedInches clipBottom = millimetresToInches(form.clipBottom);
    const FixedInches clipRight = millimetresToInches(form.clipRight);
    const FixedInches clipTop = millimetresToInches(form.clipTop);

    // The typed value replaces the old margin, unlike in selectForm, where the old margin is the
    // starting point.
    settings.marginLeft = clampMargin(readMargin(margins.left), clipLeft, clipRight);
    // The upper bound uses the left margin just clamped, so left must be settled first. On Letter,
    // "9" on the left becomes 206 mm (about 8.11 inches); both bounds for the right are then 10
    // mm, whatever was typed, and the margins meet without crossing.
    settings.marginRight = clampMargin(readMargin(margins.right), width - clipRight, width - settings.marginLeft);
    settings.marginBottom = clampMargin(readMargin(margins.bottom), clipBottom, height - clipBottom);
    // Bottom and top work the same way: the top margin may take at most what the clamped bottom
    // margin leaves of the height.
    settings.marginTop = clampMargin(readMargin(margins.top), height - clipTop, height - settings.marginBottom);
    settings.paperWidth = width;
    settings.paperHeight = height;
    computeTextArea(settings);
}

double readDecimal(std::string_view text)
{
    std::size_t start = 0;
    // Blanks and the sign are handled by hand because from_chars skips no white space and accepts
    // no leading plus.
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0)
        ++start;
    bool negative = false;
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
        negative = text[start] == '-';
        ++start;
    }
    // Decimal digits with an optional point and exponent; hexadecimal,
    // infinities and NaN are no margins.
    if (start >= text.size()
        || !(std::isdigit(static_cast<unsigned char>(text[start])) != 0
             || (text[start] == '.' && start + 1 < text.size()
                 && std::isdigit(static_cast<unsigned char>(text[start + 1])) != 0)))
        return 0;
    double value = 0;
    const char *first = text.data() + start;
    // Stops at the first character that is no part of the number and ignores the rest; it also
    // reads a point in any locale.
    const std::from_chars_result result = std::from_chars(first, text.data() + text.size(), value,
                                                          std::chars_format::general);
    // from_chars leaves value untouched when the number is out of range, so infinity is set here;
    // decimalToInches and formatDecimal both turn that into 0.
    if (result.ec == std::errc::result_out_of_range)
        value = HUGE_VAL;
    else if (result.ec != std::errc{})
        return 0;
    // The sign is kept: "-1.5" shows as "-1.50" in the field, but becomes 0 in decimalToInches and
    // is then raised to the border by clampMargin.
    return negative ? -value : value;
}

std::string formatDecimal(double value)
{
    if (!std::isfinite(value))
        value = 0;
    // The largest double has 309 digits before the point; with sign, point and two decimals it
    // still fits, so the result needs no error check.
    std::array<char, 400> buffer{};
    const std::to_chars_result result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
    std::string text(buffer.data(), result.ptr);
    if (text.size() < 3) // "%-3.2f": at least three wide, blanks on the right
        text.resize(3, ' ');
    return text;
}

std::string formatMargin(FixedInches inches) { return formatDecimal(inchesToDecimal(inches)); }

// Only tidies the text, without clamping: " .75in" becomes "0.75" and "abc" becomes "0.00". The
// form's limits apply later, in applyPageSetup.
std::string reformatMarginText(std::string_view text) { return formatDecimal(readDecimal(text)); }

} // namespace qm
