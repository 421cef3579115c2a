// The About box, the help window, the pictures and the string table.
#include "icons.h"
#include "string_resources.h"
#include "tools/windows/about_box.h"
#include "tools/windows/help_window.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <cstring>

using namespace std::chrono_literals;

namespace {

// QVERIFY leaves only this helper when it fails, so the calling test is marked as failed but runs
// on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The title and body are inserted as they are, so a body may contain links and other markup.
QByteArray page(const char *title, const char *body)
{
    return QByteArray("<html><head><title>") + title + "</title></head><body>" + body +
           "</body></html>";
}

// Leaves out the folder, which for a temporary directory differs from run to run.
QString fileNameOf(const QUrl &url) { return QFileInfo(url.toLocalFile()).fileName(); }

} // namespace

class ToolsWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    // The splash countdown runs only once in a run, so these three go first
    // and in this order.
    void splashClosesItselfAndEnablesOwner();
    void laterSplashHasNoCountdown();
    void aboutLaterHasNoCountdown();
    void versionTextNamesPlatformAndBuild();

    void helpWindowShowsPanelsAndFallsBack();
    void helpWindowNeedsFolderAndIndex();
    void helpFolderFollowsEnvironment();
    void shippedHelpHasEveryPanelAndNoBrokenLink();

    void everyPictureResolves();
    void stringTable();
};

// Three ticks of 20 ms are over after about 60 ms; the two seconds allowed below leave room for a
// slow machine. While the splash is up its owner is disabled, and it must be enabled again once
// the box has closed itself.
void ToolsWindowsTest::splashClosesItselfAndEnablesOwner()
{
    QWidget owner;
    owner.show();
    QPointer<qm::AboutBox> box = qm::showSplash(&owner, 3, 20ms);
    QVERIFY(box);
    QVERIFY(box->isVisible());
    // No events have run since the box was opened, so the count is still untouched.
    QCOMPARE(box->ticksLeft(), 3);
    QVERIFY(!owner.isEnabled());
    QVERIFY(box->okButton()->isEnabled()); // the box takes input while its owner cannot

    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), 2000); // closed and deleted itself
    QVERIFY(owner.isEnabled());
}

// Relies on the test before it having used up the run's only countdown; run alone, this box would
// count down itself. It asks for a single tick of 10 ms, so one still open after 100 ms shows that
// no countdown is running.
void ToolsWindowsTest::laterSplashHasNoCountdown()
{
    QWidget owner;
    owner.show();
    QPointer<qm::AboutBox> box = qm::showSplash(&owner, 1, 10ms);
    QCOMPARE(box->ticksLeft(), 0);
    QTest::qWait(100);
    QVERIFY(box && box->isVisible());
    QVERIFY(!owner.isEnabled());

    // With no countdown, only the button closes the box and gives the owner back its input.
    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    QTRY_VERIFY(box.isNull());
    QVERIFY(owner.isEnabled());
}

void ToolsWindowsTest::aboutLaterHasNoCountdown()
{
    QWidget owner;
    owner.show();
    bool sawBox = false;
    // Starts at a value the box does not report here, so the 0 expected below must have been read
    // from it.
    int ticks = -1;
    bool ownerDisabled = false;
    QString version;
    // showAbout() returns only when the box is closed, so the look at it has to be queued
    // beforehand and runs in the box's own event loop. Everything is copied out before the click,
    // because the box may not be used after it.
    QTimer::singleShot(0, this, [&] {
        // If no About box is up this returns without clicking, and sawBox stays false for the
        // check below.
        auto *box = qobject_cast<qm::AboutBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        sawBox = true;
        ticks = box->ticksLeft();
        ownerDisabled = !owner.isEnabled();
        version = box->versionText();
        box->okButton()->click();
    });
    QTimer::singleShot(3000, this, [] { // never hang on a failure above
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    qm::showAbout(&owner, true); // at start-up again: the countdown is used up
    QVERIFY(sawBox);
    QCOMPARE(ticks, 0);
    QVERIFY(ownerDisabled);
    QVERIFY(owner.isEnabled());
    QCOMPARE(version, qm::aboutVersionText());
}

void ToolsWindowsTest::versionTextNamesPlatformAndBuild()
{
    const QString prefix = QStringLiteral("1.05-Linux, build # ");
    const QString text = qm::aboutVersionText();
    QVERIFY2(text.startsWith(prefix), qPrintable(text));
    // Some build number has to follow the prefix; which one is left open, as it changes between
    // builds.
    QVERIFY(text.size() > prefix.size());
}

// A panel's number is the name of its page. The folder gets a contents page, panel 10014 and the
// general page 10000, while 10361 is linked but never written, to see where a missing page leads.
void ToolsWindowsTest::helpWindowShowsPanelsAndFallsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath("index.html"),
              page("Contents", "<a href=\"10014.html\">Tree</a> <a href=\"10361.html\">Keys</a>"));
    writeFile(dir.filePath("10014.html"), page("The tree pane", "Tree"));
    writeFile(dir.filePath("10000.html"), page("Main", "Main"));

    QWidget owner;
    QString error;
    auto help = qm::HelpWindow::create(dir.path(), &owner, &error);
    QVERIFY2(help, qPrintable(error));
    QCOMPARE(help->windowTitle(), QStringLiteral("Quillmere Help"));
    QCOMPARE(fileNameOf(help->currentPage()), QStringLiteral("index.html"));

    QVERIFY(help->showPanel(10014));
    QVERIFY(help->isVisible());
    QCOMPARE(fileNameOf(help->currentPage()), QStringLiteral("10014.html"));

    // The general help is page 10000, not the contents page that the window starts with.
    help->showGeneral();
    QCOMPARE(fileNameOf(help->currentPage()), QStringLiteral("10000.html"));

    // The return value tells the caller that the page was missing, though the window still shows
    // something useful.
    QVERIFY(!help->showPanel(10240)); // no page: the contents instead
    QCOMPARE(fileNameOf(help->currentPage()), QStringLiteral("index.html"));
    help->showKeys(); // linked from the contents but missing
    QCOMPARE(fileNameOf(help->currentPage()), QStringLiteral("index.html"));
}

// Two ways to fail: a folder that doesn't exist and one that has pages but no index.html. Each
// must give no window and say why.
void ToolsWindowsTest::helpWindowNeedsFolderAndIndex()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(!qm::HelpWindow::create(dir.filePath("absent"), nullptr, &error));
    QVERIFY(!error.isEmpty());

    writeFile(dir.filePath("10000.html"), page("Main", "Main")); // pages but no index
    // Emptied so that the last check can't pass on the message of the first failure.
    error.clear();
    QVERIFY(!qm::HelpWindow::create(dir.path(), nullptr, &error));
    QVERIFY(!error.isEmpty());
}

void ToolsWindowsTest::helpFolderFollowsEnvironment()
{
    // The variable belongs to the whole process, so its value is kept and put back at the end for
    // the tests that follow.
    const QByteArray saved = qgetenv("QUILLMERE_HELP");
    qputenv("QUILLMERE_HELP", "/some/where/help");
    QCOMPARE(qm::helpFolder(), QStringLiteral("/some/where/help"));
    qunsetenv("QUILLMERE_HELP");
    // Without the variable the help is looked for in "help" beside the program.
    QCOMPARE(qm::helpFolder(), QDir(QCoreApplication::applicationDirPath()).filePath("help"));
    if (!saved.isEmpty())
        qputenv("QUILLMERE_HELP", saved);
}

void ToolsWindowsTest::shippedHelpHasEveryPanelAndNoBrokenLink()
{
    // The macro has to be a string literal set by the build, as QStringLiteral takes nothing else.
    const QString folder = QStringLiteral(QM_HELP_SOURCE);
    auto help = qm::HelpWindow::create(folder, nullptr);
    QVERIFY(help);
    // The panels that the program's windows and Help menus ask for.
    for (int panel : {10000, 10014, 10015, 10361, 10336, 10240, 10010})
        QVERIFY2(help->showPanel(panel), qPrintable(QString::number(panel)));

    // Captures the target of each link or picture written in double quotes.
    static const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"]+)\""));
    QDirIterator pages(folder, {QStringLiteral("*.html")}, QDir::Files);
    while (pages.hasNext()) {
        const QString path = pages.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // Targets are checked in two ways. A "qrc:" one must name a picture by its number, so a
        // file called 10041.png is looked up as icon 10041. Anything else must exist as a file in
        // the help folder once the part from "#" on is cut off: "10014.html#keys" needs
        // 10014.html. A web address would be looked for as a file too, and fail.
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            const QString where = QFileInfo(path).fileName() + " -> " + target;
            if (target.startsWith("qrc:"))
                QVERIFY2(!qm::resourceIcon(QFileInfo(target).baseName().toInt()).isNull(),
                         qPrintable(where));
            else
                QVERIFY2(QFileInfo::exists(QDir(folder).filePath(target.section('#', 0, 0))),
                         qPrintable(where));
        }
    }
}

void ToolsWindowsTest::everyPictureResolves()
{
    // The ranges leave gaps on purpose, since not every number in between has a picture. A new
    // picture has to be added here to be checked.
    QList<int> ids;
    for (int id = 10025; id <= 10037; ++id) // large toolbar bitmaps of both windows
        ids << id;
    for (int id = 10041; id <= 10051; ++id)
        ids << id;
    for (int id = 10054; id <= 10082; ++id) // small toolbar bitmaps, error-log button
        ids << id;
    ids << 10230 << 10231;
    for (int id = 10389; id <= 10397; ++id) // tree and folder icons, drive
        ids << id;

    for (int id : ids) {
        // The icon and the pixmap drawn at 20 pixels are checked separately, as a program may ask
        // for either.
        QVERIFY2(!qm::resourceIcon(id).isNull(), qPrintable(QString::number(id)));
        QVERIFY2(!qm::resourcePixmap(id, 20).isNull(), qPrintable(QString::number(id)));
    }
    QVERIFY(!qm::programIcon().pixmap(32, 32).isNull());
    // A number from one of the gaps gives a null icon, which shows that the checks above can fail
    // at all.
    QVERIFY(qm::resourceIcon(10038).isNull());
}

// Samples from the whole table are compared as text. A number that has no string gives a null
// pointer and not an empty text, so callers can tell the two apart.
void ToolsWindowsTest::stringTable()
{
    QCOMPARE(qm::stringResource(10000), "Quillmere");
    QCOMPARE(qm::stringResource(10025), "Fully expand the tree view");
    QCOMPARE(qm::stringResource(10231), "Send the queued files to the mail server");
    QCOMPARE(qm::stringResource(10239), "Show the Error log");
    QCOMPARE(qm::stringResource(10144), "Icon");
    QCOMPARE(qm::stringResource(10405), "Database cache size");
    QVERIFY(qm::stringResource(10001) == nullptr);
    QVERIFY(qm::stringResource(10406) == nullptr);
    QVERIFY(qm::stringResource(0) == nullptr);
}

QTEST_MAIN(ToolsWindowsTest)
#include "tools_windows_qtest.moc"
