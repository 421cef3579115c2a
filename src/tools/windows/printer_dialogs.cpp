/*
 * Lets the user choose the print queue, the page setup and the printer font in three dialogs. The
 * openers share showDialog(), which prepares the run's print settings before it builds a dialog
 * and gives null when that fails. The queue and page dialogs hold edits in their own list and
 * fields and write them to the run's print settings in accept(), so Cancel leaves those as they
 * were. The font dialog hands its choice to a callback or, without one, to the live settings. Page
 * Setup can open the font dialog as its child.
 */
#include "tools/windows/printer_dialogs.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ids.h"
#include "tools/settings.h"
#include "tools/windows/qt_print_system.h"
#include "tools/windows/window_info.h"

namespace qm {

namespace {

// Sizes a hand-edited profile may hold stay within what the dialog shows.
constexpr int kLargestPointSize = 144;

PrintSystem &printSystemOf(const PrinterDialogServices &services)
{
    return services.printSystem != nullptr ? *services.printSystem : runPrintSystem();
}

QString text(const std::string &bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

std::string bytes(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QPushButton *button(const char *label, QWidget *parent)
{
    return new QPushButton(QString::fromLatin1(label), parent);
}

// The trailing stretch keeps the buttons at the left. The row has no owner until the caller adds
// it to a layout.
QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    for (QPushButton *b : buttons)
        row->addWidget(b);
    row->addStretch();
    return row;
}

// The queue and page constructors read the run's print settings, so these are prepared first,
// before the services are moved away. questions must be set, as it is dereferenced here. The
// dialog deletes itself when closed, so a caller that keeps the returned pointer needs a QPointer
// or the like.
template <typename Dialog> Dialog *showDialog(PrinterDialogServices services, QWidget *parent)
{
    if (!preparePrintSettings(printSystemOf(services), *services.questions))
        return nullptr;
    auto *dialog = new Dialog(std::move(services), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    return dialog;
}

} // namespace

// Printing Options ------------------------------------------------------------

PrintingOptionsDialog::PrintingOptionsDialog(PrinterDialogServices services, QWidget *parent)
    : QDialog(parent), services_(std::move(services))
{
    setWindowTitle(QStringLiteral("Printing Options"));
    if (!services_.editJobProperties)
        services_.editJobProperties = editJobProperties;

    const PrintSettings &settings = runPrintSettings();
    // The dialog's own copy: edited job properties stay in it until accept(). Rows are added in
    // the same order, so a list row is also the index into queues_.
    queues_ = printSystemOf(services_).queues();
    queueList_ = new QListWidget(this);
    queueList_->setObjectName(QStringLiteral("queues"));
    for (PrintQueue &queue : queues_) {
        queueList_->addItem(text(queue.description.empty() ? queue.name : queue.description));
        if (queue.name == settings.queueName) {
            // The current queue's job properties as chosen before.
            queue.jobProperties = settings.jobProperties;
            queueList_->setCurrentRow(queueList_->count() - 1);
        }
    }
    auto *label = new QLabel(QStringLiteral("Select printer"), this);
    label->setBuddy(queueList_);

    ok_ = button("OK", this);
    cancel_ = button("Cancel", this);
    jobProperties_ = button("Job properties...", this);
    help_ = button("Help", this);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &PrintingOptionsDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &PrintingOptionsDialog::reject);
    connect(jobProperties_, &QPushButton::clicked, this, &PrintingOptionsDialog::editSelectedJobProperties);
    connect(help_, &QPushButton::clicked, this, [this] {
        if (services_.showHelp)
            services_.showHelp(id::HelpPanelPrintingOptions);
    });
    connect(queueList_, &QListWidget::itemDoubleClicked, this, &PrintingOptionsDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(queueList_, 1);
    layout->addLayout(buttonRow({ok_, cancel_, jobProperties_, help_}));
}

// The answer may come after this call has returned, when the dialog may be gone. The callback
// therefore holds a QPointer and finds the queue again by row and name instead of keeping a
// reference to it; an answer that no longer fits is dropped.
void PrintingOptionsDialog::editSelectedJobProperties()
{
    const int row = queueList_->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= queues_.size())
        return;
    const QPointer<PrintingOptionsDialog> self(this);
    const std::string name = queues_[static_cast<std::size_t>(row)].name;
    services_.editJobProperties(this, queues_[static_cast<std::size_t>(row)], [self, row, name](JobProperties block) {
        if (self == nullptr || static_cast<std::size_t>(row) >= self->queues_.size())
            return;
        PrintQueue &queue = self->queues_[static_cast<std::size_t>(row)];
        if (queue.name == name)
            queue.jobProperties = std::move(block);
    });
}

// The chosen queue goes over with its job properties, edited or not. With no current row the
// dialog closes and the settings stay as they are.
void PrintingOptionsDialog::accept()
{
    const int row = queueList_->currentRow();
    if (row >= 0 && static_cast<std::size_t>(row) < queues_.size())
        choosePrinter(runPrintSettings(), printSystemOf(services_), queues_[static_cast<std::size_t>(row)],
                      *services_.questions);
    QDialog::accept();
}

// Page Setup ------------------------------------------------------------------

PageSetupDialog::PageSetupDialog(PrinterDialogServices services, QWidget *parent)
    : QDialog(parent), services_(std::move(services))
{
    setWindowTitle(QStringLiteral("Page Setup"));
    const PrintSettings &settings = runPrintSettings();

    formList_ = new QListWidget(this);
    formList_->setObjectName(QStringLiteral("forms"));
    // Rows follow the order of settings.forms, which lets selectedForm serve as a row here and the
    // row as a form index in accept().
    for (const FormInfo &form : settings.forms)
        formList_->addItem(text(form.name));
    if (settings.form() != nullptr)
        formList_->setCurrentRow(settings.selectedForm);
    auto *formLabel = new QLabel(QStringLiteral("Form name"), this);
    formLabel->setBuddy(formList_);

    duplex_ = new QCheckBox(QStringLiteral("Duplex formatting"), this);
    duplex_->setChecked(settings.duplex);

    auto *margins = new QGroupBox(QStringLiteral("Margins"), this);
    auto *grid = new QGridLayout(margins);
    // This table and the next must keep the same order, since the loop walks one and indexes the
    // other by row; swapping one pair would show the top margin under "Bottom". The pointers to
    // the members let the loop store each new edit.
    const std::pair<const char *, QLineEdit **> fields[] = {
        {"Top", &top_}, {"Bottom", &bottom_}, {"Left", &left_}, {"Right", &right_}};
    const FixedInches values[] = {settings.marginTop, settings.marginBottom, settings.marginLeft,
                                  settings.marginRight};
    int row = 0;
    for (const auto &[label, field] : fields) {
        auto *edit = new QLineEdit(margins);
        edit->setObjectName(QString::fromLatin1(label).toLower());
        edit->setText(text(formatMargin(values[row])));
        edit->installEventFilter(this);
        auto *name = new QLabel(QString::fromLatin1(label), margins);
        name->setBuddy(edit);
        grid->addWidget(name, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(new QLabel(QStringLiteral("Inches"), margins), row, 2);
        *field = edit;
        ++row;
    }

    ok_ = button("OK", this);
    font_ = button("Font", this);
    cancel_ = button("Cancel", this);
    help_ = button("Help", this);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &PageSetupDialog::accept);
    connect(font_, &QPushButton::clicked, this, &PageSetupDialog::openFont);
    connect(cancel_, &QPushButton::clicked, this, &PageSetupDialog::reject);
    connect(help_, &QPushButton::clicked, this, [this] {
        if (services_.showHelp)
            services_.showHelp(id::HelpPanelPageSetup);
    });

    auto *left = new QVBoxLayout;
    left->addWidget(formLabel);
    left->addWidget(formList_, 1);
    left->addWidget(duplex_);
    auto *top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addWidget(margins);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttonRow({ok_, font_, cancel_, help_}));
}

// A margin text is reformatted when its field loses the focus. The event is then passed to the
// base class rather than swallowed, so the line edit still handles its own loss of focus.
bool PageSetupDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        for (QLineEdit *field : {top_, bottom_, left_, right_})
            if (watched == field)
                field->setText(text(reformatMarginText(bytes(field->text()))));
    }
    return QDialog::eventFilter(watched, event);
}

// Passes a copy of the services and makes this dialog the parent, so the font dialog goes when
// Page Setup does.
void PageSetupDialog::openFont()
{
    openPrinterFont(services_, this);
}

void PageSetupDialog::accept()
{
    PrintSettings &settings = runPrintSettings();
    const int row = formList_->currentRow();
    // Margins and duplex are stored only together with a valid form row. The texts are read as
    // they stand: Enter can press "OK" while a field still has the focus, before eventFilter() has
    // reformatted it.
    if (row >= 0 && static_cast<std::size_t>(row) < settings.forms.size()) {
        applyPageSetup(settings, row,
                       {bytes(top_->text()), bytes(bottom_->text()), bytes(left_->text()), bytes(right_->text())});
        settings.duplex = duplex_->isChecked();
    }
    QDialog::accept();
}

// Printer Font ----------------------------------------------------------------

PrinterFontDialog::PrinterFontDialog(PrinterDialogServices services, QWidget *parent)
    : QFontDialog(parent), services_(std::move(services))
{
    setWindowTitle(QStringLiteral("Printer Font"));
    // Qt's own dialog: its sample field can be reached.
    setOption(QFontDialog::DontUseNativeDialog);
    if (services_.settings != nullptr) {
        FontSpec start = services_.settings->values().printerFont;
        // Works on a copy, so a stored size of 300 opens the dialog at 144 without changing the
        // setting.
        start.pointSize = std::min(start.pointSize, kLargestPointSize);
        setCurrentFont(toQFont(start, font()));
    }
    // The sample is the line edit in the dialog's group boxes (the other
    // group holds check boxes only).
    for (QGroupBox *group : findChildren<QGroupBox *>())
        if (auto *sample = group->findChild<QLineEdit *>())
            sample->setText(QString::fromLatin1(kPrinterFontSample));
    // fontSelected comes only when the dialog is accepted, so Cancel changes nothing. The callback
    // takes precedence; the live settings are edited only without one, and with neither the choice
    // is dropped.
    connect(this, &QFontDialog::fontSelected, this, [this](const QFont &chosen) {
        const FontSpec spec = fromQFont(chosen);
        if (services_.printerFontChosen)
            services_.printerFontChosen(spec);
        else if (services_.settings != nullptr)
            services_.settings->edit().printerFont = spec;
    });
}

// Finds the sample the same way as the constructor, relying on Qt's own dialog being used; empty
// when no group box holds a line edit.
QString PrinterFontDialog::sampleText() const
{
    for (QGroupBox *group : findChildren<QGroupBox *>())
        if (auto *sample = group->findChild<QLineEdit *>())
            return sample->text();
    return {};
}

// Openers -----------------------------------------------------------------------

PrintingOptionsDialog *openPrintingOptions(PrinterDialogServices services, QWidget *parent)
{
    return showDialog<PrintingOptionsDialog>(std::move(services), parent);
}

PageSetupDialog *openPageSetup(PrinterDialogServices services, QWidget *parent)
{
    return showDialog<PageSetupDialog>(std::move(services), parent);
}

// Serves the "Font" button of Page Setup too. It runs the same settings check as the other
// openers, so it can also return null.
PrinterFontDialog *openPrinterFont(PrinterDialogServices services, QWidget *parent)
{
    return showDialog<PrinterFontDialog>(std::move(services), parent);
}

} // namespace qm
