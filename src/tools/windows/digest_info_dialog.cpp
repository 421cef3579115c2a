/*
 * Shows one digest's details and file list, and takes files out of it by hand or through a date
 * filter. Slow work runs on threads: each computes its result away from the widgets and posts a
 * queued call to the window thread, which joins the thread and updates the dialog. The flags
 * filling_ and filtering_ are changed on the window thread only; they gate the buttons and make
 * the entry points return early, so that the store isn't changed while it is being read. Once the
 * digest is emptied digest_ becomes null, and the other methods test for that. Both closing paths
 * go through finish(), which refuses during a filter run and otherwise waits for the filler.
 */
#include "tools/windows/digest_info_dialog.h"

#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "base/busy_flags.h"
#include "base/questions.h"
#include "base/settings_access.h"
#include "ids.h"
#include "store/file_removal.h"
#include "store/list_view.h"
#include "store/thread_priority.h"
#include "string_resources.h"
#include "tools/windows/file_filter_dialog.h"
#include "tools/windows/window_info.h"

namespace qm {

namespace {

constexpr const char *kTitle = "Quillmere";
// The file list filler and the filter run below the window thread.
constexpr int kPriorityDrop = 5;

// Header values are bytes: UTF-8 where they are valid UTF-8, else ISO-8859-1.
QString shownValue(const std::string &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input. The bytes 43 61 66 E9, for example, aren't valid UTF-8 and so are shown as
    // ISO-8859-1, "Café".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return utf8.hasError() ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())) : text;
}

} // namespace

DigestInfoDialog::DigestInfoDialog(Services services, DigestFile *digest, QWidget *parent)
    : QDialog(parent), services_(std::move(services)), digest_(digest)
{
    setWindowTitle(QStringLiteral("Digest Information"));
    setWindowModality(Qt::ApplicationModal);
    // Fills in a default so that runFilter() can call runStoreWork without testing it.
    if (!services_.runStoreWork) {
        services_.runStoreWork = [this](std::function<void()> work, std::function<void()> done) {
            // Assigning to a std::thread that is still joinable ends the program, so an earlier
            // worker is joined first.
            joinStoreWorker();
            storeWorker_ = std::thread([this, work = std::move(work), done = std::move(done)] {
                work();
                // The queued call carries the end of the work to the window thread; posting it is
                // the worker's last step, so the join there is short.
                QMetaObject::invokeMethod(
                    this,
                    [this, done] {
                        joinStoreWorker();
                        done();
                    },
                    Qt::QueuedConnection);
            });
        };
    }

    // The group must exist before showLines(), which puts its grid into it.
    information_ = new QGroupBox(QStringLiteral("Digest Information"), this);
    showLines();

    fileList_ = new QTreeWidget(this);
    fileList_->setColumnCount(2);
    fileList_->setHeaderLabels({QStringLiteral("File Date"), QStringLiteral("Path/Name")});
    fileList_->setRootIsDecorated(false);
    fileList_->setUniformRowHeights(true);
    fileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    fileList_->header()->setStretchLastSection(true);

    filterFiles_ = new QPushButton(QStringLiteral("&Filter files"), this);
    remove_ = new QPushButton(QStringLiteral("&Remove"), this);
    removeAndDelete_ = new QPushButton(QStringLiteral("Remove && &Delete"), this);
    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    help_ = new QPushButton(QStringLiteral("&Help"), this);
    connect(filterFiles_, &QPushButton::clicked, this, &DigestInfoDialog::openFilter);
    connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(false); });
    connect(removeAndDelete_, &QPushButton::clicked, this, [this] { removeSelected(true); });
    connect(ok_, &QPushButton::clicked, this, &DigestInfoDialog::accept);
    connect(help_, &QPushButton::clicked, this, &DigestInfoDialog::help);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {filterFiles_, remove_, removeAndDelete_, ok_, help_})
        buttons->addWidget(button);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(information_);
    layout->addWidget(fileList_, 1);
    layout->addLayout(buttons);

    const std::pair<QWidget *, int> flyovers[] = {
        {fileList_, digestid::FileList},
        {remove_, digestid::Remove},
        {removeAndDelete_, digestid::RemoveAndDelete},
        {filterFiles_, digestid::FilterFiles},
    };
    for (const auto &[control, id] : flyovers) {
        const QString text = QString::fromLatin1(stringResource(id));
        control->setToolTip(text);
        if (services_.watchFlyover)
            services_.watchFlyover(control, text);
    }
    if (services_.settings != nullptr) {
        setFont(toQFont(services_.settings->generalFont(), font()));
        for (QPushButton *button : {filterFiles_, remove_, removeAndDelete_, ok_, help_})
            button->setFont(toQFont(services_.settings->buttonFont(), button->font()));
    }
    resize(640, 420);
    // Comes last because it calls updateButtons() and starts a thread whose result goes into the
    // widgets built above.
    fillFileList();
}

// Both threads use this object to post their results, and destroying a joinable std::thread would
// end the program, so both are waited for here.
DigestInfoDialog::~DigestInfoDialog()
{
    joinFiller();
    joinStoreWorker();
}

// Puts one row per line into the group: the label on the left, the selectable value on the right.
// Without a digest the grid stays empty and fileCount_ stays null, which is why its users test it.
void DigestInfoDialog::showLines()
{
    auto *grid = new QGridLayout(information_);
    const std::vector<DigestInfoLine> lines = digest_ != nullptr ? digestInformationLines(*digest_)
                                                                 : std::vector<DigestInfoLine>{};
    int row = 0;
    for (const DigestInfoLine &line : lines) {
        auto *value = new QLabel(shownValue(line.value));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(new QLabel(QString::fromLatin1(line.label.c_str())), row, 0);
        grid->addWidget(value, row, 1);
        fileCount_ = value; // "Number of files:" comes last
        ++row;
    }
    grid->setColumnStretch(1, 1);
}

// Starts a fresh read of the digest's files. The old rows go at once, and the new ones arrive
// later through the queued call; without a digest the list is just left empty.
void DigestInfoDialog::fillFileList()
{
    joinFiller();
    fileList_->clear();
    if (digest_ == nullptr) {
        updateButtons();
        return;
    }
    filling_ = true;
    updateButtons();
    // The thread gets its own copy of the pointer and doesn't read digest_, which belongs to the
    // window thread.
    DigestFile *digest = digest_;
    filler_ = std::thread([this, digest] {
        lowerThreadPriority(kPriorityDrop);
        std::vector<DigestFileRow> rows = digestFileRows(*digest);
        QMetaObject::invokeMethod(
            this,
            [this, rows = std::move(rows)] {
                // Joining before filling_ is cleared means that no reader is left when the buttons
                // come on again.
                joinFiller();
                filling_ = false;
                showRows(rows);
                updateButtons();
            },
            Qt::QueuedConnection);
    });
}

void DigestInfoDialog::showRows(const std::vector<DigestFileRow> &rows)
{
    fileList_->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const DigestFileRow &row : rows) {
        auto *item = new QTreeWidgetItem;
        item->setText(DateColumn, QString::fromLatin1(row.date.c_str()));
        item->setText(PathColumn, QFile::decodeName(QByteArray::fromStdString(row.path)));
        // The path's original bytes are kept beside the shown text, because decoding a name that
        // isn't valid in the file system's encoding can lose bytes, and removal needs the exact
        // path.
        item->setData(PathColumn, Qt::UserRole, QByteArray::fromStdString(row.path));
        items.append(item);
    }
    // The tree takes ownership of the items here. Adding them in one call spares it an update for
    // each row.
    fileList_->addTopLevelItems(items);
    fileList_->resizeColumnToContents(DateColumn);
}

// Derives the buttons and the pointer from digest_, filling_ and filtering_, so it has to be
// called after each change of these. OK stays on while the list fills, because closing can wait
// for the filler, but goes off during a filter run, when finish() would refuse.
void DigestInfoDialog::updateButtons()
{
    const bool idle = digest_ != nullptr && !filling_ && !filtering_;
    for (QPushButton *button : {filterFiles_, remove_, removeAndDelete_})
        button->setEnabled(idle);
    ok_->setEnabled(!filtering_);
    if (filling_ || filtering_)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// Takes the selected files out of the digest on the window thread. The refusals and the question
// come before storeChanging, so a call that ends early leaves the store and whatever points into
// it alone.
void DigestInfoDialog::removeSelected(bool deleteOnDisk)
{
    if (digest_ == nullptr || filling_ || filtering_)
        return;
    if (printInProgress()) {
        services_.questions->inform(kTitle, deleteOnDisk ? "You cannot delete a file until the print is completed!"
                                                         : "You cannot remove a file until the print is completed!");
        return;
    }
    QList<QTreeWidgetItem *> selected = fileList_->selectedItems();
    if (selected.isEmpty())
        return;
    // selectedItems() promises no order, so the rows are sorted to be handled from top to bottom.
    std::sort(selected.begin(), selected.end(), [this](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return fileList_->indexOfTopLevelItem(a) < fileList_->indexOfTopLevelItem(b);
    });
    if (deleteOnDisk
        && !services_.questions->confirm(kTitle, "Are you sure you want to delete the selected files?"))
        return;

    if (services_.storeChanging)
        services_.storeChanging();
    bool emptied = false;
    for (QTreeWidgetItem *item : selected) {
        const QByteArray path = item->data(PathColumn, Qt::UserRole).toByteArray();
        const std::string file(path.constData(), static_cast<std::size_t>(path.size()));
        if (deleteOnDisk)
            deleteFileOnDisk(file); // reports a failure; the file is taken out all the same
        treeNeedsRefill_ = true;
        // An emptied digest is only noted here. It is removed after the loop, since the remaining
        // selected files are still passed to takeFileOut() with the same digest.
        if (takeFileOut(*digest_, file))
            emptied = true;
        // Deleting the item also takes its row out of the tree; the loop goes over the separate
        // list of selected items, so that does it no harm.
        delete item;
    }
    if (emptied) {
        // The pointer is cleared right after the digest leaves the sender list, so that the count
        // below and later calls don't follow it.
        removeDigest(digest_);
        digest_ = nullptr;
        fileList_->clear();
    }
    if (fileCount_ != nullptr)
        fileCount_->setText(QString::number(digest_ != nullptr ? CountLL(digest_->files) : 0));
    updateButtons();
}

// Opens at most one filter dialog: filterDialog_ is a QPointer that turns null when the dialog
// deletes itself on closing, and only then can another be opened.
void DigestInfoDialog::openFilter()
{
    if (digest_ == nullptr || filling_ || filtering_ || filterDialog_ != nullptr)
        return;
    FileFilterDialog::Services services;
    services.questions = services_.questions;
    services.settings = services_.settings;
    services.runFilter = [this](const FilterRequest &request) { runFilter(request); };
    services.showHelp = services_.showHelp;
    services.watchFlyover = services_.watchFlyover;
    auto *dialog = new FileFilterDialog(std::move(services), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    filterDialog_ = dialog;
    // Closed without a filter run: the file list is filled again.
    connect(dialog, &QDialog::rejected, this, [this] { fillFileList(); });
    dialog->show();
}

void DigestInfoDialog::runFilter(const FilterRequest &request)
{
    if (digest_ == nullptr || filling_ || filtering_)
        return;
    filtering_ = true;
    updateButtons();
    if (filterDialog_ != nullptr)
        filterDialog_->setRunning(true);
    // The outcome is shared between the worker, which writes it, and the closing call, which reads
    // it after the work is done.
    auto outcome = std::make_shared<FilterOutcome>();
    DigestFile *digest = digest_;
    auto work = [digest, request, outcome] {
        lowerThreadPriority(kPriorityDrop);
        *outcome = filterFiles(*digest, request);
        // The emptied digest is removed on the worker, as part of the same store work. digest_
        // still holds the old address until filterEnded() clears it.
        if (outcome->digestEmpty)
            removeDigest(digest);
    };
    // A runStoreWork supplied from outside may call back after this dialog has gone; the QPointer
    // is null then and the result is dropped.
    QPointer<DigestInfoDialog> self(this);
    services_.runStoreWork(std::move(work), [self, outcome] {
        if (self != nullptr)
            self->filterEnded(*outcome);
    });
}

void DigestInfoDialog::filterEnded(FilterOutcome outcome)
{
    filtering_ = false;
    if (outcome.digestEmpty)
        digest_ = nullptr; // removed from the sender list with the filter
    services_.questions->inform(kTitle, removedCountMessage(outcome.removed));
    if (filterDialog_ != nullptr) {
        // Disconnected before close(), whose rejected signal would otherwise start a fill here,
        // even before the tree pane is refilled.
        disconnect(filterDialog_, nullptr, this, nullptr);
        filterDialog_->setRunning(false);
        filterDialog_->close();
    }
    // The tree pane shows the store as the filter left it.
    treeNeedsRefill_ = false;
    if (services_.refillTree)
        services_.refillTree();
    if (digest_ == nullptr) {
        fileList_->clear();
        updateButtons();
        // Calls the base class directly: no filler is running and the tree pane has just been
        // refilled, so finish() has nothing left to do.
        QDialog::accept();
        return;
    }
    if (fileCount_ != nullptr)
        fileCount_->setText(QString::number(CountLL(digest_->files)));
    fillFileList();
}

FileFilterDialog *DigestInfoDialog::filterDialog() const
{
    return filterDialog_;
}

void DigestInfoDialog::help()
{
    if (services_.showHelp)
        services_.showHelp(id::HelpPanelDigestInformation);
}

// Returns false to keep the dialog open while a filter runs. Otherwise it waits for the filler and
// refills the tree pane if files were taken out by hand.
bool DigestInfoDialog::finish()
{
    if (filtering_)
        return false;
    // The filler reads the store, which may change once the dialog is gone.
    joinFiller();
    if (treeNeedsRefill_) {
        // Cleared before the call, so that closing again doesn't ask for a second refill.
        treeNeedsRefill_ = false;
        if (services_.refillTree)
            services_.refillTree();
    }
    return true;
}

void DigestInfoDialog::accept()
{
    if (finish())
        QDialog::accept();
}

void DigestInfoDialog::reject()
{
    if (finish())
        QDialog::reject();
}

void DigestInfoDialog::joinFiller()
{
    if (filler_.joinable())
        filler_.join();
}

void DigestInfoDialog::joinStoreWorker()
{
    if (storeWorker_.joinable())
        storeWorker_.join();
}

} // namespace qm
