#include "tools/print_layout.h"

#include <algorithm>
#include <cstddef>

#include "store/readable_text.h"
#include "tools/print_units.h"

namespace qm {

namespace {

std::string textOf(const char *text) { return text != nullptr ? std::string(text) : std::string(); }
std::string_view viewOf(const char *text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

std::string_view trimmedEnd(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

enum class FirstPage { OfJob, OfMessage, Later };

// Lays out the pages of one job; the body position and the carried text
// belong to the message in hand.
class JobLayout {
public:
    // `blockLines`: the most lines a header block of the job holds.
    JobLayout(const PrintJobSetup &setup, const PrintCallbacks &callbacks, std::size_t blockLines)
        : setup_(setup), callbacks_(callbacks), rect_(pageRect(setup.settings)),
          h_(pointsToTwips(setup.fontPoints)), s_(h_ + 40),
          blockHeight_(static_cast<int32_t>(blockLines + 2) * h_ + 30)
    {
    }

    void startMessage(const PrintedMessage &message)
    {
        message_ = &message;
        lines_ = bodyLines(message.body);
        nextLine_ = 0;
        carried_.clear();
    }

    bool textRemains() const { return !carried_.empty() || nextLine_ < lines_.size(); }

    void layOutPage(PrintSurface &surface, int number, FirstPage first)
    {
        surface.clip(rect_.left, rect_.bottom, rect_.right, rect_.top);
        surface.drawText(rect_.left, rect_.bottom + 40, "Page " + std::to_string(number));
        surface.drawBox(rect_.left + 1, rect_.bottom + s_, rect_.right - 1, rect_.bottom);

        int32_t reserved = 0;
        if (first == FirstPage::OfJob) {
            drawBlock(surface, setup_.digestLines, reserved, Shading::Digest);
            reserved += blockHeight_;
        }
        if (first != FirstPage::Later) {
            drawBlock(surface, message_->headerLines, reserved, Shading::Message);
            reserved += blockHeight_;
        }

        if (!fontReported_ && surface.fontSubstituted()) {
            fontReported_ = true;
            if (callbacks_.fontMessage)
                callbacks_.fontMessage(kFontNotAvailable);
        }

        int32_t lineCount = s_ > 0 ? (setup_.settings.textHeight - reserved) / s_ - 1 : 1;
        if (reserved == 0)
            lineCount = std::max<int32_t>(lineCount, 1); // else no page would ever take text
        int32_t y = rect_.top - s_ - reserved;
        std::string text = std::move(carried_);
        carried_.clear();
        bool haveText = !text.empty();
        for (int32_t used = 0; used < lineCount; ++used) {
            if (!haveText) {
                if (nextLine_ >= lines_.size())
                    return;
                text = expandTabs(trimmedEnd(lines_[nextLine_++]), setup_.tabSize);
            }
            const std::size_t cut = fittingLength(surface, text);
            surface.drawText(rect_.left, y, std::string_view(text).substr(0, cut));
            text.erase(0, cut);
            haveText = !text.empty();
            y -= s_;
        }
        if (haveText)
            carried_ = std::move(text);
    }

private:
    void drawBlock(PrintSurface &surface, const std::vector<DigestInfoLine> &lines, int32_t offset, Shading shading)
    {
        const int32_t top = rect_.top - offset;
        surface.fillBox(rect_.left, top, rect_.right, top - h_, shading);
        const std::vector<DigestInfoLine> &columnLines = setup_.digestLines.empty() ? lines : setup_.digestLines;
        int32_t column = rect_.left;
        for (const DigestInfoLine &line : columnLines)
            column = std::max(column, surface.textEnd(rect_.left, line.label + "   "));
        int32_t y = top - s_ - h_;
        for (const DigestInfoLine &line : lines) {
            surface.drawText(rect_.left, y, line.label);
            surface.drawText(column, y, line.value);
            y -= s_;
        }
        surface.drawBox(rect_.left + 1, top, rect_.right - 1, top - blockHeight_);
    }

    // How much of `text` goes on the line. The line rule takes off the last
    // blank and all after it (a blank after the first character) while the
    // text is too wide, then the last character while it still is. With
    // widths that grow with the prefix, that leaves the longest fitting
    // prefix that ends before a blank, else the longest fitting prefix; the
    // longest fitting prefix is found by doubling, then halving, the measured
    // length. At least one character, so that every line takes some text.
    std::size_t fittingLength(PrintSurface &surface, std::string_view text) const
    {
        const std::size_t size = text.size();
        if (size == 0)
            return 0;
        const auto fits = [&](std::size_t length) {
            return surface.textEnd(rect_.left, text.substr(0, length)) <= rect_.right;
        };
        std::size_t good = 0;       // fits (or is 0)
        std::size_t bad = size + 1; // does not fit (or is past the end)
        for (std::size_t length = 1;; length *= 2) {
            const std::size_t probe = std::min(length, size);
            if (!fits(probe)) {
                bad = probe;
                break;
            }
            good = probe;
            if (probe == size)
                return size;
        }
        while (bad - good > 1) {
            const std::size_t middle = good + (bad - good) / 2;
            if (fits(middle))
                good = middle;
            else
                bad = middle;
        }
        for (std::size_t blank = good; blank >= 1; --blank)
            if (text[blank] == ' ')
                return blank;
        return wholeCharacters(text, std::max<std::size_t>(good, 1));
    }

    // A cut inside a UTF-8 sequence moves to the sequence's start (its end
    // when it starts the text), so that a character is not split in two.
    static std::size_t wholeCharacters(std::string_view text, std::size_t cut)
    {
        const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
        if (cut >= text.size() || !continuation(cut))
            return cut;
        std::size_t lead = cut - 1;
        while (lead > 0 && cut - lead < 4 && continuation(lead))
            --lead;
        const unsigned char first = static_cast<unsigned char>(text[lead]);
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (first >= 0xF8 || length <= cut - lead || lead + length > text.size())
            return cut; // not a UTF-8 sequence across the cut
        for (std::size_t i = lead + 1; i < lead + length; ++i)
            if (!continuation(i))
                return cut;
        return lead > 0 ? lead : length;
    }

    const PrintJobSetup &setup_;
    const PrintCallbacks &callbacks_;
    const PageRect rect_;
    const int32_t h_, s_, blockHeight_;
    bool fontReported_ = false;
    const PrintedMessage *message_ = nullptr;
    std::vector<std::string_view> lines_;
    std::size_t nextLine_ = 0;
    std::string carried_;
};

} // namespace

std::vector<DigestInfoLine> messageHeaderLines(const MessageRecord &message)
{
    std::string date = message.dateText;
    date += ", ";
    date += message.timeText;
    date += ' ';
    date += message.zoneText;
    return {{"Date:", std::move(date)}, {"From:", textOf(message.from)}, {"Subject:", textOf(message.subject)}};
}

PrintedMessage printedMessage(const MessageRecord &message)
{
    std::vector<DigestInfoLine> header = messageHeaderLines(message);
    header[1].value = readableSender(header[1].value, viewOf(message.contentType));
    header[2].value = readableSubject(header[2].value, viewOf(message.contentType));
    return {std::move(header),
            readableBody(viewOf(message.body), viewOf(message.contentType), viewOf(message.transferEncoding))};
}

PageRect pageRect(const PrintSettings &settings)
{
    const FormInfo *form = settings.form();
    const int32_t clipLeft = form != nullptr ? millimetresToTwips(form->clipLeft) : 0;
    const int32_t clipBottom = form != nullptr ? millimetresToTwips(form->clipBottom) : 0;
    const int32_t marginLeft = inchesToTwips(settings.marginLeft);
    const int32_t marginBottom = inchesToTwips(settings.marginBottom);
    return {std::max(0, marginLeft - clipLeft), std::max(0, marginBottom - clipBottom),
            marginLeft + settings.textWidth - clipLeft, marginBottom + settings.textHeight - clipBottom};
}

std::vector<std::string_view> bodyLines(std::string_view body)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = body.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(body.substr(start));
            break;
        }
        lines.push_back(body.substr(start, end - start));
        start = end + (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

std::string expandTabs(std::string_view line, int tabSize)
{
    const std::size_t stop = static_cast<std::size_t>(std::max(tabSize, 1));
    std::string expanded;
    expanded.reserve(line.size());
    for (char c : line) {
        if (c == '\t')
            expanded.append(stop - expanded.size() % stop, ' ');
        else
            expanded.push_back(c);
    }
    return expanded;
}

PrintOutcome layOutPrintJob(const PrintJobSetup &setup, const std::vector<PrintedMessage> &messages, bool thread,
                            PrintSurface &printer, PrintSurface &measuring, const PrintCallbacks &callbacks)
{
    const PrintSettings &settings = setup.settings;
    const auto inRange = [&](int page) {
        return settings.allPages || (settings.fromPage <= page && page <= settings.toPage);
    };
    const auto rangeLeft = [&](int page) { return settings.allPages || page < settings.toPage; };

    PrintOutcome outcome;
    // Every block is as tall as the one with the most lines, so that the
    // frame of a message block holds its three lines also under a digest
    // with fewer information lines.
    std::size_t blockLines = setup.digestLines.size();
    for (const PrintedMessage &message : messages)
        blockLines = std::max(blockLines, message.headerLines.size());
    JobLayout layout(setup, callbacks, blockLines);
    int page = 0;
    for (std::size_t i = 0; i < messages.size() && (i == 0 || rangeLeft(page)); ++i) {
        layout.startMessage(messages[i]);
        FirstPage first = thread && i == 0 ? FirstPage::OfJob : FirstPage::OfMessage;
        do {
            if (callbacks.stop != nullptr && callbacks.stop->load()) {
                outcome.stopped = true;
                outcome.lastPage = page;
                return outcome;
            }
            ++page;
            if (callbacks.status)
                callbacks.status(std::string(kPrintingPage) + std::to_string(page));
            const bool onPaper = inRange(page);
            if (onPaper && outcome.printedPages > 0)
                printer.newPage();
            layout.layOutPage(onPaper ? printer : measuring, page, first);
            if (onPaper)
                ++outcome.printedPages;
            first = FirstPage::Later;
        } while (layout.textRemains() && rangeLeft(page));
    }
    outcome.lastPage = page;
    outcome.noPagesMessage = outcome.printedPages == 0;
    return outcome;
}

} // namespace qm
