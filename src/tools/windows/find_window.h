// The Find window: one or two texts sought in the entries of the tree pane
// (group "Find criteria"), the entries found listed in group "Results", and
// the buttons "&Find", "&Close" and "&Help".
//
// The results are the tree pane's own entries, marked `listedInFind` while
// they are listed: "&Find" takes the marks off the previous results before
// it searches, and closing the window (by "&Close" or by the frame) takes
// them off every entry listed. A double click or Enter on a result runs the
// entry's own open action through the services.
//
// The window is application-modal (the main window takes no input while it
// shows), deletes itself when closed and knows nothing of the main window:
// everything it needs comes through its Services. The entries must stay
// alive while it shows; its owner keeps the tree pane from changing.
//
// Window thread only.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

#include "ids.h"
#include "tools/find_search.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace qm {

class Questions;

// The rows of the results list: the entries themselves, not copies.
class FindResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { SubjectColumn, DateColumn, ZoneColumn, FromColumn, ColumnCount };
    using TextShower = std::function<QString(std::string_view bytes)>;

    explicit FindResultsModel(TextShower showText, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setEntries(std::vector<TreeEntry *> entries);
    void clear() { setEntries({}); }
    const std::vector<TreeEntry *> &entries() const { return entries_; }
    TreeEntry *entryAt(const QModelIndex &index) const;

private:
    TextShower showText_;
    std::vector<TreeEntry *> entries_;
};

class FindWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHelpPanel = id::HelpPanelFind;
    // The width of the "From" column, in average character widths.
    static constexpr int kFromColumnChars = 25;

    struct Services {
        // The entries searched; required. Null: "&Find" finds nothing.
        std::function<EntryTree *()> tree;
        // Runs the entry's own open action; `findWindow` is this window,
        // which a window opened from a result must belong to so that it is
        // not blocked with the main window.
        std::function<void(TreeEntry *entry, QWidget *findWindow)> openEntry;
        // Opens a help panel; without it "&Help" does nothing.
        std::function<void(int panel)> showHelp;
        // Shows the "Find Error" box; without it the box is left out.
        Questions *questions = nullptr;
        // Fly-over help for a control; without it the texts show as plain
        // tool tips.
        std::function<void(QWidget *control, const QString &text)> watchFlyover;
        // The General font; without it the application's font.
        std::function<QFont()> generalFont;
        // How stored bytes show on screen; without it UTF-8 where valid,
        // else ISO-8859-1.
        FindResultsModel::TextShower showText;
    };

    explicit FindWindow(Services services, QWidget *parent = nullptr);

    // The criteria the controls describe now.
    FindCriteria criteria() const;
    // "&Find": nothing when nothing is chosen in the first "Look in:" list;
    // otherwise the previous results lose their marks and the list is
    // emptied, then the tree is searched. More than kFindLimit matches: the
    // "Find Error" box, the matches up to it stay listed.
    void find();
    // "&Help".
    void help();
    // Opens the entry of a results row, as a double click does.
    void openResult(const QModelIndex &index);

    const std::vector<TreeEntry *> &results() const { return model_->entries(); }
    FindResultsModel *resultsModel() const { return model_; }
    QTreeView *resultsView() const { return resultsView_; }
    QComboBox *lookIn1() const { return lookIn1_; }
    QLineEdit *lookFor1() const { return lookFor1_; }
    QCheckBox *caseSensitive1() const { return caseSensitive1_; }
    QComboBox *connective() const { return connective_; }
    QComboBox *lookIn2() const { return lookIn2_; }
    QLineEdit *lookFor2() const { return lookFor2_; }
    QCheckBox *caseSensitive2() const { return caseSensitive2_; }
    QPushButton *findButton() const { return find_; }
    QPushButton *closeButton() const { return close_; }
    QPushButton *helpButton() const { return help_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clearResults();
    void watch(QWidget *control, const QString &text);

    Services services_;
    FindResultsModel *model_ = nullptr;
    QTreeView *resultsView_ = nullptr;
    QComboBox *lookIn1_ = nullptr;
    QLineEdit *lookFor1_ = nullptr;
    QCheckBox *caseSensitive1_ = nullptr;
    QComboBox *connective_ = nullptr;
    QComboBox *lookIn2_ = nullptr;
    QLineEdit *lookFor2_ = nullptr;
    QCheckBox *caseSensitive2_ = nullptr;
    QPushButton *find_ = nullptr;
    QPushButton *close_ = nullptr;
    QPushButton *help_ = nullptr;
};

} // namespace qm
