// The command line: option scanning and the first load it asks for.
//
// Words: the program name, then option words, then file names or wildcard
// patterns. An option word begins with "-" or "+" ("/" begins absolute paths
// here, so it is no prefix). Options: d and D take a directory, f and F a
// file pattern; the argument is the rest of the word or the next word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/load_request.h"

namespace qm {

inline constexpr const char *kOptionString = "d:f:D:F:";
inline constexpr const char *kOptionPrefixes = "-+";

// A getopt over a list of words with a set of prefix characters.
// Scanning starts at the second word and ends at the end of the words, at a
// word that does not begin with a prefix, at a prefix alone (not consumed),
// or at a word whose first two characters are equal, such as "--"
// (consumed). Diagnostics go unbuffered to the descriptor `errFd` while
// reportErrors is set.
class OptionScanner {
public:
    static constexpr int kEnd = -1;

    OptionScanner(const std::vector<std::string> &words, std::string_view options,
                  std::string_view prefixes, int errFd = 2);

    // The next option letter; '?' for an unknown letter or a missing
    // argument; kEnd when scanning stops.
    int next();
    // The argument of the option letter that next() returned.
    const std::string &argument() const { return argument_; }
    // Index of the first word not consumed.
    std::size_t index() const { return index_; }

    bool reportErrors = true;

private:
    void diagnose(std::string_view what, char letter) const;

    const std::vector<std::string> &words_;
    std::string options_;
    std::string prefixes_;
    int errFd_;
    std::size_t index_ = 1; // word being scanned
    std::size_t offset_ = 0; // letter within it; 0: not yet inside the word
    std::string argument_;
};

// The directory part of a -d argument: the text before its last "/" (else
// its last "\"), or the whole text when it has neither, with "/" appended.
std::string directoryPartOf(std::string_view path);
// The file part of a -f argument: the text after its last "/" (else its
// last "\"), or the whole text.
std::string filePartOf(std::string_view path);

// Scans the options of the command line and forms the first load: with at
// least one option word (a faulty one counts), a mode-0 request for the
// directory part followed by the file part ("*.*" by default); otherwise a
// request whose mode is the word count and whose words are the command line.
LoadRequest firstLoadRequest(const std::vector<std::string> &words, int errFd = 2);

} // namespace qm
