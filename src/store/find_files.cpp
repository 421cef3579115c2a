/*
 * Lists a folder and returns the names that match a wildcard pattern. findFirst does all the
 * reading, filtering and sorting at once and keeps the result in a FileSearch; findNext only moves
 * a cursor through it, so later changes to the folder are not seen. The caller owns the search and
 * ends it with findClose. Both functions record their outcome in a per-thread error value.
 */
#include "store/find_files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace qm {

class FileSearch {
public:
    std::vector<std::string> names; // matches, in byte order
    std::size_t next = 0;
};

namespace {

thread_local int tLastError = 0;

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// "*" and "?" only, no special forms. The classic two-cursor scan: on a
// mismatch go back to just after the last "*" and let it swallow one more
// character, so each star restarts at most |name| times.
bool plainMatch(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // The star is tested before the literal comparison, so a "*" in the name cannot use it up
        // as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // With "a*bc" and "abbc", the star first takes nothing, "b" matches and "c" fails on
            // the second "b"; the star then takes one "b" and "bc" matches the rest.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which can match nothing, may remain.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The folder to hand to the system: "\" read as "/", "" as the current one.
std::string systemPath(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out.empty() ? std::string(".") : out;
}

} // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name)
{
    const bool hasDot = name.find('.') != std::string_view::npos;
    // "*." is matched as "*" against "README", while "a.txt" is refused for its dot.
    if (!pattern.empty() && pattern.back() == '.')
        return !hasDot && plainMatch(pattern.substr(0, pattern.size() - 1), name);
    if (plainMatch(pattern, name))
        return true;
    // "read*.*" fails on "README" for want of a dot, then succeeds as "read*".
    if (!hasDot && pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
        return plainMatch(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

std::optional<std::string> findFirst(std::string_view directory, std::string_view pattern,
                                     FileSearch *&search)
{
    search = nullptr;
    std::string text;
    if (!directory.empty()) {
        text = directory;
        if (!isSeparator(text.back()))
            text += '/';
    }
    text += pattern;

    std::size_t cut = text.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    const std::string namePattern = cut == std::string::npos ? text : text.substr(cut + 1);

    const std::string listed = systemPath(folder);
    DIR *dir = ::opendir(listed.c_str());
    if (dir == nullptr) {
        tLastError = errno;
        return std::nullopt;
    }
    auto *found = new FileSearch;
    std::string entryPath;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.' || namePattern.empty() || !wildcardMatch(namePattern, name))
            continue;
        bool regular = false, folderEntry = false;
#ifdef _DIRENT_HAVE_D_TYPE
        regular = entry->d_type == DT_REG;
        folderEntry = entry->d_type == DT_DIR;
        // The entry type does not settle these cases, so stat decides, following links. Where the
        // system has no entry type, every matching name takes this path.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
#endif
        {
            entryPath = listed;
            if (entryPath.back() != '/')
                entryPath += '/';
            entryPath += name;
            struct stat status {};
            if (::stat(entryPath.c_str(), &status) != 0)
                continue;
            regular = S_ISREG(status.st_mode);
            folderEntry = S_ISDIR(status.st_mode);
        }
        if (regular)
            found->names.emplace_back(name);
        else if (folderEntry)
            found->names.push_back(std::string(name) + '/');
    }
    ::closedir(dir);
    // The added "/" takes part in the order, so "a.txt" comes before the folder "a/".
    std::sort(found->names.begin(), found->names.end());
    // Set even when nothing matched; findNext then reports ENOENT and the caller still has a
    // search to close.
    search = found;
    return findNext(search);
}

std::optional<std::string> findNext(FileSearch *search)
{
    if (search == nullptr || search->next >= search->names.size()) {
        tLastError = ENOENT;
        return std::nullopt;
    }
    tLastError = 0;
    return search->names[search->next++];
}

void findClose(FileSearch *search)
{
    delete search;
}

int findLastError()
{
    return tLastError;
}

} // namespace qm
