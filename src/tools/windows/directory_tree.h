// The folders of the Directory Selection dialog: a tree that is read from the
// disk one level at a time, as far as the user opens it, through the
// loader's directory listing. Plain logic, no windows.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// One node of the tree: a top folder ("/" or the home folder) or a folder
// below one.
struct DirectoryNode {
    std::string label;
    // The full path without a trailing "/": the parent's path + "/" + name;
    // "" for the top folder "/". The folder chosen is path + "/".
    std::string path;
    bool top = false;
    bool open = false;         // shown with the open-folder picture
    bool childrenRead = false; // the subfolders were listed and added
    bool unreadable = false;   // the listing failed; the node has no children
    bool busy = false;         // its open action is running
    DirectoryNode *parent = nullptr;
    std::size_t row = 0; // place among its parent's children (or the tops)
    std::vector<std::unique_ptr<DirectoryNode>> children;

    std::string chosenPath() const { return path + '/'; }
};

// The names of the subfolders of `path`, without their "/", in byte order;
// hidden ones (a leading ".") are left out, as the listing does. nullopt
// when the folder cannot be listed.
std::optional<std::vector<std::string>> listSubfolders(const std::string &path);

// Where a start path leads: the top folder it lies under and the folder
// names to walk from there.
struct StartPlace {
    std::size_t top = 0;
    std::vector<std::string> components;
};

// Matches `start` ("/" and "\" both separate; the text after the last
// separator names no folder) against the top folders' paths (as in
// DirectoryNode::path). A top folder matches when the start path begins with
// its path and a separator; the longest match wins. Empty components (a
// doubled separator) are skipped. nullopt when none matches.
std::optional<StartPlace> matchStartPath(std::string_view start,
                                         const std::vector<std::string> &topPaths);

// The entry field's text as a folder to check: "\" read as "/", trailing
// separators removed ("" when nothing else is left, which stands for "/").
std::string typedFolder(std::string_view text);

// True when `path` ("" for "/") exists and is a folder (links followed).
bool isFolder(const std::string &path);

} // namespace qm
