/*
 * Reads folder levels from the disk and splits paths into the names a folder tree walks. Paths
 * here carry no trailing separator, so the root is the empty string and turns into "/" just before
 * a disk call. The functions share no state.
 */
#include "tools/windows/directory_tree.h"

#include "store/find_files.h"

#include <algorithm>
#include <sys/stat.h>

namespace qm {

std::optional<std::vector<std::string>> listSubfolders(const std::string &path)
{
    FileSearch *search = nullptr;
    std::optional<std::string> name = findFirst(path.empty() ? std::string("/") : path, "*.*", search);
    // A null search gives nullopt, while a listing without folders gives an empty vector, so the
    // caller can tell them apart.
    if (search == nullptr) {
        findClose(search);
        return std::nullopt;
    }
    std::vector<std::string> folders;
    for (; name; name = findNext(search)) {
        // Entries ending in "/" count as folders; the size test keeps a bare "/" from becoming an
        // empty name.
        if (name->size() > 1 && name->back() == '/' && name->front() != '.')
            folders.push_back(name->substr(0, name->size() - 1));
    }
    findClose(search);
    return folders;
}

std::optional<StartPlace> matchStartPath(std::string_view start,
                                         const std::vector<std::string> &topPaths)
{
    std::string text(start);
    std::replace(text.begin(), text.end(), '\\', '/');

    std::optional<StartPlace> place;
    std::size_t matched = 0;
    for (std::size_t i = 0; i < topPaths.size(); ++i) {
        // The added "/" makes the match end at a whole name. With tops "" and "/home/u", the start
        // "/home/u/docs/x" matches 1 and then 8 characters, so the second wins and leaves the
        // component "docs".
        const std::string prefix = topPaths[i] + '/';
        if (text.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (place && prefix.size() <= matched)
            continue;
        place = StartPlace{i, {}};
        matched = prefix.size();
    }
    if (!place)
        return std::nullopt;

    // Components end at a separator; what follows the last one is no folder.
    std::size_t from = matched;
    for (std::size_t cut = text.find('/', from); cut != std::string::npos; cut = text.find('/', from)) {
        if (cut > from)
            place->components.push_back(text.substr(from, cut - from));
        from = cut + 1;
    }
    return place;
}

std::string typedFolder(std::string_view text)
{
    std::string folder(text);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool isFolder(const std::string &path)
{
    struct stat status {};
    return ::stat(path.empty() ? "/" : path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace qm
