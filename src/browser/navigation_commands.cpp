/*
 * Routes command ids either to the window's navigator_ or to the window's own expand and open
 * operations. run() asks movesSelection() first, which forwards that whole group in one step, and
 * its switch deals with the rest. The returned bool says only that the id was recognised: it is
 * true even when nothing suitable was selected. window_ is held by reference, so the window must
 * outlive this object.
 */
#include "browser/navigation_commands.h"

#include "browser/main_window.h"
#include "ids.h"

namespace qm {

bool NavigationCommands::movesSelection(int id)
{
    switch (id) {
    case id::CmdNextArticle:
    case id::CmdNextUnreadArticle:
    case id::CmdNextThread:
    case id::CmdNextUnreadThread:
    case id::CmdPreviousArticle:
    case id::CmdPreviousUnreadArticle:
    case id::CmdPreviousThread:
    case id::CmdPreviousUnreadThread:
    case id::CmdDeleteThread:
        return true;
    default:
        return false;
    }
}

bool NavigationCommands::run(int id)
{
    if (movesSelection(id)) {
        window_.navigator_->runCommand(id);
        return true;
    }
    switch (id) {
    case id::ButtonExpand:
        window_.expandAll(true);
        return true;
    case id::ButtonCollapse:
        window_.expandAll(false);
        return true;
    case id::CmdExpandDigests:
        window_.expandDigests();
        return true;
    case id::CmdMarkRead:
    case id::CmdMarkUnread:
    case id::CmdMarkThreadRead:
    case id::CmdMarkThreadUnread:
        window_.navigator_->runCommand(id);
        return true;
    case id::CmdOpenEntry:
        openSelected();
        return true;
    case id::CmdExpandEntry:
    case id::CmdCollapseEntry:
        if (TreeEntry *entry = window_.selectedTreeEntry(); entry != nullptr && entry->isGroup())
            window_.setExpanded(entry, id == id::CmdExpandEntry);
        return true;
    default:
        return false;
    }
}

void NavigationCommands::openSelected()
{
    TreeEntry *entry = window_.selectedTreeEntry();
    if (entry == nullptr || entry->isDigest())
        return;
    if (entry->isThread()) {
        // A thread is expanded even when it has no children, and only its first child gets a
        // window.
        window_.setExpanded(entry, true);
        if (!entry->children.empty())
            window_.openMessageWindow(entry->children.front().get());
        return;
    }
    // For any other kind of entry the detail pane's rows decide what opens, one window per
    // selected row.
    for (TreeEntry *selected : window_.selectedDetailEntries())
        window_.openMessageWindow(selected);
}

} // namespace qm
