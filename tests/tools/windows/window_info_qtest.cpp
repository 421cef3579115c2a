// Window info: the keys "Save Window info" writes, restores that stop at the
// first missing key, message and compose windows sharing one geometry but
// not their splits, fonts, and windows saved off every screen.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTextEdit>

#include <set>

#include "fakes/memory_profile.h"
#include "tools/settings.h"
#include "tools/windows/window_info.h"

using namespace qm;

namespace {

// A main window's parts: frame > main split (tree | right split (detail |
// message)).
struct MainParts {
    // The frame comes first because the main splitter takes it as its parent. Through the
    // splitters it then owns all the other widgets, so destroying the frame frees them and nothing
    // here is deleted by hand.
    QWidget frame;
    QSplitter *mainSplit = new QSplitter(Qt::Horizontal, &frame);
    QWidget *tree = new QWidget;
    QSplitter *rightSplit = new QSplitter(Qt::Vertical);
    QWidget *detail = new QWidget;
    QWidget *message = new QWidget;
    // Stands in for the split offset of the detail pane, which saving and restoring reach only
    // through the two callbacks in parts().
    int offset = 120;

    MainParts()
    {
        mainSplit->addWidget(tree);
        mainSplit->addWidget(rightSplit);
        rightSplit->addWidget(detail);
        rightSplit->addWidget(message);
        // Nothing is shown and the frame has no layout, so each splitter needs a size of its own
        // before its panes can have meaningful sizes.
        frame.resize(800, 600);
        mainSplit->resize(800, 600);
        rightSplit->resize(600, 600);
    }
    // The callbacks refer to this object, so the returned parts must not be used after it is gone.
    MainWindowParts parts()
    {
        return {&frame, tree, detail, message, mainSplit, rightSplit, [this] { return offset; },
                [this](int value) { offset = value; }};
    }
};

struct MessageParts {
    QWidget window;
    QSplitter *split = new QSplitter(Qt::Vertical, &window);
    QWidget *header = new QWidget;
    QTextEdit *editor = new QTextEdit;

    MessageParts()
    {
        split->addWidget(header);
        split->addWidget(editor);
        window.resize(500, 400);
        split->resize(500, 400);
    }
    // The header pane is reached only through the splitter; of the panes just the editor is
    // passed, for its font.
    MessageWindowParts parts() { return {&window, editor, split}; }
};

FontSpec font(const char *face, int size, bool bold)
{
    FontSpec spec;
    spec.face = face;
    spec.pointSize = size;
    spec.bold = bold;
    return spec;
}

} // namespace

class WindowInfoTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindowSavesItsKeysAndNothingElse()
    {
        test::MemoryProfile profile;
        MainParts main;
        main.frame.move(40, 50);
        main.mainSplit->setSizes({300, 500});
        saveMainWindowInfo(profile, main.parts());

        std::set<std::string> written(profile.writes.begin(), profile.writes.end());
        // Four panes with six font values each make 24, then four for the place and size and five
        // for the splits. As exactly these 33 names are looked up below, an equal count proves
        // that nothing else was written. The set ignores a key written twice.
        QCOMPARE(written.size(), std::size_t(24 + 4 + 5));
        for (const char *prefix : {"DigSumW", "DigSumSum", "DigSumDtl", "DigSumMsg"})
            for (const char *part : {"FontVector", "FontNonProp", "FontFace", "FontSize", "FontBold", "FontItalic"})
                QVERIFY2(written.count(std::string(prefix) + part), part);
        for (const char *name : {"DigSumx", "DigSumy", "DigSumWindowWidth", "DigSumWindowHeight", "DigSumSplitCnrCtl",
                                 "DigSumSplitMsgCanvas", "DigSumSplitDtlCtl", "DigSumSplitMsgWindow",
                                 "DigSumSplitDtlSplitOffset"})
            QVERIFY2(written.count(name), name);
        // 300 of the 800 pixels, less the splitter's handle.
        QVERIFY(qAbs(*profile.readInt("DigSumSplitCnrCtl") - 38) <= 1);
        // The two percentages are rounded separately, so their sum may be off by one: 37.5 and
        // 62.5 need not come to exactly 100.
        QVERIFY(qAbs(*profile.readInt("DigSumSplitCnrCtl") + *profile.readInt("DigSumSplitMsgCanvas") - 100) <= 1);
        QCOMPARE(*profile.readInt("DigSumSplitDtlSplitOffset"), 120L);
        QCOMPARE(*profile.readInt("DigSumWindowWidth"), 800L);
    }

    // The first window is destroyed before the second one is made, so whatever comes back can only
    // have come through the profile.
    void mainWindowComesBackAsSaved()
    {
        test::MemoryProfile profile;
        {
            MainParts main;
            main.frame.move(70, 80);
            main.frame.resize(640, 480);
            main.mainSplit->resize(640, 480);
            // 160 of 640 and, below, 120 of 480 are both 25 percent. The checks allow one percent
            // either way for the splitter's handle and rounding.
            main.mainSplit->setSizes({160, 480});
            main.rightSplit->setSizes({120, 360});
            main.tree->setFont(toQFont(font("Monospace", 13, true)));
            main.offset = 77;
            saveMainWindowInfo(profile, main.parts());
        }
        MainParts restored;
        QVERIFY(restoreMainWindowInfo(profile, restored.parts()));
        QCOMPARE(restored.frame.pos(), QPoint(70, 80));
        QCOMPARE(restored.frame.size(), QSize(640, 480));
        QCOMPARE(restored.tree->font().pointSize(), 13);
        QVERIFY(restored.tree->font().bold());
        QCOMPARE(restored.offset, 77);
        QVERIFY(qAbs(splitPercent(*restored.mainSplit, 0) - 25) <= 1);
        QVERIFY(qAbs(splitPercent(*restored.rightSplit, 0) - 25) <= 1);
    }

    // Every key but the message pane's percentage: fonts and the first two
    // percentages come back, the rest keeps its defaults.
    void restoreStopsAtTheFirstMissingKey()
    {
        test::MemoryProfile profile;
        {
            MainParts main;
            main.frame.move(90, 95);
            main.mainSplit->setSizes({200, 600});
            main.rightSplit->setSizes({100, 500});
            main.detail->setFont(toQFont(font("Serif", 17, false)));
            main.offset = 5;
            saveMainWindowInfo(profile, main.parts());
        }
        // One key in the middle is taken away; those read after it are still in the profile but
        // must not be used.
        profile.remove("DigSumSplitMsgWindow");
        MainParts restored;
        restored.frame.move(10, 10);
        restored.rightSplit->setSizes({300, 300});
        // The result is false although part of the window has been restored, so false doesn't mean
        // that nothing changed.
        QVERIFY(!restoreMainWindowInfo(profile, restored.parts()));
        QCOMPARE(restored.detail->font().pointSize(), 17);
        QVERIFY(qAbs(splitPercent(*restored.mainSplit, 0) - 25) <= 1);
        // Still the even split set above; the saved 100 to 500 would have given about 17.
        QCOMPARE(splitPercent(*restored.rightSplit, 0), 50);
        // The offset keeps its starting 120 instead of the saved 5, and the frame stays at 10, 10
        // instead of 90, 95: both come after the missing key.
        QCOMPARE(restored.offset, 120);
        QCOMPARE(restored.frame.pos(), QPoint(10, 10));
    }

    // With an empty profile the restore reports false and must not move or resize the window, so
    // the caller's defaults survive a first start.
    void nothingSavedKeepsTheWindowAsItIs()
    {
        test::MemoryProfile profile;
        MainParts main;
        main.frame.move(33, 44);
        QVERIFY(!restoreMainWindowInfo(profile, main.parts()));
        QCOMPARE(main.frame.pos(), QPoint(33, 44));
        QCOMPARE(main.frame.size(), QSize(800, 600));
    }

    // A message window's info is taken by a compose window for its place and
    // size, but its splits are its own; the editor font comes from the
    // settings, never from the saved editor font.
    void composeWindowTakesTheGeometryButItsOwnSplits()
    {
        test::MemoryProfile profile;
        {
            MessageParts message;
            message.window.move(120, 130);
            message.window.resize(450, 350);
            message.split->resize(450, 350);
            // 70 of 350 pixels is 20 percent, the value expected under the "-existing" key.
            message.split->setSizes({70, 280});
            message.editor->setFont(toQFont(font("Monospace", 21, false)));
            saveMessageWindowInfo(profile, message.parts(), false);
        }
        // The editor font is saved although restoring ignores it, so the 21 stored here must not
        // turn up in either window below.
        QVERIFY(profile.has("NewMsgWinnmleFontSize"));
        QCOMPARE(*profile.readInt("NewMsgWinSplitCtl-existing"), 20L);
        // Saving a message window must leave the compose window's splits alone; they are written
        // by hand next, as 40 and 60.
        QVERIFY(!profile.has("NewMsgWinSplitCtl-new"));
        profile.writeInt("NewMsgWinSplitCtl-new", 40);
        profile.writeInt("NewMsgWinSplitCtl-new-msg", 60);

        MessageParts compose;
        // The flag makes this a compose window: it reads the shared place and size but its split
        // from the "-new" keys, hence 40 and not 20.
        QVERIFY(restoreMessageWindowInfo(profile, compose.parts(), true, font("Serif", 9, false)));
        QCOMPARE(compose.window.pos(), QPoint(120, 130));
        QCOMPARE(compose.window.size(), QSize(450, 350));
        QVERIFY(qAbs(splitPercent(*compose.split, 0) - 40) <= 1);
        QCOMPARE(compose.editor->font().pointSize(), 9);

        // The same profile read as a message window gives its own 20 percent again, with the font
        // size once more taken from the argument.
        MessageParts again;
        QVERIFY(restoreMessageWindowInfo(profile, again.parts(), false, font("Serif", 11, false)));
        QVERIFY(qAbs(splitPercent(*again.split, 0) - 20) <= 1);
        QCOMPARE(again.editor->font().pointSize(), 11);
    }

    // A window saved on a screen that is gone comes back onto one.
    void geometryOffEveryScreenComesBack()
    {
        // The restored window has to overlap the usable part of the primary screen, not merely lie
        // inside some large desktop.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        struct Row {
            const char *name;
            long x, y;
        };
        const Row rows[] = {{"far right", 100000, 20}, {"far above", 20, -50000}, {"huge negative", -2000000, -2000000}};
        for (const Row &row : rows) {
            // A new profile for each row, so that no position is left over from the one before.
            test::MemoryProfile profile;
            profile.writeInt("NewMsgWinx", row.x);
            profile.writeInt("NewMsgWiny", row.y);
            profile.writeInt("NewMsgWinWindowWidth", 300);
            profile.writeInt("NewMsgWinWindowHeight", 200);
            QWidget window;
            QVERIFY(restoreGeometry(profile, "NewMsgWin", window));
            QVERIFY2(area.intersects(QRect(window.pos(), window.size())), row.name);
            // Only the position is corrected; the saved size must survive.
            QCOMPARE(window.size(), QSize(300, 200));
        }
    }

    // Splits of 0, 100 or more never hide a pane.
    void splitPercentsStayInRange()
    {
        // Both ends of the range, values beyond it on either side, and an ordinary even split for
        // comparison.
        const int rows[][2] = {{0, 100}, {100, 0}, {250, -4}, {50, 50}};
        for (const auto &row : rows) {
            QSplitter splitter(Qt::Horizontal);
            splitter.addWidget(new QWidget);
            splitter.addWidget(new QWidget);
            splitter.resize(400, 100);
            setSplitPercents(splitter, row[0], row[1]);
            // A size of 0 would mean a collapsed pane, which the user might not find again.
            QVERIFY(splitter.sizes()[0] > 0);
            QVERIFY(splitter.sizes()[1] > 0);
        }
    }

    void fontsAndTheirCache()
    {
        // A face the system lacks still makes a font of the asked size.
        const QFont missing = toQFont(font("No Such Face 1234", 15, true));
        // A QFont reports what was asked for, even where another face is drawn in its place, so
        // this holds on a system with any set of fonts.
        QCOMPARE(missing.pointSize(), 15);
        QVERIFY(missing.bold());
        const FontSpec back = fromQFont(toQFont(font("Monospace", 12, false)));
        QCOMPARE(back.pointSize, 12);
        QCOMPARE(QString::fromStdString(back.face), QStringLiteral("Monospace"));

        test::MemoryProfile profile;
        // The name is a prefix to which the usual parts such as "FontSize" are added, which is why
        // the keys below contain "Font" twice.
        CachedFont cached("GeneralFont");
        profile.writeInt("GeneralFontFontVector", 1);
        profile.writeInt("GeneralFontFontNonProp", 0);
        profile.writeText("GeneralFontFontFace", "Serif");
        // Size missing: what was read stays, and the next call tries again.
        QCOMPARE(cached.get(profile).family(), QStringLiteral("Serif"));
        // With these three all six values are there, so the next call reads the font completely
        // and keeps it.
        profile.writeInt("GeneralFontFontSize", 19);
        profile.writeInt("GeneralFontFontBold", 1);
        profile.writeInt("GeneralFontFontItalic", 0);
        QCOMPARE(cached.get(profile).pointSize(), 19);
        // Read once complete: later changes are not seen in this run.
        profile.writeInt("GeneralFontFontSize", 8);
        // Still 19: a complete font is taken from the cache, and the 8 just written is not looked
        // at.
        QCOMPARE(cached.get(profile).pointSize(), 19);
    }
};

QTEST_MAIN(WindowInfoTest)
#include "window_info_qtest.moc"
