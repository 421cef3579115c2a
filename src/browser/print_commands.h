// The File menu's printing: "Page setup..." and "Printer Setup..." (the Page
// Setup and Printing Options dialogs over the run's print settings, which
// they initialise on first use; without a print queue nothing opens),
// "~Print current message", "Print current ~thread" (File and Thread menus)
// and the "Print" toolbar button; message and compose windows print their
// own message through the main window (printEntry).
//
// A request copies the messages it prints, so the job never reads the store
// or the tree pane (print_job.h).
#pragma once

#include <string_view>

namespace qm {

class MainWindow;
class PrintRun;
struct TreeEntry;

// A message that is not an entry of the tree pane (a draft): its own texts.
struct ForeignMessage {
    std::string_view date;
    std::string_view zone;
    std::string_view from;
    std::string_view subject;
    std::string_view body;
};

class PrintCommands {
public:
    explicit PrintCommands(MainWindow &window) : window_(window) {}

    // Carries out `id` when it is one of the family's; false otherwise.
    bool run(int id);

    // Prints one message entry of the tree pane (nothing for another kind).
    void printMessage(const TreeEntry *entry);
    // Prints a message that is no entry of the tree.
    void printForeign(const ForeignMessage &message);
    // Prints the thread of the current entry; a digest entry is refused.
    void printThread();

    // The "Print" toolbar button: off while printing is in progress or the
    // current entry is no message.
    void updatePrintButton();
    // Leaving: a running job is stopped and waited for.
    void stop();

private:
    PrintRun &printRun();

    MainWindow &window_;
};

} // namespace qm
