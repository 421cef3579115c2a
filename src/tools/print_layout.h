// The page layout of printing: how a message or a thread is laid out page by
// page in the printer font, without the print system. The pages are drawn
// on a PrintSurface; pages outside the page range are laid out on a second
// surface that only measures, so that the page numbers and the page breaks
// are the same whichever pages go on paper.
//
// Geometry is in twips (1/1440 inch) with the origin at the lower left of
// the form's printable area; y grows upwards.
//
// Every page carries "Page N" in a box at the bottom. The first page of a
// message carries a shaded, framed block with its date, sender and subject;
// a thread print starts with a block of the digest's information lines above
// it. Body lines are cut at CR LF, CR and LF, tabs are expanded, trailing
// white space is dropped, and lines too wide for the page are wrapped at the
// last blank that fits (a blank after the first character), else at the
// last character that fits; the rest of a line that does not fit on a page
// is carried to the next.
//
// Guards beyond the plain rules, so that every job ends:
//   - a line always takes at least one character, also when not even one
//     character fits between the margins;
//   - a line cut between characters is not cut inside a UTF-8 sequence;
//   - a page without header blocks always holds at least one line, also
//     when the margins leave room for none (a page with blocks may hold
//     none: its body starts on the next page);
//   - the fitting part of a line is found by doubling and halving the
//     measured prefix, so a long line without blanks is not measured once
//     per character.
//
// One job at a time per surface pair; the surfaces are used from the
// calling thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"
#include "tools/digest_information.h"
#include "tools/print_settings.h"

namespace qm {

inline constexpr std::string_view kPrintingPage = "Printing page ";
inline constexpr std::string_view kNoPagesPrinted = "No pages were printed. Select different pages to print.";
inline constexpr std::string_view kFontNotAvailable =
    "The font you have chosen is not available. A default font has been chosen instead.";

// The shading of a header block's band: the digest block's is denser.
enum class Shading { Message, Digest };

// Where pages are drawn, in twips. The printer font is the surface's own.
class PrintSurface {
public:
    virtual ~PrintSurface() = default;
    // The end position of `text`'s last character when drawn from x (x
    // itself for an empty text). Never less for a longer prefix.
    virtual int32_t textEnd(int32_t x, std::string_view text) = 0;
    // Draws `text` in black with its baseline starting at (x, y).
    virtual void drawText(int32_t x, int32_t y, std::string_view text) = 0;
    // An outlined box with the corners (x1, y1) and (x2, y2).
    virtual void drawBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    // A box with the corners (x1, y1) and (x2, y2) filled with a shading.
    virtual void fillBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Shading shading) = 0;
    // Restricts the drawing that follows to the rectangle.
    virtual void clip(int32_t left, int32_t bottom, int32_t right, int32_t top) = 0;
    // Ends the page and starts the next one.
    virtual void newPage() = 0;
    // Whether the print system put another font in place of the printer font.
    virtual bool fontSubstituted() = 0;
};

// One message as printed: its header lines ("Date:", "From:", "Subject:")
// and its body.
struct PrintedMessage {
    std::vector<DigestInfoLine> headerLines;
    std::string body;
};

// The header lines of a record: "Date:" with "<date>, <time> <zone>",
// "From:" and "Subject:" (none is written as empty).
std::vector<DigestInfoLine> messageHeaderLines(const MessageRecord &message);
// A stored message as it is printed: its header lines and body as a person
// reads them (store/readable_text.h).
PrintedMessage printedMessage(const MessageRecord &message);

// The page rectangle of the settings: the margins less the unprintable
// border of the selected form (none: no border).
struct PageRect {
    int32_t left = 0, bottom = 0, right = 0, top = 0;
    bool operator==(const PageRect &) const = default;
};
PageRect pageRect(const PrintSettings &settings);

// Cuts a body into its lines at CR LF, CR and LF; a body that ends with a
// line break has no empty line after it.
std::vector<std::string_view> bodyLines(std::string_view body);

// Replaces every tab with blanks up to the next stop; stops lie every
// `tabSize` columns (below 1 counts as 1) from the start of the line.
std::string expandTabs(std::string_view line, int tabSize);

// What a job needs besides the messages: its own copy of the settings, the
// printer font's size in points, the tab size ("printTabSize") and the
// digest information lines. The information lines fix the value column of
// every header block, so a single message needs them too; without any, the
// header lines' own labels fix it. Every block of a job is (n + 2) font
// heights + 30 twips tall, n the most lines of any of its blocks.
struct PrintJobSetup {
    PrintSettings settings;
    int fontPoints = 10;
    int tabSize = 8;
    std::vector<DigestInfoLine> digestLines;
};

struct PrintCallbacks {
    // "Printing page N" at the start of every page, printed or not.
    std::function<void(const std::string &status)> status;
    // kFontNotAvailable, at most once per job.
    std::function<void(std::string_view message)> fontMessage;
    // Checked between pages; when set, the job ends after the page in hand.
    const std::atomic<bool> *stop = nullptr;
};

struct PrintOutcome {
    int printedPages = 0;        // pages put on paper
    int lastPage = 0;            // the number of the last page laid out
    bool stopped = false;        // ended by the stop flag
    bool noPagesMessage = false; // kNoPagesPrinted is due: nothing on paper, not stopped
};

// Lays out one message (`thread` false: `messages` should hold one) or a
// whole thread, every message starting on a new page and the page numbers
// running on from 1. Pages in the range (all, or fromPage to toPage) go on
// `printer`, which starts with its first page open; the others are laid out
// on `measuring`. Laying out stops when the last message's body is used up
// or, with a range, after page toPage.
PrintOutcome layOutPrintJob(const PrintJobSetup &setup, const std::vector<PrintedMessage> &messages, bool thread,
                            PrintSurface &printer, PrintSurface &measuring, const PrintCallbacks &callbacks = {});

} // namespace qm
