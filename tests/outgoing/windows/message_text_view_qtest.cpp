// The shown form of stored bytes, and the text commands of the message pane
// and the message and compose windows' editor.
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <string>

#include "outgoing/windows/message_text_view.h"
#include "outgoing/windows/shown_text.h"

using qm::MessageTextView;

namespace {

std::string bytesOf(const QByteArray &a) { return std::string(a.constData(), static_cast<std::size_t>(a.size())); }
QByteArray arrayOf(const std::string &s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

// Selects the document positions [from, to).
void select(MessageTextView &view, int from, int to)
{
    // Positions count characters as the document holds them, with a line break as one, so they
    // differ from byte offsets once a CR LF comes before them. textCursor() hands out a copy, and
    // the selection takes effect only when setTextCursor() puts it back.
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
}

} // namespace

// The data slots feed rows to the test slot of the same name. displayRule and
// shownBytesOfEditedLines pin down the conversion between bytes and text, and the later tests rely
// on it when they set bytes in a view, run a command and compare bytes() again. Comparing bytes
// and not only the text matters, because a Latin-1 line and a UTF-8 line can look the same on
// screen.
class MessageTextViewTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test row. The clipboard outlives a single test, so a known content is
    // needed to tell "left alone" from "written" in the rot13 and copy tests.
    void init() { QGuiApplication::clipboard()->setText(QStringLiteral("before")); }

    // Each line by itself: UTF-8 when it is valid UTF-8, else ISO-8859-1.
    void displayRule_data()
    {
        // utf8Lines holds one flag per line, split at LF. The part after a final LF counts as a
        // line too, so "a\r\n\xe9\r\n" has three flags, and even the empty text has one. A line
        // without bytes counts as UTF-8.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<bool>>("utf8Lines");
        QTest::newRow("ascii") << QByteArray("Hello") << QStringLiteral("Hello") << QList<bool>{true};
        QTest::newRow("empty") << QByteArray() << QString() << QList<bool>{true};
        QTest::newRow("utf-8 line") << QByteArray("K\xc3\xb6ln") << QStringLiteral("K\u00f6ln") << QList<bool>{true};
        // Shows the same text as the row above. Only the flag tells the two apart, and without it
        // the way back could not choose between one byte and two for the same letter.
        QTest::newRow("latin-1 line") << QByteArray("K\xf6ln") << QStringLiteral("K\u00f6ln") << QList<bool>{false};
        QTest::newRow("mixed lines keep their own encoding")
            << QByteArray("K\xc3\xb6ln\nK\xf6ln\n\xc3\xa9t\xc3\xa9")
            << QStringLiteral("K\u00f6ln\nK\u00f6ln\n\u00e9t\u00e9") << QList<bool>{true, false, true};
        // C3 opens a two-byte sequence and A9 would complete it, but the LF stands between them.
        // As lines are judged separately, both halves are invalid alone and both lines fall back
        // to Latin-1.
        QTest::newRow("sequence cut by the line end")
            << QByteArray("ab\xc3\n\xa9x") << QStringLiteral("ab\u00c3\n\u00a9x") << QList<bool>{false, false};
        // The two bytes would decode to 0x2F, a slash, which UTF-8 must write as one byte.
        // Accepting the long form would give back one byte instead of two, so the line counts as
        // Latin-1.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af") << QList<bool>{false};
        // These bytes would decode to U+D800, a surrogate, which is not allowed in UTF-8.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\u00ed\u00a0\u0080")
                                           << QList<bool>{false};
        // Would decode to 0x110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80")
                                         << QStringLiteral("\u00f4\u0090\u0080\u0080") << QList<bool>{false};
        // The character lies above U+FFFF and takes two QChars in the shown text, yet the line is
        // still valid UTF-8 with a single flag.
        QTest::newRow("four-byte sequence") << QByteArray("\xf0\x9f\x93\xa7 mail")
                                            << QString::fromUtf8("\xf0\x9f\x93\xa7 mail") << QList<bool>{true};
        // The mark has to stay in the text as U+FEFF. If decoding dropped it, the three bytes
        // could not be given back.
        QTest::newRow("byte order mark kept") << QByteArray("\xef\xbb\xbfx") << QStringLiteral("\ufeffx")
                                              << QList<bool>{true};
        QTest::newRow("CR LF line ends") << QByteArray("a\r\n\xe9\r\n") << QStringLiteral("a\r\n\u00e9\r\n")
                                         << QList<bool>{true, false, true};
    }
    void displayRule()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(QList<bool>, utf8Lines);
        std::vector<bool> flags;
        const QString text = qm::displayText(bytesOf(bytes), &flags);
        QCOMPARE(text, shown);
        // Copied into a QList so that it can be compared with the column's type.
        QCOMPARE(QList<bool>(flags.begin(), flags.end()), utf8Lines);
        // Nothing is lost: the shown text gives its bytes back.
        QCOMPARE(arrayOf(qm::shownBytes(text, flags)), bytes);

        MessageTextView view;
        view.setBytes(bytesOf(bytes));
        // shownText() keeps the CR of a CR LF, whereas toPlainText() has a bare LF there, as the
        // rot13 selection test allows for.
        QCOMPARE(view.shownText(), shown);
        QCOMPARE(arrayOf(view.bytes()), bytes);
    }

    void shownBytesOfEditedLines_data()
    {
        // The flags say how a line was stored, and the text may have been edited since. These rows
        // fix what wins when the two no longer fit.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<bool>>("utf8Lines");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("latin-1 line stays latin-1") << QStringLiteral("\u00e9") << QList<bool>{false} << QByteArray("\xe9");
        QTest::newRow("a wide character makes the line utf-8")
            << QStringLiteral("\u00e9\u20ac\n\u00e9") << QList<bool>{false, false} << QByteArray("\xc3\xa9\xe2\x82\xac\n\xe9");
        QTest::newRow("lines without a flag are utf-8") << QStringLiteral("a\n\u00e9") << QList<bool>{true}
                                                        << QByteArray("a\n\xc3\xa9");
        // A lone surrogate cannot be encoded, so the replacement character U+FFFD is written, here
        // as EF BF BD.
        QTest::newRow("half a surrogate pair") << QString(QChar(0xd800)) << QList<bool>{true} << QByteArray("\xef\xbf\xbd");
    }
    void shownBytesOfEditedLines()
    {
        QFETCH(QString, text);
        QFETCH(QList<bool>, utf8Lines);
        QFETCH(QByteArray, bytes);
        QCOMPARE(arrayOf(qm::shownBytes(text, std::vector<bool>(utf8Lines.begin(), utf8Lines.end()))), bytes);
    }

    void rot13OfTheWholeText_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("lower case") << QByteArray("abc") << QByteArray("nop");
        QTest::newRow("upper case") << QByteArray("ABC") << QByteArray("NOP");
        // x is letter 23 counted from 0; 23 + 13 = 36, less 26 gives 10, which is k.
        QTest::newRow("wraps past z") << QByteArray("xyz XYZ") << QByteArray("klm KLM");
        QTest::newRow("digits, blanks, punctuation stay") << QByteArray("0 9, !?\t\n") << QByteArray("0 9, !?\t\n");
        // The literal is split before the e because a hex escape takes in all hex digits that
        // follow, and e is one. The r in the second literal is not, so no split is needed there.
        QTest::newRow("utf-8 line keeps its non-ascii bytes") << QByteArray("Gr\xc3\xbc\xc3\x9f""e") << QByteArray("Te\xc3\xbc\xc3\x9fr");
        QTest::newRow("latin-1 line keeps its non-ascii bytes") << QByteArray("Gr\xfc\xdf""e\nok") << QByteArray("Te\xfc\xdfr\nbx");
    }
    void rot13OfTheWholeText()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        MessageTextView view;
        view.setBytes(bytesOf(before));
        view.rot13();
        QCOMPARE(arrayOf(view.bytes()), after);
        QCOMPARE(view.toPlainText(), qm::displayText(bytesOf(after)));
        QCOMPARE(clipboardText(), QStringLiteral("before")); // no selection: the clipboard is left alone
        // 13 + 13 is the whole alphabet, so the second pass must restore the start. It also shows
        // that the first pass kept the encoding of the lines: had a Latin-1 line turned into
        // UTF-8, the bytes would now differ.
        view.rot13();
        QCOMPARE(arrayOf(view.bytes()), before);
    }

    void rot13OfASelection_data()
    {
        // from and to are document positions for select(), not byte offsets. clipboard is the
        // selected text as it was before the rotation.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("one word") << QByteArray("Hello World\n") << 6 << 11 << QStringLiteral("World")
                                  << QByteArray("Hello Jbeyq\n");
        // A CR LF is one line break on screen and two bytes in the text.
        QTest::newRow("across a CR LF line end") << QByteArray("one\r\ntwo\r\nthree") << 1 << 6
                                                 << QStringLiteral("ne\ntw") << QByteArray("oar\r\ngjo\r\nthree");
        // Each CR LF counts as one position: a 0, break 1, b 2, break 3, c 4, d 5. So 4 to 6
        // selects "cd", which starts at byte 6 of the stored text. Using the position as a byte
        // offset would rotate the wrong place.
        QTest::newRow("after CR LF line ends") << QByteArray("a\r\nb\r\ncd") << 4 << 6 << QStringLiteral("cd")
                                               << QByteArray("a\r\nb\r\npq");
        QTest::newRow("latin-1 line stays latin-1") << QByteArray("caf\xe9 ok\nna\xefve") << 0 << 6
                                                    << QStringLiteral("caf\u00e9 o") << QByteArray("pns\xe9 bk\nna\xefve");
    }
    void rot13OfASelection()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, clipboard);
        QFETCH(QByteArray, after);
        MessageTextView view;
        view.setBytes(bytesOf(before));
        select(view, from, to);
        view.rot13();
        // With a selection, rot13() also puts the selected text on the clipboard, in its form
        // before the change and with LF as the line break.
        QCOMPARE(clipboardText(), clipboard);
        QCOMPARE(arrayOf(view.bytes()), after);
        // The document holds only LF between lines, while displayText() keeps the CR, so the CR
        // LFs are folded before comparing.
        QCOMPARE(view.toPlainText(), qm::displayText(bytesOf(after)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QVERIFY(!view.textCursor().hasSelection());
        // Rotation changes no lengths, so the end of the old selection is still the right place
        // for the cursor.
        QCOMPARE(view.textCursor().position(), to);
    }

    void copyNeedsASelection()
    {
        MessageTextView view;
        view.setBytes("first line\nsecond");
        // Without a selection the call must not empty or replace the clipboard.
        view.copySelection();
        QCOMPARE(clipboardText(), QStringLiteral("before"));
        // Positions 6 to 13 are "line", the break at 10, and "se". The copy must carry an LF for
        // the break, not the U+2029 that a text cursor uses.
        select(view, 6, 13);
        view.copySelection();
        QCOMPARE(clipboardText(), QStringLiteral("line\nse"));
    }

    void selectAllTakesTheFocus()
    {
        QWidget window;
        // Adding the widgets to this layout makes them children of window, which deletes them when
        // it goes out of scope.
        auto *layout = new QVBoxLayout(&window);
        auto *other = new QLineEdit;
        auto *view = new MessageTextView;
        layout->addWidget(other);
        layout->addWidget(view);
        window.show();
        window.activateWindow();
        // A widget gets the keyboard focus only while its window is active, so the focus checks
        // make no sense before this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Puts the focus elsewhere first; otherwise the view might hold it already and the test
        // would prove nothing.
        other->setFocus();
        view->setBytes("ab\ncd");
        view->selectAllText();
        QTRY_VERIFY(view->hasFocus());
        // selectedText() gives U+2029 for a break between blocks, not LF.
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("ab\u2029cd"));
    }

    void deHtml_data()
    {
        // text is what bytes() must give after the conversion, shown what the pane displays. The
        // line breaks made from tags are CR LF in the bytes and a plain LF on screen.
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tags and references") << QByteArray("<p>Fish &amp; <b>chips</b>") << QByteArray("\r\nFish & chips")
                                             << QStringLiteral("\nFish & chips");
        // Text without markup also counts as a success, and its bare LF is not turned into CR LF.
        QTest::newRow("no markup: unchanged") << QByteArray("plain\ntext") << QByteArray("plain\ntext")
                                              << QStringLiteral("plain\ntext");
        // The converter writes the byte 0xE9: that line is then shown as ISO-8859-1.
        QTest::newRow("latin-1 byte from a reference") << QByteArray("caf&#xe9;<br>ok") << QByteArray("caf\xe9\r\nok")
                                                       << QStringLiteral("caf\u00e9\nok");
    }
    void deHtml()
    {
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        MessageTextView view;
        view.setBytes(bytesOf(html));
        QVERIFY(view.deHtml());
        QCOMPARE(arrayOf(view.bytes()), text);
        QCOMPARE(view.toPlainText(), shown);
    }

    void deHtmlGivingUpLeavesTheText()
    {
        // The readable word before the open tag would show up if a half-finished result were taken
        // over.
        const std::string html = "text <" + std::string(2000, 'x'); // a tag without its end
        MessageTextView view;
        view.setBytes(html);
        QVERIFY(!view.deHtml()); // and complains on standard error
        QCOMPARE(view.bytes(), html);
    }

    void aLongLineShowsWholeAndWraps()
    {
        const std::string line(65535, 'x');
        MessageTextView view;
        view.resize(400, 300);
        view.setBytes(line);
        // The line is wrapped to the width of the view, so the line count and scroll range below
        // are read once it is exposed.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.document()->blockCount(), 1);
        // characterCount() includes the closing paragraph separator, hence the 1 taken off.
        QCOMPARE(view.document()->characterCount() - 1, 65535);
        const QTextBlock block = view.document()->firstBlock();
        QVERIFY(block.layout()->lineCount() > 1); // wrapped inside the word, not cut
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
        // With tracking on, the text moves while the slider is dragged and not only after it is
        // let go.
        QVERIFY(view.verticalScrollBar()->hasTracking());
        // Going to the very end before the grab makes the view paint the last wrapped lines.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QVERIFY(!view.grab().isNull());
    }

    void typedTextComesBackAsUtf8()
    {
        MessageTextView view;
        view.setReadOnly(false);
        // Starts with a Latin-1 line and a CR LF, so that the change to UTF-8 and LF after typing
        // can be seen.
        view.setBytes("caf\xe9\r\nend");
        QTextCursor cursor = view.textCursor();
        cursor.movePosition(QTextCursor::End);
        // A cursor copy edits the shared document directly, with no setTextCursor() needed. After
        // this one edit the stored form no longer counts: the untouched first line also comes back
        // as UTF-8, and its CR LF as LF.
        cursor.insertText(QStringLiteral("!"));
        QCOMPARE(arrayOf(view.bytes()), QByteArray("caf\xc3\xa9\nend!"));
        view.rot13(); // commands work on the typed text
        QCOMPARE(arrayOf(view.bytes()), QByteArray("pns\xc3\xa9\nraq!"));
    }
};

QTEST_MAIN(MessageTextViewTest)
#include "message_text_view_qtest.moc"
