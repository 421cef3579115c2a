/*
 * Entry point of the send tool: it offers the command line to the shared information options first
 * and otherwise passes it to runSend, whose result becomes the exit status.
 */
#include "app/send/send_tool.h"

#include "app/info_options.h"

namespace {

// The tool's own usage line first, as it prints it on a usage error.
const std::string kHelp = std::string(qm::send::kUsage) + "\n"
    "       quillmere-send --version\n"
    "\n"
    "Sends the queued messages of the program folder's outbox once, as the\n"
    "reader's \"Send queued messages\" does, without a window, and exits.\n"
    "The program folder is found as the reader finds it ($QUILLMERE_HOME names\n"
    "another); the settings come from its Quillmere.ini.\n"
    "\n"
    "Exit status: 0 when no message is left queued; 1 when some stay queued or\n"
    "the run could not start; 2 for a usage error.\n"
    "\n" + std::string(qm::send::kPasswordHelp);

} // namespace

int main(int argc, char **argv)
{
    // An answered request ends the process here, before runSend takes the folder lock.
    if (const std::optional<int> answered = qm::answerInfoRequest(argc, argv, "quillmere-send", kHelp))
        return *answered;
    // With argc 0, argv[0] is null, and a std::string must not be built from null.
    const std::string programName = argc > 0 ? argv[0] : "quillmere-send";
    std::vector<std::string> arguments;
    // Starts at 1, since runSend would reject the program name as an unknown argument.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return qm::send::runSend(programName, arguments);
}
