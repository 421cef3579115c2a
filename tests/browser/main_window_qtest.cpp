#include <QtTest>

#include <thread>

#include "browser/main_window.h"
#include "ids.h"

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void statusFromAWorkerThreadArrivesOnTheWindowThread()
    {
        qm::MainWindow window;
        std::thread worker([&] {
            window.showStatusText("ERROR:  Check error log");
            window.showErrorIndicator(qm::id::BitmapSevereError);
        });
        worker.join();
        QCOMPARE(window.statusText(), QString()); // not yet: queued
        QTRY_COMPARE(window.statusText(), QStringLiteral("ERROR:  Check error log"));
        QCOMPARE(window.errorIndicator(), qm::id::BitmapSevereError);
    }

    void displayText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QByteArray("Hello") << QStringLiteral("Hello");
        QTest::newRow("utf-8") << QByteArray("K\xc3\xb6ln") << QStringLiteral("K\u00f6ln");
        QTest::newRow("latin-1 when not utf-8") << QByteArray("K\xf6ln") << QStringLiteral("K\u00f6ln");
        QTest::newRow("truncated utf-8 sequence") << QByteArray("ab\xc3") << QStringLiteral("ab\u00c3");
    }
    void displayText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(qm::displayText(std::string_view(bytes.constData(), bytes.size())), shown);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_qtest.moc"
