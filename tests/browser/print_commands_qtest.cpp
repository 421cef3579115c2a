#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QtTest>

#include <filesystem>
#include <memory>

#include "browser/main_window.h"
#include "fakes/memory_profile.h"
#include "fakes/recording_questions.h"
#include "ids.h"
#include "support/temp_dir.h"
#include "tools/print_settings.h"
#include "tools/settings.h"
#include "tools/windows/printer_dialogs.h"
#include "tools/windows/qt_print_system.h"

namespace {

// A main window without mail, on Qt's print system; its boxes are recorded.
struct Reader {
    Reader()
    {
        qm::resetRunPrintSettings();
        std::filesystem::create_directories(dir.file("home/qoutbox.fld"));
        settings.edit() = qm::firstStartValues();
        settings.edit().confirmClose = false;
        qm::MainWindow::Services services;
        services.settings = &settings;
        services.profile = &profile;
        services.outboxFolder = dir.file("home/qoutbox.fld");
        services.err = nullptr;
        services.processList = dir.file("process.txt");
        window = std::make_unique<qm::MainWindow>(services);
        window->setQuestions(&questions);
    }
    ~Reader()
    {
        window.reset();
        qm::resetRunPrintSettings();
    }

    qm::test::TempDir dir{true};
    qm::test::MemoryProfile profile;
    qm::Settings settings;
    qm::test::RecordingQuestions questions;
    std::unique_ptr<qm::MainWindow> window;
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
        QCOMPARE(options->queueList()->item(options->queueList()->count() - 1)->text(), QStringLiteral("PDF file"));
        options->reject();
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
