/*
 * Turns the Find command into a Find window over the main window's tree. The window gets its data
 * and actions through callbacks bound to the main window, so this short-lived command object may
 * go while the window stays open.
 */
#include "browser/find_commands.h"

#include <QApplication>

#include "browser/main_window.h"
#include "ids.h"
#include "outgoing/windows/flyover_help.h"
#include "outgoing/windows/shown_text.h"
#include "tools/settings.h"
#include "tools/windows/find_window.h"
#include "tools/windows/window_info.h"

namespace qm {

bool FindCommands::run(int id)
{
    if (id != id::CmdFind)
        return false;
    openFindWindow();
    return true;
}

FindWindow *FindCommands::openFindWindow()
{
    MainWindow &w = window_;
    if (w.tree_.empty())
        return nullptr;
    // The lambdas capture the main window itself, not this object or its members.
    FindWindow::Services services;
    services.tree = [&w] { return &w.tree_; };
    // The tree pane's own open action, with the new message window
    // belonging to the Find window.
    services.openEntry = [&w](TreeEntry *entry, QWidget *findWindow) { w.entryOpened(entry, findWindow); };
    services.showHelp = [&w](int panel) { w.showHelpPanel(panel); };
    services.questions = w.questions_;
    services.watchFlyover = [&w](QWidget *control, const QString &text) { w.flyover_->watch(control, text); };
    services.generalFont = [&w] { return toQFont(w.services_.settings->generalFont(), QApplication::font()); };
    services.showText = [](std::string_view bytes) { return displayText(bytes); };
    // The main window is the parent and so owns the window; the caller must not delete the
    // returned pointer.
    auto *find = new FindWindow(std::move(services), &w);
    find->show();
    find->raise();
    find->activateWindow();
    return find;
}

} // namespace qm
