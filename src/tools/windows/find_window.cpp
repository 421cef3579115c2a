/*
 * Runs a modal search over the entry tree and lists what it finds. A search starts in find(),
 * which takes the marks off the previous results, reads the controls through criteria(), passes
 * tree and criteria to findEntries() and moves the pointers it gets back into the table model. The
 * view draws its rows from that model, and openResult() uses it to turn a row back into an entry.
 * The model's list is also the window's record of which entries carry marks, so clearResults() has
 * to run before the list is replaced and before the window goes away.
 */
#include "tools/windows/find_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTreeView>
#include <QVBoxLayout>

#include "base/questions.h"

namespace qm {

namespace {

// UTF-8 where the bytes are valid UTF-8, else ISO-8859-1.
QString plainShownText(std::string_view bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call. The bytes "caf" plus 0xE9 therefore fail as UTF-8 and are shown through
    // ISO-8859-1 as "café".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // decode() converts lazily, so the result must become a QString here: hasError() below tells
    // nothing until the conversion has run.
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(view);
}

QComboBox *lookInList()
{
    auto *list = new QComboBox;
    // In the order of LookIn.
    list->addItems({QStringLiteral("From:"), QStringLiteral("Subject:"), QStringLiteral("Message text"),
                    QStringLiteral("Entire message")});
    // Has to follow addItems(): an empty list cannot take this index, and filling it afterwards
    // would leave the first item chosen.
    list->setCurrentIndex(static_cast<int>(LookIn::MessageText));
    return list;
}

LookIn lookInOf(const QComboBox *list)
{
    // The index is -1 when nothing is chosen. That, and an index past EntireMessage, gives
    // MessageText rather than a cast to a value the enum does not have.
    const int index = list->currentIndex();
    return index >= 0 && index <= static_cast<int>(LookIn::EntireMessage) ? static_cast<LookIn>(index)
                                                                          : LookIn::MessageText;
}

} // namespace

// FindResultsModel

FindResultsModel::FindResultsModel(TextShower showText, QObject *parent)
    : QAbstractTableModel(parent), showText_(showText ? std::move(showText) : TextShower(plainShownText))
{
}

int FindResultsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means the view asks for the children of a row. Rows have none, and answering
    // with the list's size would make every row look like the root of another copy of the list.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int FindResultsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FindResultsModel::data(const QModelIndex &index, int role) const
{
    // entryAt() does the range check, so an empty index ends here as an empty value. Roles other
    // than the display text are left to the view's defaults.
    const TreeEntry *entry = entryAt(index);
    if (entry == nullptr || role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case SubjectColumn:
        return showText_(entry->shownSubject());
    case DateColumn:
        return showText_(entry->dateColumn());
    case ZoneColumn:
        // Read as UTF-8 directly, whereas the other three columns go through showText_ because
        // they may hold bytes in another encoding.
        return QString::fromStdString(entry->zoneColumn());
    case FromColumn:
        return showText_(entry->shownFrom());
    default:
        return {};
    }
}

QVariant FindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case SubjectColumn:
        return QStringLiteral("Subject");
    case DateColumn:
        return QStringLiteral("Date/Time");
    case ZoneColumn:
        return QStringLiteral("GMT");
    case FromColumn:
        return QStringLiteral("From");
    default:
        return {};
    }
}

void FindResultsModel::setEntries(std::vector<TreeEntry *> entries)
{
    // The reset makes the view drop its selection, current row and old indexes together with the
    // old pointers. Marks are not touched here, so the caller clears them first while entries()
    // still returns the old list.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

TreeEntry *FindResultsModel::entryAt(const QModelIndex &index) const
{
    // Refuses an index of another model as well as one outside the list, so callers may pass what
    // a view reports unchecked, such as the invalid current index of an empty list.
    if (!index.isValid() || index.model() != this || index.row() < 0
        || static_cast<std::size_t>(index.row()) >= entries_.size())
        return nullptr;
    return entries_[static_cast<std::size_t>(index.row())];
}

// FindWindow

FindWindow::FindWindow(Services services, QWidget *parent)
    : QWidget(parent, Qt::Window), services_(std::move(services))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setObjectName(QStringLiteral("FindWindow"));
    setWindowTitle(QStringLiteral("Find"));
    // The controls are created without a parent and get this font when the layouts below adopt
    // them, unless they set one of their own.
    setFont(services_.generalFont ? services_.generalFont() : QApplication::font());

    // "Find criteria": the first criterion, the connective, the second.
    auto *criteria = new QGroupBox(QStringLiteral("Find criteria"));
    lookIn1_ = lookInList();
    lookIn1_->setObjectName(QStringLiteral("lookIn1"));
    lookFor1_ = new QLineEdit;
    lookFor1_->setObjectName(QStringLiteral("lookFor1"));
    caseSensitive1_ = new QCheckBox(QStringLiteral("Case &sensitive"));
    caseSensitive1_->setObjectName(QStringLiteral("caseSensitive1"));
    connective_ = new QComboBox;
    connective_->setObjectName(QStringLiteral("connective"));
    // In the order of Connective.
    connective_->addItems(
        {QStringLiteral("No connective"), QStringLiteral("And"), QStringLiteral("Or"), QStringLiteral("Unless")});
    lookIn2_ = lookInList();
    lookIn2_->setObjectName(QStringLiteral("lookIn2"));
    lookFor2_ = new QLineEdit;
    lookFor2_->setObjectName(QStringLiteral("lookFor2"));
    // No mnemonic here: Alt+S already belongs to the first check box, and sharing it would make
    // the key ambiguous.
    caseSensitive2_ = new QCheckBox(QStringLiteral("Case sensitive"));
    caseSensitive2_->setObjectName(QStringLiteral("caseSensitive2"));

    auto *grid = new QGridLayout(criteria);
    grid->addWidget(new QLabel(QStringLiteral("Look in:")), 0, 0);
    grid->addWidget(lookIn1_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Look for:")), 0, 2);
    grid->addWidget(lookFor1_, 0, 3);
    grid->addWidget(caseSensitive1_, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("And/Or:")), 1, 0);
    grid->addWidget(connective_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Look in:")), 2, 0);
    grid->addWidget(lookIn2_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Look for:")), 2, 2);
    grid->addWidget(lookFor2_, 2, 3);
    grid->addWidget(caseSensitive2_, 2, 4);
    grid->setColumnStretch(3, 1);

    // "Results": the entries found, in a details view.
    auto *resultsGroup = new QGroupBox(QStringLiteral("Results"));
    // An empty showText is allowed, because the model then falls back to plainShownText(). The
    // window owns the model; the view merely refers to it.
    model_ = new FindResultsModel(services_.showText, this);
    resultsView_ = new QTreeView;
    resultsView_->setObjectName(QStringLiteral("results"));
    resultsView_->setModel(model_);
    resultsView_->setRootIsDecorated(false);
    resultsView_->setItemsExpandable(false);
    resultsView_->setUniformRowHeights(true);
    resultsView_->setAllColumnsShowFocus(true);
    resultsView_->setSelectionMode(QAbstractItemView::SingleSelection);
    resultsView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultsView_->header()->setStretchLastSection(false);
    // Lets eventFilter() see key presses on the list before the view handles them.
    resultsView_->installEventFilter(this);
    auto *resultsLayout = new QVBoxLayout(resultsGroup);
    resultsLayout->addWidget(resultsView_);

    find_ = new QPushButton(QStringLiteral("&Find"));
    find_->setObjectName(QStringLiteral("find"));
    close_ = new QPushButton(QStringLiteral("&Close"));
    close_->setObjectName(QStringLiteral("close"));
    help_ = new QPushButton(QStringLiteral("&Help"));
    help_->setObjectName(QStringLiteral("help"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {find_, close_, help_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(criteria);
    layout->addWidget(resultsGroup, 1);
    layout->addLayout(buttons);
    // In the window's font, which the list has from here on.
    const int charWidth = resultsView_->fontMetrics().averageCharWidth();
    // The sections exist only because the model was set above. With an average width of 7 pixels,
    // this column gets 30 * 7 = 210 pixels and the "From" column 25 * 7 = 175.
    resultsView_->header()->resizeSection(FindResultsModel::SubjectColumn, 30 * charWidth);
    resultsView_->header()->resizeSection(FindResultsModel::DateColumn, 16 * charWidth);
    resultsView_->header()->resizeSection(FindResultsModel::ZoneColumn, 6 * charWidth);
    resultsView_->header()->resizeSection(FindResultsModel::FromColumn, kFromColumnChars * charWidth);
    resize(640, 440);

    watch(find_, QStringLiteral("Start the search"));
    watch(close_, QStringLiteral("Close the window"));
    watch(lookFor1_, QStringLiteral("Enter the text you are looking for here"));
    watch(caseSensitive1_, QStringLiteral("This indicates that the search will be case sensitive"));
    watch(resultsView_, QStringLiteral("The results of the search are in this list"));

    connect(find_, &QPushButton::clicked, this, &FindWindow::find);
    // Goes through close() so that closeEvent() takes the marks off; hiding or deleting the window
    // directly would skip that step.
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(help_, &QPushButton::clicked, this, &FindWindow::help);
    connect(resultsView_, &QTreeView::doubleClicked, this, &FindWindow::openResult);
}

void FindWindow::watch(QWidget *control, const QString &text)
{
    // Exactly one of the two shows the text, so a control never gets a tool tip on top of the
    // fly-over help.
    if (services_.watchFlyover)
        services_.watchFlyover(control, text);
    else
        control->setToolTip(text);
}

FindCriteria FindWindow::criteria() const
{
    FindCriteria c;
    c.lookIn1 = lookInOf(lookIn1_);
    // The typed text is passed on as UTF-8 bytes, whatever encoding the stored entries use.
    c.text1 = lookFor1_->text().toUtf8().toStdString();
    c.caseSensitive1 = caseSensitive1_->isChecked();
    // Both -1 (nothing chosen) and 0 become None; a higher index is cast as it stands, so "Or" at
    // index 2 becomes the Connective with value 2. The second criterion is filled in below
    // whatever the connective is.
    c.connective = connective_->currentIndex() > 0 ? static_cast<Connective>(connective_->currentIndex())
                                                   : Connective::None;
    c.lookIn2 = lookInOf(lookIn2_);
    c.text2 = lookFor2_->text().toUtf8().toStdString();
    c.caseSensitive2 = caseSensitive2_->isChecked();
    return c;
}

void FindWindow::clearResults()
{
    // The marks go first, since the list names the entries to unmark and is empty after the next
    // step.
    clearFindMarks(model_->entries());
    model_->clear();
}

void FindWindow::find()
{
    // Returns before anything is cleared, so the previous results stay listed and marked.
    if (lookIn1_->currentIndex() < 0)
        return;
    // Comes before the tree is fetched: without a tree the window ends up with an empty list, not
    // with stale results.
    clearResults();
    EntryTree *tree = services_.tree ? services_.tree() : nullptr;
    if (tree == nullptr)
        return;
    // Override cursors stack, so this call needs its one matching restore below. A return added
    // between the two would leave the wait cursor on for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FindOutcome outcome = findEntries(*tree, criteria());
    // Moves only the list out of the outcome; its stopped flag is still read below.
    model_->setEntries(std::move(outcome.found));
    QApplication::restoreOverrideCursor();
    // Asked last, when the normal cursor is back and the matches found so far are already visible
    // behind the box.
    if (outcome.stopped && services_.questions != nullptr)
        services_.questions->inform(kFindErrorTitle, kFindTooMany);
}

void FindWindow::help()
{
    if (services_.showHelp)
        services_.showHelp(kHelpPanel);
}

void FindWindow::openResult(const QModelIndex &index)
{
    TreeEntry *entry = model_->entryAt(index);
    // Passes this window along because it is modal: a window opened from a result has to belong to
    // it to take input.
    if (entry != nullptr && services_.openEntry)
        services_.openEntry(entry, this);
}

void FindWindow::closeEvent(QCloseEvent *event)
{
    // Done while the model still exists. Once the event is accepted, WA_DeleteOnClose deletes the
    // window together with its list of marked entries.
    clearResults();
    QWidget::closeEvent(event);
}

bool FindWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == resultsView_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The Enter key of the number pad arrives with KeypadModifier set, so that bit is masked
        // out before the test for no modifiers. Shift+Enter or Ctrl+Enter still goes to the view.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            openResult(resultsView_->currentIndex());
            // Consumes the key even when no row is current, so the view does not act on it a
            // second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qm
