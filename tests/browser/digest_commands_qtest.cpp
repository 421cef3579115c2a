/*
 * Drives the Digest Information command through a real reader window and checks that the file list
 * in the dialog, the tree pane and the store agree after files are removed. Each test builds its
 * own Reader, loads the mail folder, opens the dialog with openOver and clicks its buttons as a
 * user would. The results are then read back through messagePaths, threadLabels and digestNamed. A
 * Reader must be loaded before openOver can find a digest by name. The sort state is shared by the
 * whole process, so it is reset before each test.
 */
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <utime.h>

#include "browser/main_window.h"
#include "ids.h"
#include "store/list_view.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "support/reader_window.h"
#include "support/temp_dir.h"
#include "tools/settings.h"
#include "tools/windows/digest_info_dialog.h"
#include "tools/windows/file_filter_dialog.h"

namespace {

// The file's modification date: noon of that day, local time.
void setFileDate(const std::string &path, int year, int month, int day)
{
    // tm counts years from 1900 and months from zero, so 5 May 1999 is stored as year 99, month 4,
    // day 5.
    std::tm noon{};
    noon.tm_year = year - 1900;
    noon.tm_mon = month - 1;
    noon.tm_mday = day;
    noon.tm_hour = 12;
    // A negative value lets mktime work out whether summer time applies on that day; zero would
    // claim standard time and could move the result by an hour.
    noon.tm_isdst = -1;
    // The first value is the access time, the second the modification time. mktime only normalises
    // the struct, so the second call gives the same result.
    const utimbuf times{std::mktime(&noon), std::mktime(&noon)};
    QCOMPARE(::utime(path.c_str(), &times), 0);
}

// The two gardeners' digests under the reader's folder.
constexpr const char *kN14 = "mail/gardeners-digest-v2-n14.dig";
constexpr const char *kN15 = "mail/gardeners-digest-v2-n15.dig";

// One reader over the gardeners' digest #14 (5 May 1999), a #15 of the same
// list (12 May 1999) in which "Tomatoes in cold frames" gave way to "Leeks
// in winter", and one plain message; with its own database, profile and
// settings, its boxes recorded and answered.
struct Reader : qm::test::ReaderWindow {
    // prepare is handed to the base constructor, which runs before the members n14 and n15 are
    // initialised. That is why it is static, takes the base type and asks the directory for both
    // paths itself.
    Reader() : ReaderWindow({.emptyMail = true, .confirmClose = std::nullopt, .prepare = prepare}) {}

    static void prepare(ReaderWindow &r)
    {
        const std::string n14 = r.dir.file(kN14);
        const std::string n15 = r.dir.file(kN15);
        std::filesystem::copy(QM_SAMPLES "/gardeners-digest-v2-n14.dig", n14);
        std::filesystem::copy(QM_SAMPLES "/note-from-henry.msg", r.dir.file("mail/note-from-henry.msg"));
        // The second issue is made from the text of the first. Both replacements act on every
        // occurrence, so each "14" anywhere in the text becomes "15", not just the issue number.
        QString next = QString::fromStdString(qm::test::readFile(n14));
        next.replace(QStringLiteral("Tomatoes in cold frames"), QStringLiteral("Leeks in winter"));
        next.replace(QStringLiteral("14"), QStringLiteral("15"));
        qm::test::writeFile(n15, next.toStdString());
        // The dates are set last because writing a file gives it the current time. They lie a week
        // apart so that a cut-off date can fall between them.
        setFileDate(n14, 1999, 5, 5);
        setFileDate(n15, 1999, 5, 12);
    }

    void load()
    {
        // A failed check here leaves only this helper; the calling test runs on with its next
        // statement.
        if (!ReaderWindow::load())
            return;
        QVERIFY(!window->entryTree().empty());
    }

    // Selects the digest in the tree pane and opens Digest Information over
    // it, its file list filled.
    qm::DigestInfoDialog *openOver(const std::string &digest)
    {
        // An empty name leaves the selection as it is, which lets a test see what the command
        // picks by itself. Null comes back when the digest isn't in the tree, no dialog opened, or
        // its list is still filling after ten seconds.
        if (!digest.empty()) {
            qm::TreeEntry *entry = digestNamed(digest);
            if (entry == nullptr)
                return nullptr;
            window->selectInTree(entry);
        }
        window->dispatchCommand(qm::id::CmdDigestInformation);
        auto *dialog = window->findChild<qm::DigestInfoDialog *>();
        if (dialog != nullptr && !QTest::qWaitFor([dialog] { return !dialog->filling(); }, 10000))
            return nullptr;
        return dialog;
    }

    // The file paths of the tree's message entries and the threads' labels.
    std::vector<std::string> messagePaths() const
    {
        std::vector<std::string> paths;
        const qm::EntryTree &tree = window->entryTree();
        for (qm::TreeEntry *e = tree.first(); e != nullptr; e = tree.next(e))
            if (e->isMessage())
                paths.emplace_back(e->filePath());
        return paths;
    }
    // An unknown digest gives an empty list, just like a digest without threads.
    QStringList threadLabels(const std::string &digest)
    {
        QStringList labels;
        if (qm::TreeEntry *d = digestNamed(digest))
            for (const auto &thread : d->children)
                labels << QString::fromStdString(thread->text);
        return labels;
    }

    // Sets the state of every row, so rows that don't match lose an earlier selection. Column 1 is
    // compared with the tail, and an empty tail selects all rows.
    static void selectRowsEndingWith(qm::DigestInfoDialog *dialog, const QString &tail)
    {
        QTreeWidget *list = dialog->fileList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setSelected(tail.isEmpty() || list->topLevelItem(i)->text(1).endsWith(tail));
    }

    std::string n14 = dir.file(kN14);
    std::string n15 = dir.file(kN15);
};

bool anyEndsWith(const std::vector<std::string> &paths, const std::string &tail)
{
    // The length is tested first because the sizes are unsigned: for a path shorter than the tail,
    // the subtraction would wrap round to a huge offset.
    for (const std::string &p : paths)
        if (p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    return false;
}

} // namespace

class DigestCommandsQtest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function, so a sort order left by one test can't change
    // the row or thread order in the next.
    void init() { qm::sortState() = qm::SortState{}; }

    void removingOneFileTakesItsMessagesOutOfTheTreeAfterOk()
    {
        Reader r;
        r.load();
        QVERIFY(anyEndsWith(r.messagePaths(), "n14.dig"));
        qm::DigestInfoDialog *dialog = r.openOver("gardeners");
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isModal());
        QCOMPARE(dialog->fileList()->topLevelItemCount(), 2);
        QCOMPARE(dialog->fileList()->topLevelItem(0)->text(0), QStringLiteral("05/05/1999"));

        Reader::selectRowsEndingWith(dialog, "n14.dig");
        QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
        // Nothing in the panes points into the changed store.
        QVERIFY(r.window->entryTree().empty());
        QCOMPARE(dialog->fileList()->topLevelItemCount(), 1);

        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        // Closing is awaited through the event loop. findChild also finds hidden dialogs, so null
        // means that the dialog has gone from the window, not merely that it is out of sight.
        QTRY_VERIFY(r.window->findChild<qm::DigestInfoDialog *>() == nullptr);
        QVERIFY(!r.window->entryTree().empty());
        QVERIFY(!anyEndsWith(r.messagePaths(), "n14.dig"));
        QVERIFY(anyEndsWith(r.messagePaths(), "n15.dig"));
        const QStringList threads = r.threadLabels("gardeners");
        QCOMPARE(threads.size(), 2);
        QVERIFY(threads.filter(QStringLiteral("Tomatoes")).isEmpty());
        // Removal takes the file out of the store only; the digest stays on disk.
        QVERIFY(std::filesystem::exists(r.n14));
    }

    void removingTheLastFileOfAListRemovesTheList()
    {
        Reader r;
        r.load();
        // Counted before the removal, so that the tree and the store's own list can both be
        // compared with one less at the end.
        const std::size_t digests = r.window->entryTree().digests().size();
        qm::DigestInfoDialog *dialog = r.openOver("Messages");
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->fileList()->topLevelItemCount(), 1);
        Reader::selectRowsEndingWith(dialog, {});
        QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
        // With its only file removed, the dialog has no digest left to show, even before OK is
        // clicked.
        QCOMPARE(dialog->digest(), nullptr);

        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        QTRY_VERIFY(r.window->findChild<qm::DigestInfoDialog *>() == nullptr);
        QCOMPARE(r.digestNamed("Messages"), nullptr);
        QCOMPARE(r.window->entryTree().digests().size(), digests - 1);
        QCOMPARE(qm::CountLL(qm::senderList()), digests - 1);
    }

    void theFilterRunsAsTheWindowsWorkerAndTheTreeIsFilledAgain()
    {
        Reader r;
        r.load();
        qm::DigestInfoDialog *dialog = r.openOver("gardeners");
        QVERIFY(dialog != nullptr);
        QTest::mouseClick(dialog->filterFilesButton(), Qt::LeftButton);
        qm::FileFilterDialog *filter = dialog->filterDialog();
        QVERIFY(filter != nullptr);
        filter->keepBeforeButton()->setChecked(true);
        // 8 May falls between the two issues: #14 of 5 May is kept and #15 of 12 May is removed,
        // hence the one file in the closing message.
        filter->startDateField()->setText(QStringLiteral("8 May 1999"));
        QTest::mouseClick(filter->filterButton(), Qt::LeftButton);
        QCOMPARE(r.questions.boxes().back().text,
                 std::string("You are about to remove all files after May 08, 1999.  Do you wish to continue?"));
        // Checked straight after the click, before the event loop runs again, while the worker
        // still holds the window and the menus are disabled.
        QVERIFY(r.window->workerBusy());
        QVERIFY(!r.window->menuBar()->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!r.window->workerBusy(), 10000);
        QCOMPARE(r.questions.boxes().back().text, std::string("1 file was removed."));
        QTRY_VERIFY(dialog->filterDialog() == nullptr);
        QVERIFY(r.window->menuBar()->isEnabled());
        QVERIFY(r.window->toolbar()->isEnabled());
        QVERIFY(!r.window->entryTree().empty());
        QVERIFY(!anyEndsWith(r.messagePaths(), "n15.dig"));
        QVERIFY(r.threadLabels("gardeners").filter(QStringLiteral("Leeks")).isEmpty());

        // The dialog stays with the file that is left.
        QTRY_VERIFY(!dialog->filling());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->fileList()->topLevelItemCount(), 1);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        QTRY_VERIFY(r.window->findChild<qm::DigestInfoDialog *>() == nullptr);
    }

    void theCommandWaitsForAStoreAndForTheLoadToEnd()
    {
        Reader r;
        r.window->dispatchCommand(qm::id::CmdDigestInformation);
        QVERIFY(r.window->findChild<qm::DigestInfoDialog *>() == nullptr);
        r.load();

        qm::LoadRequest merge;
        merge.spec = r.dir.file("mail") + "/*.*";
        // Loads the same folder on top of the present store, simply to keep the worker busy while
        // the command is tried.
        merge.replace = false;
        r.window->startLoad(merge);
        QVERIFY(r.window->workerBusy());
        r.window->dispatchCommand(qm::id::CmdDigestInformation);
        QVERIFY(r.window->findChild<qm::DigestInfoDialog *>() == nullptr);
        QTRY_VERIFY(!r.window->workerBusy());

        // Nothing selected since the tree was filled: the first digest.
        qm::DigestInfoDialog *dialog = r.openOver({});
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->digest(), qm::ListView<qm::DigestFile>(qm::senderList()).nth(1));
    }
};

// Supplies main with an application object and runs the private slots. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DigestCommandsQtest)
#include "digest_commands_qtest.moc"
