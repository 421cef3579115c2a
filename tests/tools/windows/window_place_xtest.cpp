// Window places on a real X server (run by tests/support/under_x.sh, with
// and without a window manager): a window saved where it stands, or where
// the user moved it, comes back at the same place and size when a new
// window is restored and shown; one saved off the screen comes back on it.
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTextEdit>

#include <cstdlib>

#include "fakes/memory_profile.h"
#include "tools/windows/window_info.h"

using namespace qm;

namespace {

// A top-level window split as the main window is: tree | (detail over
// message).
class Frame : public QMainWindow {
public:
    Frame()
    {
        right_ = new QSplitter(Qt::Vertical);
        right_->addWidget(new QTextEdit);
        right_->addWidget(new QTextEdit);
        split_ = new QSplitter(Qt::Horizontal);
        split_->addWidget(new QTextEdit);
        split_->addWidget(right_);
        setCentralWidget(split_);
    }
    QSplitter *split() const { return split_; }
    MainWindowParts parts()
    {
        MainWindowParts parts;
        parts.frame = this;
        parts.tree = split_->widget(0);
        parts.detail = right_->widget(0);
        parts.message = right_->widget(1);
        parts.mainSplit = split_;
        parts.rightSplit = right_;
        parts.detailOffset = [this] { return offset_; };
        parts.setDetailOffset = [this](int offset) { offset_ = offset; };
        return parts;
    }

private:
    QSplitter *split_;
    QSplitter *right_;
    int offset_ = 0;
};

// Waits until the window is on the screen and, with a window manager,
// until its frame stopped moving (the manager places and decorates a new
// window after it is mapped).
bool settle(QWidget &window)
{
    if (!QTest::qWaitForWindowExposed(&window, 5000))
        return false;
    QRect last = window.frameGeometry();
    int still = 0;
    for (int i = 0; i < 100 && still < 4; ++i) {
        QTest::qWait(25);
        const QRect now = window.frameGeometry();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return true;
}

} // namespace

class WindowPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void comesBackWhereItWasSaved_data()
    {
        QTest::addColumn<QPoint>("shownAt");
        QTest::addColumn<QSize>("shownSize");
        QTest::addColumn<QPoint>("movedTo"); // (-1, -1): not moved by the user
        QTest::newRow("as placed") << QPoint(120, 90) << QSize(640, 420) << QPoint(-1, -1);
        QTest::newRow("moved by the user") << QPoint(60, 40) << QSize(500, 360) << QPoint(410, 330);
        QTest::newRow("near the far corner") << QPoint(700, 560) << QSize(520, 400) << QPoint(-1, -1);
    }
    void comesBackWhereItWasSaved()
    {
        QFETCH(QPoint, shownAt);
        QFETCH(QSize, shownSize);
        QFETCH(QPoint, movedTo);
        test::MemoryProfile profile;
        QPoint savedAt;
        QSize savedSize;
        {
            Frame first;
            first.resize(shownSize);
            first.move(shownAt);
            first.show();
            QVERIFY(settle(first));
            if (movedTo.x() >= 0) {
                first.move(movedTo);
                QVERIFY(settle(first));
            }
            saveGeometry(profile, "Place", first);
            savedAt = first.pos();
            savedSize = first.size();
        }
        Frame second;
        QVERIFY(restoreGeometry(profile, "Place", second));
        second.show();
        QVERIFY(settle(second));
        QCOMPARE(second.pos(), savedAt);
        QCOMPARE(second.size(), savedSize);
    }

    // The whole main-window info: splits and place together, restored
    // before the window is shown, as the program does while building it.
    void mainWindowInfoComesBack()
    {
        test::MemoryProfile profile;
        QPoint savedAt;
        QSize savedSize;
        int savedPercent = 0;
        {
            Frame first;
            first.resize(700, 500);
            first.move(150, 100);
            first.show();
            QVERIFY(settle(first));
            first.split()->setSizes({100, 300});
            saveMainWindowInfo(profile, first.parts());
            savedAt = first.pos();
            savedSize = first.size();
            savedPercent = splitPercent(*first.split(), 0);
        }
        Frame second;
        QVERIFY(restoreMainWindowInfo(profile, second.parts()));
        second.show();
        QVERIFY(settle(second));
        QCOMPARE(second.pos(), savedAt);
        QCOMPARE(second.size(), savedSize);
        QVERIFY(std::abs(splitPercent(*second.split(), 0) - savedPercent) <= 1);
    }

    void offTheScreenComesBackOnIt()
    {
        test::MemoryProfile profile;
        profile.writeInt("Lostx", 5000);
        profile.writeInt("Losty", -4000);
        profile.writeInt("LostWindowWidth", 400);
        profile.writeInt("LostWindowHeight", 300);
        Frame window;
        QVERIFY(restoreGeometry(profile, "Lost", window));
        window.show();
        QVERIFY(settle(window));
        const QRect screen = window.screen()->geometry();
        QVERIFY2(screen.intersects(window.frameGeometry()),
                 qPrintable(QStringLiteral("frame at %1,%2").arg(window.x()).arg(window.y())));
        QCOMPARE(window.size(), QSize(400, 300));
    }
};

QTEST_MAIN(WindowPlaceTest)
#include "window_place_xtest.moc"
