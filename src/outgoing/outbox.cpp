#include "outgoing/outbox.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

namespace qm {

int countQueued(const std::string &folder)
{
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    int count = 0;
    while (const dirent *item = ::readdir(dir)) {
        const std::size_t length = std::strlen(item->d_name);
        if (length < 4 || ::strcasecmp(item->d_name + length - 4, ".spl") != 0)
            continue;
        // Only files count: a folder named x.spl is no message.
        struct stat status {};
        const std::string path = folder + "/" + item->d_name;
        if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            ++count;
    }
    ::closedir(dir);
    return count;
}

} // namespace qm
