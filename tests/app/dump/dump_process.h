// Runs the real quillmere-dump binary for the tests: in a given working
// folder, with TZ=UTC (file dates are local dates), standard input from
// /dev/null and both output streams captured whole.
#pragma once

#include <string>
#include <vector>

namespace qm::test {

struct DumpRun {
    int status = -1; // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs quillmere-dump with `arguments` in `folder`; `environment` holds
// "NAME=VALUE" entries that replace or add to the test's own.
DumpRun runDump(const std::vector<std::string> &arguments, const std::string &folder,
                const std::vector<std::string> &environment = {});

// Sets a file's modification time to 12:00 UTC of `date` (YYYYMMDD).
void setFileDate(const std::string &path, int date);

} // namespace qm::test
