// The "Directory Selection" dialog: a tree of folders, read from the disk
// only as far as the user opens it, an entry field that shows (and accepts)
// the chosen folder, and the buttons OK, Cancel and Help. The tree's top
// holds "/" and the user's home folder. The chosen folder comes back with
// "/" appended.
#pragma once

#include "tools/windows/directory_tree.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QPushButton;
class QTreeView;

namespace qm {

class HelpWindow;
class Questions;

// A top node of the tree: its label and its folder ("/" or an absolute
// path).
struct TopFolder {
    QString label;
    QString path;
};

// "/" and the home folder (when it is a folder other than "/").
std::vector<TopFolder> standardTopFolders();

// What the caller may set: where the messages go (message boxes owned by the
// dialog when null), the help shown by "Help" (given the help panel), the
// fonts of the controls and of the buttons (a sans-serif 8-point font when
// not set), and the top folders.
struct DirectoryDialogOptions {
    Questions *questions = nullptr;
    std::function<void(int panel)> showHelp;
    std::optional<QFont> controlFont;
    std::optional<QFont> buttonFont;
    std::vector<TopFolder> topFolders = standardTopFolders();
};

// The tree's nodes for a view: one column, the folder's name with its
// picture. A node's subfolders are listed the first time it is opened (or
// walked through); until then it offers to be expanded.
class DirectoryModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit DirectoryModel(QObject *parent = nullptr);
    ~DirectoryModel() override;

    // Adds a top node for `path` ("" for "/") with `subfolders` already read.
    DirectoryNode *addTop(std::string label, std::string path, std::vector<std::string> subfolders);
    const std::vector<std::unique_ptr<DirectoryNode>> &tops() const { return tops_; }

    DirectoryNode *node(const QModelIndex &index) const;
    QModelIndex indexOf(const DirectoryNode *node) const;

    // Lists the subfolders of `node` unless already read. With a `target`
    // name, returns the child of that name (the same case first, else the
    // first that differs only in case) and gives it the open-folder picture;
    // else returns null.
    DirectoryNode *readChildren(DirectoryNode *node, std::string_view target = {});
    // The open- or closed-folder picture of a folder node (top nodes keep
    // theirs).
    void setOpen(DirectoryNode *node, bool open);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    void addChildren(DirectoryNode *node, std::vector<std::string> names);

    std::vector<std::unique_ptr<DirectoryNode>> tops_;
    QIcon topIcon_;
    QIcon closedIcon_;
    QIcon openIcon_;
};

// The help panel of the dialog.
inline constexpr int DirectoryHelpPanel = 10010;

class DirectoryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DirectoryDialog(QWidget *owner, DirectoryDialogOptions options = {});
    ~DirectoryDialog() override;

    // Puts the top folders that can be listed into the tree and walks to
    // `startPath` (a folder path ending with a separator; a relative path
    // starts at the current folder). When no top folder holds the start
    // path, says "System Error, no drives available!" and returns false: the
    // dialog must not be shown then.
    bool start(const QString &startPath);

    // The chosen folder with "/" appended; empty after Cancel or when the
    // start path led nowhere and nothing was chosen.
    QString result() const { return result_; }

    // Double click or Enter on a node: reads its subfolders when not yet
    // read, then collapses it when it was expanded, else expands it when it
    // has subfolders.
    void openNode(const QModelIndex &index);

    QLineEdit *entryField() const { return entry_; }
    QTreeView *treeView() const { return tree_; }
    DirectoryModel *model() const { return model_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *helpButton() const { return help_; }
    // The node with `path` (as DirectoryNode::path) that has been read into
    // the tree; an invalid index when there is none.
    QModelIndex indexOfPath(const std::string &path) const;

    // Sizes the dialog (the tree 15 lines high, 50 average characters wide)
    // and centres it on the screen.
    void placeOnScreen();

    // Cancel, Escape or closing the window: no folder is chosen.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pressOk();
    void pressCancel();
    void nodeSelected(const QModelIndex &index);
    void tell(const QString &text);
    void scrollToCurrent();

    DirectoryDialogOptions options_;
    DirectoryModel *model_ = nullptr;
    QLineEdit *entry_ = nullptr;
    QTreeView *tree_ = nullptr;
    QPushButton *ok_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *help_ = nullptr;
    QString result_;
    bool scrollPending_ = false;
};

// Builds the dialog, walks to `startPath`, runs it modally and returns the
// chosen folder ending with "/", or an empty text when the user cancelled or
// the dialog could not start.
QString selectDirectory(QWidget *owner, const QString &startPath,
                        DirectoryDialogOptions options = {});

// selectDirectory as a chooser of folders: takes the start path, returns
// the chosen folder or an empty text.
std::function<QString(const QString &start)> directoryChooser(QWidget *owner,
                                                              DirectoryDialogOptions options = {});

// Options that send "Help" to the help panel of `help` (while it exists).
std::function<void(int panel)> helpPanelShower(HelpWindow *help);

} // namespace qm
