// What one load is asked to read.
#pragma once

#include <string>
#include <vector>

namespace qm {

struct LoadRequest {
    // mode 0: load `spec` (a directory ending in a separator, or a pattern).
    // mode 1: load the file filters saved in the profile.
    // mode 2 or more: load `words` after the first; mode is the number of
    // words including the program name.
    std::string spec;
    bool replace = false; // release the current store before loading
    int mode = 0;
    std::vector<std::string> words;

    bool operator==(const LoadRequest &) const = default;
};

} // namespace qm
