/*
 * Sends the printer setup and page setup commands to a real main window and checks that each opens
 * its dialog as a child of that window and that rejecting the dialog destroys it without raising a
 * message box. The run's print settings are reset on both sides of the test, so it neither
 * inherits nor leaves changes.
 */
#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "browser/main_window.h"
#include "ids.h"
#include "support/reader_window.h"
#include "tools/print_settings.h"
#include "tools/settings.h"
#include "tools/windows/printer_dialogs.h"
#include "tools/windows/qt_print_system.h"

namespace {

// A main window without mail, on Qt's print system; its boxes are recorded.
struct Reader : qm::test::ReaderWindow {
    Reader() : ReaderWindow({.database = false, .prepare = [](ReaderWindow &) { qm::resetRunPrintSettings(); }}) {}
    ~Reader()
    {
        window.reset();
        qm::resetRunPrintSettings();
    }
};

} // namespace

class PrintCommandsQtest : public QObject {
    Q_OBJECT

private slots:
    void printerSetupAndPageSetupOpenTheirDialogs()
    {
        Reader r;
        r.window->show();
        r.window->dispatchCommand(qm::id::CmdPrinterSetup);
        QPointer<qm::PrintingOptionsDialog> options = r.window->findChild<qm::PrintingOptionsDialog *>();
        QVERIFY(options != nullptr);
        QVERIFY(options->isVisible());
        QVERIFY(options->isModal());
        // The PDF queue is expected at the end of the list, so this holds whatever printers the
        // machine has.
        QCOMPARE(options->queueList()->item(options->queueList()->count() - 1)->text(), QStringLiteral("PDF file"));
        options->reject();
        // Deletion may wait for the event loop, so this retries until QPointer reads null.
        QTRY_VERIFY(options == nullptr);

        r.window->dispatchCommand(qm::id::CmdPageSetup);
        QPointer<qm::PageSetupDialog> setup = r.window->findChild<qm::PageSetupDialog *>();
        QVERIFY(setup != nullptr);
        QVERIFY(setup->isVisible());
        setup->reject();
        QTRY_VERIFY(setup == nullptr);
        QVERIFY(r.questions.boxes().empty());
    }
};

QTEST_MAIN(PrintCommandsQtest)
#include "print_commands_qtest.moc"
