// The "Digest Information" dialog over one digest (one DigestFile of the
// sender list): its information lines, the files read for it with their
// dates, and the taking out of files: "~Remove" takes the selected files out
// of the store, "Remove & ~Delete" also deletes them on disk, "~Filter files"
// opens the File Filter dialog, which takes out every file outside a range of
// dates. A digest left without threads is removed from the sender list, and
// the dialog then holds no digest.
//
// Threads and the store: the file list is filled on a thread of its own at a
// lowered priority (after the dialog opens and after the File Filter closes)
// while the dialog shows the busy pointer and its buttons are off; that
// thread only reads the store and is joined before the dialog closes or is
// destroyed. "~Remove" and "Remove & ~Delete" change the store on the window
// thread, after Services::storeChanging has let the owner drop everything
// that points into it. The filter changes the store on the worker that
// Services::runStoreWork provides. The dialog is application-modal, so
// nothing else touches the store while it shows.
//
// Closing ("~OK", Escape, the close box) after a file was taken out calls
// Services::refillTree. Window thread only.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <thread>
#include <vector>

#include "tools/digest_information.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace qm {

class FileFilterDialog;
class Questions;
class SettingsAccess;

// Identifiers of the dialog's controls: a control's fly-over text is the
// string resource with its identifier.
namespace digestid {
inline constexpr int FileList = 10224, Remove = 10225, RemoveAndDelete = 10226, FilterFiles = 10227;
} // namespace digestid

class DigestInfoDialog : public QDialog {
    Q_OBJECT

public:
    struct Services {
        Questions *questions = nullptr;           // refusals, questions, the count; required
        const SettingsAccess *settings = nullptr; // the Button and General fonts; Qt's without
        // Called on the window thread right before "~Remove" or "Remove &
        // ~Delete" changes the store: whatever points into it goes.
        std::function<void()> storeChanging;
        // Runs `work` (the filter, which changes the store) on a worker
        // thread while nothing else reads or changes the store, then `done`
        // on the window thread. Without it a thread of the dialog's own runs
        // it.
        std::function<void(std::function<void()> work, std::function<void()> done)> runStoreWork;
        // Fills the tree pane anew from the store: on closing after files
        // were taken out by hand, and after each filter run.
        std::function<void()> refillTree;
        // Opens a help panel; without it "~Help" does nothing.
        std::function<void(int panel)> showHelp;
        // Fly-over help for a control; without it the texts are plain tool tips.
        std::function<void(QWidget *control, const QString &text)> watchFlyover;
    };

    // The dialog over `digest`, an element of the sender list; it starts
    // filling its file list at once.
    DigestInfoDialog(Services services, DigestFile *digest, QWidget *parent = nullptr);
    ~DigestInfoDialog() override;

    // The digest shown; null after it was removed from the sender list.
    DigestFile *digest() const { return digest_; }
    // Files were taken out since the tree pane was last filled.
    bool treeNeedsRefill() const { return treeNeedsRefill_; }
    // The file list is being filled.
    bool filling() const { return filling_; }
    // The filter runs.
    bool filtering() const { return filtering_; }

    // "~Remove" (deleteOnDisk false) and "Remove & ~Delete" on the selected rows.
    void removeSelected(bool deleteOnDisk);
    // "~Filter files": opens the File Filter dialog.
    void openFilter();
    void help();
    void accept() override; // "~OK"
    void reject() override; // Escape and the close box

    QGroupBox *informationGroup() const { return information_; }
    QTreeWidget *fileList() const { return fileList_; }
    QPushButton *filterFilesButton() const { return filterFiles_; }
    QPushButton *removeButton() const { return remove_; }
    QPushButton *removeAndDeleteButton() const { return removeAndDelete_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *helpButton() const { return help_; }
    // The File Filter dialog while it is open, else null.
    FileFilterDialog *filterDialog() const;

    // The file list columns.
    enum Column { DateColumn, PathColumn };

private:
    void showLines();
    void fillFileList();
    void showRows(const std::vector<DigestFileRow> &rows);
    void runFilter(const FilterRequest &request);
    void filterEnded(FilterOutcome outcome);
    void updateButtons();
    void joinFiller();
    void joinStoreWorker();
    bool finish();

    Services services_;
    DigestFile *digest_ = nullptr;
    bool treeNeedsRefill_ = false;
    bool filling_ = false;
    bool filtering_ = false;
    std::thread filler_;
    std::thread storeWorker_; // the default runStoreWork

    QGroupBox *information_ = nullptr;
    QLabel *fileCount_ = nullptr; // the value of "Number of files:"
    QTreeWidget *fileList_ = nullptr;
    QPushButton *filterFiles_ = nullptr;
    QPushButton *remove_ = nullptr;
    QPushButton *removeAndDelete_ = nullptr;
    QPushButton *ok_ = nullptr;
    QPushButton *help_ = nullptr;
    QPointer<FileFilterDialog> filterDialog_;
};

} // namespace qm
