#include "store/canonical_path.h"

#include <cstdlib>
#include <filesystem>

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
    auto found = paths_.find(path);
    if (found == paths_.end())
        found = paths_.emplace(std::string(path), canonicalPath(path)).first;
    return found->second;
}

} // namespace qm
