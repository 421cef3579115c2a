/*
 * Drives the Digest Information dialog and its File Filter window with simulated clicks, then
 * checks the rows shown, the records in the store, the files on disk and the questions put to the
 * user. A test builds one Fixture, which fills the process-wide sender list, opens the dialog over
 * the first digest and counts the service calls it makes. The file list fills through the event
 * loop, so a test waits until filling() is false before it selects rows or reads them. Destroying
 * the Fixture empties the shared state again for the next test.
 */
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/busy_flags.h"
#include "fakes/recording_questions.h"
#include "fakes/recording_status.h"
#include "ids.h"
#include "store/list_view.h"
#include "store/records.h"
#include "support/temp_dir.h"
#include "tools/windows/digest_info_dialog.h"
#include "tools/windows/file_filter_dialog.h"

namespace {

using Boxes = std::vector<qm::test::RecordingQuestions::Box>;

// A list with three files on disk dated 30 April, 15 May and 1 June 1999 and
// its threads ("alpha" from the first two files, "beta" from the last,
// "gamma" from the first), a second list, and a Digest Information dialog
// over the first list whose services are counted.
struct Fixture {
    // The sender list must exist before addDigest appends to it, and paths and dates must be
    // complete before then too, because addDigest looks up each file's date in them.
    Fixture()
    {
        qm::createSenderList();
        // Dates are whole numbers in year, month, day order, so 19990430 is 30 April 1999. Only
        // the first entry spells out std::pair; the nested braces take their type from it.
        for (const auto &[name, date] : {std::pair{"list-n1.dig", 19990430}, {"list-n2.dig", 19990515},
                                         {"list-n3.dig", 19990601}}) {
            paths.push_back(dir.file(name));
            qm::test::writeFile(paths.back(), "mail");
            dates.push_back(date);
        }
        // The first file serves both "alpha" and "gamma", so the digest starts with four messages
        // in three files. Removing that file shrinks one thread and empties another.
        digest = addDigest("list@example.org",
                           {{"alpha", {paths[0], paths[1]}}, {"beta", {paths[2]}}, {"gamma", {paths[0]}}});
        // Stays in the sender list when the first digest is removed, so tests can tell that just
        // one digest went.
        addDigest("other@example.org", {{"delta", {dir.file("other.dig")}}});

        // The lambdas capture this and the dialog gets the address of questions, so the Fixture
        // must stay where it is and outlive the dialog.
        qm::DigestInfoDialog::Services services;
        services.questions = &questions;
        services.storeChanging = [this] { ++storeChanges; };
        services.refillTree = [this] { ++refills; };
        services.showHelp = [this](int panel) { helpPanels.push_back(panel); };
        dialog = std::make_unique<qm::DigestInfoDialog>(std::move(services), digest);
        dialog->show();
    }
    ~Fixture()
    {
        // The dialog works on a digest that lives in the store, so it has to go before the store
        // is released.
        dialog.reset();
        qm::releaseStore();
        // The flag is shared by the whole process. Clearing it here also covers a test that
        // returned early on a failed check, which would otherwise leave later tests with a print
        // running.
        qm::printInProgress() = false;
    }

    // Builds one digest from pairs of subject and file paths. Each path under a subject becomes
    // one unread message, and each distinct path becomes one file entry however many threads use
    // it. Returns the record held in the sender list, not the local one.
    qm::DigestFile *addDigest(const char *sender,
                              const std::vector<std::pair<const char *, std::vector<std::string>>> &threads)
    {
        qm::DigestFile d;
        d.sender = qm::ownText(sender);
        d.from = qm::ownText("owner@example.org");
        d.threads = qm::CreatLL();
        d.files = qm::CreatLL();
        std::vector<std::string> seen;
        for (const auto &[subject, files] : threads) {
            qm::ThreadRecord thread;
            thread.subject = qm::ownText(subject);
            thread.messages = qm::CreatLL();
            for (const std::string &path : files) {
                // A path may turn up under several subjects but must give a single file entry: the
                // first digest names four paths here and ends up with three files.
                if (std::find(seen.begin(), seen.end(), path) == seen.end())
                    seen.push_back(path);
                qm::MessageRecord message;
                message.subject = qm::ownText(subject);
                message.filePath = qm::ownText(path);
                message.unread = 1;
                qm::ListView<qm::MessageRecord>(thread.messages).append(message);
                ++thread.unreadCount;
                ++d.messageCount;
                ++d.unreadCount;
            }
            qm::ListView<qm::ThreadRecord>(d.threads).append(thread);
        }
        // Sorting puts the file entries in path order, which for list-n1 to list-n3 is also date
        // order, and the expected rows rely on that.
        std::sort(seen.begin(), seen.end());
        for (const std::string &path : seen) {
            const auto at = std::find(paths.begin(), paths.end(), path);
            // paths and dates run in parallel, so the position found in one indexes the other. A
            // path the Fixture did not create, such as other.dig, gets 3 May 1999.
            const int32_t date = at != paths.end() ? dates[static_cast<std::size_t>(at - paths.begin())] : 19990503;
            qm::ListView<qm::FileEntry>(d.files).append(qm::FileEntry{qm::ownText(path), date});
        }
        return qm::ListView<qm::DigestFile>(qm::senderList()).append(d);
    }

    // "date path" for each row of the file list.
    QStringList rows() const
    {
        QStringList out;
        QTreeWidget *list = dialog->fileList();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0) + " " + list->topLevelItem(i)->text(1);
        return out;
    }
    // Expected text for one of the three files, counted from 0 in the order of paths. The number
    // names a file, not a position in the list: once file 0 is removed, row(1) is the text of the
    // top row.
    QString row(int file) const
    {
        static const char *shown[] = {"04/30/1999", "05/15/1999", "06/01/1999"};
        return QString::fromLatin1(shown[file]) + " " + QString::fromStdString(paths[static_cast<std::size_t>(file)]);
    }
    // Takes positions in the list as it stands now, which match the file numbers only until
    // something is removed. The old selection is cleared, so calls do not add up.
    void select(std::initializer_list<int> rowsToSelect) const
    {
        dialog->fileList()->clearSelection();
        for (int r : rowsToSelect)
            dialog->fileList()->topLevelItem(r)->setSelected(true);
    }
    // Reads through the digest pointer, so it may be called only while that digest is still in the
    // sender list.
    std::vector<std::string> subjects() const
    {
        std::vector<std::string> out;
        for (const qm::ThreadRecord &t : qm::ListView<qm::ThreadRecord>(digest->threads))
            out.emplace_back(t.subject);
        return out;
    }
    // Opens the File Filter, chooses, types the dates and presses "Filter".
    qm::FileFilterDialog *filter(QRadioButton *(qm::FileFilterDialog::*choice)() const, const QString &start,
                                 const QString &end)
    {
        if (dialog->filterDialog() == nullptr)
            QTest::mouseClick(dialog->filterFilesButton(), Qt::LeftButton);
        qm::FileFilterDialog *filterDialog = dialog->filterDialog();
        if (filterDialog == nullptr)
            return nullptr;
        if (choice != nullptr)
            (filterDialog->*choice)()->setChecked(true);
        filterDialog->startDateField()->setText(start);
        filterDialog->endDateField()->setText(end);
        QTest::mouseClick(filterDialog->filterButton(), Qt::LeftButton);
        return filterDialog;
    }

    qm::test::TempDir dir;
    std::vector<std::string> paths;
    std::vector<int32_t> dates;
    qm::DigestFile *digest = nullptr;
    qm::test::RecordingQuestions questions;
    int storeChanges = 0;
    int refills = 0;
    std::vector<int> helpPanels;
    std::unique_ptr<qm::DigestInfoDialog> dialog;
};

} // namespace

// Each private slot is run as a separate test. A failed check returns from the slot at once, and
// the local Fixture is still destroyed on the way out.
class DigestInfoQtest : public QObject {
    Q_OBJECT

private slots:
    void showsTheLinesAndTheFilesOfTheDigest()
    {
        Fixture f;
        // Keeps processing events until the fill is done or the time limit runs out; a plain check
        // would give the dialog no chance to finish.
        QTRY_VERIFY(!f.dialog->filling());
        QCOMPARE(f.dialog->windowTitle(), QStringLiteral("Digest Information"));
        QVERIFY(f.dialog->isModal());
        QCOMPARE(f.dialog->informationGroup()->title(), QStringLiteral("Digest Information"));
        QStringList lines;
        // The labels are compared in the order findChildren returns them, so captions and values
        // must stay in this sequence.
        for (QLabel *label : f.dialog->informationGroup()->findChildren<QLabel *>())
            lines << label->text();
        QCOMPARE(lines, (QStringList{"Sender:", "list@example.org", "From:", "owner@example.org",
                                     "Number of files:", "3"}));
        QCOMPARE(f.dialog->fileList()->headerItem()->text(0), QStringLiteral("File Date"));
        QCOMPARE(f.dialog->fileList()->headerItem()->text(1), QStringLiteral("Path/Name"));
        QCOMPARE(f.dialog->fileList()->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(f.rows(), (QStringList{f.row(0), f.row(1), f.row(2)}));
        // The doubled ampersand shows as a single one, and the single one marks D as the shortcut
        // key. text() returns the string with both still in it.
        QCOMPARE(f.dialog->removeAndDeleteButton()->text(), QStringLiteral("Remove && &Delete"));
        QCOMPARE(f.dialog->removeButton()->toolTip(), QStringLiteral("Remove selected file from current digest"));
        QCOMPARE(f.dialog->fileList()->toolTip(), QStringLiteral("List of files in the current digest"));
        QVERIFY(f.dialog->removeButton()->isEnabled());

        QTest::mouseClick(f.dialog->helpButton(), Qt::LeftButton);
        QCOMPARE(f.helpPanels, std::vector<int>{qm::id::HelpPanelDigestInformation});
    }

    void removeTakesOutTheSelectedFilesAndOkFillsTheTree()
    {
        Fixture f;
        QTRY_VERIFY(!f.dialog->filling());
        f.select({0});
        QTest::mouseClick(f.dialog->removeButton(), Qt::LeftButton);

        QCOMPARE(f.storeChanges, 1);
        QCOMPARE(f.rows(), (QStringList{f.row(1), f.row(2)}));
        // "alpha" keeps its message from the second file, while "gamma" had only the removed file
        // and disappears. Of four messages, two are left.
        QCOMPARE(f.subjects(), (std::vector<std::string>{"alpha", "beta"}));
        QCOMPARE(f.digest->messageCount, 2);
        QVERIFY(std::filesystem::exists(f.paths[0])); // only taken out
        QVERIFY(f.dialog->treeNeedsRefill());
        QVERIFY(f.questions.boxes().empty());

        // Remove only notes that the tree is out of date. The refill waits until the dialog
        // closes, so several removals cost one refill.
        QCOMPARE(f.refills, 0);
        QTest::mouseClick(f.dialog->okButton(), Qt::LeftButton);
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.refills, 1);
        QVERIFY(!f.dialog->treeNeedsRefill());
    }

    void closingWithoutARemovalLeavesTheTreeAlone()
    {
        Fixture f;
        QTRY_VERIFY(!f.dialog->filling());
        f.dialog->close();
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.refills, 0);
        QCOMPARE(f.storeChanges, 0);
    }

    void removeAndDeleteAsksFirstAndDeletesOnDisk()
    {
        Fixture f;
        QTRY_VERIFY(!f.dialog->filling());
        const Boxes question{{"Quillmere", "Are you sure you want to delete the selected files?"}};
        f.select({0, 2});
        // Answers No, after which the store, the list and the disk must all be untouched.
        f.questions.reply = false;
        QTest::mouseClick(f.dialog->removeAndDeleteButton(), Qt::LeftButton);
        QCOMPARE(f.questions.boxes().size(), 1u);
        QCOMPARE(f.questions.boxes()[0].text, question[0].text);
        QCOMPARE(f.storeChanges, 0);
        QCOMPARE(f.rows().size(), 3);
        QVERIFY(std::filesystem::exists(f.paths[0]));
        QVERIFY(!f.dialog->treeNeedsRefill());

        // Yes: both files go from disk and from the digest; one of them was
        // already gone, which is reported and taken out all the same.
        std::filesystem::remove(f.paths[2]);
        qm::test::RecordingStatus status;
        f.questions.reply = true;
        // Nothing is selected again: the click relies on rows 0 and 2 still being selected after
        // the earlier No.
        QTest::mouseClick(f.dialog->removeAndDeleteButton(), Qt::LeftButton);
        QCOMPARE(f.questions.boxes().size(), 2u);
        QCOMPARE(f.storeChanges, 1);
        QVERIFY(!std::filesystem::exists(f.paths[0]));
        QCOMPARE(f.rows(), QStringList{f.row(1)});
        QCOMPARE(f.subjects(), std::vector<std::string>{"alpha"});
        const auto reports = status.reports();
        // Only the file that was already missing is reported; deleting the other one gives no
        // report. The reason that follows the path is left out of the comparison.
        QCOMPARE(reports.size(), 1u);
        QCOMPARE(reports[0].level, 1);
        QVERIFY(QString::fromStdString(reports[0].text)
                    .startsWith(QString::fromStdString("Unable to delete file: " + f.paths[2] + ": ")));
    }

    void nothingIsTakenOutWhileAPrintRuns()
    {
        Fixture f;
        QTRY_VERIFY(!f.dialog->filling());
        // Set after the list has filled, so the flag bears only on the two removals. Both must be
        // refused with a message, and the delete button must not get as far as its confirmation,
        // hence two boxes in total.
        qm::printInProgress() = true;
        f.select({0});
        QTest::mouseClick(f.dialog->removeButton(), Qt::LeftButton);
        QTest::mouseClick(f.dialog->removeAndDeleteButton(), Qt::LeftButton);
        const Boxes boxes = f.questions.boxes();
        QCOMPARE(boxes.size(), 2u);
        QCOMPARE(boxes[0].title, std::string("Quillmere"));
        QCOMPARE(boxes[0].text, std::string("You cannot remove a file until the print is completed!"));
        QCOMPARE(boxes[1].text, std::string("You cannot delete a file until the print is completed!"));
        QCOMPARE(f.storeChanges, 0);
        QCOMPARE(f.rows().size(), 3);
        QVERIFY(std::filesystem::exists(f.paths[0]));
    }

    void removingEveryFileRemovesTheDigest()
    {
        Fixture f;
        QTRY_VERIFY(!f.dialog->filling());
        f.select({0, 1, 2});
        QTest::mouseClick(f.dialog->removeButton(), Qt::LeftButton);
        // A digest without files is dropped from the sender list, and from here f.digest must not
        // be used. The dialog stays open with an empty list, and the tree is refilled on OK.
        QCOMPARE(f.dialog->digest(), nullptr);
        QCOMPARE(qm::CountLL(qm::senderList()), 1u);
        // nth counts from 1, so this is the first and only digest left.
        QCOMPARE(qm::ListView<qm::DigestFile>(qm::senderList()).nth(1)->sender, std::string("other@example.org"));
        QCOMPARE(f.dialog->fileList()->topLevelItemCount(), 0);
        QVERIFY(!f.dialog->removeButton()->isEnabled());
        QVERIFY(!f.dialog->filterFilesButton()->isEnabled());
        QTest::mouseClick(f.dialog->okButton(), Qt::LeftButton);
        QCOMPARE(f.refills, 1);
    }

    void filterRefusesWhatItCannotDoAndNoKeepsItOpen()
    {
        Fixture f;
        QTRY_VERIFY(!f.dialog->filling());
        QTest::mouseClick(f.dialog->filterFilesButton(), Qt::LeftButton);
        qm::FileFilterDialog *filter = f.dialog->filterDialog();
        QVERIFY(filter != nullptr);
        QCOMPARE(filter->windowTitle(), QStringLiteral("File Filter"));
        QVERIFY(filter->isModal());
        QCOMPARE(filter->rangeGroup()->title(), QStringLiteral("File Filter Range"));
        QCOMPARE(filter->keep(), qm::FilterKeep::None);
        QCOMPARE(filter->startDateField()->maxLength(), 30);
        QCOMPARE(filter->endDateField()->maxLength(), 30);
        QCOMPARE(filter->startDateField()->toolTip(), QStringLiteral("Put the earliest date here"));

        using F = qm::FileFilterDialog;
        f.questions.reply = false;
        // Each call gives exactly one box, so the texts below match the calls in order: no choice
        // made, a day February does not have, an unreadable end date, a reversed range, and a
        // valid range answered with No.
        f.filter(nullptr, "1 May 1999", "");
        f.filter(&F::keepBetweenButton, "31 Feb 1999", "");
        f.filter(&F::keepBetweenButton, "1 May 1999", "99/99/99");
        f.filter(&F::keepBetweenButton, "31 May 1999", "1 May 1999");
        f.filter(&F::keepBetweenButton, "1 May 1999", "31 May 1999");
        QStringList texts;
        for (const auto &box : f.questions.boxes())
            texts << QString::fromStdString(box.text);
        QCOMPARE(texts, (QStringList{
                            "You must specify how you want to filter the files.",
                            "You must specify a valid date for the start date",
                            "You must specify a valid date for the end date",
                            "The end date must be later than the begin date.",
                            "You are about to remove all files before May 01, 1999 and after May 31, 1999.  "
                            "Do you wish to continue?",
                        }));
        QVERIFY(f.dialog->filterDialog() != nullptr && f.dialog->filterDialog()->isVisible());
        // Both counters only ever go up, so a sum of zero means neither moved.
        QCOMPARE(f.storeChanges + f.refills, 0);
        QCOMPARE(f.rows().size(), 3);

        // Closing it fills the file list again and changes nothing.
        QTest::mouseClick(filter->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(f.dialog->filterDialog() == nullptr);
        QTRY_VERIFY(!f.dialog->filling());
        QCOMPARE(f.rows().size(), 3);
    }

    void filterTakesOutTheFilesOutsideTheRangeAndRefills()
    {
        Fixture f;
        QTRY_VERIFY(!f.dialog->filling());
        // 30 April falls before the range and 1 June after it, so two files go and 15 May stays.
        // The two dates are typed in different styles on purpose of the check, and both must be
        // read.
        f.filter(&qm::FileFilterDialog::keepBetweenButton, "1 May 1999", "05/31/1999");
        QTRY_VERIFY(f.dialog->filterDialog() == nullptr);
        QTRY_VERIFY(!f.dialog->filling());
        // back() is used because the confirmation question is recorded before the count.
        QCOMPARE(f.questions.boxes().back().text, std::string("2 files were removed."));
        QCOMPARE(f.rows(), QStringList{f.row(1)});
        QCOMPARE(f.subjects(), std::vector<std::string>{"alpha"});
        QCOMPARE(f.digest->messageCount, 1);
        // Unlike Remove, a filter refills the tree straight away, with no need to press OK.
        QCOMPARE(f.refills, 1);
        QVERIFY(!f.dialog->treeNeedsRefill());
        QVERIFY(f.dialog->isVisible());
        QVERIFY(f.dialog->removeButton()->isEnabled());

        // Nothing outside the range: the count says so.
        f.filter(&qm::FileFilterDialog::keepAfterButton, "1 May 1999", "");
        QTRY_VERIFY(f.dialog->filterDialog() == nullptr);
        QCOMPARE(f.questions.boxes().back().text, std::string("0 file was removed."));
        QTRY_VERIFY(!f.dialog->filling());
        QCOMPARE(f.rows(), QStringList{f.row(1)});
    }

    void aFilterThatEmptiesTheDigestClosesTheDialog()
    {
        Fixture f;
        QTRY_VERIFY(!f.dialog->filling());
        // All three files are older than 2000, so the digest goes with them. Here the dialog
        // closes by itself, whereas removing every file with the Remove button leaves it open.
        f.filter(&qm::FileFilterDialog::keepAfterButton, "1 Jan 2000", "");
        QTRY_VERIFY(!f.dialog->isVisible());
        QCOMPARE(f.questions.boxes().back().text, std::string("3 files were removed."));
        QCOMPARE(f.dialog->digest(), nullptr);
        QCOMPARE(qm::CountLL(qm::senderList()), 1u);
        QCOMPARE(f.refills, 1);
    }
};

// Supplies main with the application object that widgets need and runs the slots. The moc include
// after it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(DigestInfoQtest)
#include "digest_info_qtest.moc"
