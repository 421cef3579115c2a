/*
 * Builds and runs the one window class that serves both for writing a message and for reading one;
 * isCompose_ picks the menus, keys, buttons and fields. Constant tables are turned into actions by
 * makeAction, and a triggered action carries its identifier to dispatchCommand, which maps aliases
 * through commandFor and then acts on the editor, the window or the host. Message text enters by
 * setEditorText, which closes forwarded text with its end banner. The shown tree entry is not
 * owned here, so forgetEntry or forgetAllEntries has to drop it before it goes stale. Closing
 * unregisters the window from the host.
 */
#include "outgoing/windows/compose_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>

#include <span>

#include "base/profile.h"
#include "base/settings_access.h"
#include "icons.h"
#include "ids.h"
#include "outgoing/windows/compose_window_host.h"
#include "outgoing/quoting.h"
#include "outgoing/windows/flyover_help.h"
#include "outgoing/windows/message_boxes.h"
#include "outgoing/windows/message_text_view.h"
#include "outgoing/windows/shown_text.h"
#include "tools/windows/window_info.h"

namespace qm {

namespace {

// Menu bars as data. A Menu row opens a menu (a submenu inside another) that
// runs to its End row; rows marked `navigation` (with all they contain) are
// left out of the reduced message menu.
enum class Row : unsigned char { Menu, Item, Separator, End };

struct MenuRow {
    Row row;
    int id;
    const char *text; // "~" marks the mnemonic; after a tab, a key shown beside it
    bool navigation;
};

constexpr MenuRow menu(const char *text, bool navigation = false) { return {Row::Menu, 0, text, navigation}; }
constexpr MenuRow item(int id, const char *text, bool navigation = false) { return {Row::Item, id, text, navigation}; }
constexpr MenuRow separator() { return {Row::Separator, 0, nullptr, false}; }
constexpr MenuRow end() { return {Row::End, 0, nullptr, false}; }

// Menu 10006; without the rows marked `navigation`, menu 10007.
constexpr MenuRow kMessageMenu[] = {
    menu("~Message"),
    item(id::CmdCreate, "~Create"),
    item(id::CmdFollowup, "~Followup"),
    item(id::CmdReply, "~Reply"),
    item(id::CmdReplyAndFollowup, "R~eply and followup"),
    item(id::CmdForward, "~Forward"),
    separator(),
    item(id::CmdSaveToFile, "~Save to file"),
    item(id::CmdAppendToFile, "~Append to file"),
    separator(),
    menu("View ~next", true),
    item(id::CmdNextArticle, "~article"),
    item(id::CmdNextUnreadArticle, "~unread article"),
    item(id::CmdNextThread, "~thread"),
    item(id::CmdNextUnreadThread, "unread thread"),
    end(),
    menu("View ~previous", true),
    item(id::CmdPreviousArticle, "~article"),
    item(id::CmdPreviousUnreadArticle, "~unread article"),
    item(id::CmdPreviousThread, "~thread"),
    item(id::CmdPreviousUnreadThread, "unread thread"),
    end(),
    item(id::CmdDeleteThread, "~Delete thread", true),
    separator(),
    item(id::CmdPageSetup, "Page ~setup..."),
    item(id::CmdPrinterSetup, "Printer ~Setup..."),
    item(id::CmdPrintMessage, "~Print"),
    separator(),
    item(id::CmdCloseWindow, "~Close"),
    end(),
    menu("~Edit"),
    item(id::CmdCopy, "~Copy"),
    item(id::CmdSelectAll, "~Select all"),
    item(id::CmdRot13, "~ROT 13"),
    item(id::CmdDeHtml, "De~Html message"),
    end(),
    menu("~Window"),
    item(id::CmdSaveWindowInfo, "~Save Window info"),
    end(),
};

// Menu 10008.
constexpr MenuRow kComposeMenu[] = {
    menu("~Message"),
    item(id::CmdSend, "~Send"),
    item(id::CmdSaveComposed, "S~ave"),
    item(id::CmdPageSetup, "Page ~setup...\tCtrl+S"),
    item(id::CmdPrinterSetup, "Printer ~Setup...\tCtrl+P"),
    item(id::CmdPrintComposed, "~Print\tSh+Print Screen"),
    item(id::CmdCloseWindow, "~Close\tEsc"),
    end(),
    menu("~Edit"),
    item(id::CmdUndo, "~Undo"),
    item(id::CmdCut, "Cu~t"),
    item(id::CmdCopyComposed, "~Copy"),
    item(id::CmdPaste, "~Paste"),
    item(id::CmdPasteQuoted, "Paste as ~Quoted"),
    item(id::CmdReflowText, "Reflow text"),
    item(id::CmdSelectAllComposed, "~Select All"),
    item(id::CmdRot13, "~Rot-13"),
    end(),
    menu("~Window"),
    item(id::CmdSaveWindowInfo, "~Save Window info"),
    end(),
};

// The last menu of both menu bars.
constexpr MenuRow kHelpMenu[] = {
    menu("~Help"),
    item(id::CmdHelpIndex, "Help ~index"),
    item(id::CmdGeneralHelp, "~General help"),
    item(id::CmdUsingHelp, "~Using help"),
    item(id::CmdKeysHelpPanel, "~Keys help"),
    item(id::CmdAbout, "~About"),
    end(),
};

struct Accelerator {
    QKeyCombination key;
    int id;
};

// Table 10008; table 10006 is the same with the four unread moves.
constexpr Accelerator kComposeKeys[] = {
    {QKeyCombination(Qt::Key_F5), id::CmdSendQueued},
    {QKeyCombination(Qt::Key_Print), id::CmdPrintMessage},
    {QKeyCombination(Qt::Key_Escape), id::CmdCloseWindow},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_S), id::CmdPageSetup},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_P), id::CmdPrinterSetup},
};

// The four unread moves also work in a window with the reduced menu: bindAccelerators finds no
// entry for them there and makes actions outside the menus.
constexpr Accelerator kMessageKeys[] = {
    {QKeyCombination(Qt::Key_F5), id::CmdSendQueued},
    {QKeyCombination(Qt::Key_Print), id::CmdPrintMessage},
    {QKeyCombination(Qt::Key_Escape), id::CmdCloseWindow},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_S), id::CmdPageSetup},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_P), id::CmdPrinterSetup},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_Up), id::CmdPreviousUnreadArticle},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_Down), id::CmdNextUnreadArticle},
    {QKeyCombination(Qt::AltModifier, Qt::Key_Up), id::CmdPreviousUnreadThread},
    {QKeyCombination(Qt::AltModifier, Qt::Key_Down), id::CmdNextUnreadThread},
};

// The identifier does three jobs: dispatchCommand turns it into a command, flyoverText gives its
// help text, and applyToolbarStyle uses it as the number of the large icon.
struct Button {
    int id;
    const char *text;
};

constexpr Button kComposeButtons[] = {
    {id::MsgButtonSend, "Send"}, {id::MsgButtonSave, "Save"}, {id::MsgButtonPrint, "Print"},
    {id::MsgButtonCut, "Cut"},   {id::MsgButtonCopy, "Copy"}, {id::MsgButtonPaste, "Paste"},
};

constexpr Button kMessageButtons[] = {
    {id::MsgButtonFollowup, "Followup"}, {id::MsgButtonReply, "Reply"},
    {id::MsgButtonForward, "Forward"},   {id::MsgButtonCreate, "Create"},
    {id::MsgButtonCopy, "Copy"},         {id::MsgButtonSave, "Save"},
    {id::MsgButtonPrint, "Print"},       {id::MsgButtonPrev, "Prev"},
    {id::MsgButtonNext, "Next"},         {id::MsgButtonPrevThread, "Prev Thrd"},
    {id::MsgButtonNextThread, "Next Thrd"},
};

bool isNavigationButton(int id) { return id >= id::MsgButtonPrev && id <= id::MsgButtonNextThread; }

// The small bitmaps are numbered in the order Send to Paste, Followup to
// Create, Prev to Next Thrd.
int smallBitmap(int button)
{
    // Each range keeps its order, so only the offset within it matters: Send gets the first
    // bitmap, Followup the one 7 further on and Prev the one 11 further on. Inserting a button
    // number inside a range shifts the pictures after it.
    if (button >= id::MsgButtonSend && button <= id::MsgButtonPaste)
        return id::SmallMsgBitmapFirst + (button - id::MsgButtonSend);
    if (button >= id::MsgButtonFollowup && button <= id::MsgButtonCreate)
        return id::SmallMsgBitmapFirst + 7 + (button - id::MsgButtonFollowup);
    if (isNavigationButton(button))
        return id::SmallMsgBitmapFirst + 11 + (button - id::MsgButtonPrev);
    return button;
}

// The one command behind each of the identifiers that share it (buttons,
// and the compose menu's own numbers for the shared commands).
int commandFor(int id)
{
    // For example, the Print button and the compose menu's Print entry both become
    // CmdPrintMessage, so dispatchCommand needs a single case for them. A number without an alias
    // is passed through, which lets menu commands and keys use the same path.
    switch (id) {
    case id::MsgButtonFollowup: return id::CmdFollowup;
    case id::MsgButtonReply: return id::CmdReply;
    case id::MsgButtonForward: return id::CmdForward;
    case id::MsgButtonCreate: return id::CmdCreate;
    case id::MsgButtonPrev: return id::CmdPreviousArticle;
    case id::MsgButtonNext: return id::CmdNextArticle;
    case id::MsgButtonPrevThread: return id::CmdPreviousThread;
    case id::MsgButtonNextThread: return id::CmdNextThread;
    case id::MsgButtonSend: return id::CmdSend;
    case id::MsgButtonSave:
    case id::CmdSaveComposed: return id::CmdSaveToFile;
    case id::MsgButtonPrint:
    case id::CmdPrintComposed: return id::CmdPrintMessage;
    case id::MsgButtonCut: return id::CmdCut;
    case id::MsgButtonCopyAlt:
    case id::MsgButtonCopy:
    case id::CmdCopyComposed: return id::CmdCopy;
    case id::MsgButtonPaste: return id::CmdPaste;
    case id::CmdSelectAllComposed: return id::CmdSelectAll;
    case id::CmdCloseComposed: return id::CmdCloseWindow;
    default: return id;
    }
}

// Qt marks a mnemonic with "&" where the tables use "~", so "~Reply" becomes "&Reply".
QString menuText(const char *text) { return QString::fromLatin1(text).replace(u'~', u'&'); }

// Whether the opening forward banner stands anywhere in `text` followed by
// a line end: CR LF, or LF alone (texts from the store have lost their CRs).
bool holdsForwardBanner(std::string_view text)
{
    // The last two bytes of kForwardBegin, its CR LF, are cut off so that the line end can be
    // tested separately below.
    const std::string_view banner = kForwardBegin.substr(0, kForwardBegin.size() - 2);
    // The search goes on one byte after a failed match, so a banner followed by other words does
    // not hide a real one further down. A banner that ends the text has no line end after it and
    // does not count.
    for (std::size_t at = text.find(banner); at != std::string_view::npos; at = text.find(banner, at + 1)) {
        const std::string_view rest = text.substr(at + banner.size());
        if (rest.starts_with("\r\n") || rest.starts_with('\n'))
            return true;
    }
    return false;
}

} // namespace

// The steps build on each other: the key bindings look up the actions made for the menus, the
// toolbar style needs the toolbar and its flyover help, and the restored window info needs the
// editor and splitter. The host gets the window last, when it is complete.
ComposeWindow::ComposeWindow(ComposeWindowHost &host, bool isCompose, bool withNavigation, QWidget *parent)
    : QMainWindow(parent), host_(host), isCompose_(isCompose), withNavigation_(withNavigation)
{
    // Closing also destroys the window, which is why the host must be told in closeEvent that it
    // is going.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("NewMsgWin"));
    setWindowTitle(isCompose_ ? QStringLiteral("Compose - Quillmere") : QStringLiteral("Message - Quillmere"));
    resize(640, 520);

    ownBoxes_ = new MessageBoxes(this);
    questions_ = ownBoxes_;

    buildFields();
    buildMenus();
    buildToolbar();
    bindAccelerators();
    applyToolbarStyle();
    restoreWindowInfo();

    host_.registerChildWindow(this);
    registered_ = true;
}

// The editor's font from the settings; place, size and splits as the last
// "Save Window info" of a message or compose window left them.
void ComposeWindow::restoreWindowInfo()
{
    const SettingsAccess &settings = host_.settings();
    const FontSpec &font = isCompose_ ? settings.composeWindowFont() : settings.messageWindowFont();
    const MessageWindowParts parts{this, editor_, split_};
    if (Profile *profile = host_.profile())
        restoreMessageWindowInfo(*profile, parts, isCompose_, font);
    else
        editor_->setFont(toQFont(font, editor_->font()));
}

void ComposeWindow::saveWindowInfo()
{
    Profile *profile = host_.profile();
    if (profile == nullptr)
        return;
    saveMessageWindowInfo(*profile, {this, editor_, split_}, isCompose_);
    profile->flush(); // a failed write is not reported
}

ComposeWindow::~ComposeWindow() { delete ownBoxes_; }

// A null pointer brings back the window's own boxes, so closeEvent can use questions_ without a
// check. Another object is not owned by the window and has to stay alive as long as it is set.
void ComposeWindow::setQuestions(Questions *questions)
{
    questions_ = questions != nullptr ? questions : ownBoxes_;
}

// Lays out the header fields over the editor. The address list and its Del button are made in a
// compose window only, so code that runs in both kinds must test addressList_ before using it.
void ComposeWindow::buildFields()
{
    auto *header = new QWidget;
    auto *grid = new QGridLayout(header);
    grid->setContentsMargins(6, 4, 6, 4);

    addressLabel_ = new QLabel(isCompose_ ? QStringLiteral("To:") : QStringLiteral("From:"));
    addressEntry_ = new QLineEdit;
    addressEntry_->setObjectName(QStringLiteral("addressEntry"));
    addressEntry_->setMaxLength(255);
    addressEntry_->setReadOnly(!isCompose_);
    addressLabel_->setBuddy(addressEntry_);
    grid->addWidget(addressLabel_, 0, 0);
    grid->addWidget(addressEntry_, 0, 1);
    int row = 1;
    if (isCompose_) {
        // Tab in a filled address field moves its address into the list.
        addressEntry_->installEventFilter(this);
        deleteAddress_ = new QPushButton(QStringLiteral("Del"));
        deleteAddress_->setObjectName(QStringLiteral("deleteAddress"));
        deleteAddress_->setToolTip(QStringLiteral("Remove the selected address from the list"));
        connect(deleteAddress_, &QPushButton::clicked, this, [this] { dispatchCommand(id::ButtonDeleteAddress); });
        grid->addWidget(deleteAddress_, 0, 2);
        addressList_ = new QListWidget;
        addressList_->setObjectName(QStringLiteral("addressList"));
        // Room for about four addresses: with a font height of 16 that is 16 * 4 + 8 = 72 pixels.
        addressList_->setMaximumHeight(addressList_->fontMetrics().height() * 4 + 8);
        grid->addWidget(addressList_, 1, 1, 1, 2);
        row = 2;
    }

    auto *subjectLabel = new QLabel(QStringLiteral("Subject:"));
    subjectField_ = new QLineEdit;
    subjectField_->setObjectName(QStringLiteral("subjectField"));
    subjectField_->setMaxLength(255);
    subjectField_->setReadOnly(!isCompose_);
    subjectLabel->setBuddy(subjectField_);
    grid->addWidget(subjectLabel, row, 0);
    grid->addWidget(subjectField_, row, 1, 1, isCompose_ ? 2 : 1);
    grid->setColumnStretch(1, 1);
    // Labels, header fields and buttons take the Button font of the settings.
    header->setFont(toQFont(host_.settings().buttonFont(), header->font()));

    editor_ = new MessageTextView;
    editor_->setObjectName(QStringLiteral("editor"));
    if (isCompose_) {
        editor_->setReadOnly(false);
        connect(editor_->document(), &QTextDocument::contentsChanged, this, &ComposeWindow::enforceEditorLimit);
    }

    split_ = new QSplitter(Qt::Vertical);
    split_->setObjectName(isCompose_ ? QStringLiteral("SplitCtl-new") : QStringLiteral("SplitCtl-existing"));
    split_->addWidget(header);
    split_->addWidget(editor_);
    split_->setCollapsible(0, false);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    setCentralWidget(split_);
}

// Makes an action owned by the window and records it in actions_ for commandAction. The identifier
// is kept twice: as the action's data, from which applyToolbarStyle picks the icon, and in the
// handler, which hands it to dispatchCommand.
QAction *ComposeWindow::makeAction(int id, const QString &text)
{
    auto *action = new QAction(text, this);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { dispatchCommand(id); });
    actions_.emplace_back(id, action);
    return action;
}

// Walks the rows with a stack of open menus: a Menu row opens one inside the innermost, an End row
// closes it. The tables must be balanced, as an Item or Separator outside a menu would use the
// back of an empty stack.
void ComposeWindow::buildMenus()
{
    const std::span<const MenuRow> own = isCompose_ ? std::span<const MenuRow>(kComposeMenu)
                                                    : std::span<const MenuRow>(kMessageMenu);
    std::vector<MenuRow> rows(own.begin(), own.end());
    rows.insert(rows.end(), std::begin(kHelpMenu), std::end(kHelpMenu));
    std::vector<QMenu *> open; // the menus being filled, innermost last
    int skipping = 0;          // depth inside a left-out submenu
    for (const MenuRow &row : rows) {
        // Nested menus raise the depth so that only the matching End stops the skipping. In the
        // reduced message menu "View ~next" sets it to 1, its four items are passed over and its
        // End brings it back to 0.
        if (skipping > 0) {
            if (row.row == Row::Menu)
                ++skipping;
            else if (row.row == Row::End)
                --skipping;
            continue;
        }
        if (row.navigation && !withNavigation_) {
            if (row.row == Row::Menu)
                skipping = 1;
            continue;
        }
        switch (row.row) {
        case Row::Menu:
            open.push_back(open.empty() ? menuBar()->addMenu(menuText(row.text))
                                        : open.back()->addMenu(menuText(row.text)));
            break;
        case Row::Item:
            open.back()->addAction(makeAction(row.id, menuText(row.text)));
            break;
        case Row::Separator:
            open.back()->addSeparator();
            break;
        case Row::End:
            open.pop_back();
            break;
        }
    }
}

void ComposeWindow::buildToolbar()
{
    toolbar_ = addToolBar(QStringLiteral("Toolbar"));
    toolbar_->setObjectName(QStringLiteral("toolbar"));
    toolbar_->setMovable(false);
    flyover_ = new FlyoverHelp(this);
    const std::span<const Button> buttons = isCompose_ ? std::span<const Button>(kComposeButtons)
                                                       : std::span<const Button>(kMessageButtons);
    for (const Button &button : buttons) {
        if (!withNavigation_ && isNavigationButton(button.id))
            continue;
        QAction *action = makeAction(button.id, QString::fromLatin1(button.text));
        const QString flyover = flyoverText(button.id);
        action->setToolTip(flyover);
        // The toolbar creates the button widget here, so widgetForAction below would find none
        // before this call.
        toolbar_->addAction(action);
        if (!flyover.isEmpty())
            flyover_->watch(toolbar_->widgetForAction(action), flyover);
    }
}

void ComposeWindow::bindAccelerators()
{
    const std::span<const Accelerator> keys = isCompose_ ? std::span<const Accelerator>(kComposeKeys)
                                                         : std::span<const Accelerator>(kMessageKeys);
    for (const Accelerator &key : keys) {
        // A key goes on the command's menu entry, so that the menu shows it;
        // a command without one gets an action of the window's own.
        QAction *action = commandAction(key.id); // buttons never share a menu entry's id
        // Happens for F5, whose command is in no menu, and for the Print key in a compose window,
        // whose menu has CmdPrintComposed instead. The action must be added to the window, or its
        // shortcut would not fire.
        if (action == nullptr) {
            action = makeAction(key.id, QString());
            addAction(action);
        }
        action->setShortcut(QKeySequence(key.key));
        action->setShortcutContext(Qt::WindowShortcut);
    }
}

void ComposeWindow::applyToolbarStyle()
{
    const SettingsAccess &settings = host_.settings();
    Qt::ToolButtonStyle style = Qt::ToolButtonTextUnderIcon;
    // When more than one of these settings is on, the last test wins: icons with text over text
    // only, and text only over icons only. With none on, the text stands under the icon.
    if (settings.toolbarIconsOnly())
        style = Qt::ToolButtonIconOnly;
    if (settings.toolbarTextOnly())
        style = Qt::ToolButtonTextOnly;
    if (settings.toolbarIconsAndText())
        style = Qt::ToolButtonTextUnderIcon;
    toolbar_->setToolButtonStyle(style);

    const bool small = settings.smallIcons();
    const int size = small ? 20 : 40;
    toolbar_->setIconSize(QSize(size, size));
    for (QAction *action : toolbar_->actions()) {
        const int id = action->data().toInt();
        action->setIcon(resourceIcon(small ? smallBitmap(id) : id));
    }
    flyover_->configure(settings.flyoverHelp(), settings.flyoverHelpDelay() * 100);
}

// Finds the first action made for the identifier itself, without going through commandFor; null
// when this window has none, as for CmdDeleteThread with the reduced menu.
QAction *ComposeWindow::commandAction(int id) const
{
    for (const auto &[actionId, action] : actions_)
        if (actionId == id)
            return action;
    return nullptr;
}

// The common way in for menus, buttons and keys. Sending, pasting as quoted, reflow, undo, cut and
// paste test isCompose_ themselves, so they have no effect in a message window. Unknown numbers
// are ignored.
void ComposeWindow::dispatchCommand(int id)
{
    const int command = commandFor(id);
    switch (command) {
    // Replies, followups and forwards are built by the main window.
    case id::CmdCreate:
    case id::CmdFollowup:
    case id::CmdReply:
    case id::CmdReplyAndFollowup:
    case id::CmdForward:
        if (!isCompose_)
            host_.answerFrom(command, *this);
        break;

    case id::CmdSend:
        if (isCompose_)
            queueMessage();
        break;
    case id::CmdSaveToFile:
        saveWindowText(false);
        break;
    case id::CmdAppendToFile:
        saveWindowText(true);
        break;
    case id::CmdPasteQuoted:
        if (isCompose_)
            pasteQuoted();
        break;
    case id::CmdReflowText:
        if (isCompose_)
            reflowEditorText();
        break;
    case id::ButtonDeleteAddress:
        // A list can have a current item that is not selected, so both are tested before anything
        // is removed. takeItem hands the item over to the caller, which has to delete it.
        if (addressList_ != nullptr && addressList_->currentItem() != nullptr && addressList_->currentItem()->isSelected()) {
            delete addressList_->takeItem(addressList_->currentRow());
            recipientsEdited_ = true;
        }
        break;

    case id::CmdNextArticle:
    case id::CmdNextUnreadArticle:
    case id::CmdNextThread:
    case id::CmdNextUnreadThread:
    case id::CmdPreviousArticle:
    case id::CmdPreviousUnreadArticle:
    case id::CmdPreviousThread:
    case id::CmdPreviousUnreadThread:
        follow(command);
        break;

    case id::CmdDeleteThread:
        host_.runMainCommand(command);
        close();
        break;

    case id::CmdCloseWindow:
        close();
        break;
    case id::CmdSaveWindowInfo:
        saveWindowInfo();
        break;

    case id::CmdCopy:
        editor_->copySelection();
        break;
    case id::CmdSelectAll:
        editor_->selectAllText();
        break;
    case id::CmdRot13:
        editor_->rot13();
        break;
    case id::CmdDeHtml:
        editor_->deHtml();
        break;

    case id::CmdUndo:
        if (isCompose_)
            editor_->undo();
        break;
    case id::CmdCut:
        if (isCompose_)
            editor_->cut();
        break;
    case id::CmdPaste:
        if (isCompose_)
            editor_->paste();
        break;

    case id::CmdAbout:
        host_.showAbout();
        break;
    case id::CmdKeysHelpPanel:
        host_.showHelpPanel(id::HelpPanelKeys);
        break;
    // The main window sends the queue and owns the help window.
    case id::CmdSendQueued:
    case id::CmdHelpIndex:
    case id::CmdGeneralHelp:
    case id::CmdUsingHelp:
        host_.runMainCommand(command);
        break;

    // Printing: the main window prints the shown entry, or the draft by its
    // own texts; its setup is the main window's.
    case id::CmdPrintMessage:
        // The host gets either a draft or a tree entry, with null for the other. A message window
        // whose entry has been forgotten prints nothing, though its text is still on screen.
        if (isCompose_) {
            const std::string subject = subjectField_->text().toUtf8().toStdString();
            ShownEntry draft;
            draft.isMessage = true;
            draft.body = editor_->bytes();
            draft.subject = subject;
            draft.from = "Self";
            draft.date = "Now";
            draft.zone = " ";
            host_.printMessage(nullptr, &draft);
        } else if (shownEntry_ != nullptr) {
            host_.printMessage(shownEntry_, nullptr);
        }
        break;
    case id::CmdPrinterSetup:
    case id::CmdPageSetup:
        host_.runMainCommand(command);
        break;

    default:
        break;
    }
}

// Lets the main window make the move first and then shows the entry selected there, so the two
// stay in step. When the command reports false or nothing is selected, the shown message stays.
void ComposeWindow::follow(int move)
{
    if (!host_.runMainCommand(move))
        return;
    if (TreeEntry *entry = host_.selectedTreeEntry())
        showEntry(entry);
}

// Fills the window from a tree entry and keeps the pointer for printing. A null entry changes
// nothing and leaves the subject without its prefix. startForward uses this on a compose window
// and then replaces the address and the editor text.
void ComposeWindow::showEntry(TreeEntry *entry, const QString &subjectPrefix)
{
    if (entry == nullptr)
        return;
    shownEntry_ = entry;
    const ShownEntry shown = host_.shownEntry(entry);
    if (shown.isMessage)
        host_.markRead(entry);
    setEditorText(shown.body);
    subjectField_->setText(subjectPrefix + displayText(shown.subject));
    addressEntry_->setText(displayText(shown.from));
}

// Asks the host whether the shown entry lies within `entry`, and if so drops the pointer before
// printing could use it. The fields and the editor keep their text.
void ComposeWindow::forgetEntry(const TreeEntry *entry)
{
    if (shownEntry_ != nullptr && host_.entryWithin(shownEntry_, entry))
        shownEntry_ = nullptr;
}

void ComposeWindow::forgetAllEntries() { shownEntry_ = nullptr; }

// Text without an opening forward banner goes to the editor as it is. Otherwise the end banner is
// put after it, on a line of its own.
void ComposeWindow::setEditorText(std::string_view text)
{
    if (!holdsForwardBanner(text)) {
        editor_->setBytes(text);
        return;
    }
    // The closing line takes the line ends the text has.
    const bool crlf = text.find("\r\n") != std::string_view::npos;
    std::string closed(text);
    // Text that stops at "abc" first gets a line end, so that the banner does not join the last
    // line.
    if (!closed.empty() && closed.back() != '\n')
        closed += crlf ? "\r\n" : "\n";
    // For LF text the banner's own CR LF is cut off and a plain LF added instead; text with even
    // one CR LF gets the CR LF form.
    closed += crlf ? kForwardEnd : kForwardEnd.substr(0, kForwardEnd.size() - 2);
    if (!crlf)
        closed += '\n';
    editor_->setBytes(closed);
}

// Sees the address field's key presses before the field does; returning true swallows the Tab,
// which would otherwise move the focus. A field that is empty or holds only blanks lets it
// through, so Tab still leaves the field.
bool ComposeWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == addressEntry_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            const QString address = addressEntry_->text().trimmed();
            if (!address.isEmpty()) {
                addRecipient(address);
                addressEntry_->clear();
                recipientsEdited_ = true;
                return true; // the focus stays for the next address
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Can be called more than once. The flag is cleared before the host is called, so a nested call
// would return at once.
void ComposeWindow::unregister()
{
    if (!registered_)
        return;
    registered_ = false;
    host_.unregisterChildWindow(this);
}

void ComposeWindow::closeEvent(QCloseEvent *event)
{
    // The question comes last in the condition, so it is asked only for an unsent draft with
    // changes. A refusal ignores the event, and the window stays open and registered.
    if (isCompose_ && !sent_ && hasUnsentChanges()
        && !questions_->confirm(kTitle, "This message has not been sent.  Do you want to discard it?")) {
        event->ignore();
        return;
    }
    // Has to wait until closing is certain, since the host would otherwise lose a window that
    // stays open.
    unregister();
    QMainWindow::closeEvent(event);
    event->accept();
}

} // namespace qm
