// The dump's own options, which come before the words it loads:
//   [--db FILE] [--summary] [--primary date|sender|subject]
//   [--secondary date|sender|subject] [--primary-descending]
//   [--secondary-descending] [--] WORD...
// The first word that is none of these, or the word after "--", starts the
// words; they are read as the reader reads its command line. A word that
// begins with "--" before the words and is not one of the options is a
// usage error: the reader's own options begin with a single "-" or "+".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/sort_state.h"

namespace qm::dump {

inline constexpr const char *kUsage =
    "usage: quillmere-dump [--db FILE] [--summary] [--primary date|sender|subject] "
    "[--secondary date|sender|subject] [--primary-descending] [--secondary-descending] [--] WORD...";

struct DumpOptions {
    std::optional<std::string> database; // --db: kept; none: a temporary one
    bool summary = false;
    SortState sort;                  // all SortNone / 0 unless given
    std::vector<std::string> words;  // what the reader would get after its name
};

struct ParsedOptions {
    std::optional<DumpOptions> options; // none on a usage error
    std::string error;                  // what was wrong, without a line end
};

// `arguments`: the command line without the program name.
ParsedOptions parseDumpOptions(const std::vector<std::string> &arguments);

} // namespace qm::dump
