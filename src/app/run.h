// Start-up after the error stream and the application object exist, the
// message loop, and shutdown.
#pragma once

#include <string>
#include <vector>

namespace qm {

// words: the command line, program name first. Returns the exit status:
// 0 after the message loop ends; 1 when no program directory can be had,
// when another reader holds it (folder_lock.h), or when the message database
// cannot be opened.
int runQuillmere(const std::vector<std::string> &words);

} // namespace qm
