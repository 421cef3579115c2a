// The settings of printing for one run: the print queue jobs go to, its
// paper forms, the form in use with the margins and the text area, copies
// and the page range. Built the first time a printing function is used and
// kept until the program ends; nothing here is stored in the profile (the
// printer font is one of the program's settings).
//
// The print system itself sits behind PrintSystem, so that the rules here
// are tested without printers.
//
// Window thread only: the dialogs change the settings, and each print job
// takes a copy when it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/print_units.h"

namespace qm {

// A paper form as the print system reports it; sizes and the printable area
// in millimetres from the left and bottom paper edges.
struct FormInfo {
    std::string name; // at most 31 characters
    double width = 0, height = 0;
    double clipLeft = 0, clipBottom = 0, clipRight = 0, clipTop = 0;
    uint32_t attributes = 0; // kFormCurrent, kFormSelectable
    bool operator==(const FormInfo &) const = default;
};
inline constexpr uint32_t kFormCurrent = 1;    // the form loaded in the printer
inline constexpr uint32_t kFormSelectable = 2;
inline constexpr std::size_t kMaxForms = 20;

// The options of a job that a queue's own job-properties dialog edits; kept
// per queue and handed to the print system with every job. Opaque to the
// rules here.
using JobProperties = std::vector<unsigned char>;

// A print queue as the print system reports it.
struct PrintQueue {
    std::string name;        // its short name
    std::string description; // its comment; may be empty
    bool isDefault = false;  // the system's default queue
    std::string printers;    // printer device names, separated by commas
    std::string driverName;  // driver.device
    JobProperties jobProperties;
    bool operator==(const PrintQueue &) const = default;
};

struct PrintSettings {
    std::string queueName;
    std::string queueDescription; // at most 63 characters
    std::string driverName;
    JobProperties jobProperties;
    std::vector<FormInfo> forms; // at most kMaxForms
    int selectedForm = -1;       // index into forms; -1 none
    std::string formName;        // at most 31 characters
    FixedInches paperWidth = 0, paperHeight = 0;
    FixedInches marginLeft = 0x8000, marginRight = 0x8000, marginTop = 0x8000, marginBottom = 0x8000;
    int32_t textWidth = 0, textHeight = 0; // twips
    uint16_t copies = 1;
    bool allPages = true;
    uint16_t fromPage = 1, toPage = 1;
    std::string documentName;
    bool duplex = false; // "Duplex formatting"

    // The selected form, or null.
    const FormInfo *form() const
    {
        return selectedForm >= 0 && static_cast<std::size_t>(selectedForm) < forms.size() ? &forms[selectedForm]
                                                                                          : nullptr;
    }
};

// The forms used when the print system reports none for a printer.
std::vector<FormInfo> fallbackForms();

// What the rules need of the print system.
class PrintSystem {
public:
    virtual ~PrintSystem() = default;
    // The queues jobs can go to.
    virtual std::vector<PrintQueue> queues() = 0;
    // The forms of the queue's printer (at most kMaxForms are used), or none
    // when the print system cannot tell.
    virtual std::optional<std::vector<FormInfo>> forms(const PrintQueue &queue) = 0;
};

// The run's settings and the rules that change them. ---------------------

class Questions;

inline constexpr std::size_t kQueueDescriptionMax = 63;
inline constexpr std::size_t kFormNameMax = 31;

// The one PrintSettings of the run, and whether they were initialised.
PrintSettings &runPrintSettings();
bool printSettingsInitialised();
// Initialises the run's settings unless that happened already: false when
// the print system has no queue (they stay uninitialised, so the next
// printing function tries again).
bool preparePrintSettings(PrintSystem &system, Questions &questions);
// Back to uninitialised, cleared settings (for tests).
void resetRunPrintSettings();

// Initialisation: every field cleared (one copy, all pages, pages 1 to 1,
// half-inch margins), then the default queue (the first when none is
// marked) becomes current with its forms and the form loaded in its
// printer. False when there is no queue.
bool initialisePrintSettings(PrintSettings &settings, PrintSystem &system, Questions &questions);

// The queue the settings start with: the one marked default, else the
// first; -1 when there is none.
int defaultQueueIndex(const std::vector<PrintQueue> &queues);

// The form to use among `forms` for `formName`: the form of that name
// (compared up to the first blank of the reported name: "Letter" is the
// form reported as "Letter 8.5 x 11 in"; an exact match comes first); with
// none, the last form loaded in the printer (kFormCurrent); with none of
// those, the first form. -1 for an empty list; `found` tells whether the
// name matched.
int chooseFormIndex(const std::vector<FormInfo> &forms, std::string_view formName, bool *found = nullptr);

// Makes forms[index] current: its name, its paper size, each margin raised
// to the unprintable border on its side, and the text area.
void selectForm(PrintSettings &settings, int index);

// The text area from the paper size and the margins.
void computeTextArea(PrintSettings &settings);

// Lists the forms of `queue` into the settings (the fallback forms when the
// print system reports none, at most kMaxForms) and chooses the form for
// the current formName. A name that is no longer there is reported through
// `questions` and replaced.
void loadForms(PrintSettings &settings, PrintSystem &system, const PrintQueue &queue, Questions &questions);

// "OK" in "Printing Options": `queue` (with its job properties as edited)
// becomes current, its forms are listed anew and the form is kept when the
// printer has it; the margins stay, raised to the new form's borders.
void choosePrinter(PrintSettings &settings, PrintSystem &system, const PrintQueue &queue, Questions &questions);

// The "Page Setup" margin fields as typed.
struct MarginTexts {
    std::string top, bottom, left, right;
};

// "OK" in "Page Setup" with forms[formIndex] selected: the form becomes
// current and each field, read as a decimal number, is clamped to the
// printable area in the order left, right, bottom, top. Nothing changes
// for an index outside the forms.
void applyPageSetup(PrintSettings &settings, int formIndex, const MarginTexts &margins);

// A typed number read as the C library reads a leading number: leading
// blanks skipped, "0.5x" is 0.5, text without a number is 0.
double readDecimal(std::string_view text);
// A number as a margin field shows it ("%-3.2f": "0.50"), in any locale.
std::string formatDecimal(double value);
std::string formatMargin(FixedInches inches);
// A margin field's text as it shows after losing the focus.
std::string reformatMarginText(std::string_view text);

// The message shown when a remembered form is missing on the printer.
std::string formReplacedMessage(std::string_view oldName, std::string_view newName);
inline constexpr std::string_view kPrintMessageTitle = "Quillmere";

} // namespace qm
