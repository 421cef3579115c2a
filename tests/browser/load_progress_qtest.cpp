// The progress bar of a long load and its cancel. The loading thread is held
// at the status report of its second file until the test has cancelled, so
// the cancel always lands after the first file and before the third.
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/status.h"
#include "browser/main_window.h"
#include "support/reader_window.h"

namespace {

constexpr int kFileCount = 40;

std::string message(int i)
{
    return "From: author@example.org\nSubject: note " + std::to_string(i) + "\nDate: 3 May 1999 10:00\n\nText\n";
}

// A reader whose mail folder holds `files` messages, m001.msg ... .
struct Reader : qm::test::ReaderWindow {
    explicit Reader(int files)
        : ReaderWindow({.emptyMail = true, .prepare = [files](ReaderWindow &r) {
                            for (int i = 1; i <= files; ++i) {
                                char name[32];
                                std::snprintf(name, sizeof name, "mail/m%03d.msg", i);
                                qm::test::writeFile(r.dir.file(name), message(i));
                            }
                        }})
    {
    }

    QWidget *progressBox() const { return window->findChild<QWidget *>(QStringLiteral("loadProgress")); }
    QProgressBar *bar() const { return window->findChild<QProgressBar *>(QStringLiteral("loadProgressBar")); }

    int messagesShown() const
    {
        int total = 0;
        for (const auto &digest : window->entryTree().digests())
            total += digest->digest != nullptr ? digest->digest->messageCount : 0;
        return total;
    }
};

// Holds the loading thread in its report "Scanning # 2" until released.
class Gate : public qm::StatusSink {
public:
    Gate() : previous_(qm::installedStatusSink()) { qm::installStatusSink(this); }
    ~Gate() override
    {
        release();
        qm::installStatusSink(previous_);
    }
    void report(int, std::string_view text) override
    {
        if (!text.starts_with("Scanning # 2 "))
            return;
        std::unique_lock lock(mutex_);
        // Bounded, so that a failed test cannot hang.
        opened_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    qm::StatusSink *previous_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

} // namespace

class LoadProgressTest : public QObject {
    Q_OBJECT

private slots:
    void cancelKeepsTheFilesRead_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Esc") << true;
        QTest::newRow("Cancel button") << false;
    }

    void cancelKeepsTheFilesRead()
    {
        QFETCH(bool, byKey);
        Reader r(kFileCount);
        r.window->show();
        r.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(r.window.get()));
        QVERIFY(!r.progressBox()->isVisible());
        {
            Gate gate;
            r.startLoad();
            // The report of the first file, while the second is held.
            QTRY_VERIFY_WITH_TIMEOUT(r.progressBox()->isVisible(), 30000);
            QCOMPARE(r.bar()->value(), 1);
            QCOMPARE(r.bar()->maximum(), kFileCount);
            QCOMPARE(r.bar()->text(), QStringLiteral("1 of %1").arg(kFileCount));
            QCOMPARE(r.window->findChild<QLabel *>(QStringLiteral("loadProgressFile"))->toolTip(),
                     QStringLiteral("m001.msg"));
            if (byKey)
                QTest::keyClick(r.window->treeView(), Qt::Key_Escape);
            else
                r.window->findChild<QPushButton *>(QStringLiteral("cancelLoadButton"))->click();
            QVERIFY(!r.progressBox()->isVisible());
            gate.release();
            QVERIFY(r.waitForLoad(30000));
        }
        // The file being read when the cancel came is kept too; the rest
        // is not read, and what was read is in the tree.
        QCOMPARE(r.messagesShown(), 2);
        QVERIFY(!r.progressBox()->isVisible());
        QVERIFY(r.window->menuBar()->isEnabled());

        // The next load is not cancelled, and reads the rest.
        r.window->startLoad(r.dir.file("mail") + "/*.*", false);
        QVERIFY(r.waitForLoad(30000));
        QCOMPARE(r.messagesShown(), kFileCount);
        QVERIFY(!r.progressBox()->isVisible());
    }

    void aFewFilesShowNoBar()
    {
        Reader r(5);
        r.window->show();
        bool shown = false;
        struct ShowFilter : QObject {
            bool *shown;
            explicit ShowFilter(bool *s) : shown(s) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Show)
                    *shown = true;
                return false;
            }
        } filter(&shown);
        r.progressBox()->installEventFilter(&filter);
        QVERIFY(r.load(30000));
        QCOMPARE(r.messagesShown(), 5);
        QVERIFY(!shown);
    }
};

QTEST_MAIN(LoadProgressTest)
#include "load_progress_qtest.moc"
