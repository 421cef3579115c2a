#include "store/canonical_path.h"

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

namespace qm {

std::string canonicalPath(std::string_view path)
{
    if (path.empty())
        return {};
    const std::string named(path);
    if (char *resolved = ::realpath(named.c_str(), nullptr)) {
        std::string canonical(resolved);
        std::free(resolved);
        return canonical;
    }
    std::filesystem::path absolute(named);
    if (absolute.is_relative()) {
        std::error_code ignored; // without a current folder the name stays relative
        absolute = std::filesystem::current_path(ignored) / absolute;
    }
    return absolute.lexically_normal().string();
}

// Entries are never removed and the nodes of an unordered_map never move, so
// the answer may be read after the lock is gone.
const std::string &CanonicalPathCache::of(std::string_view path)
{
    std::lock_guard lock(mutex_);
    if (lastName_ != nullptr && *lastName_ == path)
        return *lastAnswer_;
    auto found = paths_.find(path);
    if (found == paths_.end()) {
        // A file that is no symbolic link has the canonical path of its
        // folder and its own name: one lstat instead of a walk of every
        // component for each file of a folder.
        std::string canonical;
        const std::string named(path);
        const std::size_t slash = named.rfind('/');
        const std::string name = slash == std::string::npos ? named : named.substr(slash + 1);
        struct stat st {};
        if (!name.empty() && name != "." && name != ".." && ::lstat(named.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            const std::string &folder =
                folderOf(slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : named.substr(0, slash));
            if (!folder.empty())
                canonical = folder == "/" ? "/" + name : folder + "/" + name;
        }
        if (canonical.empty())
            canonical = canonicalPath(path);
        found = paths_.emplace(named, std::move(canonical)).first;
    }
    lastName_ = &found->first;
    lastAnswer_ = &found->second;
    return found->second;
}

const std::string &CanonicalPathCache::folderOf(const std::string &folder)
{
    auto found = folders_.find(folder);
    if (found == folders_.end()) {
        std::string canonical;
        if (char *resolved = ::realpath(folder.c_str(), nullptr)) {
            canonical = resolved;
            std::free(resolved);
        }
        found = folders_.emplace(folder, std::move(canonical)).first;
    }
    return found->second;
}

} // namespace qm
