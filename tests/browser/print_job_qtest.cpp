// Printing from the main window to the "PDF file" queue, read back with
// pdftotext: a message and a thread through the Print dialog, the page range,
// the guards, Cancel, fields that are not numbers, a PDF file that cannot be
// written, a printer that went away, a printer font the system lacks, the
// message window's and a draft's Print, and leaving while a job runs.
//
// With QM_PRINTED_PAGE_PDF set, the thread's PDF is also copied there.
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QToolBar>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <string>

#include "base/busy_flags.h"
#include "browser/main_window.h"
#include "outgoing/windows/compose_window.h"
#include "ids.h"
#include "store/records.h"
#include "support/reader_window.h"
#include "tools/print_settings.h"
#include "tools/settings.h"
#include "tools/windows/print_job.h"
#include "tools/windows/qt_print_system.h"

namespace {

// Qt's print system with only its PDF queue, whatever printers the machine has.
class PdfOnly : public qm::PrintSystem {
public:
    // Relies on the PDF queue being the last one that QtPrintSystem lists, and on that list never
    // being empty.
    std::vector<qm::PrintQueue> queues() override { return {qt.queues().back()}; }
    std::optional<std::vector<qm::FormInfo>> forms(const qm::PrintQueue &queue) override { return qt.forms(queue); }
    qm::QtPrintSystem qt;
};

// A printer the system lists, the system's default, until `present` is
// cleared; then only Qt's PDF queue.
class VanishingPrinter : public qm::PrintSystem {
public:
    // The list is built afresh on each call, so clearing `present` while a dialog is open shows at
    // the next query.
    std::vector<qm::PrintQueue> queues() override
    {
        std::vector<qm::PrintQueue> all;
        if (present) {
            qm::PrintQueue hallway;
            hallway.name = "Hallway";
            hallway.description = "Hallway laser";
            hallway.isDefault = true;
            all.push_back(hallway);
        }
        all.push_back(qt.queues().back());
        return all;
    }
    std::optional<std::vector<qm::FormInfo>> forms(const qm::PrintQueue &queue) override
    {
        // Qt knows nothing of the invented Hallway printer, so its forms are reported as unknown
        // instead of being looked up.
        return queue.name == "Hallway" ? std::nullopt : qt.forms(queue);
    }
    bool present = true;
    qm::QtPrintSystem qt;
};

// A main window over a copy of the samples, printing to `pdf`.
struct Reader : qm::test::ReaderWindow {
    Reader()
        : ReaderWindow({.samples = QM_SAMPLES, .database = false, .prepare = [this](ReaderWindow &r) {
                            qm::resetRunPrintSettings();
                            qm::setRunPrintSystem(&system); // made before it is used
                            r.settings.edit().confirmCloseSend = false;
                            r.settings.edit().printerFont =
                                qm::FontSpec{.nonProp = true, .face = "DejaVu Sans Mono", .pointSize = 10};
                        }})
    {
        // Takes the place of a file dialog: it records the proposed path and answers with `pdf`.
        // Both are read through `this` at call time, so a test may still change `pdf` after
        // construction, and an empty `suggested` means no file was asked for.
        window->setPdfChooser([this](const QString &start) {
            suggested = start;
            return pdf;
        });
        pdf = QString::fromStdString(dir.file("job.pdf"));
    }
    ~Reader()
    {
        // The window goes first, while the store and the print system it may use still exist. The
        // run's print system must be unset here because it points at the member `system`, or at a
        // test's local one, which is destroyed after this body.
        window.reset();
        qm::releaseStore();
        qm::setRunPrintSystem(nullptr);
        qm::resetRunPrintSettings();
    }

    bool load()
    {
        // True only if the worker finishes within 20 seconds and the samples gave at least one
        // entry. qWaitFor keeps handling events meanwhile, which the window needs to take in the
        // results.
        window->startLoad(dir.file("mail") + "/*.*", true);
        return QTest::qWaitFor([this] { return !window->workerBusy(); }, 20000) && !window->entryTree().empty();
    }

    // The first thread entry whose subject holds `part`.
    qm::TreeEntry *thread(const std::string &part)
    {
        // Searches only the direct children of the digests. The result points into the window's
        // tree, so it is valid only as long as that tree is, and is null when no subject matches.
        for (const auto &digest : window->entryTree().digests())
            for (const auto &t : digest->children)
                if (t->threadSubject().find(part) != std::string_view::npos)
                    return t.get();
        return nullptr;
    }

    void select(qm::TreeEntry *entry)
    {
        // Opens up to two levels above the entry before selecting it: for a message its thread and
        // then the digest, for a thread only the digest. The entry must not be null.
        if (entry->parent != nullptr)
            window->setExpanded(entry->parent, true);
        if (entry->parent != nullptr && entry->parent->parent != nullptr)
            window->setExpanded(entry->parent->parent, true);
        window->selectInTree(entry);
    }

    qm::PrintDialog *dialog() const { return window->findChild<qm::PrintDialog *>(); }

    bool printButtonEnabled() const
    {
        // The button is found by the command id kept in its action's data; a toolbar without such
        // an action counts as disabled.
        for (QAction *action : window->toolbar()->actions())
            if (action->data().toInt() == qm::id::ButtonPrint)
                return action->isEnabled();
        return false;
    }

    // Matches any part of the text, so a test can quote just the words that matter.
    bool hasBox(const std::string &text) const
    {
        for (const auto &box : questions.boxes())
            if (box.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    PdfOnly system;
    QString pdf;
    QString suggested;
};

} // namespace

// Each test builds its own Reader and, after loading the samples, asks for a print. An accepted
// request opens a dialog that does not block and raises the printInProgress flag; the flag falls
// when the job ends or the dialog is cancelled. Tests that print wait on that flag and then look
// at the PDF, the status text, the recorded boxes or the last outcome.
class PrintJobQtest : public QObject {
    Q_OBJECT

private:
    QString pdftotext_;

    // The pages of a PDF as pdftotext -layout reads them.
    QStringList pages(const QString &path)
    {
        // A failed or overlong run comes back as one page holding an error text, so the content
        // checks that follow will fail on it.
        QProcess process;
        process.start(pdftotext_, {"-layout", path, "-"});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return {"pdftotext failed"};
        QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split('\f');
        // pdftotext ends each page with a form feed, so two pages read as "a\fb\f" split into
        // three pieces; the empty last one is dropped to leave a count of 2.
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }

    // Presses "Print" and waits for the job to end.
    static bool printAndWait(Reader &r)
    {
        // The flag is already up while the dialog is open, so its fall marks the end of the whole
        // job. Returns false without a dialog or when the job takes over 30 seconds.
        qm::PrintDialog *dialog = r.dialog();
        if (dialog == nullptr)
            return false;
        dialog->printButton()->click();
        return QTest::qWaitFor([] { return !qm::printInProgress(); }, 30000);
    }

private slots:
    void initTestCase()
    {
        // Skipping in initTestCase skips the whole class, since nearly all its tests depend on
        // reading the PDF back or share its setup.
        pdftotext_ = QStandardPaths::findExecutable("pdftotext");
        if (pdftotext_.isEmpty())
            QSKIP("pdftotext is not installed");
    }
    // The flag is shared by the whole process, and a failed check leaves a test early. Clearing it
    // before and after each test keeps one failure from spilling into the next.
    void init() { qm::printInProgress() = false; }
    void cleanup() { qm::printInProgress() = false; }

    void printsTheCurrentMessage()
    {
        Reader r;
        QVERIFY(r.load());
        qm::TreeEntry *thread = r.thread("Tomatoes in cold frames");
        QVERIFY(thread != nullptr);
        r.select(thread->children.front().get());
        QCOMPARE(r.window->currentEntry(), thread->children.front().get());
        QVERIFY(r.printButtonEnabled());

        r.window->dispatchCommand(qm::id::CmdPrintMessage);
        qm::PrintDialog *dialog = r.dialog();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        // The main window stays usable while the dialog is open, which is why a second request can
        // arrive and has to be refused.
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Print"));
        QCOMPARE(dialog->printerField()->text(), QStringLiteral("PDF file"));
        const std::string sender(thread->children.front()->fromColumn());
        QCOMPARE(dialog->documentField()->text(), QString::fromStdString(sender));
        QCOMPARE(dialog->copiesField()->text(), QStringLiteral("1"));
        // The range fields are closed until the selective button is chosen, so tests that set a
        // range click that button first.
        QVERIFY(!dialog->fromField()->isEnabled());
        // The request counts as in progress from the opening of the dialog, before any job starts,
        // and the toolbar button follows it.
        QVERIFY(qm::printInProgress());
        QVERIFY(!r.printButtonEnabled());

        QVERIFY(printAndWait(r));
        QVERIFY2(r.suggested.endsWith(QStringLiteral(".pdf")), qPrintable(r.suggested));
        QCOMPARE(r.window->statusText(), QStringLiteral("Printing complete"));
        QVERIFY(r.printButtonEnabled());
        const QStringList text = pages(r.pdf);
        QCOMPARE(text.size(), 1);
        for (const char *part : {"Date:", "From:", "Subject:", "Tomatoes in cold frames", "I moved my tomato seedlings",
                                 "Page 1"})
            QVERIFY2(text[0].contains(part), part);
        // Only some header lines are printed; Sender is one that must stay out.
        QVERIFY(!text[0].contains("Sender:"));
        QVERIFY(r.questions.boxes().empty());
    }

    void printsAThreadWithRunningPageNumbers()
    {
        Reader r;
        QVERIFY(r.load());
        qm::TreeEntry *thread = r.thread("Route over the north ridge");
        QVERIFY(thread != nullptr);
        const int messages = static_cast<int>(thread->children.size());
        // With a single message, running page numbers could not be told from numbers that restart.
        QVERIFY(messages >= 2);
        r.select(thread);
        r.window->dispatchCommand(qm::id::CmdPrintThreadFromThreadMenu);
        QVERIFY(r.dialog() != nullptr);
        QVERIFY(!r.dialog()->documentField()->text().isEmpty());
        QVERIFY(printAndWait(r));
        const QStringList text = pages(r.pdf);
        // Each message of this thread is expected to start a new page and fit on it, so the pages
        // match the messages one to one.
        QCOMPARE(text.size(), messages);
        for (int i = 0; i < messages; ++i) {
            QVERIFY2(text[i].contains(QStringLiteral("Page %1").arg(i + 1)), qPrintable(text[i]));
            // The thread's heading belongs on the first page only, so the text must be there for i
            // = 0 and absent after it.
            QCOMPARE(text[i].contains("Number of files:"), i == 0);
            QVERIFY(text[i].contains("Subject:"));
        }
        QVERIFY(r.questions.boxes().empty());
        if (const QByteArray copy = qgetenv("QM_PRINTED_PAGE_PDF"); !copy.isEmpty()) {
            // QFile::copy does not overwrite, so a copy from an earlier run has to go first.
            QFile::remove(QString::fromLocal8Bit(copy));
            QVERIFY(QFile::copy(r.pdf, QString::fromLocal8Bit(copy)));
        }
    }

    void secondRequestIsRefusedAndCancelEndsTheFirst()
    {
        Reader r;
        QVERIFY(r.load());
        r.select(r.thread("Tomatoes")->children.front().get());
        r.window->dispatchCommand(qm::id::ButtonPrint);
        QPointer<qm::PrintDialog> dialog = r.dialog();
        QVERIFY(dialog != nullptr);
        // Comes in by another command than the first request, so both have to share the same
        // guard. The refusal must show one box and leave the first dialog alone.
        r.window->dispatchCommand(qm::id::CmdPrintThread);
        QCOMPARE(r.questions.boxes().size(), std::size_t{1});
        QCOMPARE(r.questions.boxes()[0].title, std::string("Quillmere"));
        QCOMPARE(r.questions.boxes()[0].text, std::string(qm::kPrintRefused));
        QCOMPARE(r.window->findChildren<qm::PrintDialog *>().size(), 1);

        dialog->cancelButton()->click();
        // The QPointer turns null once the cancelled dialog is really deleted, which can take a
        // turn of the event loop.
        QTRY_VERIFY(dialog == nullptr);
        QVERIFY(!qm::printInProgress());
        QVERIFY(r.printButtonEnabled());
        QVERIFY(!QFile::exists(r.pdf));
    }

    void digestEntryIsRefusedForAThreadPrint()
    {
        Reader r;
        QVERIFY(r.load());
        // A top-level entry is a digest, which the thread command must turn down before it opens a
        // dialog or raises the flag.
        r.window->selectInTree(r.window->entryTree().digests().front().get());
        r.window->dispatchCommand(qm::id::CmdPrintThread);
        QCOMPARE(r.questions.boxes().size(), std::size_t{1});
        QCOMPARE(r.questions.boxes()[0].text, std::string("You cannot print an entire digest!"));
        QVERIFY(r.dialog() == nullptr);
        QVERIFY(!qm::printInProgress());
    }

    void fieldsThatAreNotNumbersPrintNothing_data()
    {
        QTest::addColumn<QString>("copies");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Each row spoils one field and leaves the others at a valid 1: trailing letters in the
        // copies, an empty start, a negative end.
        QTest::newRow("copies") << "2x" << "1" << "1";
        QTest::newRow("from") << "1" << "" << "1";
        QTest::newRow("to") << "1" << "1" << "-3";
    }
    void fieldsThatAreNotNumbersPrintNothing()
    {
        QFETCH(QString, copies);
        QFETCH(QString, from);
        QFETCH(QString, to);
        Reader r;
        QVERIFY(r.load());
        r.select(r.thread("Tomatoes")->children.front().get());
        r.window->dispatchCommand(qm::id::CmdPrintMessage);
        QPointer<qm::PrintDialog> dialog = r.dialog();
        QVERIFY(dialog != nullptr);
        // Selecting a range opens the from and to fields and makes their contents count.
        dialog->selectiveButton()->click();
        dialog->copiesField()->setText(copies);
        dialog->fromField()->setText(from);
        dialog->toField()->setText(to);
        dialog->printButton()->click();
        // A bad field keeps the dialog open for correction. No file has been asked for and no job
        // runs, yet the request still holds the flag until Cancel.
        QVERIFY(dialog != nullptr && dialog->isVisible());
        QVERIFY(r.suggested.isEmpty());
        QVERIFY(qm::printInProgress());
        QVERIFY(r.window->printRun() != nullptr && !r.window->printRun()->jobRunning());
        dialog->cancelButton()->click();
        QVERIFY(!qm::printInProgress());
    }

    void rangeIsKeptOrFallsBackToAllPages_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allPages");
        QTest::addColumn<int>("fromPage");
        QTest::addColumn<bool>("noPages");
        // A range of 4 to 1 is discarded: all pages are set, the start returns to 1 and the single
        // page prints. A range of 9 to 9 is well formed and kept, but a one-page message has
        // nothing there, so 0 pages print and a box says so.
        QTest::newRow("end before start: all") << "4" << "1" << true << 1 << false;
        QTest::newRow("after the last page") << "9" << "9" << false << 9 << true;
    }
    void rangeIsKeptOrFallsBackToAllPages()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allPages);
        QFETCH(int, fromPage);
        QFETCH(bool, noPages);
        Reader r;
        QVERIFY(r.load());
        r.select(r.thread("Tomatoes")->children.front().get());
        r.window->dispatchCommand(qm::id::CmdPrintMessage);
        QVERIFY(r.dialog() != nullptr);
        r.dialog()->selectiveButton()->click();
        r.dialog()->fromField()->setText(from);
        r.dialog()->toField()->setText(to);
        QVERIFY(printAndWait(r));
        // Pressing Print stores the dialog's choices in the run's settings, from which the next
        // dialog is filled.
        const qm::PrintSettings &settings = qm::runPrintSettings();
        QCOMPARE(settings.allPages, allPages);
        QCOMPARE(static_cast<int>(settings.fromPage), fromPage);
        QCOMPARE(r.window->printRun()->lastOutcome().printedPages, noPages ? 0 : 1);
        QCOMPARE(r.hasBox("No pages were printed. Select different pages to print."), noPages);
        QCOMPARE(r.window->statusText(), QStringLiteral("Printing complete"));
        // The next request starts where this one left the range.
        r.window->dispatchCommand(qm::id::CmdPrintMessage);
        QVERIFY(r.dialog() != nullptr);
        QCOMPARE(r.dialog()->selectiveButton()->isChecked(), !allPages);
        QCOMPARE(r.dialog()->fromField()->text(), QString::number(fromPage));
        r.dialog()->cancelButton()->click();
    }

    void pdfFileThatCannotBeWrittenIsReported()
    {
        Reader r;
        QVERIFY(r.load());
        // The parent folders are never made, so the file cannot be opened for writing.
        r.pdf = QString::fromStdString(r.dir.file("missing/folder/job.pdf"));
        r.select(r.thread("Tomatoes")->children.front().get());
        r.window->dispatchCommand(qm::id::CmdPrintMessage);
        QVERIFY(printAndWait(r));
        QVERIFY(r.hasBox("cannot be written"));
        // The status text marks the end of the run, not its success; the failure itself is told by
        // the box.
        QCOMPARE(r.window->statusText(), QStringLiteral("Printing complete"));
        QVERIFY(r.printButtonEnabled());
        QVERIFY(!QFile::exists(r.pdf));
    }

    void printerThatWentAwayPrintsNothing()
    {
        // Declared before the Reader so that it outlives the window, which may use it until the
        // Reader's destructor unsets it.
        VanishingPrinter system;
        Reader r;
        qm::setRunPrintSystem(&system);
        QVERIFY(r.load());
        r.select(r.thread("Tomatoes")->children.front().get());
        r.window->dispatchCommand(qm::id::CmdPrintMessage);
        QVERIFY(r.dialog() != nullptr);
        // The dialog shows the queue's description, while the later box uses its name.
        QCOMPARE(r.dialog()->printerField()->text(), QStringLiteral("Hallway laser"));
        // The printer disappears after the dialog has listed it and before Print, so the job has
        // to look the queue up again. It must not fall back to the PDF queue that remains.
        system.present = false;
        r.suggested.clear();
        QVERIFY(printAndWait(r));
        QVERIFY(r.suggested.isEmpty()); // no PDF file asked for
        QVERIFY(r.hasBox("The printer Hallway is no longer available. Nothing was printed."));
        QCOMPARE(r.window->printRun()->lastOutcome().printedPages, 0);
        QCOMPARE(r.window->statusText(), QStringLiteral("Printing complete"));
        QVERIFY(r.printButtonEnabled());
    }

    void missingPrinterFontIsSubstitutedAndSaidOnce()
    {
        Reader r;
        // Replaces the font that the Reader's setup chose with one that no system should have.
        r.settings.edit().printerFont = qm::FontSpec{.nonProp = true, .face = "Nonexistent Quill Face", .pointSize = 10};
        QVERIFY(r.load());
        r.select(r.thread("Tomatoes"));
        r.window->dispatchCommand(qm::id::CmdPrintThreadFromThreadMenu);
        QVERIFY(printAndWait(r));
        // The box may be shown after the flag has fallen, so the check retries. However many
        // messages the thread holds, the notice must come once for the job.
        QTRY_VERIFY(r.hasBox("The font you have chosen is not available. A default font has been chosen instead."));
        int said = 0;
        for (const auto &box : r.questions.boxes())
            said += box.text.find("font you have chosen") != std::string::npos ? 1 : 0;
        QCOMPARE(said, 1);
        const QStringList text = pages(r.pdf);
        QVERIFY(!text.isEmpty());
        QVERIFY2(text[0].contains("I moved my tomato seedlings"), qPrintable(text[0]));
    }

    void draftIsPrintedByItsOwnTexts()
    {
        Reader r;
        QVERIFY(r.load());
        std::string body = "Dear list,\nthe draft's own text.\n";
        qm::ShownEntry draft{true, body, "Plans for the weekend", "Self", "Now", " "};
        // A draft has no tree entry, so null is passed and the texts in `draft` are printed
        // instead. The call goes through the host interface that compose windows use.
        static_cast<qm::ComposeWindowHost &>(*r.window).printMessage(nullptr, &draft);
        // Altered between the request and the Print button: the page must carry the text as it
        // stood when the request was made.
        body = "changed after the request";
        QVERIFY(r.dialog() != nullptr);
        QCOMPARE(r.dialog()->documentField()->text(), QStringLiteral("Self"));
        QVERIFY(printAndWait(r));
        const QStringList text = pages(r.pdf);
        QCOMPARE(text.size(), 1);
        for (const char *part : {"Now,", "Self", "Plans for the weekend", "the draft's own text.", "Page 1"})
            QVERIFY2(text[0].contains(part), qPrintable(text[0]));
        QVERIFY(!text[0].contains("changed after"));
    }

    void messageWindowPrintsItsShownEntry()
    {
        Reader r;
        QVERIFY(r.load());
        qm::TreeEntry *message = r.thread("Tomatoes")->children.front().get();
        // The message is never selected in the main window's tree, so what gets printed has to
        // come from the message window's own entry.
        qm::ComposeWindow *window = r.window->openMessageWindow(message);
        QVERIFY(window != nullptr);
        window->dispatchCommand(qm::id::MsgButtonPrint);
        QVERIFY(r.dialog() != nullptr);
        QCOMPARE(r.dialog()->documentField()->text(), QString::fromStdString(std::string(message->fromColumn())));
        QVERIFY(printAndWait(r));
        const QStringList text = pages(r.pdf);
        QCOMPARE(text.size(), 1);
        QVERIFY(text[0].contains("I moved my tomato seedlings"));
    }

    void leavingStopsARunningJob()
    {
        Reader r;
        QVERIFY(r.load());
        // 20000 lines make a job of very many pages, long enough to be likely still running when
        // the click returns.
        std::string body;
        for (int i = 0; i < 20000; ++i)
            body += "line " + std::to_string(i) + " of a very long draft\n";
        qm::ShownEntry draft{true, body, "Long", "Self", "Now", " "};
        static_cast<qm::ComposeWindowHost &>(*r.window).printMessage(nullptr, &draft);
        QVERIFY(r.dialog() != nullptr);
        r.dialog()->printButton()->click();
        // A very fast machine may already have finished, so either state is accepted here.
        QVERIFY(r.window->printRun()->jobRunning() || !qm::printInProgress());
        r.window->dispatchCommand(qm::id::CmdExit);
        QVERIFY(r.window->leaving());
        // Checked directly after the exit command with no waiting, so the command itself must stop
        // the job and lower the flag before it returns.
        QVERIFY(!r.window->printRun()->jobRunning());
        QVERIFY(!qm::printInProgress());
    }
};

// Supplies a main function with a QApplication, which the windows need. The moc output is included
// below because the Q_OBJECT class lives in this source and not in a header.
QTEST_MAIN(PrintJobQtest)
#include "print_job_qtest.moc"
