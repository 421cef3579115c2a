#include "browser/print_commands.h"

#include "browser/main_window.h"
#include "ids.h"
#include "tools/settings.h"
#include "tools/windows/printer_dialogs.h"

namespace qm {

bool PrintCommands::run(int id)
{
    if (id != id::CmdPrinterSetup && id != id::CmdPageSetup)
        return false;
    MainWindow &w = window_;
    PrinterDialogServices services;
    services.questions = w.questions_;
    services.settings = w.services_.settings;
    services.showHelp = [&w](int panel) { w.showHelpPanel(panel); };
    if (id == id::CmdPrinterSetup)
        openPrintingOptions(std::move(services), &w);
    else
        openPageSetup(std::move(services), &w);
    return true;
}

} // namespace qm
