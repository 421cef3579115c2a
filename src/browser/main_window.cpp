/*
 * Builds the main window and joins its panes, menus, toolbar and status bar to the command
 * families. Menu entries, toolbar buttons and the error button all end in dispatchCommand, which
 * drops what the present state forbids and offers the rest to the families in turn. The tree, the
 * busy mark and the leaving mark are the state those checks share. Texts and boxes reported by a
 * worker are passed to the window's own thread. Leaving runs through leave(), which sets its mark
 * before it closes the frame, because closeEvent refuses any close without it.
 */
#include "browser/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

#include "base/busy_flags.h"
#include "base/profile.h"
#include "base/status.h"
#include "browser/detail_model.h"
#include "browser/compose_commands.h"
#include "browser/digest_commands.h"
#include "browser/edit_commands.h"
#include "browser/file_commands.h"
#include "browser/find_commands.h"
#include "browser/help_commands.h"
#include "browser/navigation_commands.h"
#include "browser/print_commands.h"
#include "browser/save_commands.h"
#include "browser/send_commands.h"
#include "browser/sort_commands.h"
#include "browser/window_commands.h"
#include "browser/tree_model.h"
#include "icons.h"
#include "ids.h"
#include "menus.h"
#include "outgoing/outbox.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/flyover_help.h"
#include "outgoing/windows/message_text_view.h"
#include "outgoing/windows/shown_text.h"
#include "store/loader.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "store/sorting.h"
#include "tools/settings.h"
#include "tools/windows/about_box.h"
#include "tools/windows/print_job.h"
#include "tools/windows/directory_dialog.h"
#include "tools/windows/window_info.h"
#include "tools/windows/help_window.h"

namespace qm {

namespace {

// Both ends of the identifier range are usable, hence the added one.
constexpr int kMaxShortcutEntries = id::ShortcutLast - id::ShortcutFirst + 1;

// The eleven buttons of the toolbar: identifier, text, small bitmap, command.
struct ToolbarButton {
    // Kept as the action's data and used as the bitmap number for large icons. It may differ from
    // `command`, the identifier that is dispatched, so a lookup by command does not find such a
    // button.
    int id;
    const char *text;
    int smallBitmap;
    int command;
};
constexpr ToolbarButton kToolbarButtons[] = {
    {id::ButtonPreferences, "Preferences", 10054, id::CmdPreferences},
    {id::CmdSendQueued, "Send Queued", 10055, id::CmdSendQueued},
    {id::ButtonExpand, "Expand", 10056, id::ButtonExpand},
    {id::ButtonCollapse, "Collapse", 10057, id::ButtonCollapse},
    {id::ButtonCreate, "Create", 10058, id::CmdCreate},
    {id::ButtonFollowup, "Followup", 10059, id::CmdFollowup},
    {id::ButtonReply, "Reply", 10060, id::CmdReply},
    {id::ButtonForward, "Forward", 10061, id::CmdForward},
    {id::ButtonSave, "Save", 10062, id::CmdSaveToFile},
    {id::ButtonPrint, "Print", 10063, id::ButtonPrint},
    {id::ButtonCopy, "Copy", 10064, id::CmdCopy},
};

// Commands that do nothing while the tree pane is empty.
constexpr int kTreeCommands[] = {
    id::CmdSaveDigestAs, id::CmdPrintMessage, id::CmdPrintThread, id::ButtonExpand, id::ButtonCollapse,
    id::CmdDigestInformation, id::CmdExpandDigests, id::CmdPreviousThread, id::CmdPreviousUnreadThread,
    id::CmdNextThread, id::CmdNextUnreadThread, id::CmdMarkThreadRead, id::CmdMarkThreadUnread,
    id::CmdDeleteThread, id::CmdPrintThreadFromThreadMenu, id::CmdCreate, id::CmdFollowup, id::CmdReply,
    id::CmdReplyAndFollowup, id::CmdForward, id::CmdSaveToFile, id::CmdAppendToFile, id::CmdNextArticle,
    id::CmdNextUnreadArticle, id::CmdPreviousArticle, id::CmdPreviousUnreadArticle, id::CmdMarkRead,
    id::CmdMarkUnread, id::CmdCopy, id::CmdSelectAll, id::CmdDeHtml, id::CmdFind, id::CmdOpenEntry,
    id::CmdExpandEntry, id::CmdCollapseEntry, id::ButtonPrint,
};

bool isTreeCommand(int id)
{
    return std::find(std::begin(kTreeCommands), std::end(kTreeCommands), id) != std::end(kTreeCommands);
}

// Menu entries that follow the kind of the current entry: off for a
// digest entry, on for a message entry; for a thread entry only the
// answering and saving commands are off.
constexpr int kThreadLevelCommands[] = {
    id::MenuPrint, id::CmdPrintThread, id::CmdPrintThreadFromThreadMenu, id::CmdPrintMessage,
    id::CmdNextArticle, id::CmdNextUnreadArticle, id::CmdNextThread, id::CmdNextUnreadThread,
    id::CmdPreviousArticle, id::CmdPreviousUnreadArticle, id::CmdPreviousThread, id::CmdPreviousUnreadThread,
    id::CmdDeleteThread, id::CmdMarkThreadRead, id::CmdMarkThreadUnread, id::CmdCopy, id::CmdSelectAll,
    id::CmdRot13, id::CmdDeHtml,
};
// Adding a command here turns it off for thread and digest entries alike; one that should work on
// a whole thread belongs in the list above.
constexpr int kMessageLevelCommands[] = {
    id::CmdFollowup, id::CmdReply, id::CmdReplyAndFollowup, id::CmdForward, id::CmdSaveToFile, id::CmdAppendToFile,
};

// Qt's menu texts: "~" marks the mnemonic, a literal "&" is doubled.
QString menuText(const char *text)
{
    QString out;
    // For example "Cut & ~paste" becomes "Cut && &paste", which Qt shows as "Cut & paste" with the
    // p underlined. Each byte is taken as one Latin-1 character, so UTF-8 texts would not survive
    // this.
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c == '~')
            out += QLatin1Char('&');
        else if (*c == '&')
            out += QStringLiteral("&&");
        else
            out += QLatin1Char(*c);
    }
    return out;
}

} // namespace

MainWindow::MainWindow(Services services, QWidget *parent) : QMainWindow(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("DigSum"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowIcon(QIcon(QStringLiteral(":/icons/quillmere.svg")));
    resize(1000, 700);

    navigator_ = std::make_unique<Navigator>(*this, services_.database);
    Loader::Options options;
    options.err = services_.err;
    options.processList = services_.processList;
    loader_ = std::make_unique<Loader>(*services_.settings, services_.profile, services_.database, this,
                                       std::move(options));

    // The choosers are held as functions so that setChoosers can put others in their place.
    // Filters "*.a" and "*.b" give "Mail files (*.a *.b);;All files (*)"; with no filters only the
    // second part is offered.
    chooseFile_ = [this](const QString &start, const QStringList &filters, FileDialogKind kind) {
        QStringList nameFilters;
        if (!filters.isEmpty())
            nameFilters << tr("Mail files (%1)").arg(filters.join(QLatin1Char(' ')));
        nameFilters << tr("All files (*)");
        const QString joined = nameFilters.join(QStringLiteral(";;"));
        if (kind == FileDialogKind::Open)
            return QFileDialog::getOpenFileName(this, tr("Open/Merge file"), start, joined);
        // Qt's own overwrite question is turned off, so a name that already exists comes back like
        // any other and the decision stays with the caller.
        return QFileDialog::getSaveFileName(this, kind == FileDialogKind::Append ? tr("Append to file") : tr("Save"),
                                            start, joined, nullptr, QFileDialog::DontConfirmOverwrite);
    };
    chooseDirectory_ = [this](const QString &start) {
        DirectoryDialogOptions options;
        options.questions = questions_;
        options.showHelp = [this](int panel) { showHelpPanel(panel); };
        options.controlFont = toQFont(services_.settings->generalFont(), font());
        options.buttonFont = toQFont(services_.settings->buttonFont(), font());
        return selectDirectory(this, start, options);
    };

    // The order of the following steps matters. The status area and the toolbar register their
    // controls with the flyover help, the queue count needs its field, and the sort marks further
    // down need the menu entries to exist.
    flyover_ = new FlyoverHelp(this);
    buildStatusArea();
    buildToolbar();
    applyFlyoverHelp();
    showQueueCount();
    buildMenus();
    buildPanes();
    applyToolbarStyle();
    // The sort marks and state come from the settings; from now on the
    // settings hand later changes to the window.
    takeSortSettings(*services_.settings);
    services_.settings->setHost(this);
    // Fonts, splits and place as saved by "Save Window info".
    WindowCommands(*this).restore();
    showStatusText("");
    treeView_->setFocus();
}

MainWindow::~MainWindow()
{
    // The settings hold a pointer to this window since the constructor, and must not call back
    // into it once it is being destroyed.
    if (services_.settings != nullptr)
        services_.settings->setHost(nullptr);
    // The print and the workers end first, before the entries are taken away from the windows and
    // the models are detached.
    printRun_.reset();
    stopWorkers();
    forgetAllEntriesInWindows();
    // The models go before the entries they show.
    treeView_->setModel(nullptr);
    detailView_->setModel(nullptr);
}

// ---------------------------------------------------------------- building

void MainWindow::buildStatusArea()
{
    auto *split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("statusSplit"));
    split->setChildrenCollapsible(false);
    countField_ = new QLabel;
    countField_->setObjectName(QStringLiteral("countField"));
    messageField_ = new QLabel;
    messageField_->setObjectName(QStringLiteral("messageField"));
    queueField_ = new QLabel;
    queueField_->setObjectName(QStringLiteral("queueField"));
    for (QLabel *field : {countField_, messageField_, queueField_}) {
        field->setFrameShape(QFrame::StyledPanel);
        field->setMinimumWidth(40);
        split->addWidget(field);
    }
    split->setStretchFactor(0, 10);
    split->setStretchFactor(1, 15);
    split->setStretchFactor(2, 15);
    split->setSizes({200, 300, 300});
    statusBar()->addWidget(split, 1);

    // A long load's progress: "files done of files found", the last file
    // read, and Cancel (or Esc).
    progressBox_ = new QWidget;
    progressBox_->setObjectName(QStringLiteral("loadProgress"));
    auto *progressLayout = new QHBoxLayout(progressBox_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressBar_ = new QProgressBar;
    progressBar_->setObjectName(QStringLiteral("loadProgressBar"));
    progressBar_->setFormat(tr("%v of %m"));
    progressBar_->setMaximumWidth(160);
    progressFile_ = new QLabel;
    progressFile_->setObjectName(QStringLiteral("loadProgressFile"));
    progressFile_->setFixedWidth(160);
    auto *cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelLoadButton"));
    // Clicking Cancel leaves the keyboard focus in the pane where the user was.
    cancel->setFocusPolicy(Qt::NoFocus);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelLoad(); });
    progressLayout->addWidget(progressBar_);
    progressLayout->addWidget(progressFile_);
    progressLayout->addWidget(cancel);
    progressBox_->hide();
    // Permanent widgets sit at the right end and are not covered by the status bar's temporary
    // messages.
    statusBar()->addPermanentWidget(progressBox_);
    cancelKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Off at the start, because an enabled shortcut would claim Esc for the entire window even
    // with no load to cancel.
    cancelKey_->setEnabled(false);
    connect(cancelKey_, &QShortcut::activated, this, [this] { cancelLoad(); });

    errorButton_ = new QToolButton;
    errorButton_->setObjectName(QStringLiteral("errorLogButton"));
    errorButton_->setAutoRaise(true);
    errorButton_->setIconSize(QSize(20, 20));
    connect(errorButton_, &QToolButton::clicked, this, [this] { dispatchCommand(id::CmdViewErrorLog); });
    flyover_->watch(errorButton_, flyoverText(id::CmdViewErrorLog));
    statusBar()->addPermanentWidget(errorButton_);
    showErrorIndicator(id::BitmapNoError);
}

QAction *MainWindow::makeAction(int id, const QString &text, const QString &key)
{
    // Creates an action that sends `id` to dispatchCommand and enters it in the table of actions.
    // The table may hold several actions for one identifier, so a command that stands in two menus
    // is enabled and checked in both.
    auto *action = new QAction(text, this);
    action->setData(id);
    if (!key.isEmpty()) {
        // Text after a tab is shown in the menu's shortcut column without binding a key.
        if (key == QLatin1String("Space"))
            action->setText(text + QStringLiteral("\tSpace")); // the panes' key, not a window shortcut
        else
            action->setShortcut(QKeySequence(key));
    }
    connect(action, &QAction::triggered, this, [this, id] { dispatchCommand(id); });
    actions_.emplace(id, action);
    return action;
}

void MainWindow::buildMenus()
{
    // The menu description is a flat list, and the stack holds the menus still open. Submenu,
    // Command, Submenu, Command, End, End gives a menu with one entry and a nested menu with one
    // entry. Commands, separators and ends need an open menu, so the list must begin with a
    // submenu and be balanced.
    std::vector<QMenu *> stack;
    for (const MenuItem &item : mainMenu()) {
        switch (item.kind) {
        case MenuItemKind::Submenu: {
            QMenu *menu = stack.empty() ? menuBar()->addMenu(menuText(item.text))
                                        : stack.back()->addMenu(menuText(item.text));
            // A submenu with an identifier is entered in the table too, so that setCommandEnabled
            // can turn off the menu as a whole.
            if (item.id != 0) {
                menu->menuAction()->setData(item.id);
                actions_.emplace(item.id, menu->menuAction());
            }
            if (item.id == id::MenuOpenShortcut)
                shortcutMenu_ = menu;
            stack.push_back(menu);
            break;
        }
        case MenuItemKind::End:
            stack.pop_back();
            break;
        case MenuItemKind::Separator:
            stack.back()->addSeparator();
            break;
        case MenuItemKind::Command: {
            // makeAction has already entered this action in the table, so a count of 2 below means
            // that the command stood in an earlier menu.
            QAction *action = makeAction(item.id, menuText(item.text),
                                         item.key != nullptr ? QString::fromLatin1(item.key) : QString());
            action->setCheckable(item.checkable);
            // A command in two menus has its key on the first only.
            if (actions_.count(item.id) > 1)
                action->setShortcut({});
            stack.back()->addAction(action);
            break;
        }
        }
    }
}

void MainWindow::buildToolbar()
{
    toolbar_ = new QToolBar(tr("Toolbar"), this);
    toolbar_->setObjectName(QStringLiteral("toolbar"));
    for (const ToolbarButton &button : kToolbarButtons) {
        // Toolbar actions stay out of the table of menu actions. setCommandEnabled therefore does
        // not reach them, and setMenuStateForEntry sets them through toolbarAction.
        auto *action = new QAction(QString::fromLatin1(button.text), this);
        action->setData(button.id);
        const int command = button.command;
        connect(action, &QAction::triggered, this, [this, command] { dispatchCommand(command); });
        // Only "Preferences" and "Send Queued" are usable before an entry is chosen.
        action->setEnabled(button.id == id::ButtonPreferences || button.id == id::CmdSendQueued);
        toolbar_->addAction(action);
        // The button widget exists only after its action has been added to the toolbar.
        QWidget *widget = toolbar_->widgetForAction(action);
        widget->setObjectName(QStringLiteral("button%1").arg(button.id));
        flyover_->watch(widget, flyoverText(button.id));
    }
    moveToolbarToLocation();
}

void MainWindow::moveToolbarToLocation()
{
    // Taking the toolbar out of the layout also hides it, which is why each visible placement
    // below calls show() again. The toolbar object itself survives and is reused.
    removeToolBar(toolbar_);
    const int location = services_.settings->toolbarLocation();
    if (location == ToolbarNone) {
        toolbar_->setParent(this);
        toolbar_->hide();
        return;
    }
    if (location == ToolbarFloating) {
        // The Tool flag makes the toolbar a window of its own, and this is what isWindow() tests
        // in toolbarPosition and moveToolbar.
        toolbar_->setParent(this, Qt::Tool);
        toolbar_->show();
        return;
    }
    // Top is used for any location that is not named below.
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    if (location == ToolbarBottom)
        area = Qt::BottomToolBarArea;
    else if (location == ToolbarLeft)
        area = Qt::LeftToolBarArea;
    else if (location == ToolbarRight)
        area = Qt::RightToolBarArea;
    addToolBar(area, toolbar_);
    toolbar_->show();
}

void MainWindow::buildPanes()
{
    treeModel_ = new TreeModel(tree_, this);
    detailModel_ = new DetailModel(this);

    treeView_ = new QTreeView;
    treeView_->setObjectName(QStringLiteral("treePane"));
    treeView_->setModel(treeModel_);
    treeView_->setHeaderHidden(true);
    treeView_->setUniformRowHeights(true);
    treeView_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click opens the entry instead, through the connection made at the end of this
    // method.
    treeView_->setExpandsOnDoubleClick(false);
    treeView_->installEventFilter(this);

    detailView_ = new QTreeView;
    detailView_->setObjectName(QStringLiteral("detailPane"));
    detailView_->setModel(detailModel_);
    detailView_->setRootIsDecorated(false);
    detailView_->setUniformRowHeights(true);
    detailView_->setAllColumnsShowFocus(true);
    detailView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    detailView_->installEventFilter(this);
    // Icon, Subject, Date/Time, GMT; From takes the rest.
    const int widths[] = {44, 220, 130, 56};
    for (int column = 0; column < 4; ++column)
        detailView_->header()->resizeSection(column, widths[column]);

    messagePane_ = new MessageTextView;
    messagePane_->setObjectName(QStringLiteral("messagePane"));

    detailSplit_ = new QSplitter(Qt::Vertical);
    detailSplit_->setObjectName(QStringLiteral("detailSplit"));
    detailSplit_->addWidget(detailView_);
    detailSplit_->addWidget(messagePane_);
    detailSplit_->setSizes({200, 400});

    mainSplit_ = new QSplitter(Qt::Horizontal);
    mainSplit_->setObjectName(QStringLiteral("mainSplit"));
    mainSplit_->addWidget(treeView_);
    mainSplit_->addWidget(detailSplit_);
    mainSplit_->setSizes({330, 670});
    setCentralWidget(mainSplit_);

    // A view gets its selection model when its model is set, so this must run after both setModel
    // calls. Giving a view another model later would leave these connections on the old selection
    // model.
    auto selection = [this](QTreeView *view, bool fromDetail) {
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, view, fromDetail](const QItemSelection &selected, const QItemSelection &) {
                    // `selected` holds only what was newly selected, so a pure deselection reports
                    // nothing. A selected row brings one index for each column, and several rows
                    // may arrive at once; returning after the first valid entry reports just one
                    // selection.
                    for (const QModelIndex &index : selected.indexes()) {
                        TreeEntry *entry = fromDetail ? detailModel_->entryAt(index) : treeModel_->entryAt(index);
                        if (entry != nullptr) {
                            entrySelected(entry, fromDetail);
                            return;
                        }
                    }
                    (void)view;
                });
    };
    selection(treeView_, false);
    selection(detailView_, true);
    connect(treeView_, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { entryExpansionChanged(treeModel_->entryAt(index), true); });
    connect(treeView_, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { entryExpansionChanged(treeModel_->entryAt(index), false); });
    connect(treeView_, &QTreeView::doubleClicked, this,
            [this](const QModelIndex &index) { entryOpened(treeModel_->entryAt(index)); });
    connect(detailView_, &QTreeView::doubleClicked, this,
            [this](const QModelIndex &index) { entryOpened(detailModel_->entryAt(index)); });
}

// ------------------------------------------------------------ command state

QAction *MainWindow::commandAction(int id) const
{
    // Menu entries are searched first and the toolbar serves as the fallback. An identifier found
    // in neither place gives null, which the two queries below report as not enabled and not
    // checked.
    auto found = actions_.find(id);
    return found != actions_.end() ? found->second : toolbarAction(id);
}

bool MainWindow::isCommandEnabled(int id) const
{
    QAction *action = commandAction(id);
    return action != nullptr && action->isEnabled();
}

bool MainWindow::isCommandChecked(int id) const
{
    QAction *action = commandAction(id);
    return action != nullptr && action->isChecked();
}

void MainWindow::setCommandEnabled(int id, bool enabled)
{
    // An identifier without a menu entry gives an empty range, and the call then does nothing.
    auto [from, to] = actions_.equal_range(id);
    for (auto it = from; it != to; ++it)
        it->second->setEnabled(enabled);
}

void MainWindow::setCommandChecked(int id, bool checked)
{
    auto [from, to] = actions_.equal_range(id);
    for (auto it = from; it != to; ++it)
        it->second->setChecked(checked);
}

QAction *MainWindow::toolbarAction(int id) const
{
    // Compares the button's own identifier, not the command that it sends.
    for (QAction *action : toolbar_->actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

void MainWindow::setMenuStateForEntry(EntryKind kind)
{
    // A thread entry gives thread true and message false, so Copy is on and Reply is off. A digest
    // entry turns both off, and a message entry turns both on.
    const bool thread = kind != EntryKind::Digest;
    const bool message = kind == EntryKind::Message;
    for (const ToolbarButton &button : kToolbarButtons) {
        // Buttons without a case of their own, such as Preferences and Expand, are turned on for
        // every kind of entry. This is also what first enables those that buildToolbar left off.
        bool enabled = true;
        switch (button.id) {
        case id::ButtonFollowup:
        case id::ButtonReply:
        case id::ButtonForward:
        case id::ButtonSave:
        case id::ButtonPrint:
            // A running print turns off all five of these buttons even for a message entry. The
            // menu entries below follow the kind alone.
            enabled = message && !printInProgress();
            break;
        case id::ButtonCopy:
            enabled = thread;
            break;
        default:
            break;
        }
        if (QAction *action = toolbarAction(button.id))
            action->setEnabled(enabled);
    }
    for (int id : kThreadLevelCommands)
        setCommandEnabled(id, thread);
    for (int id : kMessageLevelCommands)
        setCommandEnabled(id, message);
    setCommandEnabled(id::MenuEdit, true);
}

void MainWindow::applyToolbarStyle()
{
    // The flags are tested in order and the last one set wins; with none set the text stands under
    // the icon.
    const SettingsAccess &s = *services_.settings;
    Qt::ToolButtonStyle style = Qt::ToolButtonTextUnderIcon;
    if (s.toolbarIconsOnly())
        style = Qt::ToolButtonIconOnly;
    if (s.toolbarTextOnly())
        style = Qt::ToolButtonTextOnly;
    if (s.toolbarIconsAndText())
        style = Qt::ToolButtonTextUnderIcon;
    toolbar_->setToolButtonStyle(style);
    // With the text-only flag set, the icons and their size stay as they are.
    if (s.toolbarTextOnly())
        return;
    const bool small = s.smallIcons();
    toolbar_->setIconSize(small ? QSize(20, 20) : QSize(40, 40));
    // Small icons take the table's own bitmap number, while large ones use the button's
    // identifier. Preferences, for instance, shows bitmap 10054 when small.
    for (const ToolbarButton &button : kToolbarButtons)
        if (QAction *action = toolbarAction(button.id))
            action->setIcon(resourceIcon(small ? button.smallBitmap : button.id));
}

void MainWindow::applyFlyoverHelp()
{
    const SettingsAccess &s = *services_.settings;
    // The delay setting is multiplied by 100 before it is passed on, so a setting of 5 becomes
    // 500.
    flyover_->configure(s.flyoverHelp(), s.flyoverHelpDelay() * 100);
    if (s.flyoverHelp())
        FlyoverHelp::applyColour(s.flyoverColor());
}

void MainWindow::rebuildShortcutMenu()
{
    // actions() returns a list of its own, so taking entries out of the menu does not disturb this
    // loop.
    for (QAction *action : shortcutMenu_->actions()) {
        const int id = action->data().toInt();
        auto [from, to] = actions_.equal_range(id);
        // Only the table entry that points to this very action goes; others with the same
        // identifier stay. Skipping this step would leave a pointer to a deleted action for
        // setCommandEnabled to follow.
        for (auto it = from; it != to;) {
            if (it->second == action)
                it = actions_.erase(it);
            else
                ++it;
        }
        shortcutMenu_->removeAction(action);
        // Deletion waits for the event loop, because the action being removed may be the one whose
        // signal is still being delivered.
        action->deleteLater();
    }
    const std::vector<ShortcutEntry> &shortcuts = services_.settings->shortcuts();
    // The cap keeps the identifiers inside the shortcut range. The first entry gets ShortcutFirst,
    // the last possible one gets ShortcutLast, and any further settings entries are not shown.
    const int count = std::min<int>(static_cast<int>(shortcuts.size()), kMaxShortcutEntries);
    for (int n = 0; n < count; ++n) {
        QString name = displayText(shortcuts[static_cast<std::size_t>(n)].name);
        // Names are the user's text, so an ampersand is doubled to be shown as it is and not taken
        // as a mnemonic.
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        shortcutMenu_->addAction(makeAction(id::ShortcutFirst + n, name, {}));
    }
}

void MainWindow::showEntryCounts(int total, int inGroup)
{
    // The group's count comes first although it is the second parameter: a total of 120 with 8 in
    // the group reads " 8/120 msgs (thread)".
    countField_->setText(QStringLiteral(" %1/%2 msgs (thread)").arg(inGroup).arg(total));
}

void MainWindow::showQueueCount()
{
    // Counted anew from the outbox folder on each call, so a change to the queue shows only after
    // this has been called again.
    const int queued = countQueued(services_.outboxFolder);
    queueField_->setText(queued == 1 ? QStringLiteral(" 1 message queued")
                                     : QStringLiteral(" %1 messages queued").arg(queued));
}

QString MainWindow::statusText() const { return messageField_->text(); }
QString MainWindow::countText() const { return countField_->text(); }
QString MainWindow::queueText() const { return queueField_->text(); }

// ------------------------------------------------------------ status, boxes

void MainWindow::showStatusText(std::string_view text)
{
    // Converted before the thread check, because the queued call runs later, when the bytes behind
    // the view may be gone. The lambda carries its own copy of the string.
    const QString shown = displayText(text);
    if (QThread::currentThread() == thread()) {
        messageField_->setText(shown);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, shown] { messageField_->setText(shown); }, Qt::QueuedConnection);
}

void MainWindow::showErrorIndicator(int bitmapId)
{
    // Called from a worker, the method queues itself for the window's thread, so both the
    // remembered number and the button change there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, bitmapId] { showErrorIndicator(bitmapId); }, Qt::QueuedConnection);
        return;
    }
    errorIndicator_ = bitmapId;
    errorButton_->setIcon(resourceIcon(bitmapId));
}

void MainWindow::inform(std::string_view title, std::string_view text)
{
    // Both texts are copied into strings here for the same reason as in showStatusText: a queued
    // box opens after the caller has moved on.
    const QString t = displayText(title);
    const QString m = displayText(text);
    if (QThread::currentThread() == thread()) {
        QMessageBox::information(this, t, m);
        return;
    }
    // A worker never waits for the box to be answered.
    QMetaObject::invokeMethod(
        this, [this, t, m] { QMessageBox::information(this, t, m); }, Qt::QueuedConnection);
}

bool MainWindow::confirm(std::string_view title, std::string_view text)
{
    // Anything but Yes counts as a refusal. Unlike inform(), this waits for the answer and does
    // not change threads, so it must be called on the window's own thread.
    return QMessageBox::question(this, displayText(title), displayText(text), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

Answer MainWindow::ask(std::string_view title, std::string_view text)
{
    // Yes is the default button. Dismissing the box gives Cancel, so callers can tell "no" from
    // "stop here". The threading rule of confirm() holds here too.
    const auto button =
        QMessageBox::question(this, displayText(title), displayText(text),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    return button == QMessageBox::Yes ? Answer::Yes : button == QMessageBox::No ? Answer::No : Answer::Cancel;
}

// ComposeWindowHost

const SettingsAccess &MainWindow::settings() const { return *services_.settings; }

bool MainWindow::runMainCommand(int command)
{
    // Commands that move the selection go straight to the navigator so that its result reaches the
    // caller. This bypasses dispatchCommand, so the checks for a running worker and an empty tree
    // are made here. Other commands return false even when they were carried out.
    if (NavigationCommands::movesSelection(command))
        return !workerBusy_ && !tree_.empty() && navigator_->runCommand(command);
    dispatchCommand(command);
    return false;
}

ShownEntry MainWindow::shownEntry(const TreeEntry *entry) const
{
    if (entry == nullptr)
        return {};
    return {entry->isMessage(), entry->shownBody(), entry->shownSubject(), entry->shownFrom(), entry->dateColumn(),
            entry->zoneColumn()};
}

void MainWindow::printMessage(const TreeEntry *entry, const ShownEntry *draft)
{
    if (leaving_)
        return;
    // A draft takes precedence and is printed from its own fields; `entry` is then not used.
    if (draft != nullptr)
        PrintCommands(*this).printForeign({draft->date, draft->zone, draft->from, draft->subject, draft->body});
    else
        PrintCommands(*this).printMessage(entry);
}

bool MainWindow::entryWithin(const TreeEntry *entry, const TreeEntry *group) const
{
    // Climbs from the entry through its parents. An entry counts as within itself, and a null
    // entry or a null group gives false.
    for (const TreeEntry *e = entry; e != nullptr; e = e->parent)
        if (e == group)
            return true;
    return false;
}

void MainWindow::answerFrom(int command, ComposeWindow &window)
{
    // This call does not pass through dispatchCommand either, so it makes the checks for leaving
    // and for a running worker itself.
    if (!leaving_ && !workerBusy_)
        ComposeCommands(*this).answerFrom(command, window);
}

std::optional<std::string> MainWindow::chooseSaveFile(bool append)
{
    QString chosen;
    // A cancelled dialog gives no value, which callers can tell apart from any chosen name.
    if (!FileCommands(*this).chooseFile(chosen, append ? FileDialogKind::Append : FileDialogKind::Save))
        return std::nullopt;
    return chosen.toStdString();
}

void MainWindow::markRead(TreeEntry *entry)
{
    // The request is dropped, not postponed, while a worker runs; the entry then keeps its state.
    if (!workerBusy_)
        navigator_->markRead(entry);
}

void MainWindow::registerChildWindow(QWidget *window)
{
    if (window == nullptr)
        return;
    for (const QPointer<QWidget> &w : childWindows_)
        if (w == window)
            return;
    // The list does not own the windows. Its guarded pointers turn null when a window is deleted,
    // so readers must test them.
    childWindows_.emplace_back(window);
}

void MainWindow::unregisterChildWindow(QWidget *window)
{
    // Also clears out the pointers of windows that were deleted without being unregistered.
    std::erase_if(childWindows_, [window](const QPointer<QWidget> &w) { return w.isNull() || w == window; });
}

bool MainWindow::closeComposeWindows()
{
    // Works on a copy, since closing a window may change the registered list during the loop.
    const std::vector<QPointer<QWidget>> windows = childWindows_;
    bool allClosed = true;
    for (const QPointer<QWidget> &w : windows)
        if (auto *window = qobject_cast<ComposeWindow *>(w.data()); window != nullptr && window->isCompose())
            allClosed = window->close() && allClosed;
    return allClosed;
}

void MainWindow::closeChildWindows()
{
    std::vector<QPointer<QWidget>> windows;
    // The list is emptied before anything closes, so a window that unregisters itself on closing
    // cannot alter the list being walked.
    windows.swap(childWindows_);
    for (const QPointer<QWidget> &w : windows)
        if (!w.isNull())
            w->close();
}

void MainWindow::showAbout()
{
    showAboutModal(this);
}

void MainWindow::showHelpPanel(int panel)
{
    // Without a help window the request is silently ignored.
    if (help_ != nullptr)
        help_->showPanel(panel);
}

// SettingsHost

void MainWindow::takeSortSettings(const SettingsAccess &settings)
{
    applySortSettings(settings, sortState());
    const SortState &state = sortState();
    // The identifiers run parallel to the sort kinds: 10130 to 10132 stand for the primary kinds 1
    // to 3, and 10135 and 10136 below for the secondary kinds 1 and 2. At most one in each group
    // is checked, and a kind outside its range leaves the group unchecked.
    for (int id : {10130, 10131, 10132})
        setCommandChecked(id, state.primaryKind == id - 10129);
    setCommandChecked(SortPrimaryDescending, state.primaryDescending);
    for (int id : {10135, 10136})
        setCommandChecked(id, state.secondaryKind == id - 10134);
    setCommandChecked(SortSecondaryDescending, state.secondaryDescending);
}

std::optional<ToolbarPosition> MainWindow::toolbarPosition() const
{
    // A floating toolbar reports its place on the screen, a docked one its place inside this
    // window.
    const QPoint at = toolbar_->isWindow() ? toolbar_->pos() : toolbar_->mapTo(this, QPoint(0, 0));
    return ToolbarPosition{at.x(), at.y()};
}

void MainWindow::moveToolbar(ToolbarPosition position)
{
    // A docked toolbar is placed by the window's layout, so a position is applied only while it
    // floats.
    if (toolbar_->isWindow())
        toolbar_->move(position.x, position.y);
}

// --------------------------------------------------------------- commands

void MainWindow::dispatchCommand(int id)
{
    if (leaving_)
        return;
    // Checked here once so that the families need not repeat it for the listed commands.
    if (isTreeCommand(id) && tree_.empty())
        return;
    // While a worker runs only leaving, the boxes of help and About, the
    // views of the queue and the log, and the send (none of which touches
    // the store) do anything.
    if (workerBusy_ && id != id::CmdExit && !HelpCommands::owns(id) && !SendCommands::owns(id))
        return;
    // The first family to return true ends the chain, so at most one claims a command, and the
    // order decides should two know the same identifier. The family objects are temporaries, so
    // state that must outlast a command belongs in the window.
    if (FileCommands(*this).run(id) || NavigationCommands(*this).run(id) || EditCommands(*this).run(id)
        || SortCommands(*this).run(id) || HelpCommands(*this).run(id) || WindowCommands(*this).run(id)
        || ComposeCommands(*this).run(id) || SaveCommands(*this).run(id) || SendCommands(*this).run(id)
        || FindCommands(*this).run(id) || DigestCommands(*this).run(id) || PrintCommands(*this).run(id))
        return;
}

void MainWindow::leave()
{
    if (services_.profile != nullptr)
        services_.settings->save(*services_.profile);
    // Set after the settings are saved and before anything is stopped. From here on
    // dispatchCommand drops every command, including those that arrive while the print and the
    // workers are ending.
    leaving_ = true;
    PrintCommands(*this).stop();
    stopWorkers();
    // The busy mark and the wait cursor are undone together when stopping the workers has left the
    // mark set.
    if (workerBusy_) {
        workerBusy_ = false;
        QApplication::restoreOverrideCursor();
    }
    if (closing_) {
        // Moved out and cleared before the call, so the handler runs once even if it leads back
        // here.
        auto handler = std::move(closing_);
        closing_ = nullptr;
        handler();
    }
    closeChildWindows();
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // leave() has set the mark by the time it calls close(), so its own close event is let
    // through.
    if (leaving_) {
        event->accept();
        return;
    }
    // The frame closes only by leaving; a refused exit changes nothing.
    event->ignore();
    dispatchCommand(id::CmdExit);
}

void MainWindow::setChoosers(FileChooser file, DirectoryChooser directory)
{
    // An empty function keeps the present chooser, so either one can be replaced alone.
    if (file)
        chooseFile_ = std::move(file);
    if (directory)
        chooseDirectory_ = std::move(directory);
}

} // namespace qm
