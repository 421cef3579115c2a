// Printing end to end: jobs laid out on a PDF printer and read back with
// pdftotext: a message's block and page number, a thread's running page
// numbers, a page range without blank sheets, and a long line wrapped.
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "support/temp_dir.h"
#include "tools/print_layout.h"
#include "tools/windows/painter_surface.h"
#include "tools/windows/window_info.h"

using namespace qm;

namespace {

// Letter paper, 1 inch margins left and bottom, a 6.5 by 9 inch text area;
// nothing is unprintable on a PDF.
PrintJobSetup letterSetup(bool allPages = true, int from = 1, int to = 1)
{
    PrintJobSetup setup;
    // Margins are inches in 16.16 fixed point, so 0x10000 is exactly 1.0.
    setup.settings.marginLeft = 0x10000;
    setup.settings.marginBottom = 0x10000;
    // Text sizes are in twips, 1440 to the inch: 6.5 * 1440 = 9360 and 9 * 1440 = 12960.
    setup.settings.textWidth = 9360;
    setup.settings.textHeight = 12960;
    // With allPages set, the from and to pages must not limit the job: the thread test leaves both
    // at 1 and still expects three pages.
    setup.settings.allPages = allPages;
    setup.settings.fromPage = static_cast<uint16_t>(from);
    setup.settings.toPage = static_cast<uint16_t>(to);
    setup.fontPoints = 10;
    // The digest lines are part of every setup, but a job shows them only when it is printed as a
    // thread, and then on its first page alone.
    setup.digestLines = {{"Sender:", "list@example.org"}, {"Number of files:", "2"}};
    return setup;
}

PrintedMessage message(const std::string &subject, const std::string &body)
{
    return {{{"Date:", "Mon, 1 Mar 1999, 10:00:00 -0500"}, {"From:", "ann@example.org"}, {"Subject:", subject}},
            body};
}

// Each line carries its own number, so the text of a page tells which lines landed on it. A count
// of 0 gives an empty body.
std::string numberedLines(int count)
{
    std::string body;
    for (int i = 1; i <= count; ++i)
        body += "line " + std::to_string(i) + "\n";
    return body;
}

// Painting and measuring must use the same font, or the widths checked in the wrapping test would
// not be those of the printed line.
QFont printerFont() { return toQFont(FontSpec{.nonProp = true, .face = "DejaVu Sans Mono", .pointSize = 10}); }

// Matches only between white space or the ends of the text, so "48" is not found in "148".
// Escaping keeps characters that are special in a pattern literal.
bool hasWord(const QString &text, const QString &word)
{
    return text.contains(QRegularExpression("(^|\\s)" + QRegularExpression::escape(word) + "($|\\s)"));
}

} // namespace

class PrintPdfTest : public QObject {
    Q_OBJECT

private:
    QString pdftotext_;
    // Set by the latest print() that got as far as the layout; a test reads it right after its own
    // call.
    PrintOutcome outcome_;

    // Prints the job to a PDF and returns the text of its pages.
    QStringList print(const PrintJobSetup &setup, const std::vector<PrintedMessage> &messages, bool thread)
    {
        test::TempDir dir;
        const QString path = QString::fromStdString((dir.path() / "job.pdf").string());
        {
            // The inner block ends the painter and destroys the printer before pdftotext starts,
            // so that the PDF is completely written when it is read.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            printer.setPageSize(QPageSize(QPageSize::Letter));
            // Puts the origin at the corner of the paper instead of the printer's own margins, so
            // that only the margins from the setup count.
            printer.setFullPage(true);
            QPainter painter;
            // A failure is returned as a single "page" holding the reason, which then fails the
            // caller's checks on the page count or the text.
            if (!painter.begin(&printer))
                return {"no painter"};
            PainterSurface surface(painter, printerFont());
            MeasuringSurface measuring(printerFont(), printer);
            outcome_ = layOutPrintJob(setup, messages, thread, surface, measuring);
            painter.end();
        }
        QProcess process;
        // "-layout" keeps the text placed as on the paper, which the checks from the top down rely
        // on; "-" sends it to standard output.
        process.start(pdftotext_, {"-layout", path, "-"});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return {"pdftotext failed"};
        QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split('\f');
        // pdftotext ends each page with a form feed, so the split leaves an empty last entry. Only
        // that one is dropped: "a\f\f" still counts as two pages, and a blank sheet would show up
        // in the page count.
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }

private slots:
    // A skip here, in initTestCase, skips all the tests of the class, since each of them reads its
    // PDF through pdftotext.
    void initTestCase()
    {
        pdftotext_ = QStandardPaths::findExecutable("pdftotext");
        if (pdftotext_.isEmpty())
            QSKIP("pdftotext is not installed");
    }

    void oneMessageOnOnePage()
    {
        const QStringList pages = print(letterSetup(), {message("Weekly news", "Hello there\nSecond line")}, false);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(outcome_.printedPages, 1);
        const QString &page = pages[0];
        for (const char *text : {"Date:", "Mon, 1 Mar 1999, 10:00:00 -0500", "From:", "ann@example.org",
                                 "Subject:", "Weekly news", "Hello there", "Second line", "Page 1"})
            QVERIFY2(page.contains(text), text);
        QVERIFY(!page.contains("Sender:"));
        // Block, body, footer from the top down.
        QVERIFY(page.indexOf("Subject:") < page.indexOf("Hello there"));
        QVERIFY(page.indexOf("Second line") < page.indexOf("Page 1"));
    }

    void threadNumbersItsPagesOn()
    {
        const QStringList pages =
            print(letterSetup(), {message("First", "one"), message("Second", "two"), message("Third", "three")}, true);
        QCOMPARE(pages.size(), 3);
        const char *subjects[] = {"First", "Second", "Third"};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(pages[i].contains(QString("Page %1").arg(i + 1)), qPrintable(pages[i]));
            QVERIFY(hasWord(pages[i], subjects[i]));
            // The digest heads the thread once, above the block of its first message, and is not
            // repeated for the later ones.
            QCOMPARE(pages[i].contains("Sender:"), i == 0);
        }
        QVERIFY(pages[0].contains("list@example.org"));
        QVERIFY(pages[0].indexOf("Number of files:") < pages[0].indexOf("Subject:"));
    }

    // The 230 lines fill 48 + 3 * 53 = 207 on four pages and leave 23 for the fifth. Pages 2 and 3
    // must come out alone, keep their own numbers and leave no empty sheets for the skipped ones.
    void rangePrintsOnlyItsPages()
    {
        // 48 lines on the first page, 53 on each later one: five pages.
        const QStringList pages = print(letterSetup(false, 2, 3), {message("Long", numberedLines(230))}, false);
        QCOMPARE(pages.size(), 2);
        QCOMPARE(outcome_.printedPages, 2);
        QVERIFY(pages[0].contains("Page 2"));
        QVERIFY(pages[1].contains("Page 3"));
        QVERIFY(!pages[0].contains("Subject:"));
        QVERIFY(hasWord(pages[0], "49") && !hasWord(pages[0], "48"));
        // Page 3 ends at 48 + 53 + 53 = 154.
        QVERIFY(hasWord(pages[1], "154") && !hasWord(pages[1], "155"));
    }

    void longLineIsWrappedToTheWidth()
    {
        // Without a space in it the line can't be broken between words, so it has to be cut at the
        // width.
        const std::string line(300, 'x');
        const QStringList pages = print(letterSetup(), {message("Wide", line)}, false);
        QCOMPARE(pages.size(), 1);
        QStringList pieces;
        for (const QString &row : pages[0].split('\n'))
            if (row.trimmed().startsWith('x'))
                pieces << row.trimmed();
        QVERIFY2(pieces.size() >= 3, qPrintable(pages[0]));
        // Joined again, the pieces must give the whole line: no character lost, doubled or added
        // at a break.
        QCOMPARE(pieces.join(""), QString::fromStdString(line));
        // Every piece but the last fills the width: one more character would not fit.
        QPrinter printer(QPrinter::HighResolution);
        // A second printer of the same resolution stands in for the one that print() has already
        // destroyed.
        MeasuringSurface measuring(printerFont(), printer);
        const PageRect rect = pageRect(letterSetup().settings);
        // The last piece is left out because it holds just the remainder.
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            QCOMPARE(pieces[i].size(), pieces[0].size());
            QVERIFY(measuring.textEnd(rect.left, pieces[i].toStdString()) <= rect.right);
            QVERIFY(measuring.textEnd(rect.left, pieces[i].toStdString() + "x") > rect.right);
        }
    }
};

QTEST_MAIN(PrintPdfTest)
#include "print_pdf_qtest.moc"
