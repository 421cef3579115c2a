// The Directory Selection dialog: walking to the start folder, reading the
// tree as it is opened, the entry field, OK, Cancel, Help and the messages.
#include "fakes/recording_questions.h"
#include "tools/windows/directory_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <unistd.h>

namespace {

// The messages are written out here, so a changed wording in the dialog fails
// startFailsWithoutTopFolder() or okTakesTypedFolder().
const char *const NoDrives = "System Error, no drives available!";
const char *const InvalidDirectory = "Invalid directory specified!";

// One box, the tools' title, the text given.
void expectOneBox(const qm::test::RecordingQuestions &questions, const char *text)
{
    const auto boxes = questions.boxes();
    // The count comes first because a failed QCOMPARE returns from this helper, which keeps
    // boxes[0] from being read on an empty list. The return ends only the helper, so the calling
    // test runs on to its next line.
    QCOMPARE(boxes.size(), std::size_t(1));
    QCOMPARE(boxes[0].title, std::string("Quillmere"));
    QCOMPARE(boxes[0].text, std::string(text));
}

} // namespace

// Qt Test runs initTestCase() once, before the other slots, and they all share the folders it
// makes. A test that changes those folders has to put them back. Tests that count message boxes
// bring their own recorder, since questions_ keeps what earlier tests left in it.
class DirectoryDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void walksToStartPath_data();
    void walksToStartPath();
    void walkReadsOnlyTheWay();
    void startFailsWithoutTopFolder_data();
    void startFailsWithoutTopFolder();
    void walkStopsAtUnreadableFolder();

    void openingReadsOneLevelAndToggles();
    void vanishedFolderOpensEmpty();
    void selectingFillsEntryField();

    void okTakesTypedFolder_data();
    void okTakesTypedFolder();
    void cancelAndEscapeChooseNothing();
    void helpShowsItsPanel();
    void chooserRunsModally();

private:
    // "@" stands for the first top folder; @/home is the second.
    QString r(const QString &relative) const
    {
        QString text = relative;
        return text.replace(QLatin1String("@"), root_);
    }
    // The model's node paths and indexOfPath() use std::string, while the entry field and result()
    // use QString; hence the two forms.
    std::string path(const QString &relative) const { return r(relative).toStdString(); }
    // The second top lies inside the first, so a path under @/home fits both and the dialog has to
    // pick. The options point at questions_, so this object must outlive any dialog made from
    // them.
    qm::DirectoryDialogOptions options()
    {
        qm::DirectoryDialogOptions o;
        o.questions = &questions_;
        o.topFolders = {{QStringLiteral("top"), root_}, {QStringLiteral("home"), root_ + QStringLiteral("/home")}};
        return o;
    }
    // The reverse of r(): with the root put back to "@", a node's path can be compared with the
    // data rows. No current node gives an empty string, which is what the rows for failed walks
    // expect.
    QString selectedPath(const qm::DirectoryDialog &dialog) const
    {
        const qm::DirectoryNode *node = dialog.model()->node(dialog.treeView()->currentIndex());
        return node ? QString::fromStdString(node->path).replace(root_, QLatin1String("@")) : QString();
    }

    // Removes the folders when the test object goes, so they last for the whole run.
    QTemporaryDir dir_;
    QString root_;
    qm::test::RecordingQuestions questions_;
};

void DirectoryDialogTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Not "@" anywhere in the path, so that r() is safe.
    root_ = QDir(dir_.path()).canonicalPath() + QStringLiteral("/top");
    QDir d;
    // mkpath() makes the parents too: "Mail/lists/a" alone gives Mail, lists and a.
    for (const char *folder : {"Mail/lists/a", "Mail/.hidden", "Mail/empty", "Notes/deep", "home/docs", "locked/sub"})
        QVERIFY(d.mkpath(root_ + QLatin1Char('/') + QLatin1String(folder)));
    QFile file(root_ + QStringLiteral("/Mail/file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(root_, root_ + QStringLiteral("/loop"))); // a folder inside itself
    // The link is its own target, so following it never reaches a folder. The system call takes
    // bytes, hence encodeName().
    const QByteArray self = QFile::encodeName(root_ + QStringLiteral("/self"));
    QCOMPARE(::symlink(self.constData(), self.constData()), 0); // leads nowhere
}

void DirectoryDialogTest::walksToStartPath_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("entry");    // also the result
    QTest::addColumn<QString>("selected"); // the current node's path
    QTest::addColumn<int>("top");          // the top it lies under

    QTest::newRow("slashes") << "@/Mail/lists/" << "@/Mail/lists/" << "@/Mail/lists" << 0;
    QTest::newRow("backslashes") << "@\\Mail\\lists\\" << "@/Mail/lists/" << "@/Mail/lists" << 0;
    // Without a closing separator the last part is dropped: "@/Mail/lists" is cut to "@/Mail/",
    // and the walk ends at Mail although lists exists.
    QTest::newRow("last part names no folder") << "@/Mail/lists" << "@/Mail/" << "@/Mail" << 0;
    QTest::newRow("doubled separators") << "@//Mail//lists/" << "@/Mail/lists/" << "@/Mail/lists" << 0;
    // Parts are matched without regard to case, and the result takes the spelling found on disk.
    QTest::newRow("other case") << "@/mail/LISTS/" << "@/Mail/lists/" << "@/Mail/lists" << 0;
    QTest::newRow("the top itself") << "@/" << "@/" << "@" << 0;
    // Both "@" and "@/home" lead this path; the longer one is taken, so the walk begins at row 1.
    QTest::newRow("longest top wins") << "@/home/docs/" << "@/home/docs/" << "@/home/docs" << 1;
    // The links stay in the path as given; the result is not shortened to "@/Mail/".
    QTest::newRow("through a link loop") << "@/loop/loop/Mail/" << "@/loop/loop/Mail/"
                                         << "@/loop/loop/Mail" << 0;
    // In this row and the next two the walk does not arrive: nothing is selected and the result is
    // empty. A top of -1 tells the test to skip the checks on the current node.
    QTest::newRow("missing folder") << "@/Mail/none/" << "" << "" << -1;
    QTest::newRow("hidden folder") << "@/Mail/.hidden/" << "" << "" << -1;
    QTest::newRow("file on the way") << "@/Mail/file.txt/" << "" << "" << -1;
}

void DirectoryDialogTest::walksToStartPath()
{
    QFETCH(QString, start);
    QFETCH(QString, entry);
    QFETCH(QString, selected);
    QFETCH(int, top);

    qm::DirectoryDialog dialog(nullptr, options());
    // True even for the rows whose folder cannot be reached; a usable top folder is enough for the
    // dialog to start.
    QVERIFY(dialog.start(r(start)));
    QCOMPARE(dialog.model()->rowCount(), 2);
    QCOMPARE(dialog.entryField()->text(), r(entry));
    QCOMPARE(dialog.result(), r(entry));
    QCOMPARE(selectedPath(dialog), selected);
    // There is no current node to climb from, and node->childrenRead below would go through a null
    // pointer.
    if (top < 0)
        return;
    QModelIndex at = dialog.treeView()->currentIndex();
    const qm::DirectoryNode *node = dialog.model()->node(at);
    QVERIFY(node->childrenRead);
    // Climbs from the selected folder to its top, checking that each folder above it is expanded.
    // For "@/Mail/lists/", at goes from lists to Mail to the first top, whose row is 0. For "@/"
    // the body does not run and at is already the top.
    for (QModelIndex up = at.parent(); up.isValid(); up = up.parent()) {
        QVERIFY(dialog.treeView()->isExpanded(up));
        at = up;
    }
    QCOMPARE(at.row(), top);
}

void DirectoryDialogTest::walkReadsOnlyTheWay()
{
    qm::DirectoryDialog dialog(nullptr, options());
    QVERIFY(dialog.start(r("@/Mail/lists/")));

    // False both for a folder that is not in the tree and for one that is there but unread.
    const auto read = [&](const char *relative) {
        const QModelIndex at = dialog.indexOfPath(path(relative));
        return at.isValid() && dialog.model()->node(at)->childrenRead;
    };
    // The last folder of the walk is read as well, which puts a in the tree; a itself stays
    // unread.
    QVERIFY(read("@") && read("@/Mail") && read("@/Mail/lists"));
    QVERIFY(!read("@/Mail/lists/a"));
    QVERIFY(!read("@/Notes"));
    QVERIFY(!read("@/loop"));
    // Folders only; hidden ones and links that lead nowhere left out.
    QStringList names;
    const QModelIndex mail = dialog.indexOfPath(path("@/Mail"));
    for (int row = 0; row < dialog.model()->rowCount(mail); ++row)
        names << dialog.model()->index(row, 0, mail).data().toString();
    // The names come sorted, so the list is compared in order. Mail also holds .hidden and
    // file.txt, and neither may appear.
    QCOMPARE(names, QStringList({"empty", "lists"}));
    QVERIFY(!dialog.indexOfPath(path("@/self")).isValid());
    QVERIFY(dialog.indexOfPath(path("@/loop")).isValid());
}

void DirectoryDialogTest::startFailsWithoutTopFolder_data()
{
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("start");

    // Here the top exists but does not lead to the start; in the next row the start lies under the
    // top by name, but that folder is not on disk.
    QTest::newRow("start outside the tops") << "@/home" << "@/Mail/";
    QTest::newRow("no top can be read") << "@/none" << "@/none/x/";
}

void DirectoryDialogTest::startFailsWithoutTopFolder()
{
    QFETCH(QString, top);
    QFETCH(QString, start);

    // A recorder of its own, so that the count of one box is this dialog's alone.
    qm::test::RecordingQuestions questions;
    qm::DirectoryDialogOptions o;
    o.questions = &questions;
    o.topFolders = {{QStringLiteral("T"), r(top)}};
    qm::DirectoryDialog dialog(nullptr, o);
    QVERIFY(!dialog.start(r(start)));
    QCOMPARE(dialog.result(), QString());
    expectOneBox(questions, NoDrives);
}

void DirectoryDialogTest::walkStopsAtUnreadableFolder()
{
    // The superuser can list a folder whatever its permissions, so locked would be read and the
    // checks would fail.
    if (::geteuid() == 0)
        QSKIP("folder permissions do not hold for the superuser");
    const QString locked = r("@/locked");
    // An empty set takes away every permission, the owner's included.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    qm::DirectoryDialog dialog(nullptr, options());
    const bool started = dialog.start(r("@/locked/sub/"));
    // Given back before the first check on the dialog, because a failed check returns at once. A
    // folder left locked would stay so for later tests and could keep the temporary folder from
    // being removed.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(started);
    // The way breaks at locked, so nothing is chosen, just as with a missing folder.
    QCOMPARE(dialog.result(), QString());
    const QModelIndex at = dialog.indexOfPath(locked.toStdString());
    QVERIFY(at.isValid()); // shown, with nothing under it
    QVERIFY(dialog.model()->node(at)->unreadable);
    QCOMPARE(dialog.model()->rowCount(at), 0);
    // Once the read has failed the folder no longer offers to open, unlike one that has not been
    // read yet.
    QVERIFY(!dialog.model()->hasChildren(at));
}

void DirectoryDialogTest::openingReadsOneLevelAndToggles()
{
    qm::DirectoryDialog dialog(nullptr, options());
    QVERIFY(dialog.start(r("@/")));
    dialog.show();
    QTreeView *tree = dialog.treeView();
    // The number is worked out here from the node's open flag, so a check on it is a check on that
    // flag: 10392 when set, 10389 when not.
    const auto icon = [&](const QModelIndex &at) {
        return dialog.model()->node(at)->open ? 10392 : 10389;
    };

    // Unread folders offer to open; opening reads one level.
    const QModelIndex notes = dialog.indexOfPath(path("@/Notes"));
    // The model cannot know yet whether an unread folder has subfolders, so it says yes and the
    // expander shows.
    QVERIFY(dialog.model()->hasChildren(notes));
    dialog.openNode(notes);
    QVERIFY(tree->isExpanded(notes));
    QCOMPARE(icon(notes), 10392);
    const QModelIndex deep = dialog.model()->index(0, 0, notes);
    QCOMPARE(deep.data().toString(), QStringLiteral("deep"));
    QVERIFY(!dialog.model()->node(deep)->childrenRead);

    // Enter on it closes it again.
    tree->setCurrentIndex(notes);
    // The tree has to use up this key. Left over, it would reach the dialog, where Enter presses
    // the default button.
    QTest::keyClick(tree, Qt::Key_Return);
    QVERIFY(!tree->isExpanded(notes));
    QCOMPARE(icon(notes), 10389);
    QVERIFY(dialog.isVisible()); // not taken as OK
    // Closing a folder leaves it selected, so it is still the result.
    QCOMPARE(dialog.result(), r("@/Notes/"));

    // A folder without subfolders stays closed.
    dialog.openNode(deep);
    // Until now deep offered to open, being unread. Opening reads it, finds nothing, and takes the
    // offer back.
    QVERIFY(!tree->isExpanded(deep));
    QCOMPARE(icon(deep), 10389);
    QVERIFY(!dialog.model()->hasChildren(deep));

    // A folder that holds itself opens one level at a time.
    std::string loop = path("@/loop");
    // Each round opens the innermost loop and finds another, unread, inside it: first @/loop, then
    // @/loop/loop, then @/loop/loop/loop. Reading more than one level per opening would go round
    // through the link again.
    for (int level = 0; level < 3; ++level) {
        dialog.openNode(dialog.indexOfPath(loop));
        QVERIFY(tree->isExpanded(dialog.indexOfPath(loop)));
        loop += "/loop";
        const QModelIndex inner = dialog.indexOfPath(loop);
        QVERIFY(inner.isValid());
        QVERIFY(!dialog.model()->node(inner)->childrenRead);
    }

    // The expander reads a folder too.
    const QModelIndex mail = dialog.indexOfPath(path("@/Mail"));
    // This goes through the view and not through openNode(), so the read and the open flag must
    // follow from the expansion itself.
    tree->expand(mail);
    QVERIFY(dialog.model()->node(mail)->childrenRead);
    QCOMPARE(icon(mail), 10392);
}

void DirectoryDialogTest::vanishedFolderOpensEmpty()
{
    // Made before start(), which lists the top's subfolders, so that gone is in the tree when it
    // is removed below. Removing it also leaves the shared folders as they were.
    QVERIFY(QDir().mkpath(r("@/gone/sub")));
    qm::DirectoryDialog dialog(nullptr, options());
    QVERIFY(dialog.start(r("@/")));
    const QModelIndex gone = dialog.indexOfPath(path("@/gone"));
    QVERIFY(gone.isValid());
    QVERIFY(QDir(r("@/gone")).removeRecursively());

    dialog.openNode(gone);
    // The node stays in the tree after its folder is gone. Only the attempt to read it marks it
    // unreadable.
    QVERIFY(dialog.model()->node(gone)->unreadable);
    QCOMPARE(dialog.model()->rowCount(gone), 0);
    QVERIFY(!dialog.treeView()->isExpanded(gone));
}

void DirectoryDialogTest::selectingFillsEntryField()
{
    qm::DirectoryDialog dialog(nullptr, options());
    QVERIFY(dialog.start(r("@/Mail/")));
    // Text that is no folder, to show that a new selection overwrites whatever was typed.
    dialog.entryField()->setText(QStringLiteral("typed"));
    dialog.treeView()->setCurrentIndex(dialog.indexOfPath(path("@/Notes")));
    QCOMPARE(dialog.entryField()->text(), r("@/Notes/"));
    QCOMPARE(dialog.result(), r("@/Notes/"));

    // The top "/" chooses "/".
    qm::DirectoryDialogOptions o = options();
    o.topFolders = {{QStringLiteral("/"), QStringLiteral("/")}};
    qm::DirectoryDialog system(nullptr, o);
    QVERIFY(system.start(QStringLiteral("/")));
    // Other folders get a separator added to their path; here that would give "//".
    QCOMPARE(system.entryField()->text(), QStringLiteral("/"));
}

void DirectoryDialogTest::okTakesTypedFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result"); // empty: refused with the message

    QTest::newRow("folder") << "@/Mail/" << "@/Mail/";
    // Unlike the start path, typed text keeps its last part: "@/Mail" gives "@/Mail/" here, while
    // start() would cut it to "@/".
    QTest::newRow("no separator") << "@/Mail" << "@/Mail/";
    QTest::newRow("backslashes") << "@\\Mail\\\\" << "@/Mail/";
    QTest::newRow("link to a folder") << "@/loop/Notes/" << "@/loop/Notes/";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("file") << "@/Mail/file.txt" << "";
    QTest::newRow("missing") << "@/Mail/none/" << "";
    QTest::newRow("empty") << "" << "";
}

void DirectoryDialogTest::okTakesTypedFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, result);

    qm::test::RecordingQuestions questions;
    qm::DirectoryDialogOptions o = options();
    o.questions = &questions;
    qm::DirectoryDialog dialog(nullptr, o);
    // Starts at a folder that no row expects, so a right result can only have come from the typed
    // text.
    QVERIFY(dialog.start(r("@/Notes/")));
    dialog.show();
    dialog.entryField()->setText(r(typed));
    dialog.okButton()->click();

    if (result.isEmpty()) {
        QVERIFY(dialog.isVisible());
        expectOneBox(questions, InvalidDirectory);
    } else {
        QVERIFY(!dialog.isVisible());
        // The dialog's own result(), the chosen folder, hides QDialog's exit code, so the base
        // class must be named.
        QCOMPARE(dialog.QDialog::result(), int(QDialog::Accepted));
        QCOMPARE(dialog.result(), r(result));
        QVERIFY(questions.boxes().empty());
    }
}

void DirectoryDialogTest::cancelAndEscapeChooseNothing()
{
    for (const bool escape : {false, true}) {
        qm::DirectoryDialog dialog(nullptr, options());
        QVERIFY(dialog.start(r("@/Mail/")));
        dialog.show();
        // A folder is chosen at this point, so the empty result after closing shows that leaving
        // this way drops it.
        QCOMPARE(dialog.result(), r("@/Mail/"));
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.cancelButton()->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.QDialog::result(), int(QDialog::Rejected));
        QCOMPARE(dialog.result(), QString());
    }
}

void DirectoryDialogTest::helpShowsItsPanel()
{
    std::vector<int> panels;
    qm::DirectoryDialogOptions o = options();
    // Writes into panels by reference, so panels is declared before the dialog and outlives it.
    o.showHelp = [&](int panel) { panels.push_back(panel); };
    qm::DirectoryDialog dialog(nullptr, o);
    QVERIFY(dialog.start(r("@/")));
    dialog.show();
    dialog.helpButton()->click();
    QCOMPARE(panels, std::vector<int>{10010});
    QVERIFY(dialog.isVisible());

    // Without a help window the button does nothing.
    qm::DirectoryDialog bare(nullptr, options());
    QVERIFY(bare.start(r("@/")));
    // options() sets no showHelp, so the click must cope with having nothing to call.
    bare.helpButton()->click();
    QVERIFY(qm::helpPanelShower(nullptr) != nullptr);
    // Even without a window there is something to call. No check follows; it is enough that the
    // call returns.
    qm::helpPanelShower(nullptr)(10010);
}

void DirectoryDialogTest::chooserRunsModally()
{
    QWidget owner;
    const auto chooser = qm::directoryChooser(&owner, options());
    const auto answer = [](const QString &typed) {
        // The chooser does not return until its dialog closes, so the answer is queued first and
        // runs inside the dialog's own event loop. The text is captured by value because answer()
        // has returned by then.
        QTimer::singleShot(0, [typed] {
            auto *dialog = qobject_cast<qm::DirectoryDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Directory Selection"));
            // A null string stands for Cancel; any other text is typed and confirmed with OK.
            if (typed.isNull()) {
                dialog->cancelButton()->click();
                return;
            }
            dialog->entryField()->setText(typed);
            dialog->okButton()->click();
        });
    };

    answer(r("@/Notes/deep\\"));
    QCOMPARE(chooser(r("@/Mail/lists/")), r("@/Notes/deep/"));
    answer(QString());
    QCOMPARE(chooser(r("@/Mail/lists/")), QString());
    // Nowhere to start: no dialog, nothing chosen.
    QCOMPARE(qm::directoryChooser(&owner, [&] {
                 auto o = options();
                 o.topFolders = {{QStringLiteral("T"), r("@/none")}};
                 return o;
             }())(r("@/none/")),
             QString());
}

// The class is declared in this source file, so the moc output has to be included here for its
// slots to be found.
QTEST_MAIN(DirectoryDialogTest)
#include "directory_dialog_qtest.moc"
