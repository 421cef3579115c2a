#include "app/send/send_tool.h"

int main(int argc, char **argv)
{
    const std::string programName = argc > 0 ? argv[0] : "quillmere-send";
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return qm::send::runSend(programName, arguments);
}
