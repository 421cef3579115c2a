#include "app/dump/dump.h"

int main(int argc, char **argv)
{
    const std::string programName = argc > 0 ? argv[0] : "quillmere-dump";
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return qm::dump::runDump(programName, arguments);
}
