/*
 * Opens the information dialog on the current digest and lends it the main window's abilities as
 * callbacks. Store work asked for by the dialog runs on a worker, and its completion is posted
 * back to the window, where the worker is ended.
 */
#include "browser/digest_commands.h"

#include "browser/main_window.h"
#include "ids.h"
#include "outgoing/windows/flyover_help.h"
#include "store/list_view.h"
#include "store/loader.h"
#include "store/records.h"
#include "tools/settings.h"
#include "tools/windows/digest_info_dialog.h"

namespace qm {

bool DigestCommands::run(int id)
{
    if (id != id::CmdDigestInformation)
        return false;
    showDigestInformation();
    return true;
}

DigestFile *DigestCommands::currentDigest()
{
    MainWindow &w = window_;
    if (w.tree_.empty() || senderList() == nullptr)
        return nullptr;
    TreeEntry *selected = w.selectedTreeEntry();
    const TreeEntry *digest = selected != nullptr ? selected->digestEntry() : w.tree_.digests().front().get();
    // The tree entry is mapped to its record by position, so the index kept in the tree must match
    // the order of the sender list.
    return ListView<DigestFile>(senderList()).nth(digest->index);
}

void DigestCommands::showDigestInformation()
{
    MainWindow &w = window_;
    DigestFile *digest = currentDigest();
    if (digest == nullptr)
        return;
    const SettingsAccess &settings = *w.services_.settings;

    DigestInfoDialog::Services services;
    services.questions = w.questions_;
    services.settings = &settings;
    services.storeChanging = [&w] { w.dropEntries(); };
    services.runStoreWork = [&w](std::function<void()> work, std::function<void()> done) {
        // beginWorker comes before the work is queued, and endWorker after `done` has refilled the
        // tree. When the window is leaving, both final steps are skipped.
        w.beginWorker({});
        w.runOnWorker([&w, work = std::move(work), done = std::move(done)] {
            work();
            w.postToWindow([&w, done] {
                if (w.leaving_)
                    return;
                done(); // fills the tree again through refillTree
                w.endWorker();
            });
        });
    };
    services.refillTree = [&w, &settings] { w.fillTreeNow(openLevelOf(settings)); };
    services.showHelp = [&w](int panel) { w.showHelpPanel(panel); };
    services.watchFlyover = [&w](QWidget *control, const QString &text) { w.flyover_->watch(control, text); };

    auto *dialog = new DigestInfoDialog(std::move(services), digest, &w);
    // show() returns at once, so the dialog outlives this function and deletes itself on closing.
    // Its callbacks therefore refer to the window and its services, not to locals.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

} // namespace qm
