// The message window: what it shows of an entry, its toolbar, menus and
// accelerators, the commands it hands to the main window, and how it lets go
// of entries that are about to be destroyed.
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <map>
#include <string>
#include <vector>

#include "browser/tree/entry_tree.h"
#include "fakes/fixed_settings.h"
#include "fakes/memory_profile.h"
#include "ids.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/compose_window_host.h"
#include "outgoing/windows/message_text_view.h"
#include "store/list_view.h"
#include "store/records.h"
#include "string_resources.h"

using qm::ComposeWindow;
using qm::TreeEntry;
namespace id = qm::id;

namespace {

// The main window as a message window sees it: commands are recorded, and a
// move "moves" when the test gave it a target.
class FakeHost : public qm::ComposeWindowHost {
public:
    // Tests that change a setting write to settingsValues.v before they build the window.
    // settings() returns this same object by reference.
    qm::test::FixedSettings settingsValues;
    // runMainCommand and answerFrom both append here, so one list keeps the order of all commands
    // handed over. Comparing it with a one-element vector also proves that nothing was sent twice.
    std::vector<int> commands;
    // Keys are the identifiers that reach the main window, such as CmdNextArticle, not those of
    // the toolbar buttons. A command without a key counts as a move that found nothing.
    std::map<int, TreeEntry *> moveTargets;
    TreeEntry *selected = nullptr;
    // These are borrowed pointers into the tree of a TinyStore. The tests declare the store before
    // the host and the window, so the entries are destroyed last.
    std::vector<TreeEntry *> markedRead;
    std::vector<QWidget *> registered;
    int aboutShown = 0;
    std::vector<int> helpPanels;

    const qm::SettingsAccess &settings() const override { return settingsValues; }
    // The command is recorded before the lookup, so a refused one shows up in commands too. On a
    // hit the selection changes before true is returned, because the window asks for
    // selectedTreeEntry() once it learns that something moved.
    bool runMainCommand(int command) override
    {
        commands.push_back(command);
        auto target = moveTargets.find(command);
        if (target == moveTargets.end())
            return false;
        selected = target->second;
        return true;
    }
    TreeEntry *selectedTreeEntry() override { return selected; }
    // The braces fill ShownEntry by position, so the order here has to follow its members. A
    // reordering there could still compile and put the sender where the subject belongs.
    qm::ShownEntry shownEntry(const TreeEntry *entry) const override
    {
        return {entry->isMessage(), entry->shownBody(), entry->shownSubject(), entry->shownFrom(),
                entry->dateColumn(), entry->zoneColumn()};
    }
    // Walks up the parent chain, and an entry counts as within itself. For messages[1] and
    // threadEntry the first comparison fails and the one after a step to the parent succeeds. A
    // null entry gives false without a comparison.
    bool entryWithin(const TreeEntry *entry, const TreeEntry *group) const override
    {
        for (; entry != nullptr; entry = entry->parent)
            if (entry == group)
                return true;
        return false;
    }
    void markRead(TreeEntry *entry) override { markedRead.push_back(entry); }
    void registerChildWindow(QWidget *window) override { registered.push_back(window); }
    // Removes by pointer value and does nothing if the window is not listed, so a second call for
    // the same window does no harm here.
    void unregisterChildWindow(QWidget *window) override { std::erase(registered, window); }
    void showAbout() override { ++aboutShown; }
    void showHelpPanel(int panel) override { helpPanels.push_back(panel); }
    // Null unless a test sets withProfile, so by default a window has neither stored values to
    // read nor a place to write them.
    qm::Profile *profile() override { return withProfile ? &profileValues : nullptr; }
    // Answers are recorded with the other commands of the main window.
    void answerFrom(int command, ComposeWindow &window) override
    {
        commands.push_back(command);
        answeredFrom = &window;
    }
    std::string outboxFolder() const override { return outbox; }
    void queueChanged() override { ++queueChanges; }
    // Answers come from savePaths, first in first out, and an empty list stands for a dialog that
    // gave no path. The append flag is recorded even then.
    std::optional<std::string> chooseSaveFile(bool append) override
    {
        saveDialogs.push_back(append);
        if (savePaths.empty())
            return std::nullopt;
        // The path is copied out before the erase, which destroys or overwrites the front element.
        std::string path = savePaths.front();
        savePaths.erase(savePaths.begin());
        return path;
    }

    ComposeWindow *answeredFrom = nullptr;
    std::string outbox;
    int queueChanges = 0;
    std::vector<bool> saveDialogs;
    std::vector<std::string> savePaths;

    qm::test::MemoryProfile profileValues;
    bool withProfile = false;
};

// One list sender with one thread of three messages, in the process-wide
// sender list, and its tree entries.
class TinyStore {
public:
    // Fills the store from the inside out and builds the tree last, because build() reads the
    // finished sender list. Each record gets its own list from CreatLL() before anything is
    // appended to it.
    TinyStore()
    {
        // The sender list belongs to the whole process and the tests share that process. The store
        // is therefore released here as well as in the destructor, so that each fixture starts
        // with its own single sender.
        qm::createSenderList();
        qm::releaseStore();
        qm::DigestFile digest;
        digest.sender = qm::ownText("anglers@lists.example.org");
        digest.isDigest = 1;
        digest.threads = qm::CreatLL();
        digest.files = qm::CreatLL();
        qm::ThreadRecord thread;
        thread.subject = qm::ownText("Fly tying in winter");
        thread.messages = qm::CreatLL();
        // The bodies differ in encoding on purpose. The second holds the single byte E9, which is
        // é in ISO-8859-1 and not valid UTF-8 at this place; the third holds the UTF-8 pair C3 B6
        // for ö. Together they exercise both ways of reading a body.
        const char *bodies[] = {"First body\n", "Second: caf\xe9\n", "Third: K\xc3\xb6ln\n"};
        const char *senders[] = {"ann@example.org", "bob@example.org", "cy@example.org"};
        for (int i = 0; i < 3; ++i) {
            qm::MessageRecord message;
            message.from = qm::ownText(senders[i]);
            message.subject = qm::ownText("Fly tying in winter");
            message.body = qm::ownText(bodies[i]);
            message.filePath = qm::ownText("/mail/anglers.dig");
            message.ordinal = i + 1;
            message.unread = 1;
            qm::ListView<qm::MessageRecord>(thread.messages).append(message);
        }
        qm::ListView<qm::ThreadRecord>(digest.threads).append(thread);
        qm::ListView<qm::DigestFile>(qm::senderList()).append(digest);
        tree.build(qm::senderList());
        // There is one digest with one thread, so the first child of the first digest is the
        // thread, and its children are the three messages in the order they were appended.
        threadEntry = tree.digests().front()->children.front().get();
        for (auto &child : threadEntry->children)
            messages.push_back(child.get());
    }
    ~TinyStore()
    {
        // The tree goes first because its entries were built from the records that releaseStore()
        // gives up.
        tree.clear();
        qm::releaseStore();
    }

    qm::EntryTree tree;
    TreeEntry *threadEntry = nullptr;
    // Borrowed from the tree, which owns the entries, and valid until tree.clear(). The index
    // follows the arrays in the constructor: 0 is ann, 1 is bob, 2 is cy.
    std::vector<TreeEntry *> messages;
};

// Takes each action in toolbar order. A separator is an action too and would add an empty string,
// so the exact lists the tests compare with also fix that there is none.
QStringList buttonTexts(const ComposeWindow &window)
{
    QStringList texts;
    for (QAction *action : window.toolbar()->actions())
        texts << action->text();
    return texts;
}

// The titles keep their ampersands, so a comparison also fixes the mnemonic letters.
QStringList menuTitles(const ComposeWindow &window)
{
    QStringList titles;
    for (QAction *action : window.menuBar()->actions())
        titles << action->text();
    return titles;
}

// Used where the exact bytes matter. toPlainText() reports line breaks as a plain line feed and
// could not tell CR LF from LF.
std::string editorBytes(const ComposeWindow &window) { return window.editor()->bytes(); }

} // namespace

// QtTest runs the private slots in order of declaration, and a slot with a twin ending in _data
// runs once for each row of it. Each test builds its own host and window; what they still share is
// process-wide, such as the sender list, the clipboard and the tooltip.
class ComposeWindowTest : public QObject {
    Q_OBJECT

private slots:
    // "Save Window info" in a message window: a compose window opened next
    // comes back at its place and size, with the split of its own keys.
    void windowInfoIsSharedButNotTheSplits()
    {
        FakeHost host;
        host.withProfile = true;
        {
            // The inner scope destroys the message window before the compose window exists, so
            // place and size can reach the second window only through host.profileValues.
            ComposeWindow message(host, false, false);
            message.move(60, 70);
            message.resize(480, 360);
            message.dispatchCommand(id::CmdSaveWindowInfo);
        }
        // The split is stored under a key for the kind of window. The message window writes the
        // one ending in -existing and must leave the one ending in -new alone, while the font key
        // has no such suffix.
        QVERIFY(host.profileValues.has("NewMsgWinSplitCtl-existing"));
        QVERIFY(host.profileValues.has("NewMsgWinnmleFontFace"));
        QVERIFY(!host.profileValues.has("NewMsgWinSplitCtl-new"));
        ComposeWindow compose(host, true, false);
        QCOMPARE(compose.pos(), QPoint(60, 70));
        QCOMPARE(compose.size(), QSize(480, 360));
        // Without a profile nothing is kept.
        FakeHost bare;
        // withProfile is false in this host, so profile() returns null and the save command has to
        // cope with that.
        ComposeWindow other(bare, false, false);
        other.dispatchCommand(id::CmdSaveWindowInfo);
        QVERIFY(bare.profileValues.entries.empty());
    }

    void messageModeShowsAnEntry()
    {
        TinyStore store;
        FakeHost host;
        auto *window = new ComposeWindow(host, false, true);
        QCOMPARE(window->windowTitle(), QStringLiteral("Message - Quillmere"));
        QCOMPARE(window->addressLabel()->text(), QStringLiteral("From:"));
        // Registration happens in the constructor, before the window is shown or has an entry.
        QCOMPARE(host.registered, std::vector<QWidget *>{window});
        QCOMPARE(window->shownEntry(), nullptr);

        window->showEntry(store.messages[1]);
        QCOMPARE(window->shownEntry(), store.messages[1]);
        QCOMPARE(host.markedRead, std::vector<TreeEntry *>{store.messages[1]});
        QCOMPARE(window->addressEntry()->text(), QStringLiteral("bob@example.org"));
        QCOMPARE(window->subjectField()->text(), QStringLiteral("Fly tying in winter"));
        // The stored body has the one byte E9 for é. Here it has become the character U+00E9, and
        // the next check sees it as the two bytes C3 A9, so the editor does not hand back the
        // stored bytes.
        QCOMPARE(window->editor()->toPlainText(), QStringLiteral("Second: caf\u00e9\n"));
        QCOMPARE(editorBytes(*window), std::string("Second: caf\xC3\xA9\n")); // shown in UTF-8

        // Forwarding shows an entry with a prefix; a thread entry is not marked.
        window->showEntry(store.threadEntry, QStringLiteral("Fwd: "));
        QCOMPARE(window->subjectField()->text(), QStringLiteral("Fwd: Fly tying in winter"));
        // Still one mark, the one for messages[1]. Showing the thread entry must not add to the
        // list.
        QCOMPARE(host.markedRead.size(), std::size_t(1));
        delete window;
    }

    void composeModeDiffers()
    {
        FakeHost host;
        ComposeWindow window(host, true, false);
        QCOMPARE(window.windowTitle(), QStringLiteral("Compose - Quillmere"));
        QCOMPARE(window.addressLabel()->text(), QStringLiteral("To:"));
        QVERIFY(!window.editor()->isReadOnly());
        QCOMPARE(buttonTexts(window), (QStringList{"Send", "Save", "Print", "Cut", "Copy", "Paste"}));
    }

    void toolbarAndMenus_data()
    {
        QTest::addColumn<bool>("withNavigation");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("hasMoves");
        // These seven buttons come first in both forms. The navigation form appends its four to
        // the same list, so the order is checked as well.
        const QStringList common{"Followup", "Reply", "Forward", "Create", "Copy", "Save", "Print"};
        QTest::newRow("with navigation (menu 10006)")
            << true << (common + QStringList{"Prev", "Next", "Prev Thrd", "Next Thrd"}) << true;
        QTest::newRow("reduced (menu 10007)") << false << common << false;
    }
    void toolbarAndMenus()
    {
        QFETCH(bool, withNavigation);
        QFETCH(QStringList, buttons);
        QFETCH(bool, hasMoves);
        FakeHost host;
        ComposeWindow window(host, false, withNavigation);
        QCOMPARE(buttonTexts(window), buttons);
        QCOMPARE(menuTitles(window), (QStringList{"&Message", "&Edit", "&Window", "&Help"}));
        // Delete thread is grouped with the four moves: the reduced form offers none of the five
        // as a menu entry.
        for (int move : {id::CmdNextArticle, id::CmdNextThread, id::CmdPreviousArticle, id::CmdPreviousThread,
                         id::CmdDeleteThread}) {
            QAction *action = window.commandAction(move);
            // An action with an empty text counts as absent. The reduced form passes whether
            // commandAction() returns null or an action that has no text.
            QCOMPARE(action != nullptr && !action->text().isEmpty(), hasMoves);
        }
        for (int command : {id::CmdReplyAndFollowup, id::CmdAppendToFile, id::CmdDeHtml, id::CmdSaveWindowInfo,
                            id::CmdKeysHelpPanel, id::CmdAbout})
            QVERIFY(window.commandAction(command) != nullptr);
        // Every button carries its fly-over text.
        for (QAction *action : window.toolbar()->actions())
            QCOMPARE(action->toolTip(), QString::fromLatin1(qm::stringResource(action->data().toInt())));
    }

    void toolbarStyleFollowsTheSettings_data()
    {
        QTest::addColumn<bool>("iconsOnly");
        QTest::addColumn<bool>("textOnly");
        QTest::addColumn<bool>("iconsAndText");
        QTest::addColumn<bool>("smallIcons");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("iconSize");
        QTest::newRow("icons only, large") << true << false << false << false << int(Qt::ToolButtonIconOnly) << 40;
        QTest::newRow("text only, small") << false << true << false << true << int(Qt::ToolButtonTextOnly) << 20;
        // All three style flags are set in this row, so the result shows which one takes
        // precedence. The two rows above set a single flag each and cover the sizes, 40 for large
        // icons and 20 for small ones.
        QTest::newRow("icons and text wins over the others")
            << true << true << true << false << int(Qt::ToolButtonTextUnderIcon) << 40;
    }
    void toolbarStyleFollowsTheSettings()
    {
        QFETCH(bool, iconsOnly);
        QFETCH(bool, textOnly);
        QFETCH(bool, iconsAndText);
        QFETCH(bool, smallIcons);
        QFETCH(int, style);
        QFETCH(int, iconSize);
        FakeHost host;
        // The settings are changed before the window is built, because the style and the icon size
        // are checked directly after construction.
        host.settingsValues.v.toolbarIconsOnly = iconsOnly;
        host.settingsValues.v.toolbarTextOnly = textOnly;
        host.settingsValues.v.toolbarIconsAndText = iconsAndText;
        host.settingsValues.v.smallIcons = smallIcons;
        ComposeWindow window(host, false, true);
        QCOMPARE(int(window.toolbar()->toolButtonStyle()), style);
        QCOMPARE(window.toolbar()->iconSize(), QSize(iconSize, iconSize));
    }

    void flyoverHelpFollowsTheSettings_data()
    {
        QTest::addColumn<bool>("flyoverHelp");
        QTest::addColumn<QString>("shown");
        QTest::newRow("on") << true << QStringLiteral("Create a followup post to the current message");
        QTest::newRow("off") << false << QString();
    }
    void flyoverHelpFollowsTheSettings()
    {
        QFETCH(bool, flyoverHelp);
        QFETCH(QString, shown);
        FakeHost host;
        host.settingsValues.v.flyoverHelp = flyoverHelp;
        // The unit is a tenth of a second, so 1 means 100 ms and the wait of 300 ms below leaves a
        // margin.
        host.settingsValues.v.flyoverHelpDelay = 1; // a tenth of a second
        ComposeWindow window(host, false, true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget *button = window.toolbar()->widgetForAction(window.commandAction(id::MsgButtonFollowup));
        // The enter event is made by hand and sent straight to the button, so the test does not
        // depend on where the real pointer is.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(button, &enter);
        // A fixed wait, not a polling check. In the "off" row the expected text is empty, and
        // polling would succeed at once, before a tooltip had any chance to appear.
        QTest::qWait(300);
        QCOMPARE(QToolTip::text(), shown);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        // Polls because a tooltip may stay for a moment after the pointer has left. Waiting for it
        // to go also keeps it out of the next row.
        QTRY_COMPARE(QToolTip::text(), QString());
    }

    // Buttons and menu entries that the main window carries out, by the
    // identifier it receives.
    void commandsForTheMainWindow_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("mainCommand");
        QTest::newRow("Followup button") << id::MsgButtonFollowup << id::CmdFollowup;
        QTest::newRow("Reply button") << id::MsgButtonReply << id::CmdReply;
        QTest::newRow("Forward button") << id::MsgButtonForward << id::CmdForward;
        QTest::newRow("Create button") << id::MsgButtonCreate << id::CmdCreate;
        // Unlike the button rows, this command has the same identifier on both sides: button
        // identifiers are translated to those of the main window, while menu identifiers pass
        // unchanged.
        QTest::newRow("Reply and followup") << id::CmdReplyAndFollowup << id::CmdReplyAndFollowup;
        QTest::newRow("Prev button") << id::MsgButtonPrev << id::CmdPreviousArticle;
        QTest::newRow("Next button") << id::MsgButtonNext << id::CmdNextArticle;
        QTest::newRow("Prev Thrd button") << id::MsgButtonPrevThread << id::CmdPreviousThread;
        QTest::newRow("Next Thrd button") << id::MsgButtonNextThread << id::CmdNextThread;
        QTest::newRow("next unread thread") << id::CmdNextUnreadThread << id::CmdNextUnreadThread;
        QTest::newRow("send the queue (F5)") << id::CmdSendQueued << id::CmdSendQueued;
        QTest::newRow("help index") << id::CmdHelpIndex << id::CmdHelpIndex;
    }
    void commandsForTheMainWindow()
    {
        QFETCH(int, command);
        QFETCH(int, mainCommand);
        FakeHost host;
        ComposeWindow window(host, false, true);
        window.dispatchCommand(command);
        // No move target is set, so the host answers false to each of these. The exact vector
        // shows that the window sends the command once and does not try another after the refusal.
        QCOMPARE(host.commands, std::vector<int>{mainCommand});
    }

    void aMoveThatMovedShowsTheNewEntry()
    {
        TinyStore store;
        FakeHost host;
        ComposeWindow window(host, false, true);
        window.showEntry(store.messages[0]);
        // The target is filed under CmdNextArticle although the button identifier is dispatched,
        // so the test also relies on the translation. It skips messages[1] to show that the window
        // takes whatever the host selected and does not work out a neighbour itself.
        host.moveTargets[id::CmdNextArticle] = store.messages[2];
        window.dispatchCommand(id::MsgButtonNext);
        QCOMPARE(window.shownEntry(), store.messages[2]);
        QCOMPARE(window.addressEntry()->text(), QStringLiteral("cy@example.org"));
        QCOMPARE(window.editor()->toPlainText(), QStringLiteral("Third: K\u00f6ln\n"));
        QCOMPARE(host.markedRead, (std::vector<TreeEntry *>{store.messages[0], store.messages[2]}));
    }

    void aMoveThatFoundNothingKeepsTheMessage()
    {
        TinyStore store;
        FakeHost host;
        ComposeWindow window(host, false, true);
        window.showEntry(store.messages[2]);
        // The host would offer this entry if asked, but with no target runMainCommand returns
        // false. The window has to go by that result and not by the selection.
        host.selected = store.messages[0]; // must not be shown: nothing moved
        window.dispatchCommand(id::CmdNextArticle);
        QCOMPARE(host.commands, std::vector<int>{id::CmdNextArticle});
        QCOMPARE(window.shownEntry(), store.messages[2]);
        QCOMPARE(window.addressEntry()->text(), QStringLiteral("cy@example.org"));
        QCOMPARE(host.markedRead.size(), std::size_t(1));
    }

    void forgettingEntries_data()
    {
        QTest::addColumn<int>("gone"); // -1: every entry; 0-2: a message; 3: the thread
        QTest::addColumn<bool>("kept");
        // The shown entry is messages[1]. Forgetting it or its thread clears the window's pointer,
        // because entryWithin finds either on the way up from the shown entry. The walk never
        // meets messages[0], so that row keeps the pointer.
        QTest::newRow("the shown message") << 1 << false;
        QTest::newRow("its thread") << 3 << false;
        QTest::newRow("another message") << 0 << true;
        QTest::newRow("every entry") << -1 << false;
    }
    void forgettingEntries()
    {
        QFETCH(int, gone);
        QFETCH(bool, kept);
        TinyStore store;
        FakeHost host;
        ComposeWindow window(host, false, true);
        window.showEntry(store.messages[1]);
        if (gone < 0)
            window.forgetAllEntries();
        else
            window.forgetEntry(gone == 3 ? store.threadEntry : store.messages[static_cast<std::size_t>(gone)]);
        QCOMPARE(window.shownEntry(), kept ? store.messages[1] : nullptr);
        QCOMPARE(window.editor()->toPlainText(), QStringLiteral("Second: caf\u00e9\n")); // the text stays
        QCOMPARE(window.addressEntry()->text(), QStringLiteral("bob@example.org"));

        // Navigation acts on the main window, so it still works.
        host.moveTargets[id::CmdPreviousArticle] = store.messages[0];
        // The window has no entry in three of the four rows, yet the move succeeds, since the host
        // chooses the target. Afterwards the window holds an entry again.
        window.dispatchCommand(id::MsgButtonPrev);
        QCOMPARE(window.shownEntry(), store.messages[0]);
    }

    void deleteThreadAndCloseUnregister_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<std::vector<int>>("mainCommands");
        // Delete thread is passed to the main window and closes this window as well. Close does
        // the second part only, so its list of commands stays empty.
        QTest::newRow("Delete thread") << id::CmdDeleteThread << std::vector<int>{id::CmdDeleteThread};
        QTest::newRow("Close") << id::CmdCloseWindow << std::vector<int>{};
    }
    void deleteThreadAndCloseUnregister()
    {
        QFETCH(int, command);
        QFETCH(std::vector<int>, mainCommands);
        FakeHost host;
        // The window is on the heap because it deletes itself after closing. QPointer turns null
        // at that moment, which lets the test observe the deletion without touching a dangling
        // pointer.
        QPointer<ComposeWindow> window = new ComposeWindow(host, false, true);
        window->show();
        window->dispatchCommand(command);
        QCOMPARE(host.commands, mainCommands);
        // The window must be gone from the host's list as soon as the command returns. The object
        // itself may live until the event loop runs, which is why the next check polls.
        QVERIFY(host.registered.empty());
        QTRY_VERIFY(window.isNull()); // deleted once closed
    }

    void closingByTheFrameUnregisters()
    {
        FakeHost host;
        QPointer<ComposeWindow> window = new ComposeWindow(host, false, true);
        window->show();
        window->close();
        // Closing through close() takes the same way out as the command: it unregisters at once
        // and is deleted later.
        QVERIFY(host.registered.empty());
        QTRY_VERIFY(window.isNull());
    }

    void aboutAndKeysHelp()
    {
        FakeHost host;
        ComposeWindow window(host, false, true);
        window.dispatchCommand(id::CmdAbout);
        window.dispatchCommand(id::CmdKeysHelpPanel);
        QCOMPARE(host.aboutShown, 1);
        QCOMPARE(host.helpPanels, std::vector<int>{10361});
        // About and the keys help have host calls of their own and must not pass through
        // runMainCommand as well.
        QVERIFY(host.commands.empty());
    }

    // Table 10006, in both forms of the window.
    void accelerators_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<int>("command");
        QTest::newRow("F5") << QKeySequence(Qt::Key_F5) << id::CmdSendQueued;
        QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape) << id::CmdCloseWindow;
        QTest::newRow("Shift+Up") << QKeySequence(Qt::SHIFT | Qt::Key_Up) << id::CmdPreviousUnreadArticle;
        QTest::newRow("Shift+Down") << QKeySequence(Qt::SHIFT | Qt::Key_Down) << id::CmdNextUnreadArticle;
        QTest::newRow("Alt+Up") << QKeySequence(Qt::ALT | Qt::Key_Up) << id::CmdPreviousUnreadThread;
        QTest::newRow("Alt+Down") << QKeySequence(Qt::ALT | Qt::Key_Down) << id::CmdNextUnreadThread;
        QTest::newRow("Print Screen") << QKeySequence(Qt::Key_Print) << id::CmdPrintMessage;
        // Ctrl+S belongs to the page setup here, not to a save command.
        QTest::newRow("Ctrl+S") << QKeySequence(Qt::CTRL | Qt::Key_S) << id::CmdPageSetup;
        QTest::newRow("Ctrl+P") << QKeySequence(Qt::CTRL | Qt::Key_P) << id::CmdPrinterSetup;
    }
    void accelerators()
    {
        QFETCH(QKeySequence, key);
        QFETCH(int, command);
        FakeHost host;
        for (bool withNavigation : {true, false}) {
            ComposeWindow window(host, false, withNavigation);
            // Collects each action in the window that has this key, not just the first. Qt treats
            // a key held by two enabled actions of one window as ambiguous and triggers neither,
            // so a second match has to fail the test.
            QList<int> bound;
            for (QAction *action : window.findChildren<QAction *>())
                if (action->shortcut() == key)
                    bound << action->data().toInt();
            QCOMPARE(bound, QList<int>{command});
        }
    }

    void aKeyReachesTheMainWindowInTheReducedForm()
    {
        TinyStore store;
        FakeHost host;
        ComposeWindow window(host, false, false);
        window.show();
        // Shortcuts with the usual window context fire only in the active window, so the test has
        // to wait for activation before it sends the key.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        host.moveTargets[id::CmdNextUnreadArticle] = store.messages[1];
        // The key goes to the editor, where Shift+Down normally extends the selection. The
        // shortcut has to win over that, even in the form without navigation buttons.
        QTest::keyClick(window.editor(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(host.commands, std::vector<int>{id::CmdNextUnreadArticle});
        QCOMPARE(window.shownEntry(), store.messages[1]);
    }

    void editCommandsWorkOnTheEditor()
    {
        FakeHost host;
        ComposeWindow window(host, false, true);
        window.setEditorText("Why did the chicken\n");
        // A known text goes on the clipboard first, so that a copy without a selection can be seen
        // to leave it alone instead of emptying it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        window.dispatchCommand(id::MsgButtonCopy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before")); // nothing selected
        window.dispatchCommand(id::CmdSelectAll);
        window.dispatchCommand(id::CmdCopy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Why did the chicken\n"));
        // Each letter moves 13 places and its case is kept, so "Why" becomes "Jul". The clipboard
        // still holds the earlier copy, so the command must not go through it.
        window.dispatchCommand(id::CmdRot13);
        QCOMPARE(editorBytes(window), std::string("Jul qvq gur puvpxra\n"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Why did the chicken\n"));
        window.setEditorText("<p>Hi&nbsp;there</p>");
        // The opening paragraph tag becomes CR LF, &nbsp; becomes a space and the closing tag
        // leaves nothing, which gives "\r\nHi there".
        window.dispatchCommand(id::CmdDeHtml);
        QCOMPARE(editorBytes(window), std::string("\r\nHi there"));
    }

    // The closing banner is added when the text holds the opening banner.
    void forwardBanners_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        const QByteArray begin("==================BEGIN FORWARDED MESSAGE==================");
        // Carries its own CR LF, so the rows can append it as it is. The row with LF only takes
        // these two bytes off with chopped(2) and adds a single line feed.
        const QByteArray end("===================END FORWARDED MESSAGE===================\r\n");
        QTest::newRow("no banner") << QByteArray("Hello\r\n") << QByteArray("Hello\r\n");
        QTest::newRow("banner with CR LF") << "> quoted\r\n" + begin + "\r\n>x\r\n"
                                           << "> quoted\r\n" + begin + "\r\n>x\r\n" + end;
        // The closing line takes the text's line ends.
        QTest::newRow("stored body, LF only") << begin + "\nbody\n" << begin + "\nbody\n" + end.chopped(2) + "\n";
        // The text ends in the middle of a line, so a CR LF is put in before the closing banner;
        // otherwise the banner would be glued to "body".
        QTest::newRow("last line without a line end") << begin + "\r\nbody" << begin + "\r\nbody\r\n" + end;
        // The words alone are not enough: with no line end after them they do not count as an
        // opening banner, and the text stays as it was.
        QTest::newRow("banner text without a line end") << "x " + begin << "x " + begin;
    }
    void forwardBanners()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        FakeHost host;
        ComposeWindow window(host, false, true);
        window.setEditorText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        // Compares bytes because the rows differ in their line ends, which a comparison of plain
        // text would hide.
        QCOMPARE(QByteArray::fromStdString(editorBytes(window)), shown);
    }
};

// Supplies main() with the application object that the widgets need. The class with Q_OBJECT is
// defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(ComposeWindowTest)
#include "compose_window_qtest.moc"
