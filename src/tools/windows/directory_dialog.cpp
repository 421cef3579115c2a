/*
 * Lets the user pick a folder from a tree that reads each level from disk only when it is needed,
 * or type one into an entry field. DirectoryModel owns the nodes and fills them through
 * readChildren(); DirectoryDialog walks the model to the start folder, keeps the folder pictures
 * in step with the view and copies the selected path into the entry. selectDirectory() shows the
 * order needed: start() first, since it adds the top folders and can fail, then placeOnScreen(),
 * which measures the filled tree, then exec(). Paths are kept as bytes in the nodes and turned
 * into QString only for showing.
 */
#include "tools/windows/directory_dialog.h"

#include "base/questions.h"
#include "icons.h"
#include "tools/windows/help_window.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace qm {

namespace {

constexpr int IconTopFolder = 10391;
constexpr int IconClosedFolder = 10389;
constexpr int IconOpenFolder = 10392;

// Longest text the entry field takes: a path the system can open.
constexpr int EntryLimit = 4095;
// Lines of the tree above the folder the dialog starts at.
constexpr int LinesAboveStart = 10;

const char *const Title = "Quillmere";

// File names are bytes to the system. This and bytesOf() convert with the file system's encoding,
// so that a path goes both ways by the same rule.
QString shown(const std::string &bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
std::string bytesOf(const QString &text) { return QFile::encodeName(text).toStdString(); }

// Folds case one byte at a time with tolower(), so characters of several bytes in UTF-8 match only
// when their case is the same. The unsigned char parameters matter, since tolower() is undefined
// for negative values other than EOF.
bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// A top folder's path as a node keeps it: no trailing "/", "" for "/".
std::string nodePath(const QString &folder)
{
    // "/home/u//" becomes "/home/u" and "/" becomes "". A child's path can then be made by adding
    // "/" and its name, with no doubled separator under the root.
    std::string path = bytesOf(folder);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

QFont defaultDialogFont()
{
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

// Offers "/" and the home folder. Home is left out when it is "/" itself, which would give the
// same top twice, or when it isn't a folder.
std::vector<TopFolder> standardTopFolders()
{
    std::vector<TopFolder> tops{{QStringLiteral("/"), QStringLiteral("/")}};
    const QString home = QDir::homePath();
    if (nodePath(home) != "" && isFolder(nodePath(home)))
        tops.push_back({home, home});
    return tops;
}

// ------------------------------------------------------------------ model

DirectoryModel::DirectoryModel(QObject *parent)
    : QAbstractItemModel(parent)
    , topIcon_(resourceIcon(IconTopFolder))
    , closedIcon_(resourceIcon(IconClosedFolder))
    , openIcon_(resourceIcon(IconOpenFolder))
{
}

DirectoryModel::~DirectoryModel() = default;

// Appends a top folder whose subfolders have already been listed. The returned pointer stays good
// while the model lives, since the vector holds unique_ptrs and its growth doesn't move the nodes.
DirectoryNode *DirectoryModel::addTop(std::string label, std::string path, std::vector<std::string> subfolders)
{
    auto top = std::make_unique<DirectoryNode>();
    top->label = std::move(label);
    top->path = std::move(path);
    top->top = true;
    // Taken before the push, so the first top gets row 0 and the next row 1; indexOf() relies on
    // this number.
    top->row = tops_.size();
    DirectoryNode *added = top.get();
    beginInsertRows({}, static_cast<int>(tops_.size()), static_cast<int>(tops_.size()));
    tops_.push_back(std::move(top));
    endInsertRows();
    // Comes after endInsertRows(), because the children are inserted under the top's index, which
    // must be known to the views by then.
    addChildren(added, std::move(subfolders));
    return added;
}

// Attaches a whole level at once and marks it as read. It is meant for a node that has no children
// yet: rows are announced from 0 and the node's list is replaced.
void DirectoryModel::addChildren(DirectoryNode *node, std::vector<std::string> names)
{
    node->childrenRead = true;
    if (names.empty()) {
        // The expander goes away.
        const QModelIndex at = indexOf(node);
        emit dataChanged(at, at);
        return;
    }
    // One insertion for the whole level, however many folders it holds.
    std::vector<std::unique_ptr<DirectoryNode>> children;
    children.reserve(names.size());
    for (std::string &name : names) {
        auto child = std::make_unique<DirectoryNode>();
        // The path must be built before the name is moved into the label on the next line.
        child->path = node->path + '/' + name;
        child->label = std::move(name);
        child->parent = node;
        child->row = children.size();
        children.push_back(std::move(child));
    }
    // The last row is inclusive, so three names announce rows 0 to 2. An empty list has returned
    // above, so the range is never reversed.
    beginInsertRows(indexOf(node), 0, static_cast<int>(children.size()) - 1);
    node->children = std::move(children);
    endInsertRows();
}

// Reads the node's subfolders on first use and, given a target, returns the child of that name or
// null. fetchMore() and openNode() use it just to read; start() uses it to go down one component
// at a time.
DirectoryNode *DirectoryModel::readChildren(DirectoryNode *node, std::string_view target)
{
    if (node == nullptr)
        return nullptr;
    if (!node->childrenRead) {
        std::optional<std::vector<std::string>> names = listSubfolders(node->path);
        // A folder that can't be listed is marked and then treated as empty. Since addChildren()
        // sets childrenRead, it isn't tried again.
        node->unreadable = !names;
        addChildren(node, names ? std::move(*names) : std::vector<std::string>());
    }
    if (target.empty())
        return nullptr;
    DirectoryNode *found = nullptr;
    for (const auto &child : node->children) {
        // An exact match wins over one that differs in case. With "Docs" and "docs" in that order,
        // the target "docs" first notes "Docs" and then settles on "docs", while "DOCS" gets
        // "Docs", the first that fits.
        if (child->label == target) {
            found = child.get();
            break;
        }
        if (found == nullptr && sameIgnoringCase(child->label, target))
            found = child.get();
    }
    if (found != nullptr)
        setOpen(found, true);
    return found;
}

// Changes only the picture, not whether the view shows the folder expanded. Top folders are passed
// over, since data() gives them the same icon in either state, and an unchanged state sends no
// signal.
void DirectoryModel::setOpen(DirectoryNode *node, bool open)
{
    if (node == nullptr || node->top || node->open == open)
        return;
    node->open = open;
    const QModelIndex at = indexOf(node);
    emit dataChanged(at, at, {Qt::DecorationRole});
}

// Each index carries its node's address as internal pointer, so an invalid index, the invisible
// root, gives null.
DirectoryNode *DirectoryModel::node(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<DirectoryNode *>(index.internalPointer()) : nullptr;
}

// Uses the row stored in the node, so no search through the parent's list is needed. Null gives
// the invalid index, which is how parent() reports that a top folder has no parent.
QModelIndex DirectoryModel::indexOf(const DirectoryNode *node) const
{
    if (node == nullptr)
        return {};
    return createIndex(static_cast<int>(node->row), 0, const_cast<DirectoryNode *>(node));
}

QModelIndex DirectoryModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column != 0)
        return {};
    const auto &list = parent.isValid() ? node(parent)->children : tops_;
    if (static_cast<std::size_t>(row) >= list.size())
        return {};
    return createIndex(row, 0, list[static_cast<std::size_t>(row)].get());
}

QModelIndex DirectoryModel::parent(const QModelIndex &index) const
{
    const DirectoryNode *child = node(index);
    return child != nullptr ? indexOf(child->parent) : QModelIndex();
}

int DirectoryModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children in a tree.
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(parent.isValid() ? node(parent)->children.size() : tops_.size());
}

int DirectoryModel::columnCount(const QModelIndex &) const { return 1; }

QVariant DirectoryModel::data(const QModelIndex &index, int role) const
{
    const DirectoryNode *n = node(index);
    if (n == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return shown(n->label);
    case Qt::DecorationRole:
        return n->top ? topIcon_ : n->open ? openIcon_ : closedIcon_;
    case Qt::ToolTipRole:
        return shown(n->chosenPath());
    default:
        return {};
    }
}

// An unread folder is reported as having children, so it gets an expander without a look at the
// disk; if reading then finds none, addChildren() has the view look again.
bool DirectoryModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !tops_.empty();
    const DirectoryNode *n = node(parent);
    return !n->childrenRead || !n->children.empty();
}

bool DirectoryModel::canFetchMore(const QModelIndex &parent) const
{
    const DirectoryNode *n = node(parent);
    return n != nullptr && !n->childrenRead;
}

void DirectoryModel::fetchMore(const QModelIndex &parent)
{
    readChildren(node(parent));
}

// ----------------------------------------------------------------- dialog

DirectoryDialog::DirectoryDialog(QWidget *owner, DirectoryDialogOptions options)
    : QDialog(owner)
    , options_(std::move(options))
{
    setWindowTitle(tr("Directory Selection"));

    model_ = new DirectoryModel(this);

    entry_ = new QLineEdit(this);
    entry_->setMaxLength(EntryLimit);

    tree_ = new QTreeView(this);
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    // Double clicks go to openNode(), which toggles the folder itself; the view's own toggle would
    // undo that.
    tree_->setExpandsOnDoubleClick(false);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Has to come before the connection to selectionModel() below, because setModel() gives the
    // view a new selection model.
    tree_->setModel(model_);
    tree_->installEventFilter(this);

    ok_ = new QPushButton(tr("&OK"), this);
    cancel_ = new QPushButton(tr("&Cancel"), this);
    help_ = new QPushButton(tr("&Help"), this);
    ok_->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addWidget(help_);
    buttons->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(entry_);
    layout->addWidget(tree_, 1);
    layout->addLayout(buttons);

    const QFont controls = options_.controlFont.value_or(defaultDialogFont());
    const QFont buttonFont = options_.buttonFont.value_or(defaultDialogFont());
    entry_->setFont(controls);
    tree_->setFont(controls);
    for (QPushButton *button : {ok_, cancel_, help_})
        button->setFont(buttonFont);

    connect(ok_, &QPushButton::clicked, this, &DirectoryDialog::pressOk);
    connect(cancel_, &QPushButton::clicked, this, &DirectoryDialog::reject);
    connect(help_, &QPushButton::clicked, this, [this] {
        if (options_.showHelp)
            options_.showHelp(DirectoryHelpPanel);
    });
    connect(tree_, &QTreeView::doubleClicked, this, &DirectoryDialog::openNode);
    // The expander opens and closes a folder too; its picture follows.
    connect(tree_, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { model_->setOpen(model_->node(index), true); });
    connect(tree_, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { model_->setOpen(model_->node(index), false); });
    // Follows the current item rather than clicks, so moving through the tree with the keyboard
    // updates the entry too.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { nodeSelected(current); });
}

DirectoryDialog::~DirectoryDialog() = default;

// Fills the tree and opens it at startPath or as near to it as the folders allow. It returns
// false, after telling the user, only when no place in the tree can be matched; a start folder
// that is partly missing still returns true.
bool DirectoryDialog::start(const QString &startPath)
{
    for (const TopFolder &top : options_.topFolders) {
        // A top folder that cannot be listed is left out without a word.
        const std::string path = nodePath(top.path);
        std::optional<std::vector<std::string>> subfolders = listSubfolders(path);
        if (subfolders)
            model_->addTop(bytesOf(top.label), path, std::move(*subfolders));
    }

    QString text = startPath;
    // A relative path is taken from the current directory: "src" in "/home/u" becomes
    // "/home/u/src". An empty one leads to the current directory itself.
    if (!text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1Char('\\')))
        text = QDir::currentPath() + QLatin1Char('/') + text;

    std::vector<std::string> topPaths;
    for (const auto &top : model_->tops())
        topPaths.push_back(top->path);
    const std::optional<StartPlace> place = matchStartPath(bytesOf(text), topPaths);
    if (!place) {
        tell(tr("System Error, no drives available!"));
        return false;
    }

    DirectoryNode *current = model_->tops()[place->top].get();
    // reached keeps the last folder found, since current turns null when a component is missing.
    // For a/b/c without b the walk ends with reached at a, and the top folder and a are expanded.
    DirectoryNode *reached = current;
    for (const std::string &component : place->components) {
        current = model_->readChildren(current, component);
        if (current == nullptr)
            break;
        reached = current;
    }

    // Open the folders on the way: down to the start folder's parent, or,
    // when the walk stopped, down to the last folder found.
    std::vector<const DirectoryNode *> way;
    for (const DirectoryNode *n = current != nullptr ? current->parent : reached; n != nullptr; n = n->parent)
        way.push_back(n);
    // The list was gathered from the inside out, so it is run backwards to expand the outermost
    // folder first.
    for (auto it = way.rbegin(); it != way.rend(); ++it)
        tree_->expand(model_->indexOf(*it));

    if (current != nullptr) {
        model_->readChildren(current);
        const QModelIndex at = model_->indexOf(current);
        tree_->setCurrentIndex(at);
        // Called directly as well, so that the entry is filled even if the index was already
        // current; a second call just sets the same text.
        nodeSelected(at);
        // The tree has no final size before it is shown, so the scrolling is left to showEvent().
        scrollPending_ = true;
    }
    return true;
}

// Finds a node by its path among the folders read so far, without touching the disk; a folder not
// yet read gives an invalid index.
QModelIndex DirectoryDialog::indexOfPath(const std::string &path) const
{
    // Down from the top whose path is the longest start of `path`.
    const DirectoryNode *best = nullptr;
    for (const auto &top : model_->tops()) {
        // The "/" added to the prefix keeps "/home/u" from matching "/home/user". For the root,
        // whose path is "", the prefix is just "/" and fits every absolute path, so the longer top
        // is preferred: "/home/u/docs" is looked up under "/home/u" when that is a top.
        if ((path == top->path || path.compare(0, top->path.size() + 1, top->path + '/') == 0)
            && (best == nullptr || top->path.size() > best->path.size()))
            best = top.get();
    }
    const DirectoryNode *n = best;
    while (n != nullptr && n->path != path) {
        const DirectoryNode *next = nullptr;
        for (const auto &child : n->children) {
            if (path == child->path || path.compare(0, child->path.size() + 1, child->path + '/') == 0) {
                next = child.get();
                break;
            }
        }
        n = next;
    }
    return model_->indexOf(n);
}

// Toggles a folder for a double click or Enter, reading its children first if need be. The busy
// mark turns away a second call for the same node while the first is still at work.
void DirectoryDialog::openNode(const QModelIndex &index)
{
    DirectoryNode *node = model_->node(index);
    if (node == nullptr || node->busy)
        return;
    node->busy = true;
    // Noted before the read, so the toggle goes by the state the user saw.
    const bool wasExpanded = tree_->isExpanded(index);
    model_->readChildren(node);
    if (wasExpanded)
        tree_->collapse(index);
    else if (!node->children.empty())
        tree_->expand(index);
    // The picture follows what the view really did: a folder without subfolders isn't expanded and
    // so gets the closed one.
    model_->setOpen(node, tree_->isExpanded(index));
    node->busy = false;
}

void DirectoryDialog::nodeSelected(const QModelIndex &index)
{
    const DirectoryNode *node = model_->node(index);
    if (node == nullptr)
        return;
    result_ = shown(node->chosenPath());
    entry_->setText(result_);
}

// Checks the text in the entry, not the tree selection, so a typed folder counts. A refusal leaves
// the dialog open with the text as it was.
void DirectoryDialog::pressOk()
{
    // The user may have typed a folder; trailing separators do not count.
    const QString text = entry_->text();
    const std::string folder = typedFolder(bytesOf(text));
    // Empty text is tested on its own because an empty path stands for "/" in this code.
    if (text.isEmpty() || !isFolder(folder)) {
        tell(tr("Invalid directory specified!"));
        return;
    }
    // The result ends in one "/": the folder "/home/u" is returned as "/home/u/".
    result_ = shown(folder + '/');
    accept();
}

void DirectoryDialog::reject()
{
    // Selecting a node has already set result_, so it must be cleared for a cancelled dialog not
    // to keep a folder.
    result_.clear();
    QDialog::reject();
}

void DirectoryDialog::tell(const QString &text)
{
    if (options_.questions != nullptr) {
        options_.questions->inform(Title, bytesOf(text));
        return;
    }
    // start() can report before the dialog is visible; the message then belongs to the owner's
    // window instead.
    QMessageBox::information(isVisible() ? this : parentWidget(), QString::fromLatin1(Title), text);
}

bool DirectoryDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a folder opens it rather than pressing OK.
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openNode(tree_->currentIndex());
            // The key is consumed here, so it doesn't travel on to the dialog and press the
            // default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DirectoryDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (scrollPending_) {
        // Cleared at the first show, so showing the dialog again doesn't move the user's scroll
        // position.
        scrollPending_ = false;
        // Once the tree has its size.
        QTimer::singleShot(0, this, &DirectoryDialog::scrollToCurrent);
    }
}

void DirectoryDialog::placeOnScreen()
{
    // The tree 15 lines high, the dialog 50 average characters wide; both
    // grow with the dialog.
    const QFontMetrics metrics(tree_->font());
    // sizeHintForRow() is -1 for an empty tree, and the font's height then serves instead.
    const int line = std::max(metrics.height(), tree_->sizeHintForRow(0));
    const int treeHeight = 15 * line + 2 * tree_->frameWidth();
    layout()->activate();
    // Swaps the tree's preferred height for the wanted one and keeps the rest. With lines of 18
    // and a frame of 1 the tree takes 15 * 18 + 2 = 272; a layout hint of 300 that includes 192
    // for the tree gives 300 - 192 + 272 = 380.
    const int height = layout()->sizeHint().height() - tree_->sizeHint().height() + treeHeight;
    const int width = std::max(50 * metrics.averageCharWidth(), minimumSizeHint().width());
    resize(width, std::max(height, minimumSizeHint().height()));

    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = rect();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void DirectoryDialog::scrollToCurrent()
{
    const QModelIndex current = tree_->currentIndex();
    if (!current.isValid())
        return;
    QModelIndex top = current;
    for (int i = 0; i < LinesAboveStart; ++i) {
        const QModelIndex above = tree_->indexAbove(top);
        if (!above.isValid())
            break;
        top = above;
    }
    tree_->scrollTo(top, QAbstractItemView::PositionAtTop);
}

// ------------------------------------------------------------------ entry

QString selectDirectory(QWidget *owner, const QString &startPath, DirectoryDialogOptions options)
{
    DirectoryDialog dialog(owner, std::move(options));
    if (!dialog.start(startPath))
        return {};
    dialog.placeOnScreen();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.result();
}

std::function<QString(const QString &start)> directoryChooser(QWidget *owner, DirectoryDialogOptions options)
{
    // The chooser can be kept longer than the owner: the QPointer turns null when the owner is
    // destroyed, and the dialog then opens without one. The options are copied for each call, so
    // it can be used many times.
    return [owner = QPointer<QWidget>(owner), options = std::move(options)](const QString &start) {
        return selectDirectory(owner, start, options);
    };
}

std::function<void(int panel)> helpPanelShower(HelpWindow *help)
{
    // The same guard as in directoryChooser(): once the help window is destroyed, the call does
    // nothing.
    return [help = QPointer<HelpWindow>(help)](int panel) {
        if (help)
            help->showPanel(panel);
    };
}

} // namespace qm
