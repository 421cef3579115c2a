// --help and --version, which every Quillmere command answers before it does
// anything else: no window, no program folder, no error file, no lock.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class InfoRequest { None, Help, Version };

// The first "--help" or "--version" among `arguments` (the command line
// without the program name) before a "--" word; None without one.
InfoRequest infoRequest(const std::vector<std::string> &arguments);

// The version line of a command: "NAME VERSION".
std::string versionLine(std::string_view command);

// When the command line asks for help or the version, writes `help` or the
// version line of `command` to `out` and returns the exit status (0; 1 when
// the text could not be written); otherwise nothing.
std::optional<int> answerInfoRequest(int argc, const char *const *argv, std::string_view command,
                                     std::string_view help, std::FILE *out = stdout);

} // namespace qm
