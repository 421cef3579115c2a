#include "outgoing/outbox.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace qm {

namespace {

// Calls `visit` with the name of every queued message of `folder`: a regular
// file whose name ends in ".spl" (any case). Nothing for a folder that
// cannot be read.
template <typename Visit> void forEachSpoolFile(const std::string &folder, Visit visit)
{
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent *item = ::readdir(dir)) {
        const std::size_t length = std::strlen(item->d_name);
        if (length < 4 || ::strcasecmp(item->d_name + length - 4, ".spl") != 0)
            continue;
        // Only files count: a folder named x.spl is no message.
        struct stat status {};
        const std::string path = folder + "/" + item->d_name;
        if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            visit(item->d_name);
    }
    ::closedir(dir);
}

} // namespace

int countQueued(const std::string &folder)
{
    int count = 0;
    forEachSpoolFile(folder, [&](const char *) { ++count; });
    return count;
}

std::vector<std::string> queuedSpoolNames(const std::string &folder)
{
    std::vector<std::string> names;
    forEachSpoolFile(folder, [&](const char *name) { names.emplace_back(name); });
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace qm
