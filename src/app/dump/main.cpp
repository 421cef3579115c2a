/*
 * Turns the process's arguments into a call of the dump and passes its exit status back. Requests
 * for information are answered first, so they finish without a load or a database.
 */
#include "app/dump/dump.h"
#include "app/info_options.h"

namespace {

// Printed as it stands, so each line carries its own line end. The options are also listed in
// kUsage and read by parseDumpOptions(); a new option has to be entered in all three places.
constexpr const char *kHelp =
    "usage: quillmere-dump [--db FILE] [--summary] [--primary date|sender|subject]\n"
    "                      [--secondary date|sender|subject] [--primary-descending]\n"
    "                      [--secondary-descending] [--] WORD...\n"
    "       quillmere-dump --help | --version\n"
    "\n"
    "Loads mail as the reader does, without a window, and prints the store as\n"
    "one JSON document. The WORDs are what the reader takes after its name.\n"
    "\n"
    "  --db FILE               use and keep this message database (default: a\n"
    "                          temporary one, every message new and unread)\n"
    "  --summary               print one line of counts instead of the JSON\n"
    "  --primary KEY           first sort key: date, sender or subject\n"
    "  --secondary KEY         second sort key: date, sender or subject\n"
    "  --primary-descending    sort the first key descending\n"
    "  --secondary-descending  sort the second key descending\n"
    "  --                      the words begin after this\n"
    "  --help                  print this text and exit\n"
    "  --version               print the version and exit\n"
    "\n"
    "Exit status: 0 after a load; 1 when the database cannot be used or a reader\n"
    "runs with its folder as program folder; 2 for a usage error.\n";

} // namespace

int main(int argc, char **argv)
{
    // An empty result means that no information was asked for and the run goes on; otherwise the
    // value is the exit status.
    if (const std::optional<int> answered = qm::answerInfoRequest(argc, argv, "quillmere-dump", kHelp))
        return *answered;
    // A process can be started with argc 0, and argv[0] is then null, which a std::string must not
    // be built from.
    const std::string programName = argc > 0 ? argv[0] : "quillmere-dump";
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return qm::dump::runDump(programName, arguments);
}
