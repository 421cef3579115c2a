// New messages and saved mail from the main window and its message windows:
// Create, Followup, Reply, Reply and followup and Forward; Save to file,
// Append to file and Save Digest as; a reply sent into the outbox; and the
// question a message being written asks when the program exits.
#include <QtTest>

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTextCursor>
#include <QTreeView>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/main_window.h"
#include "browser/tree/tree_entry.h"
#include "fakes/recording_questions.h"
#include "ids.h"
#include "outgoing/posting_address.h"
#include "outgoing/spool_file.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/message_text_view.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/saved_mail.h"
#include "store/sort_state.h"
#include "support/reader_window.h"
#include "support/temp_dir.h"
#include "tools/save_flow.h"
#include "tools/settings.h"

using qm::ComposeWindow;
using qm::TreeEntry;
namespace id = qm::id;

namespace {

// A list digest of two messages in one thread, each with a Message-ID.
constexpr const char *kDigest =
    "From anglers-owner@lists.example.org Wed May  5 06:00:01 1999\n"
    "Date: Wed, 5 May 1999 06:00:00 -0500\n"
    "From: anglers-digest-owner@lists.example.org\n"
    "Sender: anglers-owner@lists.example.org\n"
    "Reply-To: anglers@lists.example.org\n"
    "To: anglers-digest@lists.example.org\n"
    "Subject: Anglers Digest V1 #3\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/digest; boundary=\"----b3\"\n"
    "\n"
    "------b3\n"
    "\n"
    "Date: Tue, 4 May 1999 19:22:31 -0500\n"
    "From: dan@example.org\n"
    "Subject: Fly tying in winter\n"
    "Message-ID: <fly1@example.org>\n"
    "\n"
    "Hooks are cheap this year.\n"
    "Which thread do you use?\n"
    "\n"
    "------b3\n"
    "\n"
    "Date: Tue, 4 May 1999 21:05:12 +0200\n"
    "From: \"Eva Lindqvist\" <eva@example.se>\n"
    "Subject: Re: Fly tying in winter\n"
    "Message-ID: <fly2@example.se>\n"
    "\n"
    "Black silk, always.\n"
    "\n"
    "------b3--\n";

// The same two posts as the list sends them one by one: no Reply-To, the
// list named by List-Post (left out with `listPost` off: then nothing in
// them names where the list takes posts).
std::string listPosts(bool listPost)
{
    // Both messages share these lines. The conversion to std::string turns the '+' behind it into
    // a string join whichever text the condition picks.
    const std::string head = "Sender: \"Anglers\" <anglers-bounces@lists.example.org>\n"
                             "To: anglers@lists.example.org\n"
                           + std::string(listPost ? "List-Post: <mailto:anglers@lists.example.org>\n" : "");
    // Each post starts with a "From " line, the mbox separator, with an empty line before the
    // second. The "\n" after `head` is the empty line that ends the headers.
    return "From dan@example.org Tue May  4 19:22:31 1999\n"
           "Date: Tue, 4 May 1999 19:22:31 -0500\n"
           "From: dan@example.org\n"
           "Subject: Fly tying in winter\n"
           "Message-ID: <fly1@example.org>\n"
           + head
           + "\n"
             "Hooks are cheap this year.\n"
             "Which thread do you use?\n"
             "\n"
             "From eva@example.se Tue May  4 21:05:12 1999\n"
             "Date: Tue, 4 May 1999 21:05:12 +0200\n"
             "From: \"Eva Lindqvist\" <eva@example.se>\n"
             "Subject: Re: Fly tying in winter\n"
             "Message-ID: <fly2@example.se>\n"
           + head
           + "\n"
             "Black silk, always.\n";
}

constexpr const char *kList = "anglers@lists.example.org";
// A string_view need not end in a zero character, so the length goes along.
const QString kNoAddress = QString::fromLatin1(qm::kNoPostingAddress.data(), qsizetype(qm::kNoPostingAddress.size()));
constexpr const char *kBegin = "==================BEGIN FORWARDED MESSAGE==================\n";
constexpr const char *kEnd = "===================END FORWARDED MESSAGE===================\n";
// What the answers say about the two messages: the attribution line of a
// reply, the header lines of a forward.
constexpr const char *kDanWrote = "On Tue, 4 May 1999 19:22:31 -0500, dan@example.org wrote:\n";
// With a name in the From line the attribution shows the name without its quotes; Dan's post has
// only an address, so his line shows that. The date keeps the zone of the header.
constexpr const char *kEvaWrote = "On Tue, 4 May 1999 21:05:12 +0200, Eva Lindqvist wrote:\n";
// The List line carries the posting address, which kDigest gives only in its Reply-To; its To line
// names anglers-digest instead.
constexpr const char *kDanForwarded = "From: dan@example.org\n"
                                      "Date: Tue, 4 May 1999 19:22:31 -0500\n"
                                      "Subject: Fly tying in winter\n"
                                      "List: anglers@lists.example.org\n"
                                      "\n";
// The forward shows the subject without the "Re: " of Eva's own header. The last "\n" is the empty
// line before the quoted text.
constexpr const char *kEvaForwarded = "From: Eva Lindqvist <eva@example.se>\n"
                                      "Date: Tue, 4 May 1999 21:05:12 +0200\n"
                                      "Subject: Fly tying in winter\n"
                                      "List: anglers@lists.example.org\n"
                                      "\n";

// One reader over the digest (or other mail of one list, in one thread of
// two messages), with its own database, profile, settings and outbox; the
// main window's boxes are recorded and answered, and its file dialog
// answers with set paths.
struct Reader : qm::test::ReaderWindow {
    // prepare is handed to the base constructor, at a time when the members of Reader do not exist
    // yet. It is static for that reason and works on the base alone. The lambda captures `mail` by
    // value, so it does not depend on the parameter's lifetime.
    explicit Reader(std::string mail = kDigest)
        : ReaderWindow({.emptyMail = true, .prepare = [mail](ReaderWindow &r) { prepare(r, mail); }})
    {
        // The window calls this where it would ask for a file name. The lambda keeps `this`, so
        // the Reader has to stay where it was constructed.
        window->setChoosers(
            [this](const QString &, const QStringList &, qm::MainWindow::FileDialogKind kind) {
                // Noted before a path is looked up, so a dialog that ends in a cancel counts too.
                dialogKinds.push_back(kind);
                // An empty string stands for a cancelled dialog. Each path answers one dialog
                // only, so with one path set the first dialog gets it and a second one is
                // cancelled.
                if (paths.empty())
                    return QString();
                const QString path = QString::fromStdString(paths.front());
                paths.erase(paths.begin());
                return path;
            },
            {});
    }
    // The window goes before the lists its file dialog fills.
    ~Reader() { window.reset(); }

    static void prepare(ReaderWindow &r, const std::string &mail)
    {
        qm::test::writeFile(r.dir.file("mail/anglers.dig"), mail);
        r.settings.edit().confirmCloseSend = false;
    }

    void load()
    {
        // If the base could not load the mail, the four entry pointers stay null.
        if (!ReaderWindow::load())
            return;
        // The size of each level is checked before an element is taken from it, so a tree of
        // another shape fails here instead of being read out of bounds.
        QCOMPARE(window->entryTree().digests().size(), std::size_t{1});
        // The entries stay owned by the tree. The pointers are good only while the window keeps
        // this tree.
        digest = window->entryTree().digests().front().get();
        QCOMPARE(digest->children.size(), std::size_t{1});
        thread = digest->children.front().get();
        QCOMPARE(thread->children.size(), std::size_t{2});
        // Dan's post is the first child and Eva's the second; the tests rely on this order, which
        // belongs to the default sort state that init() restores.
        first = thread->children[0].get();
        second = thread->children[1].get();
    }

    // The compose windows open, in the order they opened.
    std::vector<ComposeWindow *> composeWindows() const
    {
        std::vector<ComposeWindow *> found;
        // A window showing a received message is a ComposeWindow too; isCompose() is false for it
        // and keeps it out.
        for (ComposeWindow *c : childWindowsOf<ComposeWindow>())
            if (c->isCompose())
                found.push_back(c);
        return found;
    }
    // The one compose window a command opened.
    ComposeWindow *onlyCompose() const
    {
        // Null stands for none as well as for several, so a test that gets a window knows that
        // exactly one is open.
        const std::vector<ComposeWindow *> found = composeWindows();
        return found.size() == 1 ? found.front() : nullptr;
    }

    std::vector<qm::MainWindow::FileDialogKind> dialogKinds;
    std::vector<std::string> paths;
    TreeEntry *digest = nullptr;
    TreeEntry *thread = nullptr;
    TreeEntry *first = nullptr;
    TreeEntry *second = nullptr;
};

// Reply quoting as the user sees it: "> " before every line, ">" alone
// before an empty or quoted one; a final line end gets no empty quoted line
// after it.
QString replyQuoted(const QString &text)
{
    // For "a\n\n>b\n" split gives "a", "", ">b" and a last "". That last one is dropped, and the
    // result is "> a\n>\n>>b\n".
    QStringList lines = text.split(u'\n');
    const bool ended = text.endsWith(u'\n');
    if (ended)
        lines.removeLast();
    for (QString &line : lines)
        line.prepend(line.isEmpty() || line.startsWith(u'>') ? QStringLiteral(">") : QStringLiteral("> "));
    // The line end dropped above is put back only if the text had one; "silk" becomes "> silk"
    // with none.
    return lines.join(u'\n') + (ended ? QStringLiteral("\n") : QString());
}

QString messageIdOf(const TreeEntry *entry) { return QString::fromLatin1(entry->message->messageId); }

// A command given as the main window's menus and buttons give it: a toolbar
// button through its action, the others by identifier.
void runCommand(qm::MainWindow &window, int command)
{
    if (command == id::ButtonReply || command == id::ButtonFollowup || command == id::ButtonForward
        || command == id::ButtonCreate) {
        // trigger() on a disabled action does nothing, so the state is checked first and the
        // failure shows here.
        QAction *action = window.commandAction(command);
        QVERIFY(action != nullptr && action->isEnabled());
        action->trigger();
        return;
    }
    window.dispatchCommand(command);
}

// Selects `text` in a text view.
void selectText(qm::MessageTextView *view, const QString &text)
{
    // indexOf finds the first occurrence and gives -1 for none.
    const int at = view->toPlainText().indexOf(text);
    QVERIFY(at >= 0);
    QTextCursor cursor = view->textCursor();
    // The first call sets both ends of the cursor, the second with KeepAnchor moves only one. In
    // "Black silk, always." the word "silk" starts at 6, so 6 to 10 is selected.
    cursor.setPosition(at);
    cursor.setPosition(at + static_cast<int>(text.size()), QTextCursor::KeepAnchor);
    // textCursor() gave a copy; the view shows the selection only after this call.
    view->setTextCursor(cursor);
}

} // namespace

class AnswerCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // The sort state is shared by the whole process. Without the reset one test could change the
    // order of the thread's messages that Reader::load relies on.
    void init() { qm::sortState() = qm::SortState{}; }

    void theDigestLoads()
    {
        Reader r;
        r.load();
        // kDigest has no List-Post line, so this field is where its posting address comes from;
        // listAnswersFollowListPost covers mail in which it is null.
        QCOMPARE(QString::fromLatin1(r.digest->digest->replyTo), QString::fromLatin1(kList));
        QCOMPARE(QString::fromStdString(std::string(r.first->fromColumn())),
                 QStringLiteral("dan@example.org"));
        QVERIFY(messageIdOf(r.first).contains(QStringLiteral("fly1@example.org")));
        QVERIFY(messageIdOf(r.second).contains(QStringLiteral("fly2@example.se")));
    }

    // The answers of the main window to the message in its message pane.
    void answersFromTheMainWindow_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("forwarded"); // between the banners, else reply-quoted
        QTest::addColumn<bool>("answers");   // answeredMessageId is the message's
        QTest::addColumn<bool>("selection"); // quote a selection of the pane
        const QStringList author{"dan@example.org"};
        const QString re = QStringLiteral("Re: Fly tying in winter");
        QTest::newRow("Reply") << int(id::CmdReply) << author << re << false << true << false;
        // ButtonReply goes through the toolbar action in runCommand, CmdReply through
        // dispatchCommand.
        QTest::newRow("Reply button, a selection") << int(id::ButtonReply) << author << re << false << true << true;
        QTest::newRow("Followup") << int(id::CmdFollowup) << QStringList{kList} << re << false << true << false;
        // Reply and followup puts the quoted message between the forward banners, yet it is an
        // answer: it has a "Re: " subject and keeps the message's identifier.
        QTest::newRow("Reply and followup")
            << int(id::CmdReplyAndFollowup) << QStringList{"dan@example.org", kList} << re << true << true << false;
        // A forward has no recipient yet and is no answer, so answeredMessageId stays empty.
        QTest::newRow("Forward") << int(id::CmdForward) << QStringList{}
                                 << QStringLiteral("Fwd: Fly tying in winter") << true << false << false;
    }
    void answersFromTheMainWindow()
    {
        QFETCH(int, command);
        QFETCH(QStringList, recipients);
        QFETCH(QString, subject);
        QFETCH(bool, forwarded);
        QFETCH(bool, answers);
        QFETCH(bool, selection);
        Reader r;
        r.load();
        r.window->selectInTree(r.first);
        const QString pane = r.window->messagePane()->toPlainText();
        // The expected quote is built from the pane itself, so this makes sure that the pane holds
        // the message and not nothing.
        QVERIFY(pane.startsWith(QStringLiteral("Hooks are cheap this year.\nWhich thread")));
        QString quoted = pane;
        // With a selection only the selected text is quoted; the attribution line still stands
        // before it.
        if (selection) {
            selectText(r.window->messagePane(), QStringLiteral("Which thread do you use?"));
            quoted = QStringLiteral("Which thread do you use?");
        }
        runCommand(*r.window, command);
        ComposeWindow *compose = r.onlyCompose();
        QVERIFY(compose != nullptr);
        QVERIFY(compose->isVisible());
        QCOMPARE(compose->listedRecipients(), recipients);
        // The recipients must be in the list, with nothing left over in the entry field.
        QCOMPARE(compose->addressEntry()->text(), QString());
        QCOMPARE(compose->subjectField()->text(), subject);
        const QString text = compose->editor()->toPlainText();
        // Between the banners only the start and the end are compared; a reply is compared whole.
        if (forwarded) {
            QVERIFY2(text.startsWith(QString::fromLatin1(kBegin) + QString::fromLatin1(kDanForwarded)
                                     + QStringLiteral("> Hooks are cheap this year.\n")),
                     qPrintable(text));
            QVERIFY2(text.endsWith(QString::fromLatin1(kEnd)), qPrintable(text));
        } else {
            QCOMPARE(text, QString::fromLatin1(kDanWrote) + replyQuoted(quoted));
        }
        QCOMPARE(QString::fromStdString(compose->answeredMessageId()), answers ? messageIdOf(r.first) : QString());
        // An answer starts unchanged: closing it asks nothing.
        QVERIFY(!compose->hasUnsentChanges());
        QCOMPARE(compose->statusNote(), QString());
    }

    // The answers to the list go where the posts' List-Post says; where the
    // mail names no posting address, the window opens without one and says
    // so on its status line until an address is listed.
    void listAnswersFollowListPost_data()
    {
        QTest::addColumn<bool>("listPost");
        QTest::addColumn<bool>("messageWindow"); // given there, else in the main window
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("recipients");
        const QStringList list{kList};
        const QStringList authorAndList{"dan@example.org", kList};
        const QStringList author{"dan@example.org"};
        QTest::newRow("Followup, List-Post") << true << false << int(id::CmdFollowup) << list;
        QTest::newRow("Reply and followup, List-Post") << true << false << int(id::CmdReplyAndFollowup)
                                                       << authorAndList;
        QTest::newRow("Create, List-Post") << true << false << int(id::CmdCreate) << list;
        QTest::newRow("message window, Followup, List-Post") << true << true << int(id::MsgButtonFollowup) << list;
        QTest::newRow("Followup, no address") << false << false << int(id::CmdFollowup) << QStringList{};
        // Without a posting address only the list is missing: the author stays as the one
        // recipient.
        QTest::newRow("Reply and followup, no address") << false << false << int(id::CmdReplyAndFollowup) << author;
        QTest::newRow("Create, no address") << false << false << int(id::CmdCreate) << QStringList{};
        QTest::newRow("message window, Followup, no address")
            << false << true << int(id::MsgButtonFollowup) << QStringList{};
        QTest::newRow("message window, Reply and followup, no address")
            << false << true << int(id::CmdReplyAndFollowup) << author;
    }
    void listAnswersFollowListPost()
    {
        QFETCH(bool, listPost);
        QFETCH(bool, messageWindow);
        QFETCH(int, command);
        QFETCH(QStringList, recipients);
        Reader r(listPosts(listPost));
        r.load();
        QVERIFY(r.digest->digest->replyTo == nullptr); // no Reply-To to fall back on
        r.window->selectInTree(r.first);
        // The same kind of command goes either to the main window or to a window showing the same
        // message; both must find the same recipients.
        if (messageWindow) {
            ComposeWindow *message = r.window->openMessageWindow(r.first);
            QVERIFY(message != nullptr);
            message->dispatchCommand(command);
        } else {
            r.window->dispatchCommand(command);
        }
        ComposeWindow *compose = r.onlyCompose();
        QVERIFY(compose != nullptr);
        QCOMPARE(compose->listedRecipients(), recipients);
        QCOMPARE(compose->addressEntry()->text(), QString());
        // The note depends on the missing posting address alone, so Reply and followup shows it
        // although it does have a recipient.
        QCOMPARE(compose->statusNote(), listPost ? QString() : kNoAddress);
        if (listPost)
            return;
        QVERIFY(compose->statusBar()->isVisible());
        // Listing an address ends the note.
        compose->addressEntry()->setText(QStringLiteral("anglers@lists.example.org"));
        // setText alone only fills the field. The Tab key leaves it, and that takes the address
        // into the list.
        QTest::keyClick(compose->addressEntry(), Qt::Key_Tab);
        // Followup goes from no recipient to the list; Reply and followup goes from the author to
        // author and list.
        QCOMPARE(compose->listedRecipients(), recipients + QStringList{kList});
        QCOMPARE(compose->statusNote(), QString());
    }

    // The attribution line before a reply's quote follows its setting;
    // a forward says what it forwards either way.
    void attributionLineFollowsTheSetting_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void attributionLineFollowsTheSetting()
    {
        QFETCH(bool, on);
        Reader r;
        // Set before the commands are given, since the reply text is made when its window opens.
        r.settings.edit().attributionLine = on;
        r.load();
        r.window->selectInTree(r.first);
        // Followup comes first, so opened[0] is the reply and opened[1] the forward.
        r.window->dispatchCommand(id::CmdFollowup);
        r.window->dispatchCommand(id::CmdForward);
        const std::vector<ComposeWindow *> opened = r.composeWindows();
        QCOMPARE(opened.size(), std::size_t{2});
        const QString reply = opened[0]->editor()->toPlainText();
        // This compares the presence of the line with the setting; the next check also makes sure
        // that the quote follows directly, or starts the text when the line is off.
        QCOMPARE(reply.startsWith(QString::fromLatin1(kDanWrote)), on);
        QVERIFY2(reply.startsWith(on ? QString::fromLatin1(kDanWrote) + QStringLiteral("> Hooks")
                                     : QStringLiteral("> Hooks")),
                 qPrintable(reply));
        QVERIFY(opened[1]->editor()->toPlainText().startsWith(QString::fromLatin1(kBegin)
                                                              + QString::fromLatin1(kDanForwarded)));
    }

    void createAddressesTheList_data()
    {
        QTest::addColumn<int>("selected"); // 0 digest, 1 thread, 2 message
        QTest::newRow("on a digest entry") << 0;
        QTest::newRow("on a thread entry") << 1;
        QTest::newRow("on a message") << 2;
    }
    void createAddressesTheList()
    {
        QFETCH(int, selected);
        Reader r;
        r.load();
        // The digest and thread rows show that Create needs a list, not a message.
        r.window->selectInTree(selected == 0 ? r.digest : selected == 1 ? r.thread : r.first);
        r.window->dispatchCommand(id::CmdCreate);
        ComposeWindow *compose = r.onlyCompose();
        QVERIFY(compose != nullptr);
        QCOMPARE(compose->listedRecipients(), QStringList{kList});
        // Even with a message selected nothing is taken over from it: no subject, no quote, no
        // identifier.
        QCOMPARE(compose->subjectField()->text(), QString());
        QCOMPARE(compose->editor()->toPlainText(), QString());
        QVERIFY(compose->answeredMessageId().empty());
    }

    // Answers need a message: on a group entry, or with nothing loaded,
    // nothing opens.
    void answersNeedAMessage_data()
    {
        QTest::addColumn<int>("selected"); // -1 nothing loaded, 0 digest, 1 thread
        QTest::newRow("nothing loaded") << -1;
        QTest::newRow("digest entry") << 0;
        QTest::newRow("thread entry") << 1;
    }
    void answersNeedAMessage()
    {
        QFETCH(int, selected);
        Reader r;
        // With -1 the mail is not loaded, so the entry pointers are null and nothing is selected.
        if (selected >= 0) {
            r.load();
            r.window->selectInTree(selected == 0 ? r.digest : r.thread);
        }
        for (int command : {id::CmdFollowup, id::CmdReply, id::CmdReplyAndFollowup, id::CmdForward})
            r.window->dispatchCommand(command);
        // Create is tried only with nothing loaded; on a digest or thread entry it does open a
        // window, as createAddressesTheList shows.
        if (selected < 0)
            r.window->dispatchCommand(id::CmdCreate);
        QVERIFY(r.composeWindows().empty());
        // The commands have to do nothing silently: no window and no message box either.
        QVERIFY(r.questions.boxes().empty());
    }

    // Given in a message window, the answers quote that window's text (its
    // selection when it has one) and answer the message it shows.
    void answersFromAMessageWindow_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("forwarded");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("selection");
        // The sender as stored: the From field's text.
        // The address alone, whatever name the From line gives.
        const QStringList author{"eva@example.se"};
        const QString re = QStringLiteral("Re: Fly tying in winter");
        // The rows mix the message window's own button identifiers with the Cmd identifiers used
        // in the main window; dispatchCommand of a message window takes both.
        QTest::newRow("Reply button") << int(id::MsgButtonReply) << author << re << false << true << false;
        QTest::newRow("Reply, a selection") << int(id::CmdReply) << author << re << false << true << true;
        QTest::newRow("Reply and followup")
            << int(id::CmdReplyAndFollowup) << QStringList{"eva@example.se", kList} << re << true
            << true << false;
        QTest::newRow("Forward button") << int(id::MsgButtonForward) << QStringList{}
                                        << QStringLiteral("Fwd: Fly tying in winter") << true << false << false;
    }
    void answersFromAMessageWindow()
    {
        QFETCH(int, command);
        QFETCH(QStringList, recipients);
        QFETCH(QString, subject);
        QFETCH(bool, forwarded);
        QFETCH(bool, answers);
        QFETCH(bool, selection);
        Reader r;
        r.load();
        r.window->selectInTree(r.second);
        // The window opened here shows the message, so isCompose() is false and onlyCompose() does
        // not count it below.
        ComposeWindow *message = r.window->openMessageWindow(r.second);
        QVERIFY(message != nullptr && !message->isCompose());
        const QString shown = message->editor()->toPlainText();
        QVERIFY(shown.startsWith(QStringLiteral("Black silk, always.")));
        QString quoted = shown;
        if (selection) {
            // "silk" lies inside a line and has no line end, so the quote is exactly "> silk"
            // after the attribution line.
            selectText(message->editor(), QStringLiteral("silk"));
            quoted = QStringLiteral("silk");
        }
        message->dispatchCommand(command);
        ComposeWindow *compose = r.onlyCompose();
        QVERIFY(compose != nullptr);
        QCOMPARE(compose->listedRecipients(), recipients);
        QCOMPARE(compose->addressEntry()->text(), QString());
        QCOMPARE(compose->subjectField()->text(), subject);
        const QString text = compose->editor()->toPlainText();
        if (forwarded) {
            QVERIFY2(text.startsWith(QString::fromLatin1(kBegin) + QString::fromLatin1(kEvaForwarded)
                                     + QStringLiteral("> Black silk, always.\n")),
                     qPrintable(text));
            QVERIFY2(text.endsWith(QString::fromLatin1(kEnd)), qPrintable(text));
        } else {
            QCOMPARE(text, QString::fromLatin1(kEvaWrote) + replyQuoted(quoted));
        }
        QCOMPARE(QString::fromStdString(compose->answeredMessageId()), answers ? messageIdOf(r.second) : QString());
    }

    void createAndFollowupFromAMessageWindowAddressTheList()
    {
        Reader r;
        r.load();
        r.window->selectInTree(r.second);
        ComposeWindow *message = r.window->openMessageWindow(r.second);
        QVERIFY(message != nullptr);
        // Windows are listed in opening order: Create's is opened[0], Followup's is opened[1].
        message->dispatchCommand(id::MsgButtonCreate);
        message->dispatchCommand(id::MsgButtonFollowup);
        const std::vector<ComposeWindow *> opened = r.composeWindows();
        QCOMPARE(opened.size(), std::size_t{2});
        QCOMPARE(opened[0]->listedRecipients(), QStringList{kList});
        QCOMPARE(opened[0]->editor()->toPlainText(), QString());
        QCOMPARE(opened[1]->listedRecipients(), QStringList{kList});
        QCOMPARE(opened[1]->subjectField()->text(), QStringLiteral("Re: Fly tying in winter"));
        QCOMPARE(opened[1]->editor()->toPlainText(),
                 QString::fromLatin1(kEvaWrote) + replyQuoted(message->editor()->toPlainText()));
        QCOMPARE(QString::fromStdString(opened[1]->answeredMessageId()), messageIdOf(r.second));
    }

    // Save to file and Append to file write the message as a text block;
    // Save Digest as the whole list as a digest file.
    void savingMail_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("exists");
        // QTest columns need types known to Qt's meta-type system, so the enum values travel as
        // int and are cast back in savingMail().
        QTest::addColumn<QList<int>>("answers"); // qm::Answer values
        QTest::addColumn<int>("kind");           // of every file dialog
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("written"); // 0 nothing (the file as it was), 1 new, 2 appended
        const int save = int(qm::MainWindow::FileDialogKind::Save);
        const int append = int(qm::MainWindow::FileDialogKind::Append);
        const int yes = int(qm::Answer::Yes), no = int(qm::Answer::No);
        const QString exists = QString::fromLatin1(qm::kAlreadyExists.data(), qm::kAlreadyExists.size());
        const QString missing = QString::fromLatin1(qm::kMissingQuestion.data(), qm::kMissingQuestion.size());
        const QString overwrite =
            QString::fromLatin1(qm::kOverwriteQuestion.data(), qm::kOverwriteQuestion.size());
        QTest::newRow("Save to file, new") << int(id::CmdSaveToFile) << false << QList<int>{} << save << 1
                                           << QStringList{} << 1;
        // Save to file does not overwrite: for an existing file it shows a box that needs no set
        // answer, and the file stays as it was.
        QTest::newRow("Save to file, exists") << int(id::CmdSaveToFile) << true << QList<int>{} << save << 1
                                              << QStringList{exists} << 0;
        QTest::newRow("Append to file, exists") << int(id::CmdAppendToFile) << true << QList<int>{} << append << 1
                                                << QStringList{} << 2;
        // Yes creates the file, which then holds the block alone, without the append separator.
        QTest::newRow("Append to file, missing, Yes")
            << int(id::CmdAppendToFile) << false << QList<int>{yes} << append << 1 << QStringList{missing} << 1;
        // No brings the file dialog back. The one path has been used by then, so the second dialog
        // is cancelled and no file is made.
        QTest::newRow("Append to file, missing, No then cancelled")
            << int(id::CmdAppendToFile) << false << QList<int>{no} << append << 2 << QStringList{missing} << 0;
        QTest::newRow("Save Digest as, new") << int(id::CmdSaveDigestAs) << false << QList<int>{} << save << 1
                                             << QStringList{} << 1;
        // Yes replaces the old text, so the outcome counts as new (1) and not as appended (2).
        QTest::newRow("Save Digest as, exists, Yes")
            << int(id::CmdSaveDigestAs) << true << QList<int>{yes} << save << 1 << QStringList{overwrite} << 1;
        QTest::newRow("Save Digest as, exists, No then cancelled")
            << int(id::CmdSaveDigestAs) << true << QList<int>{no} << save << 2 << QStringList{overwrite} << 0;
    }
    void savingMail()
    {
        QFETCH(int, command);
        QFETCH(bool, exists);
        QFETCH(QList<int>, answers);
        QFETCH(int, kind);
        QFETCH(int, dialogs);
        QFETCH(QStringList, boxes);
        QFETCH(int, written);
        Reader r;
        r.load();
        r.window->selectInTree(r.second);
        const std::string path = r.dir.file("saved.txt");
        const std::string old = "old text\n";
        if (exists)
            qm::test::writeFile(path, old);
        r.paths = {path};
        // The answers are queued before the command is given, because its boxes are answered while
        // it runs.
        for (int answer : answers)
            r.questions.answers.push_back(static_cast<qm::Answer>(answer));
        r.window->dispatchCommand(command);
        QCOMPARE(r.boxTexts(), boxes);
        QCOMPARE(static_cast<int>(r.dialogKinds.size()), dialogs);
        // The kind must hold for the dialog that comes back after a No as well.
        for (qm::MainWindow::FileDialogKind asked : r.dialogKinds)
            QCOMPARE(int(asked), kind);
        // The expected text comes from the store's own functions, so this test checks where and
        // how it is written rather than its format. The next check makes sure that it is not
        // empty.
        const std::string saved = command == id::CmdSaveDigestAs ? qm::savedDigestText(*r.digest->digest)
                                                                 : qm::messageBlock(*r.second->message);
        QVERIFY(saved.find(command == id::CmdSaveDigestAs ? "Fly tying" : "Black silk") != std::string::npos);
        std::string expected;
        // 0 expects the content from before, 1 the saved text alone, 2 "old text\n" followed by
        // the separator and the saved text.
        switch (written) {
        case 0: expected = exists ? old : std::string(); break;
        case 1: expected = saved; break;
        default: expected = old + std::string(qm::kAppendSeparator) + saved; break;
        }
        // With no file before and nothing written there must be no file at all, not even an empty
        // one.
        if (!exists && written == 0)
            QVERIFY(!std::filesystem::exists(path));
        else
            QCOMPARE(qm::test::readFile(path), expected);
    }

    void savingAMessageNeedsOne()
    {
        Reader r;
        r.load();
        r.window->selectInTree(r.thread);
        // A path is ready, so a command that went ahead would leave a file for the last check to
        // find.
        r.paths = {r.dir.file("saved.txt")};
        // Append to file says so; Save to file saves only a message entry
        // selected in the tree and does nothing else.
        r.window->dispatchCommand(id::CmdAppendToFile);
        QCOMPARE(r.boxTexts(), QStringList{"You need to select a message to save."});
        r.window->dispatchCommand(id::CmdSaveToFile);
        // Still the one box from Append to file: Save to file added none.
        QCOMPARE(r.boxTexts().size(), 1);
        QVERIFY(r.dialogKinds.empty());
        QVERIFY(!std::filesystem::exists(r.dir.file("saved.txt")));
    }

    // A reply or followup sent as it was opened reaches the outbox as an
    // answer.
    void aReplyIsQueuedInTheOutbox_data()
    {
        QTest::addColumn<QByteArray>("mail");
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("recipient");
        QTest::newRow("Reply") << QByteArray(kDigest) << int(id::CmdReply) << QByteArray("dan@example.org");
        QTest::newRow("Followup to the posts' List-Post")
            << QByteArray::fromStdString(listPosts(true)) << int(id::CmdFollowup) << QByteArray(kList);
    }
    void aReplyIsQueuedInTheOutbox()
    {
        QFETCH(QByteArray, mail);
        QFETCH(int, command);
        QFETCH(QByteArray, recipient);
        qm::test::RecordingQuestions composeQuestions; // outlives the windows
        Reader r(mail.toStdString());
        // Server and identity are filled in before Send, which must then go through without a box.
        r.settings.edit().serverStr = "smtp.example.org";
        r.settings.edit().fromName = "Ann Angler";
        r.settings.edit().fromEmail = "ann@example.org";
        r.window->show();
        r.load();
        r.window->selectInTree(r.first);
        r.window->dispatchCommand(command);
        // A QPointer turns null by itself when the window is deleted, which a plain pointer would
        // not show; the wait at the end of the test depends on it.
        QPointer<ComposeWindow> compose = r.onlyCompose();
        QVERIFY(!compose.isNull());
        // The compose window asks through a questions object of its own, apart from that of the
        // main window.
        compose->setQuestions(&composeQuestions);
        compose->dispatchCommand(id::MsgButtonSend);
        QVERIFY(composeQuestions.boxes().empty());
        const std::string outbox = r.dir.file("home/qoutbox.fld");
        std::vector<std::string> names;
        // Every entry of the folder is listed, so a leftover temporary file would fail the count
        // as well.
        for (const auto &entry : std::filesystem::directory_iterator(outbox))
            names.push_back(entry.path().filename().string());
        QCOMPARE(names.size(), std::size_t{1});
        QVERIFY(names.front().ends_with(".spl"));
        qm::SpoolFile spool;
        QCOMPARE(qm::readSpoolFile(outbox, names.front(), spool), qm::SpoolRead::Read);
        QCOMPARE(spool.recipients, std::vector<std::string>{recipient.toStdString()});
        QCOMPARE(spool.subject, std::string("Re: Fly tying in winter"));
        // The line ends on both sides make this match a whole header line, not a part of another.
        QVERIFY2(spool.message.find("\r\nIn-Reply-To: <fly1@example.org>\r\n") != std::string::npos,
                 spool.message.c_str());
        QVERIFY(spool.message.find("\r\nSubject: Re: Fly tying in winter\r\n") != std::string::npos);
        // The empty line ends the headers and the body follows at once. The line ends of the
        // editor have become "\r\n".
        QVERIFY(spool.message.find("\r\n\r\nOn Tue, 4 May 1999 19:22:31 -0500, dan@example.org wrote:\r\n"
                                   "> Hooks are cheap this year.\r\n> Which thread do you use?\r\n")
                != std::string::npos);
        QCOMPARE(r.window->queueText(), QStringLiteral(" 1 message queued"));
        // The window may be deleted only from the event loop; QTRY_VERIFY runs that loop until the
        // condition holds or time is up.
        QTRY_VERIFY(compose.isNull());
        QVERIFY(r.composeWindows().empty());
    }

    // Exit asks each changed compose window before dropping its message.
    void exitAsksAboutAMessageBeingWritten_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::newRow("No keeps the program") << false;
        QTest::newRow("Yes leaves") << true;
    }
    void exitAsksAboutAMessageBeingWritten()
    {
        QFETCH(bool, reply);
        qm::test::RecordingQuestions composeQuestions; // outlives the windows
        Reader r;
        r.window->show();
        r.load();
        r.window->selectInTree(r.first);
        r.window->dispatchCommand(id::CmdCreate);
        r.window->dispatchCommand(id::CmdReply); // unchanged: never asks
        const std::vector<ComposeWindow *> opened = r.composeWindows();
        QCOMPARE(opened.size(), std::size_t{2});
        // Create was given first, so opened[0] is the new message that gets typed into and
        // opened[1] the reply left as it is.
        QPointer<ComposeWindow> changed = opened[0];
        QPointer<ComposeWindow> unchanged = opened[1];
        // The answer that the recorded questions give to the box: false is No, true is Yes.
        composeQuestions.reply = reply;
        changed->setQuestions(&composeQuestions);
        unchanged->setQuestions(&composeQuestions);
        // The text is typed through key events, as a user would change the message.
        QTest::keyClicks(changed->editor(), QStringLiteral("Tight lines"));
        bool closed = false;
        r.window->setClosingHandler([&] { closed = true; });
        r.window->dispatchCommand(id::CmdExit);
        // Both windows ask through the same object, so one box means that the unchanged one did
        // not ask.
        QCOMPARE(composeQuestions.boxes().size(), std::size_t{1});
        QCOMPARE(composeQuestions.boxes().front().text,
                 std::string("This message has not been sent.  Do you want to discard it?"));
        // The main window has its own object, which stays empty: it adds no question to that of
        // the compose window.
        QVERIFY(r.questions.boxes().empty());
        // After No all three signs must agree that the program goes on: not leaving, handler not
        // called, window still visible. After Yes it is the reverse.
        QCOMPARE(r.window->leaving(), reply);
        QCOMPARE(closed, reply);
        QCOMPARE(r.window->isVisible(), !reply);
        if (!reply) {
            // Lets pending events run first, so that a window still about to close would be gone
            // before the check.
            QCoreApplication::processEvents();
            QVERIFY(!changed.isNull() && changed->isVisible());
            QCOMPARE(changed->editor()->toPlainText(), QStringLiteral("Tight lines"));
        }
        QTRY_VERIFY(unchanged.isNull()); // closed either way
    }
};

// The .moc file is included after this because the class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_MAIN(AnswerCommandsTest)
#include "answer_commands_qtest.moc"
