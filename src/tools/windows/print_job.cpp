/*
 * Takes a print request from its guards through the Print dialog to a job thread that paints the
 * pages, and back to the window thread. PrintRun::request() raises the process-wide in-progress
 * flag and opens the dialog; the dialog's accept() writes copies and range into the run's print
 * settings and calls start(), while its reject() calls cancelled(). start() copies the settings
 * and the request for the thread, where runJob() sets up the QPrinter and lays the pages out. The
 * thread reports through queued calls on the PrintRun, the last of them finish(), which joins the
 * thread and lowers the flag.
 */
#include "tools/windows/print_job.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "base/busy_flags.h"
#include "base/questions.h"
#include "base/status_display.h"
#include "ids.h"
#include "tools/windows/painter_surface.h"
#include "tools/windows/qt_print_system.h"

namespace qm {

namespace {

QString shown(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string bytes(const QString &text) { return text.toUtf8().toStdString(); }

bool allDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Callers check allDigits() first, since toULongLong() gives 0 for a text that is not a number.
// Values past 16 bits are held at the limit: 70000 becomes 65535, 12 stays 12.
uint16_t fieldNumber(const QString &text) { return static_cast<uint16_t>(std::min(text.toULongLong(), 65535ULL)); }

// What the job thread gets: its own copies of everything it reads.
struct JobData {
    PrintRequest request;
    PrintJobSetup setup;
    PrintQueue queue;
    QFont font;
    QString pdfPath;
};

// The job's boxes and texts, handed to the window thread.
struct JobCalls {
    std::function<void(std::string)> status;
    std::function<void(std::string)> inform;
};

// Sets `printer` up for the settings' queue, copies and form, the paint
// area being the form's printable area.
void preparePrinter(QPrinter &printer, const JobData &job)
{
    const PrintSettings &settings = job.setup.settings;
    setUpPrinter(printer, job.queue, settings.jobProperties);
    if (!job.pdfPath.isEmpty())
        printer.setOutputFileName(job.pdfPath);
    printer.setDocName(shown(printJobName(settings.documentName)));
    printer.setCopyCount(std::max<int>(1, settings.copies));
    printer.setFullPage(false);
    if (const FormInfo *form = settings.form(); form != nullptr && form->width > 0 && form->height > 0) {
        // Size and orientation come before the margins, which Qt checks against the page layout in
        // force.
        printer.setPageSize(QPageSize(QSizeF(form->width, form->height), QPageSize::Millimeter, shown(form->name),
                                      QPageSize::FuzzyMatch));
        printer.setPageOrientation(QPageLayout::Portrait);
        // The clip edges are measured from the form's lower left corner, while Qt wants the width
        // of each border, so top and right are subtracted from the form's size. With a height of
        // 297 and a clipTop of 292 the top border is 5; with a width of 210 and a clipRight of 205
        // the right border is 5.
        const QMarginsF borders(form->clipLeft, form->height - form->clipTop, form->width - form->clipRight,
                                form->clipBottom);
        printer.setPageMargins(borders, QPageLayout::Millimeter);
    }
}

// The job itself, on its own thread.
PrintOutcome runJob(const JobData &job, const std::atomic<bool> &stop, const JobCalls &calls)
{
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, job);
    if (job.pdfPath.isEmpty() && printer.printerName() != shown(job.queue.name)) {
        // The printer went away after it was chosen; Qt would print to
        // something else.
        calls.inform("The printer " + job.queue.name + " is no longer available. Nothing was printed.");
        // An empty outcome; the thread still posts finish() after this, so the in-progress flag
        // goes down on failure too.
        return {};
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        // The device cannot be opened: nothing is printed.
        if (!job.pdfPath.isEmpty())
            calls.inform("The PDF file " + bytes(job.pdfPath) + " cannot be written. Nothing was printed.");
        else
            calls.inform("The printer " + job.queue.name + " cannot be opened. Nothing was printed.");
        return {};
    }
    PainterSurface surface(painter, job.font);
    MeasuringSurface measuring(job.font, printer);
    PrintJobSetup setup = job.setup;
    setup.fontPoints = measuring.pointSize();
    PrintCallbacks callbacks;
    callbacks.status = calls.status;
    callbacks.fontMessage = [&calls](std::string_view message) { calls.inform(std::string(message)); };
    callbacks.stop = &stop;
    PrintOutcome outcome = layOutPrintJob(setup, job.request.messages, job.request.thread, surface, measuring,
                                          callbacks);
    painter.end();
    if (outcome.noPagesMessage)
        calls.inform(std::string(kNoPagesPrinted));
    return outcome;
}

} // namespace

std::string printJobName(std::string_view documentName)
{
    // With no separator the whole name is used: "C:\mail\note" gives "note", "note" stays as it
    // is, and a name ending in a separator gives an empty string.
    const std::size_t cut = documentName.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? documentName : documentName.substr(cut + 1));
}

// ------------------------------------------------------------------ PrintRun

PrintRun::PrintRun(Services services, QObject *parent) : QObject(parent), services_(std::move(services)) {}

// The thread uses this object and stop_, and destroying a joinable std::thread ends the program,
// so the job is waited for before any member goes. An open dialog is deleted next because it holds
// a reference to this run; deleting it does not pass through reject(), hence the flag is lowered
// by hand.
PrintRun::~PrintRun()
{
    stop();
    if (dialog_) {
        // A request still open ends with the run.
        delete dialog_.data();
        printInProgress() = false;
    }
}

// The flag changes first, so the callback already reads the new state.
void PrintRun::setInProgress(bool on)
{
    printInProgress() = on;
    if (services_.printStateChanged)
        services_.printStateChanged();
}

PrintDialog *PrintRun::request(PrintRequest request, QWidget *parent)
{
    if (printInProgress()) {
        services_.questions->inform(kPrintMessageTitle, kPrintRefused);
        return nullptr;
    }
    // Raised before the settings are prepared, so a second request made meanwhile is refused; the
    // way out below without a dialog lowers it again.
    setInProgress(true);
    PrintSystem &system = services_.printSystem != nullptr ? *services_.printSystem : runPrintSystem();
    if (!preparePrintSettings(system, *services_.questions)) {
        // No print queue: the dialog closes as soon as it would open.
        setInProgress(false);
        return nullptr;
    }
    // Must come before the request is moved into the dialog. The job takes its name from these
    // settings, not from the request.
    runPrintSettings().documentName = request.documentName;
    auto *dialog = new PrintDialog(*this, std::move(request), runPrintSettings(), parent);
    dialog_ = dialog;
    dialog->show();
    return dialog;
}

void PrintRun::cancelled() { setInProgress(false); }

void PrintRun::start(const PrintRequest &request, const QString &pdfPath)
{
    // Assigning to a std::thread that is still joinable ends the program, so an earlier job is
    // joined first.
    if (job_.joinable())
        job_.join();
    JobData job;
    job.request = request;
    job.setup.settings = runPrintSettings();
    job.setup.tabSize = services_.tabSize;
    job.setup.digestLines = request.digestLines;
    job.font = services_.printerFont;
    job.pdfPath = pdfPath;
    job.queue.name = job.setup.settings.queueName;
    job.queue.description = job.setup.settings.queueDescription;
    job.queue.driverName = job.setup.settings.driverName;
    job.queue.jobProperties = job.setup.settings.jobProperties;

    // The job's texts and boxes reach the window thread through this object;
    // calls still queued when it goes are dropped with it.
    JobCalls calls;
    calls.status = [this](std::string text) {
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                if (services_.status != nullptr)
                    services_.status->showStatusText(text);
            },
            Qt::QueuedConnection);
    };
    calls.inform = [this](std::string text) {
        QMetaObject::invokeMethod(
            this, [this, text] { services_.questions->inform(kPrintMessageTitle, text); }, Qt::QueuedConnection);
    };
    // Cleared before the thread starts; a flag left set by an earlier stop() would otherwise be
    // seen by the new job.
    stop_ = false;
    job_ = std::thread([this, job = std::move(job), calls = std::move(calls)] {
        PrintOutcome outcome = runJob(job, stop_, calls);
        // Posted last, so it arrives after the job's status texts and boxes.
        QMetaObject::invokeMethod(this, [this, outcome] { finish(outcome); }, Qt::QueuedConnection);
    });
}

void PrintRun::finish(PrintOutcome outcome)
{
    if (job_.joinable())
        job_.join();
    lastOutcome_ = outcome;
    if (services_.status != nullptr)
        services_.status->showStatusText(kPrintingComplete);
    setInProgress(false);
}

// Without a job it returns early and leaves the flag alone, since an open dialog may hold it.
// Waiting here on the window thread does not hold up the job, because the job's calls to that
// thread are queued and wait for no answer.
void PrintRun::stop()
{
    if (!job_.joinable())
        return;
    stop_ = true;
    job_.join();
    printInProgress() = false;
}

// --------------------------------------------------------------- PrintDialog

PrintDialog::PrintDialog(PrintRun &run, PrintRequest request, const PrintSettings &settings, QWidget *parent)
    : QDialog(parent), run_(run), request_(std::move(request))
{
    setWindowTitle(QStringLiteral("Print"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    printer_ = new QLineEdit(shown(settings.queueDescription.empty() ? settings.queueName : settings.queueDescription));
    printer_->setReadOnly(true);
    document_ = new QLineEdit(shown(request_.documentName));
    document_->setReadOnly(true);
    copies_ = new QLineEdit(QStringLiteral("1"));

    auto *range = new QGroupBox(QStringLiteral("Page select"));
    all_ = new QRadioButton(QStringLiteral("All"));
    selective_ = new QRadioButton(QStringLiteral("Selective"));
    from_ = new QLineEdit(QString::number(settings.fromPage));
    to_ = new QLineEdit(QString::number(settings.toPage));
    (settings.allPages ? all_ : selective_)->setChecked(true);
    auto *rangeGrid = new QGridLayout(range);
    rangeGrid->addWidget(all_, 0, 0);
    rangeGrid->addWidget(selective_, 1, 0);
    rangeGrid->addWidget(new QLabel(QStringLiteral("From")), 1, 1);
    rangeGrid->addWidget(from_, 1, 2);
    rangeGrid->addWidget(new QLabel(QStringLiteral("To")), 1, 3);
    rangeGrid->addWidget(to_, 1, 4);
    const auto follow = [this] {
        from_->setEnabled(selective_->isChecked());
        to_->setEnabled(selective_->isChecked());
    };
    connect(selective_, &QRadioButton::toggled, this, follow);
    // toggled is emitted only on a change, and the initial choice was made before the connection,
    // so the fields are set once by hand.
    follow();

    preview_ = new QCheckBox(QStringLiteral("Preview"));
    print_ = new QPushButton(QStringLiteral("Print"));
    print_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    help_ = new QPushButton(QStringLiteral("Help"));
    connect(print_, &QPushButton::clicked, this, &PrintDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &PrintDialog::reject);
    connect(help_, &QPushButton::clicked, this, [this] {
        if (run_.services().showHelp)
            run_.services().showHelp(id::HelpPanelPrint);
    });

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Printer")), 0, 0);
    fields->addWidget(printer_, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Document")), 1, 0);
    fields->addWidget(document_, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("Copies")), 2, 0);
    fields->addWidget(copies_, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(print_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    buttons->addWidget(help_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(range);
    layout->addWidget(preview_);
    layout->addLayout(buttons);

    // Centred on the screen, whatever window asked.
    setWindowFlag(Qt::Window);
    // The size must be settled first, since the position is worked out from rect(): a dialog of
    // 400 by 300 on a screen area of 1920 by 1080 starting at 0, 0 goes to 760, 390.
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void PrintDialog::accept()
{
    if (done_)
        return;
    const QString copies = copies_->text().trimmed();
    const QString from = from_->text().trimmed();
    const QString to = to_->text().trimmed();
    // The range must be digits even with "All" chosen, when its fields are disabled. On this
    // return the dialog stays open and no setting has changed yet.
    if (!allDigits(copies) || !allDigits(from) || !allDigits(to))
        return;
    PrintSettings &settings = runPrintSettings();
    settings.copies = fieldNumber(copies);
    settings.allPages = all_->isChecked();
    settings.fromPage = fieldNumber(from);
    settings.toPage = fieldNumber(to);
    // A reversed range prints everything: from 5 to 3 becomes all pages with 1 to 1 stored, while
    // 3 to 3 is kept.
    if (settings.toPage < settings.fromPage) {
        settings.allPages = true;
        settings.fromPage = 1;
        settings.toPage = 1;
    }
    QString pdfPath;
    if (settings.queueName == kPdfQueueName) {
        const PrintRun::Services &services = run_.services();
        QString start = services.pdfFolder;
        if (!start.isEmpty() && !start.endsWith(u'/'))
            start += u'/';
        start += shown(printJobName(request_.documentName)) + QStringLiteral(".pdf");
        if (services.choosePdfFile)
            pdfPath = services.choosePdfFile(start);
        // Without a file there is nothing to print to: the dialog stays.
        if (pdfPath.isEmpty())
            return;
    }
    // From here the in-progress flag belongs to the job; a later reject() sees done_ and leaves it
    // raised.
    done_ = true;
    run_.start(request_, pdfPath);
    QDialog::accept();
}

// Escape and the close box come through here as well, so done_ makes sure that cancelled() runs at
// most once and not after the job has started.
void PrintDialog::reject()
{
    if (!done_) {
        done_ = true;
        run_.cancelled();
    }
    QDialog::reject();
}

} // namespace qm
