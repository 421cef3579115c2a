// The window in which a message is read on its own (message mode) or a new
// message is written (compose mode): a toolbar, the address and subject
// fields, and the editor below them in a splitter. The mode is fixed at
// construction. One command handler serves the menu entries, the toolbar
// buttons and the accelerators of both modes.
//
// A message window shows one tree entry of the main window (shownEntry) and
// can follow the main window's navigation; the entry belongs to the main
// window's tree, which tells the window through forgetEntry before it
// destroys the entry. The window keeps its text after that.
//
// Window thread only. The window deletes itself when closed.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;
class QToolBar;

namespace qm {

class ComposeWindowHost;
class FlyoverHelp;
class MessageBoxes;
class MessageTextView;
class Questions;
struct TreeEntry;

class ComposeWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window and registers it with the host as a child window;
    // the caller shows it. In message mode, `withNavigation` off gives the
    // reduced form (menu 10007): no "View next" and "View previous"
    // submenus, no "Delete thread" and no Prev, Next, Prev Thrd and Next Thrd
    // buttons; the navigation keys still work. Compose mode ignores it.
    ComposeWindow(ComposeWindowHost &host, bool isCompose, bool withNavigation, QWidget *parent = nullptr);
    ~ComposeWindow() override;

    bool isCompose() const { return isCompose_; }
    bool hasNavigation() const { return withNavigation_; }

    // Carries out one command of the menus, the toolbar or the accelerators;
    // identifiers the window does not know do nothing.
    void dispatchCommand(int id);

    // Shows an entry: it becomes shownEntry; a message entry is marked read;
    // the editor gets its body, the subject field `subjectPrefix` followed
    // by its thread's subject, the address field its sender. Null: nothing.
    void showEntry(TreeEntry *entry, const QString &subjectPrefix = {});
    TreeEntry *shownEntry() const { return shownEntry_; }
    // The main window is about to destroy `entry` (a message entry, or a
    // thread or digest entry with its messages): when it is, or holds, the
    // shown entry, the window lets go of it. Commands that need the entry
    // then do nothing; the shown text stays.
    void forgetEntry(const TreeEntry *entry);
    // Every entry is about to go (a tree fill, a clearing).
    void forgetAllEntries();

    // Replaces the editor's whole text. When the text holds the opening
    // forward banner as a line, the closing banner is added as a new last
    // line. Every whole text put into the editor goes through here.
    void setEditorText(std::string_view text);

    // Re-applies the toolbar's view (icons, text or both), bitmap size and
    // fly-over help from the settings.
    void applyToolbarStyle();

    QLineEdit *addressEntry() const { return addressEntry_; }
    QLabel *addressLabel() const { return addressLabel_; }
    QLineEdit *subjectField() const { return subjectField_; }
    MessageTextView *editor() const { return editor_; }
    QToolBar *toolbar() const { return toolbar_; }
    // The menu entry of a command, else its toolbar button, else its
    // accelerator; null when the window has none.
    QAction *commandAction(int id) const;

    // The most characters a compose window's editor holds.
    static constexpr int kEditorLimit = 65536;

    // Compose mode: the recipients below the address field, in order. An
    // address typed in the field goes there with Tab or Back-Tab.
    QListWidget *addressList() const { return addressList_; }
    void addRecipient(const QString &address);
    QStringList listedRecipients() const;
    // A note on the window's status line that stays until an address is
    // listed (say, why the window opened without one); empty when none.
    void showStatusNote(const QString &text);
    QString statusNote() const;
    // The spool file ("NAME.spl") the message replaces when it is sent;
    // empty for a new message.
    const std::string &spoolName() const { return spoolName_; }
    void setSpoolName(std::string name) { spoolName_ = std::move(name); }
    // The Message-ID of the message this one answers; empty when none.
    const std::string &answeredMessageId() const { return answeredMessageId_; }
    void setAnsweredMessageId(std::string id) { answeredMessageId_ = std::move(id); }
    // Who asks the window's questions: its own message boxes unless set.
    void setQuestions(Questions *questions);

    // Send: checks the settings and the recipients (a box names an address
    // that is not valid), builds the message and writes it to the outbox as
    // one spool file, then closes the window. False, the window unchanged
    // and open, when a check, a question or the write stopped it.
    bool queueMessage();
    // Writes the window's text (after the shown entry's Date, From and
    // Subject, when there is one) to a new file, or appends it.
    void saveWindowText(bool append);
    // Inserts the clipboard's text, reply-quoted, at the cursor.
    void pasteQuoted();
    // Breaks the selection's long lines, or the whole text's, at the reflow
    // width of the settings.
    void reflowEditorText();
    // The body to send, before dot-stuffing: the editor's lines joined by
    // CR LF, in UTF-8, wrapped for sending (wrapForSending at the reflow
    // width) with "WYSIWYG wrapping" or "At send, reflow" on.
    std::string bodyLines() const;
    // A compose window closed by the user asks before dropping a message
    // that was changed and not sent.
    bool hasUnsentChanges() const;

    static constexpr const char *kTitle = "Quillmere";

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Replaces the selection, or the whole text without one, by
    // `change(text)`; the selection goes to the clipboard first.
    void replaceSelectionOrAll(const std::function<std::string(std::string_view)> &change);
    void enforceEditorLimit();

    void buildFields();
    void restoreWindowInfo();
    void saveWindowInfo();
    void buildMenus();
    void buildToolbar();
    void bindAccelerators();
    QAction *makeAction(int id, const QString &text);
    // Runs a move of the main window and, when it moved, shows the main
    // window's newly selected entry.
    void follow(int move);
    void unregister();

    ComposeWindowHost &host_;
    const bool isCompose_;
    const bool withNavigation_;
    TreeEntry *shownEntry_ = nullptr; // not owned; see forgetEntry
    std::string spoolName_;
    std::string answeredMessageId_;
    MessageBoxes *ownBoxes_ = nullptr;
    Questions *questions_ = nullptr;
    bool sent_ = false;
    bool recipientsEdited_ = false; // the user listed or removed an address
    bool limitCheckPending_ = false;
    // Menu entries, then toolbar buttons, then accelerators, by command.
    std::vector<std::pair<int, QAction *>> actions_;
    bool registered_ = false;

    QLabel *addressLabel_ = nullptr;
    QLineEdit *addressEntry_ = nullptr;
    QLineEdit *subjectField_ = nullptr;
    QListWidget *addressList_ = nullptr;
    QPushButton *deleteAddress_ = nullptr;
    QLabel *statusNote_ = nullptr; // made by the first showStatusNote
    MessageTextView *editor_ = nullptr;
    QSplitter *split_ = nullptr;
    QToolBar *toolbar_ = nullptr;
    FlyoverHelp *flyover_ = nullptr;
};

} // namespace qm
