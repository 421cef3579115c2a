/*
 * Maps four edit command ids to calls on the message pane; true means the id was recognised,
 * whatever effect the call had on the text.
 */
#include "browser/edit_commands.h"

#include "browser/main_window.h"
#include "ids.h"
#include "outgoing/windows/message_text_view.h"

namespace qm {

bool EditCommands::run(int id)
{
    MessageTextView *pane = window_.messagePane();
    switch (id) {
    case id::CmdCopy:
        pane->copySelection();
        return true;
    case id::CmdSelectAll:
        pane->selectAllText();
        return true;
    case id::CmdRot13:
        pane->rot13();
        return true;
    case id::CmdDeHtml:
        pane->deHtml();
        return true;
    default:
        return false;
    }
}

} // namespace qm
