// The browser's main window: the tree pane, the detail pane and the message
// pane in splitters, the status area, the toolbar and the menu bar. Every
// menu choice, toolbar button, accelerator and pane key becomes one command
// identifier handled by dispatchCommand, which hands it to the family of
// commands it belongs to (file_commands.h, sort_commands.h, ...).
//
// Threads: the window and everything it owns live on the window thread.
// Loads, sorts and the clearing of "Close" run on a worker thread of their
// own, one at a time: before a worker starts, the window drops every entry
// that points into the store and disables its toolbar and menu bar; while it
// runs the panes ignore selection, opening and marking; the worker never
// waits for the window and hands its window work (tree fill, warnings, the
// end of the work) to the window thread by queued calls. The toolbar and
// menu bar come back only after the window thread has filled the tree.
// A load of more than a few files shows its progress in the status area (a
// bar of files done of files found, the last file read, Cancel); Cancel or
// Esc stops it after its current file, and a sort on the worker thread then
// shows what was read.
// The send of the queue runs on a thread of its own beside them
// (send_commands.h): it touches neither the store nor a widget, and leaving
// stops it and waits for it.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/load_host.h"
#include "base/questions.h"
#include "base/settings_host.h"
#include "base/status_display.h"
#include "browser/tree/entry_tree.h"
#include "browser/tree/navigation.h"
#include "outgoing/windows/compose_window_host.h"
#include "store/load_request.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QShortcut;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeView;

namespace qm {

class ComposeWindow;
class DetailModel;
class FlyoverHelp;
class HelpWindow;
class PreferencesWindow;
class PrintRun;
class Loader;
class MessageDatabase;
class MessageTextView;
class Profile;
class SendRun;
class Settings;
class TreeModel;

class MainWindow : public QMainWindow,
                   public StatusDisplay,
                   public Questions,
                   public LoadHost,
                   public SettingsHost,
                   public TreePane,
                   public ComposeWindowHost {
    Q_OBJECT

public:
    struct Services {
        Settings *settings = nullptr;        // the live settings; required
        Profile *profile = nullptr;          // last folders, saved filters; may be null
        MessageDatabase *database = nullptr; // read state; may be null
        std::string outboxFolder;            // where queued messages are counted
        std::FILE *err = stderr;             // the error stream
        std::string processList = "process.txt";
    };

    explicit MainWindow(Services services, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Carries out one command; identifiers without a meaning do nothing.
    void dispatchCommand(int id);

    // Starts a load on the loading thread. Ignored while a worker runs.
    void startLoad(const LoadRequest &request);
    void startLoad(const std::string &path, bool replace);
    // The request of the last load started.
    const std::optional<LoadRequest> &lastLoadRequest() const { return lastLoad_; }
    // Forgets the seen paths, empties the panes and releases the store; on a
    // worker thread when `onThread`, then runs `then` on the window thread.
    void clearStore(bool onThread, std::function<void()> then = {});
    // True from the start of a load, sort or clearing until the window
    // thread has finished its part.
    bool workerBusy() const { return worker_.has_value() || workerBusy_; }
    // Stops the running load after the file it is reading; what was read is
    // kept, sorted and shown. Esc and the Cancel button beside the progress
    // bar do this while the bar is shown. Nothing when no load runs.
    void cancelLoad();
    // Files handed over by another start of the program: raises the window
    // and merges them as File > Open merges a file, after the worker that
    // runs, if any. Names with "*" are patterns.
    void openHandedFiles(std::vector<std::string> paths);

    void setMenuStateForEntry(EntryKind kind);
    void applyToolbarStyle();
    void applyFlyoverHelp();
    void rebuildShortcutMenu();
    void showEntryCounts(int total, int inGroup);
    void showQueueCount();
    // The message's body, decoded, in the message pane.
    void showMessageText(const TreeEntry &message);

    void closeChildWindows();
    // Closes the compose windows, each asking before it drops a message that
    // was not sent; false when one of them stays open.
    bool closeComposeWindows();
    const std::vector<QPointer<QWidget>> &childWindows() const { return childWindows_; }

    // Where the window's own message boxes go (itself unless set).
    void setQuestions(Questions *questions) { questions_ = questions != nullptr ? questions : this; }
    // The dialogs of the open commands; by default Qt's file and directory
    // dialogs. Each returns the chosen path, or an empty text when cancelled.
    // The file dialog opens files, or names a file to save or append to
    // (one that may exist: the commands ask about it themselves).
    enum class FileDialogKind { Open, Save, Append };
    using FileChooser =
        std::function<QString(const QString &start, const QStringList &filters, FileDialogKind kind)>;
    using DirectoryChooser = std::function<QString(const QString &start)>;
    void setChoosers(FileChooser file, DirectoryChooser directory);
    void setHelpWindow(HelpWindow *help) { help_ = help; }
    // Names the PDF file a print to the "PDF file" queue writes, starting at
    // a suggested path; empty when cancelled. Qt's save dialog unless set.
    using PdfChooser = std::function<QString(const QString &start)>;
    void setPdfChooser(PdfChooser chooser) { choosePdf_ = std::move(chooser); }
    // The print requests and jobs of the run; null before the first request.
    PrintRun *printRun() const { return printRun_.get(); }
    // Run once when the window leaves, after the workers have stopped and
    // before the database is closed (saving the settings, stopping expiry).
    void setClosingHandler(std::function<void()> handler) { closing_ = std::move(handler); }

    // State, for the other windows and for tests.
    EntryTree &entryTree() override { return tree_; }
    TreeEntry *currentEntry() const { return currentEntry_; }
    int currentDigest() const { return currentDigest_; }
    QTreeView *treeView() const { return treeView_; }
    QTreeView *detailView() const { return detailView_; }
    TreeModel *treeModel() const { return treeModel_; }
    DetailModel *detailModel() const { return detailModel_; }
    MessageTextView *messagePane() const { return messagePane_; }
    QToolBar *toolbar() const { return toolbar_; }
    QMenu *shortcutMenu() const { return shortcutMenu_; }
    // The menu entry or toolbar button of a command (the first when several).
    QAction *commandAction(int id) const;
    bool isCommandEnabled(int id) const;
    bool isCommandChecked(int id) const;
    QString statusText() const;
    QString countText() const;
    QString queueText() const;
    int errorIndicator() const { return errorIndicator_; }
    bool leaving() const { return leaving_; }

    // StatusDisplay: safe from any thread.
    void showStatusText(std::string_view text) override;
    void showErrorIndicator(int bitmapId) override;

    // Questions: message boxes owned by this window. inform from a worker
    // is queued and never waited for.
    void inform(std::string_view title, std::string_view text) override;
    bool confirm(std::string_view title, std::string_view text) override;
    Answer ask(std::string_view title, std::string_view text) override;

    // LoadHost: called by the loader on its thread.
    void loadStarting() override;
    void clearPanes() override;
    void forgetCurrentMessage() override;
    void refreshStatusTexts() override;
    void fillTree(TreeOpenLevel level) override;
    void showWarning(std::string_view text) override;
    void loadProgress(std::size_t done, std::size_t found, std::string_view path) override;
    void loadFinished() override;

    // SettingsHost
    void takeSortSettings(const SettingsAccess &settings) override;
    std::optional<ToolbarPosition> toolbarPosition() const override;
    void moveToolbar(ToolbarPosition position) override;

    // TreePane
    TreeEntry *selectedTreeEntry() override;
    void selectInTree(TreeEntry *entry) override;
    void setExpanded(TreeEntry *entry, bool expanded) override;
    std::vector<TreeEntry *> selectedDetailEntries() override;
    void entryChanged(TreeEntry *entry) override;
    void removeThreadEntry(TreeEntry *thread) override;

    // ComposeWindowHost
    const SettingsAccess &settings() const override;
    bool runMainCommand(int command) override;
    Profile *profile() override { return services_.profile; }
    void answerFrom(int command, ComposeWindow &window) override;
    std::string outboxFolder() const override { return services_.outboxFolder; }
    void queueChanged() override { showQueueCount(); }
    std::optional<std::string> chooseSaveFile(bool append) override;
    ShownEntry shownEntry(const TreeEntry *entry) const override;
    bool entryWithin(const TreeEntry *entry, const TreeEntry *group) const override;
    void markRead(TreeEntry *entry) override;
    void registerChildWindow(QWidget *window) override;
    void unregisterChildWindow(QWidget *window) override;
    void showAbout() override;
    void showHelpPanel(int panel) override;
    void printMessage(const TreeEntry *entry, const ShownEntry *draft) override;

    // The tree fill on the window thread: rebuilds both panes from the store.
    void fillTreeNow(TreeOpenLevel level);
    // Opens message windows for the entry as Enter does; returns them. A
    // window opened above a modal window (the Find window) gets it as
    // `transientOwner`, so that the modal window does not block it.
    ComposeWindow *openMessageWindow(TreeEntry *entry, QWidget *transientOwner = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanes();
    void buildStatusArea();
    void buildMenus();
    void buildToolbar();
    QAction *makeAction(int id, const QString &text, const QString &key);
    QAction *toolbarAction(int id) const;
    void moveToolbarToLocation();
    void setCommandEnabled(int id, bool enabled);
    void setCommandChecked(int id, bool checked);

    // Workers.
    void beginWorker(const QString &status);
    void endWorker();
    void runOnWorker(std::function<void()> work);
    void postToWindow(std::function<void()> work);
    void stopWorkers();
    void dropEntries();
    // The progress bar of a load, on the window thread.
    void showLoadProgress(std::size_t done, std::size_t found, const QString &name);
    void hideLoadProgress();
    // After a cancelled load: sorts what was read and fills the tree.
    void showWhatWasKept();
    // Merges the files handed over so far when no worker runs.
    void mergeHandedFiles();

    // Selection and opening (from either pane).
    void entrySelected(TreeEntry *entry, bool fromDetail);
    void fillDetail(TreeEntry *thread);
    void entryOpened(TreeEntry *entry, QWidget *transientOwner = nullptr);
    void entryExpansionChanged(TreeEntry *entry, bool expanded);
    void forgetEntriesInWindows(const std::vector<const TreeEntry *> &gone);
    void forgetAllEntriesInWindows();

    // Used by the command families and the tree fill.
    void leave();
    void expandAll(bool expand);
    void expandDigests();

    // The command families dispatchCommand hands identifiers to; each
    // carries out its commands with the window's state.
    friend class ComposeCommands;
    friend class DigestCommands;
    friend class EditCommands;
    friend class FileCommands;
    friend class FindCommands;
    friend class HelpCommands;
    friend class NavigationCommands;
    friend class PrintCommands;
    friend class SaveCommands;
    friend class SendCommands;
    friend class SortCommands;
    friend class WindowCommands;

    static constexpr const char *kTitle = "Quillmere";

    Services services_;
    Questions *questions_ = this;
    FileChooser chooseFile_;
    DirectoryChooser chooseDirectory_;
    HelpWindow *help_ = nullptr;
    PreferencesWindow *preferences_ = nullptr; // made at its first showing
    std::function<void()> closing_;

    EntryTree tree_;
    std::unique_ptr<Navigator> navigator_;
    std::unique_ptr<Loader> loader_;
    TreeModel *treeModel_ = nullptr;
    DetailModel *detailModel_ = nullptr;
    QTreeView *treeView_ = nullptr;
    QTreeView *detailView_ = nullptr;
    MessageTextView *messagePane_ = nullptr;
    QSplitter *mainSplit_ = nullptr;
    QSplitter *detailSplit_ = nullptr;
    QLabel *countField_ = nullptr;
    QLabel *messageField_ = nullptr;
    QLabel *queueField_ = nullptr;
    QToolButton *errorButton_ = nullptr;
    // Shown while a load of more than a few files runs.
    QWidget *progressBox_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QLabel *progressFile_ = nullptr;
    QShortcut *cancelKey_ = nullptr;
    QToolBar *toolbar_ = nullptr;
    FlyoverHelp *flyover_ = nullptr;
    QMenu *shortcutMenu_ = nullptr;
    std::multimap<int, QAction *> actions_;
    std::vector<QPointer<QWidget>> childWindows_;

    TreeEntry *currentEntry_ = nullptr;
    int currentDigest_ = 0;
    bool filling_ = false;
    bool handlingSelection_ = false;
    std::optional<std::thread> worker_;
    bool workerBusy_ = false;     // from beginWorker to endWorker
    std::function<void()> afterWorker_;
    bool loading_ = false;       // from loadStarting until the window handles loadFinished
    bool loadCancelled_ = false; // by cancelLoad, during that time
    std::vector<std::string> handedFiles_; // waiting for the worker to end
    int errorIndicator_ = 0;
    bool leaving_ = false;
    std::string lastFile_;
    std::optional<LoadRequest> lastLoad_;
    // The send of the queue, from its start until the window thread has
    // handled its end; it runs beside the other workers.
    std::unique_ptr<SendRun> sendRun_;
    // Printing (print_commands.h): the PDF file chooser and the run of
    // print requests, made at the first request.
    PdfChooser choosePdf_;
    std::unique_ptr<PrintRun> printRun_;
};

} // namespace qm
