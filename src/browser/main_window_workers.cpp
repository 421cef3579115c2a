// The main window's workers: the one loading, sorting or clearing thread at a
// time, with the window disabled while it runs, and the loader's calls back
// into the window (LoadHost), handed to the window thread by queued calls.
#include "browser/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QShortcut>
#include <QThread>
#include <QToolBar>

#include <algorithm>
#include <iterator>
#include <limits>

#include "base/status.h"
#include "browser/detail_model.h"
#include "browser/file_commands.h"
#include "browser/send_commands.h"
#include "browser/tree_model.h"
#include "outgoing/windows/message_text_view.h"
#include "outgoing/windows/shown_text.h"
#include "store/loader.h"
#include "store/records.h"
#include "store/sort_state.h"
#include "store/sorting.h"
#include "store/thread_priority.h"
#include "tools/settings.h"

namespace qm {

namespace {

// A load of more files than this shows its progress bar.
constexpr std::size_t kFilesWithoutProgress = 5;
constexpr int kSortPriorityDrop = 5;

} // namespace

void MainWindow::postToWindow(std::function<void()> work)
{
    // On the window thread the work has finished when this returns. From a worker it is queued,
    // and Qt delivers one thread's calls in the order posted, so a tree fill posted before
    // loadFinished runs before it.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void MainWindow::dropEntries()
{
    const bool wasFilling = filling_;
    // Emptying the models can change the selection; filling_ makes entrySelected ignore that. The
    // old value is restored for a caller that was already filling.
    filling_ = true;
    forgetAllEntriesInWindows();
    detailModel_->clear();
    treeModel_->reset([this] { tree_.clear(); });
    messagePane_->setBytes({});
    currentEntry_ = nullptr;
    filling_ = wasFilling;
}

void MainWindow::beginWorker(const QString &status)
{
    dropEntries();
    workerBusy_ = true;
    // Override cursors stack, so each beginWorker needs exactly one endWorker that gets past its
    // workerBusy_ check.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    menuBar()->setEnabled(false);
    toolbar_->setEnabled(false);
    if (!status.isEmpty())
        reportStatus(0, status.toStdString());
}

void MainWindow::runOnWorker(std::function<void()> work)
{
    // worker_ must be empty or already joined: emplace destroys the old std::thread, and
    // destroying a joinable one terminates the program.
    worker_.emplace(std::move(work));
}

void MainWindow::endWorker()
{
    if (worker_) {
        // Must run on the window thread, since a thread cannot join itself. Workers post this call
        // as their last step, so the wait is short.
        if (worker_->joinable())
            worker_->join();
        worker_.reset();
    }
    // No load runs now: a cancel made while it ended is spent.
    loader_->clearCancel();
    hideLoadProgress();
    // Queued so that the caller finishes first. After a cancelled load, showWhatWasKept starts its
    // sort before this runs; mergeHandedFiles then finds a worker busy, and the files wait for the
    // next endWorker.
    if (!handedFiles_.empty())
        QMetaObject::invokeMethod(this, [this] { mergeHandedFiles(); }, Qt::QueuedConnection);
    if (!workerBusy_)
        return;
    workerBusy_ = false;
    QApplication::restoreOverrideCursor();
    menuBar()->setEnabled(true);
    toolbar_->setEnabled(true);
    // Moved out before it is called, because the continuation may start another worker that stores
    // its own. A moved-from std::function has no specified content, hence the explicit null.
    if (auto then = std::move(afterWorker_); then && !leaving_) {
        afterWorker_ = nullptr;
        then();
    }
}

void MainWindow::stopWorkers()
{
    // A send ends within the time-out of the step it is in.
    if (sendRun_) {
        sendRun_->stop();
        sendRun_.reset();
    }
    // The cancel comes before the join, which would otherwise wait for the whole load, and is
    // cleared only after it, so that the loader cannot miss it.
    loader_->cancel();
    if (worker_) {
        if (worker_->joinable())
            worker_->join();
        worker_.reset();
    }
    loader_->clearCancel();
}

void MainWindow::startLoad(const LoadRequest &request)
{
    if (workerBusy_ || leaving_)
        return;
    // Stored after the check, so an ignored request does not replace the last one.
    lastLoad_ = request;
    worker_.emplace(loader_->start(request));
}

void MainWindow::startLoad(const std::string &path, bool replace)
{
    LoadRequest request;
    request.spec = path;
    request.replace = replace;
    request.mode = 0;
    startLoad(request);
}

void MainWindow::clearStore(bool onThread, std::function<void()> then)
{
    loader_->forgetSeenPaths();
    if (!onThread) {
        // Entries point into the store, so they go before it is released. On this path `then` has
        // run by the time the call returns.
        dropEntries();
        releaseStore();
        if (then)
            then();
        return;
    }
    if (workerBusy_ || leaving_)
        return;
    beginWorker({});
    afterWorker_ = std::move(then);
    runOnWorker([this] {
        releaseStore();
        postToWindow([this] { endWorker(); });
    });
}

// LoadHost: the loader calls these on the loading thread.

void MainWindow::loadStarting()
{
    beginWorker({});
    loading_ = true;
    loadCancelled_ = false;
}

void MainWindow::clearPanes()
{
    // A worker starts only after the window dropped its entries.
    if (QThread::currentThread() == thread() && !workerBusy_)
        dropEntries();
}

void MainWindow::forgetCurrentMessage()
{
    // A worker's call needs nothing done: dropEntries has already set the pointer to null.
    if (QThread::currentThread() == thread() && !workerBusy_)
        currentEntry_ = nullptr;
}

void MainWindow::refreshStatusTexts()
{
    postToWindow([this] { showQueueCount(); });
}

void MainWindow::fillTree(TreeOpenLevel level)
{
    postToWindow([this, level] {
        // Tested when the queued call runs, since the window may have begun to leave after it was
        // posted.
        if (!leaving_)
            fillTreeNow(level);
    });
}

void MainWindow::showWarning(std::string_view text)
{
    // The view's characters may be gone when the queued call runs, so the lambda carries its own
    // copy.
    const QString shown = displayText(text);
    postToWindow([this, shown] {
        if (questions_ != this) {
            questions_->inform("Warning", shown.toStdString());
            return;
        }
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"), shown, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, unlike exec(), so the calls queued behind the warning are not
        // held up. The box deletes itself when closed.
        box->open();
    });
}

void MainWindow::loadProgress(std::size_t done, std::size_t found, std::string_view path)
{
    const QString name = displayText(fileNameOf(path));
    postToWindow([this, done, found, name] { showLoadProgress(done, found, name); });
}

void MainWindow::loadFinished()
{
    postToWindow([this] {
        // Read before the reset. endWorker must come before showWhatWasKept, which needs worker_
        // empty to start its sort.
        const bool cancelled = loadCancelled_;
        loading_ = false;
        loadCancelled_ = false;
        endWorker();
        if (cancelled && !leaving_)
            showWhatWasKept();
    });
}

// The load's progress, on the window thread.

void MainWindow::showLoadProgress(std::size_t done, std::size_t found, const QString &name)
{
    // Progress calls still queued after a cancel or the end of the load are dropped here. Five
    // files found show no bar, six do.
    if (!loading_ || loadCancelled_ || leaving_ || found <= kFilesWithoutProgress)
        return;
    constexpr std::size_t most = std::numeric_limits<int>::max();
    // QProgressBar counts in int, so both numbers are capped at its maximum before the cast.
    progressBar_->setRange(0, static_cast<int>(std::min(found, most)));
    progressBar_->setValue(static_cast<int>(std::min(done, most)));
    progressFile_->setText(
        progressFile_->fontMetrics().elidedText(name, Qt::ElideMiddle, progressFile_->width()));
    progressFile_->setToolTip(name);
    if (!progressBox_->isVisible()) {
        progressBox_->show();
        // The key is enabled only along with the bar, leaving Esc to other uses the rest of the
        // time.
        cancelKey_->setEnabled(true);
    }
}

void MainWindow::hideLoadProgress()
{
    cancelKey_->setEnabled(false);
    progressBox_->hide();
}

void MainWindow::cancelLoad()
{
    if (!loading_ || leaving_ || loadCancelled_)
        return;
    // This only asks the loader to stop. The flag stays set until loadFinished is handled, which
    // then sorts and shows the files read.
    loadCancelled_ = true;
    loader_->cancel();
    hideLoadProgress();
    reportStatus(0, "Load cancelled");
}

void MainWindow::openHandedFiles(std::vector<std::string> paths)
{
    if (leaving_)
        return;
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (paths.empty())
        return;
    handedFiles_.insert(handedFiles_.end(), std::make_move_iterator(paths.begin()),
                        std::make_move_iterator(paths.end()));
    mergeHandedFiles();
}

void MainWindow::mergeHandedFiles()
{
    // A worker that ends asks again.
    if (leaving_ || workerBusy() || handedFiles_.empty())
        return;
    std::vector<std::string> paths;
    // The list is emptied before the merge starts, so the endWorker of that load does not find the
    // same files and merge them again.
    paths.swap(handedFiles_);
    FileCommands(*this).mergeFiles(std::move(paths));
}

void MainWindow::showWhatWasKept()
{
    beginWorker(QStringLiteral("Sorting..."));
    runOnWorker([this] {
        lowerThreadPriority(kSortPriorityDrop);
        resort(senderList(), sortState());
        postToWindow([this] {
            if (leaving_)
                return;
            showQueueCount();
            // The tree is filled before endWorker enables the menus, so no command meets the empty
            // tree left by beginWorker.
            fillTreeNow(openLevelOf(*services_.settings));
            reportStatus(0, "");
            endWorker();
        });
    });
}

} // namespace qm
