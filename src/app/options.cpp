/*
 * Splits the command line into option letters with arguments and forms the first load request from
 * them. firstLoadRequest drives an OptionScanner until kEnd, keeps the last directory and the last
 * file pattern it meets, and joins them. The scanner's state is a word index and an offset within
 * that word, so several letters can share one word.
 */
#include "app/options.h"

#include <unistd.h>

namespace qm {

// Keeps a reference to the words, not a copy: the list must outlive the scanner.
OptionScanner::OptionScanner(const std::vector<std::string> &words, std::string_view options,
                             std::string_view prefixes, int errFd)
    : words_(words), options_(options), prefixes_(prefixes), errFd_(errFd)
{
}

void OptionScanner::diagnose(std::string_view what, char letter) const
{
    if (!reportErrors)
        return;
    std::string line = words_.empty() ? std::string() : words_.front();
    line += what;
    line += letter;
    line += '\n';
    // One unbuffered write, as the standard error descriptor would get it.
    ssize_t written = ::write(errFd_, line.data(), line.size());
    (void)written;
}

// Callers must stop at the first kEnd. After a consumed "--" the index already stands on the next
// word, and another call would scan that word as options.
int OptionScanner::next()
{
    argument_.clear();
    if (offset_ == 0) {
        if (index_ >= words_.size())
            return kEnd;
        const std::string &word = words_[index_];
        if (word.empty() || prefixes_.find(word[0]) == std::string::npos || word.size() == 1)
            return kEnd;
        // The size test above guarantees that word[1] exists. Only the first two characters count,
        // so "--abc" ends the scan as well.
        if (word[0] == word[1]) {
            ++index_;
            return kEnd;
        }
        offset_ = 1;
    }

    const std::string &word = words_[index_];
    const char letter = word[offset_++];
    const bool wordDone = offset_ >= word.size();
    // A colon marks letters with arguments in options_, so it can't be an option letter itself.
    const std::size_t at = letter == ':' ? std::string::npos : options_.find(letter);

    if (at == std::string::npos) {
        diagnose(": illegal option -- ", letter);
        if (wordDone) {
            ++index_;
            offset_ = 0;
        }
        return '?';
    }

    const bool takesArgument = at + 1 < options_.size() && options_[at + 1] == ':';
    if (!takesArgument) {
        if (wordDone) {
            ++index_;
            offset_ = 0;
        }
        return letter;
    }

    // The argument is the rest of this word, or else the next word.
    const std::size_t rest = offset_;
    offset_ = 0;
    ++index_;
    // "-dmail" leaves "mail" as the argument; "-d" alone takes the whole next word, even one that
    // begins with a prefix.
    if (!wordDone) {
        argument_ = word.substr(rest);
        return letter;
    }
    if (index_ >= words_.size()) {
        diagnose(": option requires an argument -- ", letter);
        return '?';
    }
    argument_ = words_[index_++];
    return letter;
}

std::string directoryPartOf(std::string_view path)
{
    std::size_t cut = path.rfind('/');
    if (cut == std::string_view::npos)
        cut = path.rfind('\\');
    std::string part(cut == std::string_view::npos ? path : path.substr(0, cut));
    part += '/';
    return part;
}

std::string filePartOf(std::string_view path)
{
    std::size_t cut = path.rfind('/');
    if (cut == std::string_view::npos)
        cut = path.rfind('\\');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

LoadRequest firstLoadRequest(const std::vector<std::string> &words, int errFd)
{
    OptionScanner scanner(words, kOptionString, kOptionPrefixes, errFd);
    bool sawOption = false;
    std::string directory;
    std::string file = "*.*";
    for (int letter = scanner.next(); letter != OptionScanner::kEnd; letter = scanner.next()) {
        sawOption = true;
        if (letter == 'd' || letter == 'D')
            directory = directoryPartOf(scanner.argument());
        else if (letter == 'f' || letter == 'F')
            file = filePartOf(scanner.argument());
    }

    LoadRequest request;
    if (sawOption) {
        request.mode = 0;
        request.spec = directory + file;
    } else {
        // The program name counts as a word: mode 1 means no arguments, and one file name gives
        // mode 2.
        request.mode = static_cast<int>(words.size());
        request.words = words;
    }
    return request;
}

} // namespace qm
