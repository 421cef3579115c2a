/*
 * Drives the printer dialogs as a user would, by selecting rows, typing in fields and clicking
 * buttons, and checks what ends up in the print settings. Those settings belong to the whole run,
 * so they are reset around each test that fills them. Most tests use a fixture whose services
 * point to a fake print system with two queues, a recorder for message boxes and a settings
 * object; the last one works with Qt's own print system. The dialogs are opened without blocking
 * and delete themselves once closed, so a test waits for its pointer to become null before it
 * reads the result or opens the next one.
 */
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QtTest>

#include <map>

#include "fakes/recording_questions.h"
#include "ids.h"
#include "tools/settings.h"
#include "tools/windows/printer_dialogs.h"
#include "tools/windows/qt_print_system.h"

namespace {

using qm::FormInfo;
using qm::PrintQueue;

// Answers from plain members that a test may change before it opens a dialog. Forms are looked up
// by queue name.
class FakePrintSystem : public qm::PrintSystem {
public:
    std::vector<PrintQueue> queues() override { return queueList; }
    std::optional<std::vector<FormInfo>> forms(const PrintQueue &queue) override
    {
        const auto found = formsOf.find(queue.name);
        // A queue without an entry gives no value at all, which is not the same as a queue with an
        // empty list of forms.
        if (found == formsOf.end())
            return std::nullopt;
        return found->second;
    }

    std::vector<PrintQueue> queueList;
    std::map<std::string, std::vector<FormInfo>> formsOf;
};

// A form with `border` millimetres unprintable on every side.
FormInfo form(std::string name, double width, double height, double border, uint32_t attributes = 0)
{
    // The near edges lie at the border and the far ones at the size less the border: A3 with 5 mm
    // gives 5, 5, 292 and 415.
    return {std::move(name), width, height, border, border, width - border, height - border, attributes};
}

// Two queues: "laser" (described, its printer has Letter with quarter-inch
// borders and A3) and the default "inkjet" (no description, A4 with
// three-quarter-inch borders, and Letter).
struct Fixture {
    // The services hold pointers to members of this object and the callbacks capture it, so a
    // Fixture must stay where it was built and outlive the dialogs that use it.
    Fixture()
    {
        // A test must start without settings, or the dialogs would go on with the printer chosen
        // by an earlier one.
        qm::resetRunPrintSettings();
        // The order matters: row 0 in the dialogs is "laser" and row 1 "inkjet". The job
        // properties {1} and {2} differ so that a test can tell whose were taken.
        system.queueList = {{"laser", "Office laser", false, "laser", "LASER.x", {1}},
                            {"inkjet", "", true, "inkjet", "INK.y", {2}}};
        system.formsOf["laser"] = {form("Letter", 215.9, 279.4, 6.35, qm::kFormCurrent), form("A3", 297, 420, 5)};
        system.formsOf["inkjet"] = {form("A4", 210, 297, 19.05, qm::kFormCurrent), form("Letter", 215.9, 279.4, 5)};
        services.questions = &questions;
        services.printSystem = &system;
        services.settings = &settings;
        services.showHelp = [this](int panel) { helpPanels.push_back(panel); };
        // Stands in for the printer's own properties window: it notes the queue it was asked for
        // and hands back the prepared properties at once, before the click that called it returns.
        services.editJobProperties = [this](QWidget *, const PrintQueue &queue,
                                            std::function<void(qm::JobProperties)> done) {
            editedQueues.push_back(queue.name);
            done(nextJobProperties);
        };
    }
    ~Fixture() { qm::resetRunPrintSettings(); }

    FakePrintSystem system;
    qm::test::RecordingQuestions questions;
    qm::Settings settings;
    qm::PrinterDialogServices services;
    std::vector<int> helpPanels;
    std::vector<std::string> editedQueues;
    // Unlike the properties of either queue, so that edited ones can be recognised in the
    // settings.
    qm::JobProperties nextJobProperties{9, 9};
};

QStringList rows(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Sends the event straight to the field, so the test doesn't depend on the window really having
// the focus. It is handled before this returns, and the field's text can be checked right after.
void leave(QLineEdit *field)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

} // namespace

class PrinterDialogsQtest : public QObject {
    Q_OBJECT

private slots:
    void printingOptionsChoosesAnotherPrinter()
    {
        Fixture f;
        // The pointer turns null when the dialog is deleted, which is how the test learns that it
        // has gone.
        QPointer<qm::PrintingOptionsDialog> dialog = qm::openPrintingOptions(f.services, nullptr);
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Printing Options"));
        // A queue without a description is listed by its name.
        QCOMPARE(rows(dialog->queueList()), QStringList({"Office laser", "inkjet"}));
        QCOMPARE(dialog->queueList()->currentRow(), 1); // the default queue
        // Opening the dialog is enough to fill the run's settings from the default queue and its
        // current form, before anything is chosen.
        QCOMPARE(qm::runPrintSettings().formName, std::string("A4"));
        QCOMPARE(dialog->jobPropertiesButton()->text(), QStringLiteral("Job properties..."));
        dialog->helpButton()->click();
        QCOMPARE(f.helpPanels, std::vector<int>({qm::id::HelpPanelPrintingOptions}));

        // Cancel changes nothing, not even after job properties were edited.
        dialog->queueList()->setCurrentRow(0);
        dialog->jobPropertiesButton()->click();
        // The editor is opened for the selected queue, not for the one in the settings.
        QCOMPARE(f.editedQueues, std::vector<std::string>({"laser"}));
        dialog->cancelButton()->click();
        // The dialog is deleted from the event loop and not within the click, so the test has to
        // let events run until it is gone.
        QTRY_VERIFY(dialog == nullptr);
        QCOMPARE(qm::runPrintSettings().queueName, std::string("inkjet"));
        // Still the inkjet's own {2}: the edited {9, 9} were dropped with the dialog.
        QCOMPARE(qm::runPrintSettings().jobProperties, qm::JobProperties({2}));

        // OK takes the selected printer with its edited job properties; it
        // lacks A4, so its current form replaces it and the margins stay,
        // raised to its borders at most.
        dialog = qm::openPrintingOptions(f.services, nullptr);
        QVERIFY(dialog != nullptr);
        dialog->queueList()->setCurrentRow(0);
        dialog->jobPropertiesButton()->click();
        dialog->okButton()->click();
        QTRY_VERIFY(dialog == nullptr);
        const qm::PrintSettings &settings = qm::runPrintSettings();
        QCOMPARE(settings.queueName, std::string("laser"));
        QCOMPARE(settings.queueDescription, std::string("Office laser"));
        QCOMPARE(settings.driverName, std::string("LASER.x"));
        // The edited properties win over the laser's own {1}.
        QCOMPARE(settings.jobProperties, qm::JobProperties({9, 9}));
        QCOMPARE(settings.formName, std::string("Letter"));
        // The margin came from the inkjet's border, 19.05 / 25.4 = 0.75 inch. The laser needs only
        // 6.35 / 25.4 = 0.25, so there is nothing to raise.
        QCOMPARE(qm::formatMargin(settings.marginLeft), std::string("0.75"));
        const auto boxes = f.questions.boxes();
        // Exactly one box for the whole test, so neither opening the dialog nor cancelling it
        // asked anything.
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::string("Form A4 that you previously chose is no longer available. A new form "
                                            "Letter has been used to replace it."));
    }

    void pageSetupShowsReshowsAndClamps()
    {
        Fixture f;
        // Without a default queue the first one is taken. This has to be set before the dialog
        // opens, because opening it fills the settings.
        f.system.queueList[1].isDefault = false; // "laser" is current, its Letter form loaded
        QPointer<qm::PageSetupDialog> dialog = qm::openPageSetup(f.services, nullptr);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Page Setup"));
        QCOMPARE(rows(dialog->formList()), QStringList({"Letter", "A3"}));
        QCOMPARE(dialog->formList()->currentRow(), 0);
        QCOMPARE(dialog->duplexBox()->text(), QStringLiteral("Duplex formatting"));
        // A quarter-inch border leaves the half-inch margins.
        for (QLineEdit *field : {dialog->topField(), dialog->bottomField(), dialog->leftField(), dialog->rightField()})
            QCOMPARE(field->text(), QStringLiteral("0.50"));

        // A field is read as far as it makes a number and shown again with two decimals when it
        // loses the focus: "0.5x" becomes 0.50, and "abc", with no number at all, 0.00.
        dialog->leftField()->setText(QStringLiteral("0.5x"));
        leave(dialog->leftField());
        QCOMPARE(dialog->leftField()->text(), QStringLiteral("0.50"));
        dialog->topField()->setText(QStringLiteral("abc"));
        leave(dialog->topField());
        QCOMPARE(dialog->topField()->text(), QStringLiteral("0.00"));
        // These two fields are never left, so OK itself has to read what they hold.
        dialog->rightField()->setText(QStringLiteral("1.25"));
        dialog->bottomField()->setText(QStringLiteral("2"));

        dialog->formList()->setCurrentRow(1); // A3: 5 mm borders
        dialog->duplexBox()->setChecked(true);
        dialog->okButton()->click();
        QTRY_VERIFY(dialog == nullptr);
        const qm::PrintSettings &settings = qm::runPrintSettings();
        QCOMPARE(settings.formName, std::string("A3"));
        QCOMPARE(settings.selectedForm, 1);
        QVERIFY(settings.duplex);
        // The 0.00 typed above lies within the 5 mm that A3 can't print, so OK raises it to that
        // border. The expected value is a difference of two converted lengths because that is how
        // the far edge is given, and the comparison is exact.
        QCOMPARE(settings.marginTop, qm::millimetresToInches(420) - qm::millimetresToInches(415)); // raised
        QCOMPARE(qm::formatMargin(settings.marginBottom), std::string("2.00"));
        QCOMPARE(qm::formatMargin(settings.marginLeft), std::string("0.50"));
        QCOMPARE(qm::formatMargin(settings.marginRight), std::string("1.25"));
        // The paper's width less the side margins in twips: 0.5 * 1440 = 720 on the left and 1.25
        // * 1440 = 1800 on the right, which leaves about 14318 of 16838.
        QCOMPARE(settings.textWidth, qm::inchesToTwips(qm::millimetresToInches(297)) - 720 - 1800);

        // Cancel leaves the settings; the fields show them again.
        dialog = qm::openPageSetup(f.services, nullptr);
        QCOMPARE(dialog->formList()->currentRow(), 1);
        QCOMPARE(dialog->rightField()->text(), QStringLiteral("1.25"));
        QVERIFY(dialog->duplexBox()->isChecked());
        dialog->rightField()->setText(QStringLiteral("2"));
        dialog->helpButton()->click();
        QCOMPARE(f.helpPanels, std::vector<int>({qm::id::HelpPanelPageSetup}));
        dialog->cancelButton()->click();
        QTRY_VERIFY(dialog == nullptr);
        // The 2 typed before Cancel never reached the settings.
        QCOMPARE(qm::formatMargin(qm::runPrintSettings().marginRight), std::string("1.25"));
    }

    void printerFontStartsAtTheSettingAndStoresTheChoice()
    {
        Fixture f;
        f.settings.edit().printerFont = {true, false, "Courier", 13, true, false};
        QPointer<qm::PageSetupDialog> setup = qm::openPageSetup(f.services, nullptr);
        QVERIFY(setup != nullptr);
        setup->fontButton()->click();
        // The font dialog is a child of the page setup it was opened from, so it can be found
        // there without a pointer of its own.
        auto *font = setup->findChild<qm::PrinterFontDialog *>();
        QVERIFY(font != nullptr);
        QVERIFY(font->isVisible());
        QCOMPARE(font->windowTitle(), QStringLiteral("Printer Font"));
        QCOMPARE(font->sampleText(), QStringLiteral("This is the sample text"));
        QCOMPARE(font->currentFont().pointSize(), 13);

        QFont chosen = font->currentFont();
        chosen.setPointSize(17);
        font->setCurrentFont(chosen);
        font->accept();
        // The font is stored as soon as its own dialog is accepted. Rejecting the page setup
        // afterwards doesn't take it back: the next font dialog starts at 17.
        QCOMPARE(f.settings.values().printerFont.pointSize, 17);
        setup->reject();

        // A receiver of its own takes the font instead.
        std::vector<qm::FontSpec> received;
        // The callback writes to a local vector, which has to live as long as a dialog may still
        // call it.
        f.services.printerFontChosen = [&received](const qm::FontSpec &spec) { received.push_back(spec); };
        QPointer<qm::PrinterFontDialog> alone = qm::openPrinterFont(f.services, nullptr);
        QVERIFY(alone != nullptr);
        QCOMPARE(alone->currentFont().pointSize(), 17);
        alone->reject();
        // Only accepting calls the receiver.
        QVERIFY(received.empty());
        alone = qm::openPrinterFont(f.services, nullptr);
        alone->accept();
        QCOMPARE(received.size(), std::size_t(1));
        QCOMPARE(received[0].pointSize, 17);
    }

    // Without a queue each of the three openers returns null, shows no message and leaves the
    // run's settings uninitialised.
    void noQueueOpensNothing()
    {
        Fixture f;
        f.system.queueList.clear();
        QVERIFY(qm::openPrintingOptions(f.services, nullptr) == nullptr);
        QVERIFY(qm::openPageSetup(f.services, nullptr) == nullptr);
        QVERIFY(qm::openPrinterFont(f.services, nullptr) == nullptr);
        QVERIFY(!qm::printSettingsInitialised());
        QVERIFY(f.questions.boxes().empty());
        // Windows of earlier tests may still exist while hidden, so only visible ones count as
        // opened.
        for (QWidget *window : QApplication::topLevelWidgets())
            QVERIFY2(!window->isVisible(), window->metaObject()->className());
    }

    void qtPrintSystemHasThePdfQueue()
    {
        qm::QtPrintSystem system;
        const std::vector<PrintQueue> queues = system.queues();
        QVERIFY(!queues.empty());
        // The PDF queue comes last, after whatever printers the machine has, so the test runs the
        // same with none installed.
        const PrintQueue &pdf = queues.back();
        QCOMPARE(pdf.name, std::string("PDF file"));
        QCOMPARE(pdf.description, std::string("PDF file"));
        QVERIFY(!pdf.isDefault);
        const auto forms = system.forms(pdf);
        QVERIFY(forms.has_value());
        QCOMPARE(forms->size(), std::size_t(2));
        QCOMPARE((*forms)[0].name, std::string("Letter"));
        QCOMPARE((*forms)[1].name, std::string("A4"));
        QCOMPARE((*forms)[1].width, 210.0);
        // A 5 mm border on paper 210 mm wide puts the right edge at 205.
        QCOMPARE((*forms)[1].clipRight, 205.0);

        // The run's print system is Qt's: Printing Options lists the PDF queue.
        qm::resetRunPrintSettings();
        qm::test::RecordingQuestions questions;
        // The print system is left unset, which makes the dialog fall back to Qt's own. There is
        // no Fixture here, so the test resets the run's settings itself before and after.
        qm::PrinterDialogServices services;
        services.questions = &questions;
        QPointer<qm::PrintingOptionsDialog> dialog = qm::openPrintingOptions(services, nullptr);
        QVERIFY(dialog != nullptr);
        QCOMPARE(rows(dialog->queueList()).last(), QStringLiteral("PDF file"));
        // Some queue is selected even if the machine has no default printer, since the PDF queue
        // is never marked as one.
        QVERIFY(dialog->queueList()->currentRow() >= 0);
        dialog->reject();
        qm::resetRunPrintSettings();

        // Job properties carry duplex, colour and collation for the job.
        const qm::JobOptions options{QPrinter::DuplexLongSide, QPrinter::GrayScale, false};
        // Encoding and decoding must give back the same options; bytes that are not an encoded
        // set, such as {1, 2}, give the defaults.
        QCOMPARE(qm::decodeJobOptions(qm::encodeJobOptions(options)), options);
        QCOMPARE(qm::decodeJobOptions({1, 2}), qm::JobOptions{});
        // A PDF file has no duplex.
        const qm::JobOptions simplex{QPrinter::DuplexNone, QPrinter::GrayScale, false};
        QPrinter printer;
        // Applying properties to a printer and reading them back must give the same bytes. The
        // options here are without duplex because a PDF printer would not keep it.
        qm::setUpPrinter(printer, pdf, qm::encodeJobOptions(simplex));
        QCOMPARE(printer.outputFormat(), QPrinter::PdfFormat);
        QCOMPARE(qm::jobPropertiesOf(printer), qm::encodeJobOptions(simplex));
    }
};

QTEST_MAIN(PrinterDialogsQtest)
#include "printer_dialogs_qtest.moc"
