// The print system on Qt Print Support (CUPS underneath): the system's
// print queues with their page sizes as forms, and one more queue, "PDF
// file", that prints to a PDF file. A queue's job properties are the
// options its job-properties dialog (Qt's print dialog) sets that the
// settings keep for the job: duplex, colour mode and collation, as a small
// block.
//
// Printable areas: each page size of a printer is set on a QPrinter for
// that printer and its minimum margins are the unprintable borders. The
// PDF queue has Letter and A4 with the printable areas of the fallback
// forms. A printer that reports no page size gets the fallback forms.
//
// Window thread only.
#pragma once

#include <QPrinter>

#include <functional>

#include "tools/print_settings.h"

class QWidget;

namespace qm {

// The name and description of the queue that writes PDF files.
inline constexpr const char *kPdfQueueName = "PDF file";

class QtPrintSystem : public PrintSystem {
public:
    // The system's queues in Qt's order, then the PDF queue.
    std::vector<PrintQueue> queues() override;
    std::optional<std::vector<FormInfo>> forms(const PrintQueue &queue) override;
};

// The options a job-properties block holds.
struct JobOptions {
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
    QPrinter::ColorMode colour = QPrinter::Color;
    bool collate = true;
    bool operator==(const JobOptions &) const = default;
};
JobProperties encodeJobOptions(const JobOptions &options);
// The options of a block; the defaults for a block that is not one.
JobOptions decodeJobOptions(const JobProperties &block);

// Makes `printer` print to `queue` (to a PDF file for the PDF queue) with
// the options of `block`.
void setUpPrinter(QPrinter &printer, const PrintQueue &queue, const JobProperties &block);
// The block of the options `printer` is set to.
JobProperties jobPropertiesOf(const QPrinter &printer);

// Opens Qt's print dialog for `queue` over `parent`, starting at its block;
// when confirmed, `done` receives the block of the options chosen.
// Returns at once (the dialog is window-modal and deletes itself).
void editJobProperties(QWidget *parent, const PrintQueue &queue, std::function<void(JobProperties)> done);

// The print system of the run: a QtPrintSystem unless one was set (tests).
PrintSystem &runPrintSystem();
void setRunPrintSystem(PrintSystem *system); // null: back to Qt's

} // namespace qm
