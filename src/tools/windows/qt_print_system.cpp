/*
 * Presents Qt's printers to the print settings as queues with forms, and carries a queue's options
 * between a QPrinter and a five-byte block. queues() writes each queue's first block, setUpPrinter
 * applies a block to a QPrinter, and jobPropertiesOf reads one back once the print dialog is
 * accepted. The PDF queue has no printer behind it, so forms and setUpPrinter branch on its name
 * before they ask Qt about a printer. The only state kept between calls is which print system the
 * run uses.
 */
#include "tools/windows/qt_print_system.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinterInfo>

#include <memory>

#include "tools/settings.h"

namespace qm {

namespace {

// The job-properties block: a mark, a version, then one byte per option.
constexpr unsigned char kBlockMark = 'Q';
constexpr unsigned char kBlockVersion = 1;
// encodeJobOptions must write exactly this many bytes, or decodeJobOptions rejects the block and
// falls back to the defaults.
constexpr std::size_t kBlockSize = 5;

// Not owned: whoever sets it keeps the object alive until another one, or null, is set.
PrintSystem *g_system = nullptr;

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString text(const std::string &bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

bool isPdfQueue(const PrintQueue &queue) { return queue.name == kPdfQueueName; }

// One page size of `printer` as a form; its printable area is what the
// printer's minimum margins leave for that size.
FormInfo formOf(QPrinter &printer, const QPageSize &size, bool current)
{
    const QSizeF paper = size.size(QPageSize::Millimeter);
    FormInfo form;
    form.name = cutText(utf8(size.name()), kFormNameMax);
    form.width = paper.width();
    form.height = paper.height();
    // The whole sheet is printable up to its right and top edges unless the printer accepts the
    // size below.
    form.clipRight = form.width;
    form.clipTop = form.height;
    // This changes the shared printer, and the minimum margins belong to the size just set, so the
    // layout has to be read straight afterwards.
    if (printer.setPageSize(size)) {
        QPageLayout layout = printer.pageLayout();
        layout.setUnits(QPageLayout::Millimeter);
        const QMarginsF borders = layout.minimumMargins();
        // The clip edges are measured from the bottom left corner. A sheet of 210 x 297 mm with
        // borders of 5 mm gets left 5, bottom 5, right 205 and top 292.
        form.clipLeft = borders.left();
        form.clipBottom = borders.bottom();
        form.clipRight = form.width - borders.right();
        form.clipTop = form.height - borders.top();
    }
    form.attributes = kFormSelectable | (current ? kFormCurrent : 0);
    return form;
}

} // namespace

std::vector<PrintQueue> QtPrintSystem::queues()
{
    std::vector<PrintQueue> queues;
    for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
        PrintQueue queue;
        queue.name = utf8(info.printerName());
        queue.description = utf8(info.description());
        queue.isDefault = info.isDefault();
        queue.printers = queue.name;
        queue.driverName = utf8(info.makeAndModel());
        JobOptions options;
        options.duplex = info.defaultDuplexMode();
        options.colour = info.defaultColorMode();
        // Collation keeps its default here; just duplex and colour come from the printer.
        queue.jobProperties = encodeJobOptions(options);
        queues.push_back(std::move(queue));
    }
    // Added whatever the system reports, so the list is never empty, even with no printer
    // installed.
    PrintQueue pdf;
    pdf.name = kPdfQueueName;
    pdf.description = kPdfQueueName;
    pdf.printers = kPdfQueueName;
    pdf.driverName = "PDF";
    pdf.jobProperties = encodeJobOptions(JobOptions{});
    queues.push_back(std::move(pdf));
    return queues;
}

std::optional<std::vector<FormInfo>> QtPrintSystem::forms(const PrintQueue &queue)
{
    if (isPdfQueue(queue)) {
        // Letter and A4 at their true sizes, printable as the fallback forms.
        std::vector<FormInfo> forms = fallbackForms();
        const QPageSize::PageSizeId ids[] = {QPageSize::Letter, QPageSize::A4};
        // Only width and height are replaced; the clip edges and attributes stay those of the
        // fallback form at the same index.
        for (std::size_t i = 0; i < forms.size() && i < std::size(ids); ++i) {
            const QSizeF paper = QPageSize(ids[i]).size(QPageSize::Millimeter);
            forms[i].width = paper.width();
            forms[i].height = paper.height();
        }
        return forms;
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(text(queue.name));
    // The queue may have been removed from the system since it was listed.
    if (info.isNull())
        return std::nullopt;
    QList<QPageSize> sizes = info.supportedPageSizes();
    if (sizes.isEmpty())
        return std::nullopt;
    const QPageSize loaded = info.defaultPageSize();
    // The size loaded in the printer is among the forms the settings keep.
    const auto size = static_cast<qsizetype>(kMaxForms);
    if (sizes.size() > size) {
        bool kept = false;
        for (qsizetype i = 0; i < size && !kept; ++i)
            kept = sizes[i].isEquivalentTo(loaded);
        // The loaded size takes the last place that survives the cut, so this must come before the
        // resize. An invalid loaded size replaces nothing.
        if (!kept && loaded.isValid())
            sizes[size - 1] = loaded;
        sizes.resize(size);
    }
    QPrinter printer(info, QPrinter::ScreenResolution);
    std::vector<FormInfo> forms;
    for (const QPageSize &pageSize : sizes)
        forms.push_back(formOf(printer, pageSize, pageSize.isEquivalentTo(loaded)));
    return forms;
}

JobProperties encodeJobOptions(const JobOptions &options)
{
    // The byte order is the one decodeJobOptions indexes. The default options give 'Q', 1, 0, 1,
    // 1.
    return {kBlockMark, kBlockVersion, static_cast<unsigned char>(options.duplex),
            static_cast<unsigned char>(options.colour), static_cast<unsigned char>(options.collate ? 1 : 0)};
}

JobOptions decodeJobOptions(const JobProperties &block)
{
    JobOptions options;
    // The length is tested first, which keeps the indexing below in bounds.
    if (block.size() != kBlockSize || block[0] != kBlockMark || block[1] != kBlockVersion)
        return options;
    // An out-of-range value loses only its own option: 'Q', 1, 9, 0, 1 decodes to no duplex,
    // greyscale and collation on.
    if (block[2] <= QPrinter::DuplexShortSide)
        options.duplex = static_cast<QPrinter::DuplexMode>(block[2]);
    if (block[3] <= QPrinter::Color)
        options.colour = static_cast<QPrinter::ColorMode>(block[3]);
    options.collate = block[4] != 0;
    return options;
}

void setUpPrinter(QPrinter &printer, const PrintQueue &queue, const JobProperties &block)
{
    if (isPdfQueue(queue)) {
        printer.setOutputFormat(QPrinter::PdfFormat);
    } else {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(text(queue.name));
    }
    // The options go on after the printer is chosen, because choosing one can bring in that
    // printer's own defaults.
    const JobOptions options = decodeJobOptions(block);
    printer.setDuplex(options.duplex);
    printer.setColorMode(options.colour);
    printer.setCollateCopies(options.collate);
}

JobProperties jobPropertiesOf(const QPrinter &printer)
{
    JobOptions options;
    options.duplex = printer.duplex();
    options.colour = printer.colorMode();
    options.collate = printer.collateCopies();
    return encodeJobOptions(options);
}

void editJobProperties(QWidget *parent, const PrintQueue &queue, std::function<void(JobProperties)> done)
{
    // The dialog keeps a plain pointer to the printer and open() returns before the user answers,
    // so a local QPrinter would be gone too early.
    auto printer = std::make_shared<QPrinter>();
    setUpPrinter(*printer, queue, queue.jobProperties);
    auto *dialog = new QPrintDialog(printer.get(), parent);
    dialog->setWindowTitle(QStringLiteral("Job properties"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QAbstractPrintDialog::PrintToFile, isPdfQueue(queue));
    // The printer lives as long as the dialog that edits it.
    QObject::connect(dialog, &QDialog::finished, dialog, [printer, done = std::move(done)](int result) {
        // Cancelling reports nothing, and the caller's block stays as it was.
        if (result == QDialog::Accepted && done)
            done(jobPropertiesOf(*printer));
    });
    dialog->open();
}

PrintSystem &runPrintSystem()
{
    static QtPrintSystem qt;
    return g_system != nullptr ? *g_system : qt;
}

void setRunPrintSystem(PrintSystem *system) { g_system = system; }

} // namespace qm
