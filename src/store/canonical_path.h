// Canonical file paths: the file part of a message's database key, so that
// every name of one file (relative, through a symbolic link, with "./" or
// "x/../") gives the same key.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qm {

// realpath(3) of `path`, else `path` made absolute and lexically normal ("." and ".." folded); "" stays "".
std::string canonicalPath(std::string_view path);

// canonicalPath() once per name: a name keeps the answer of its first call,
// also after its file is gone or the current folder has changed, so that a
// mark made then still finds the key made when the file was read.
// Thread-safe; an answer stays valid while the cache lives.
class CanonicalPathCache {
public:
    const std::string &of(std::string_view path);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    // The canonical path of a folder named by `folder`, once per folder.
    std::string folderOf(const std::string &folder);

    std::mutex mutex_;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> paths_;   // name -> canonical path
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> folders_; // folder -> canonical path
    // The last answer: a load asks for the same name once per message.
    const std::string *lastName_ = nullptr;
    const std::string *lastAnswer_ = nullptr;
};

} // namespace qm
