/*
 * Routes the help identifiers to the about box or to a page of the help window; owns() also lets
 * the main window admit them while a worker runs.
 */
#include "browser/help_commands.h"

#include "browser/main_window.h"
#include "ids.h"
#include "tools/windows/help_window.h"

namespace qm {

bool HelpCommands::owns(int id)
{
    return id == id::CmdAbout || id == id::CmdHelpIndex || id == id::CmdGeneralHelp || id == id::CmdUsingHelp
        || id == id::CmdKeysHelp;
}

bool HelpCommands::run(int id)
{
    if (!owns(id))
        return false;
    if (id == id::CmdAbout) {
        window_.showAbout();
        return true;
    }
    HelpWindow *help = window_.help_;
    // Without a help window the command still counts as handled, so no other family is offered it.
    if (help == nullptr)
        return true;
    switch (id) {
    case id::CmdHelpIndex:
        help->showIndex();
        break;
    case id::CmdGeneralHelp:
        help->showGeneral();
        break;
    case id::CmdUsingHelp:
        help->showUsingHelp();
        break;
    case id::CmdKeysHelp:
        help->showKeys();
        break;
    default:
        break;
    }
    return true;
}

} // namespace qm
