// Mail shown as its author wrote it: encoded words decoded in the tree,
// detail pane and message window labels, the body decoded by its
// declarations in the message pane and message windows, and a reply that
// quotes the decoded text under the decoded subject. The stored texts stay
// as they were read.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "browser/detail_model.h"
#include "ids.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/message_text_view.h"
#include "support/reader_window.h"

namespace {

// A quoted-printable ISO-8859-1 message with encoded words in its sender and
// subject.
constexpr const char *kLatin1Message = "From joerg@example.org Mon May  3 10:00:00 1999\n"
                                       "Date: Mon, 3 May 1999 10:00:00 +0200\n"
                                       "From: =?iso-8859-1?q?J=F6rg_M=FCller?= <joerg@example.org>\n"
                                       "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= aus =?iso-8859-1?q?K=F6ln?=\n"
                                       "MIME-Version: 1.0\n"
                                       "Content-Type: text/plain; charset=iso-8859-1\n"
                                       "Content-Transfer-Encoding: quoted-printable\n"
                                       "\n"
                                       "Sch=F6ne Gr=FC=DFe aus K=F6ln, mit einer sehr langen Zeile, die der Absender=\n"
                                       " umbrochen hat.\n"
                                       "Bis bald!\n";

// A multipart message: a base64 UTF-8 text part and an attachment.
constexpr const char *kMultipartMessage = "From ana@example.org Tue May  4 10:00:00 1999\n"
                                          "Date: Tue, 4 May 1999 10:00:00 +0200\n"
                                          "From: ana@example.org\n"
                                          "Subject: Plan for the garden\n"
                                          "MIME-Version: 1.0\n"
                                          "Content-Type: multipart/mixed; boundary=\"cut here\"\n"
                                          "\n"
                                          "This is a multi-part message in MIME format.\n"
                                          "--cut here\n"
                                          "Content-Type: text/plain; charset=utf-8\n"
                                          "Content-Transfer-Encoding: base64\n"
                                          "\n"
                                          "TcOkcnogaXN0IGRpZSBiZXN0ZSBaZWl0IGbDvHIgRXJic2VuLg==\n"
                                          "--cut here\n"
                                          "Content-Type: application/pdf; name=\"plan.pdf\"\n"
                                          "Content-Transfer-Encoding: base64\n"
                                          "\n"
                                          "JVBERi0xLjQK\n"
                                          "--cut here--\n";

// Two messages of one thread: a quoted display name with an escaped quote
// and a subject whose fold kept its tab, and the same subject folded with
// blanks.
constexpr const char *kQuotedNamesAndFolds = "From ann@example.org Mon Jan  8 10:00:00 2024\n"
                                             "Date: Mon, 8 Jan 2024 10:00:00 +0000\n"
                                             "From: \"Ann \\\"Cat\\\" Example\" <ann@example.org>\n"
                                             "Subject: [Demo] Build cache\tmisses\n"
                                             "\n"
                                             "The cache misses after the upgrade.\n"
                                             "\n"
                                             "From bob@example.org Mon Jan  8 11:00:00 2024\n"
                                             "Date: Mon, 8 Jan 2024 11:00:00 +0000\n"
                                             "From: \"Bob\" <bob@example.org>\n"
                                             "Subject: Re: [Demo] Build  cache misses\n"
                                             "\n"
                                             "Same here.\n";

// Each test builds its own fixture, so no tree, pane or compose window carries over from one test
// to the next.
struct Reader : qm::test::ReaderWindow {
    Reader()
        : ReaderWindow({.emptyMail = true, .prepare = [](ReaderWindow &r) {
                            qm::test::writeFile(r.dir.file("mail/koeln.msg"), kLatin1Message);
                            qm::test::writeFile(r.dir.file("mail/garden.msg"), kMultipartMessage);
                            // The lines that begin with "From " separate messages. This file holds
                            // two of them and so gives two messages, while each of the other two
                            // files gives one.
                            qm::test::writeFile(r.dir.file("mail/cache.msg"), kQuotedNamesAndFolds);
                        }})
    {
        // The exit question that this setting can raise would only get in the way here, since
        // these tests leave compose windows open at their end.
        settings.edit().confirmCloseSend = false;
    }

    // The message entry of the thread whose label holds `part`.
    qm::TreeEntry *messageIn(const std::string &part)
    {
        // The search goes digest by digest and takes the first thread whose shown label contains
        // the text, so a count in front, as in "(2) [Demo] Build cache misses", does not matter.
        // It returns the thread's first message, which is Ann's for the two-message thread. The
        // tree keeps ownership of the entry.
        for (const auto &digest : window->entryTree().digests())
            for (const auto &thread : digest->children)
                if (thread->text.find(part) != std::string::npos && !thread->children.empty()) {
                    // Both ancestors are opened, the outer one first, because the callers go on to
                    // select the message in the tree.
                    window->setExpanded(digest.get(), true);
                    window->setExpanded(thread.get(), true);
                    return thread->children.front().get();
                }
        // Null means that no label matched or that the matching thread had no children. Callers
        // check for it before they use the entry.
        return nullptr;
    }

    // The pane is found by its type and object name together, and it has to exist, as the result
    // is used directly. The text is whatever the last selection put there, so a test selects a
    // message first.
    QString paneText() const { return window->findChild<qm::MessageTextView *>("messagePane")->toPlainText(); }
};

} // namespace

class ReadableTextQtest : public QObject {
    Q_OBJECT

private slots:
    // Follows one message through the tree, the message pane, the detail model and a message
    // window. Each has to show decoded text, while the record behind them keeps the encoded form.
    void labelsAndBodyAreDecodedWhileTheStoreKeepsWhatWasRead()
    {
        Reader r;
        QVERIFY(r.load());
        // The lookup is itself the first check. The subject mixes a UTF-8 word, plain text and an
        // ISO-8859-1 word: =C3=BC and =F6 become ü and ö only if each word is decoded by its own
        // charset.
        qm::TreeEntry *message = r.messageIn("Grüße aus Köln");
        QVERIFY2(message != nullptr, "the thread label is not decoded");
        // In a Q-encoded word an underscore stands for a blank, so J=F6rg_M=FCller has to come out
        // as two names. The address outside the encoded word is left alone.
        QCOMPARE(message->text, std::string("Jörg Müller <joerg@example.org>"));
        r.window->selectInTree(message);
        const QString pane = r.paneText();
        // The "=" at the end of a quoted-printable line is a soft break and vanishes with its
        // newline, so "Absender=" and " umbrochen" join with the one blank that starts the second
        // line. The newline before "Bis bald!" is a real one and stays. Comparing from the start
        // also shows that no header lines come before the body.
        QVERIFY2(pane.startsWith(QStringLiteral("Schöne Grüße aus Köln, mit einer sehr langen Zeile, die der Absender "
                                                "umbrochen hat.\nBis bald!")),
                 qPrintable(pane));
        // The detail pane's sender column.
        auto *detail = r.window->findChild<qm::DetailModel *>();
        QVERIFY(detail != nullptr);
        // Row 0 is the selected message, the only one in its thread.
        QCOMPARE(detail->data(detail->index(0, qm::DetailModel::FromColumn), Qt::DisplayRole).toString(),
                 QStringLiteral("Jörg Müller <joerg@example.org>"));
        // What is stored stays as it was read.
        QVERIFY(std::string(message->message->body).find("Sch=F6ne") != std::string::npos);
        // The subject is held by the thread, not by the message. Finding the start of an encoded
        // word there shows that decoding the label did not write back into the record.
        QVERIFY(std::string(message->thread->subject).find("=?utf-8?q?") != std::string::npos);

        // A message window shows the same.
        qm::ComposeWindow *window = r.window->openMessageWindow(message);
        QVERIFY(window != nullptr);
        QVERIFY(window->editor()->toPlainText().startsWith(QStringLiteral("Schöne Grüße aus Köln")));
        QCOMPARE(window->subjectField()->text(), QStringLiteral("Grüße aus Köln"));
        QCOMPARE(window->addressEntry()->text(), QStringLiteral("Jörg Müller <joerg@example.org>"));
    }

    // The two subjects in cache.msg differ by a tab, a doubled blank and a "Re: " in front. They
    // still have to give one thread, with both sender names shown without their quoting.
    void quotedNamesAndFoldedSubjectsReadAsWritten()
    {
        Reader r;
        QVERIFY(r.load());
        // The first subject has a tab before "misses" and the second has two blanks before
        // "cache". Each run of white space has to count as a single blank for this label to be
        // found.
        qm::TreeEntry *ann = r.messageIn("[Demo] Build cache misses");
        QVERIFY2(ann != nullptr, "the subjects folded with a tab and with blanks are not one clean thread");
        // The "(2)" is the number of messages in the thread. A failed comparison leaves the test
        // here, so the access to children[1] below happens only when the count was right.
        QCOMPARE(ann->parent->text, std::string("(2) [Demo] Build cache misses"));
        // The outer quotes go and each escaped quote becomes a plain one: "Ann \"Cat\" Example" in
        // the header reads Ann "Cat" Example.
        QCOMPARE(ann->text, std::string("Ann \"Cat\" Example <ann@example.org>"));
        QCOMPARE(ann->parent->children[1]->text, std::string("Bob <bob@example.org>"));
        r.window->selectInTree(ann);
        auto *detail = r.window->findChild<qm::DetailModel *>();
        QVERIFY(detail != nullptr);
        QCOMPARE(detail->data(detail->index(0, qm::DetailModel::FromColumn), Qt::DisplayRole).toString(),
                 QStringLiteral("Ann \"Cat\" Example <ann@example.org>"));
        // Row 1 is the reply. Its sender is expected in the subject column, unlike that of row 0,
        // which is read from the sender column.
        QCOMPARE(detail->data(detail->index(1, qm::DetailModel::SubjectColumn), Qt::DisplayRole).toString(),
                 QStringLiteral("Bob <bob@example.org>"));
        // What is stored stays as it was read.
        QCOMPARE(std::string(ann->message->from), std::string("Ann \\\"Cat\\\" Example\" <ann@example.org>"));
        // The thread keeps the first message's subject with its tab. The single blank seen in the
        // label exists only in the shown text.
        QCOMPARE(std::string(ann->thread->subject), std::string("[Demo] Build cache\tmisses"));

        qm::ComposeWindow *window = r.window->openMessageWindow(ann);
        QVERIFY(window != nullptr);
        QCOMPARE(window->subjectField()->text(), QStringLiteral("[Demo] Build cache misses"));
        QCOMPARE(window->addressEntry()->text(), QStringLiteral("Ann \"Cat\" Example <ann@example.org>"));
    }

    // The pane has to pick the text part out of the multipart body, decode it and name the other
    // part, without showing the MIME framing around them.
    void multipartShowsItsTextAndListsTheAttachment()
    {
        Reader r;
        QVERIFY(r.load());
        qm::TreeEntry *message = r.messageIn("Plan for the garden");
        QVERIFY(message != nullptr);
        r.window->selectInTree(message);
        const QString pane = r.paneText();
        QVERIFY2(pane.contains(QStringLiteral("März ist die beste Zeit für Erbsen.")), qPrintable(pane));
        // The type and the file name both come from the attachment's Content-Type line. They are
        // searched for separately, so the layout of the listing is left open.
        QVERIFY2(pane.contains(QStringLiteral("application/pdf")) && pane.contains(QStringLiteral("plan.pdf")),
                 qPrintable(pane));
        // Delimiter lines are the boundary value with two hyphens in front. One of them in the
        // pane would mean that the raw body was shown.
        QVERIFY(!pane.contains(QStringLiteral("--cut here")));
        // This is how the encoded text part begins. It must not appear next to the decoded
        // sentence.
        QVERIFY(!pane.contains(QStringLiteral("TcOkcnogaXN0")));
    }

    void replyQuotesTheDecodedTextUnderTheDecodedSubject()
    {
        Reader r;
        QVERIFY(r.load());
        qm::TreeEntry *message = r.messageIn("Grüße aus Köln");
        QVERIFY(message != nullptr);
        r.window->selectInTree(message);
        // The reply command works on the selected message, so the selection above has to come
        // first.
        r.window->dispatchCommand(qm::id::CmdReply);
        const auto composes = r.childWindowsOf<qm::ComposeWindow>();
        // Exactly one compose window must have opened, which also makes sure that front() has an
        // element.
        QCOMPARE(composes.size(), std::size_t{1});
        qm::ComposeWindow *reply = composes.front();
        // The "Re: " goes before the decoded subject, not before the stored one that starts with
        // =?utf-8?q?.
        QCOMPARE(reply->subjectField()->text(), QStringLiteral("Re: Grüße aus Köln"));
        const QString quoted = reply->editor()->toPlainText();
        QVERIFY2(quoted.contains(QStringLiteral("> Schöne Grüße aus Köln")), qPrintable(quoted));
        // The stored body has =F6 in "Sch=F6ne" and "K=F6ln", so finding it here would mean that
        // the raw body was quoted.
        QVERIFY(!quoted.contains(QStringLiteral("=F6")));
    }

    // Real mail, where the developers' corpus is at hand.
    void corpusMessagesReadAsWritten_data()
    {
        // An empty text column means that only the thread label is checked and the message is
        // never opened.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("latin-1 quoted-printable") << "german-latin1-quoted-printable-1996-crlf.msg"
                                                   << "34Mbit/s Netz" << "zur Verfügung!";
        QTest::newRow("utf-8 encoded word") << "no-date-rfc2047-utf8-subject.eml" << "Greetings from Lothlórien"
                                            << "";
    }
    void corpusMessagesReadAsWritten()
    {
        QFETCH(QString, file);
        QFETCH(QString, label);
        QFETCH(QString, text);
        const char *corpus = std::getenv("QUILLMERE_CORPUS");
        // The null test has to come first, because a std::string must not be built from a null
        // pointer. A missing folder or file skips the row instead of failing it.
        if (corpus == nullptr || !std::filesystem::exists(std::string(corpus) + "/single/" + file.toStdString()))
            QSKIP("the corpus is not at hand");
        // The plain window is used in place of the fixture above, so the mail folder gets the
        // corpus file and none of the three built-in ones. The copy leaves the file's bytes, line
        // ends included, as they are.
        qm::test::ReaderWindow r({.emptyMail = true, .prepare = [&](qm::test::ReaderWindow &reader) {
                                      std::filesystem::copy(std::string(corpus) + "/single/" + file.toStdString(),
                                                            reader.dir.file("mail/" + file.toStdString()));
                                  }});
        QVERIFY(r.load());
        qm::TreeEntry *found = nullptr;
        // There is no early exit, so the last matching thread would win. With one file in the
        // folder a single match is expected.
        for (const auto &digest : r.window->entryTree().digests())
            for (const auto &thread : digest->children)
                if (QString::fromStdString(thread->text).contains(label) && !thread->children.empty())
                    found = thread->children.front().get();
        QVERIFY2(found != nullptr, qPrintable(label));
        if (!text.isEmpty()) {
            // The parent of a message is its thread, and the parent of that is the digest. They
            // are opened from the outside in, as messageIn does.
            r.window->setExpanded(found->parent->parent, true);
            r.window->setExpanded(found->parent, true);
            r.window->selectInTree(found);
            const QString pane = r.window->findChild<qm::MessageTextView *>("messagePane")->toPlainText();
            QVERIFY2(pane.contains(text), qPrintable(pane.left(400)));
            // U+FFFD is what a text decoder puts in place of bytes it cannot read. A Latin-1 ü
            // taken for UTF-8 would leave one, even if the rest of the text looked right.
            QVERIFY(!pane.contains(QChar(0xFFFD)));
        }
    }
};

QTEST_MAIN(ReadableTextQtest)
#include "readable_text_qtest.moc"
