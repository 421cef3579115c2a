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
// the answer may be read after the lock is gone. The file system is asked
// outside the lock: the workers of a load name their files here while the
// loading thread looks its keys up.
const std::string &CanonicalPathCache::of(std::string_view path)
{
    {
        std::lock_guard lock(mutex_);
        if (lastName_ != nullptr && *lastName_ == path)
            return *lastAnswer_;
        if (auto found = paths_.find(path); found != paths_.end()) {
            lastName_ = &found->first;
            lastAnswer_ = &found->second;
            return found->second;
        }
    }
    // A file that is no symbolic link has the canonical path of its
    // folder and its own name: one lstat instead of a walk of every
    // component for each file of a folder.
    std::string canonical;
    const std::string named(path);
    const std::size_t slash = named.rfind('/');
    const std::string name = slash == std::string::npos ? named : named.substr(slash + 1);
    struct stat st {};
    if (!name.empty() && name != "." && name != ".." && ::lstat(named.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        const std::string folder =
            folderOf(slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : named.substr(0, slash));
        if (!folder.empty())
            canonical = folder == "/" ? "/" + name : folder + "/" + name;
    }
    if (canonical.empty())
        canonical = canonicalPath(path);
    std::lock_guard lock(mutex_);
    // Another thread may have named the file meanwhile: its answer stays.
    const auto found = paths_.emplace(named, std::move(canonical)).first;
    lastName_ = &found->first;
    lastAnswer_ = &found->second;
    return found->second;
}

std::string CanonicalPathCache::folderOf(const std::string &folder)
{
    {
        std::lock_guard lock(mutex_);
        if (auto found = folders_.find(folder); found != folders_.end())
            return found->second;
    }
    std::string canonical;
    if (char *resolved = ::realpath(folder.c_str(), nullptr)) {
        canonical = resolved;
        std::free(resolved);
    }
    std::lock_guard lock(mutex_);
    return folders_.emplace(folder, std::move(canonical)).first->second;
}

} // namespace qm
