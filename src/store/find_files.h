// The directory listing: the names in one folder that match a wildcard
// pattern, one at a time. Used by the loader to expand patterns, and by the
// outbox, the send code and the directory dialog.
//
// Patterns: "*" matches any run of characters, "?" exactly one; letters
// compare without regard to case (ASCII). Two forms carry the old file-system
// meaning that the default file filters rely on: a pattern ending in ".*"
// also matches a name without any "." when the part before ".*" matches it
// ("*.*" matches every name), and a pattern ending in "." matches only names
// without a "." ("*." lists the files without an extension).
//
// Listing: names beginning with "." are hidden and never returned; only
// regular files and folders are returned, symbolic links followed (a link
// that leads nowhere is left out). A folder's name comes back with "/"
// appended. A search returns its names in byte order, so that loads are
// repeatable. Paths may use "/" or "\" as separators.
//
// Thread safety: a search belongs to the thread that started it; distinct
// searches are independent. The last error is kept per thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

// True when `name` matches `pattern` as described above. Runs in
// O(|pattern| * |name|) at worst; no input makes it backtrack without bound.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// One running search; opaque to callers.
class FileSearch;

// Starts a search. With a non-empty `directory` the search text is the
// directory, "/" unless it already ends in "/" or "\", and `pattern`;
// otherwise `pattern` alone. The search text's folder part (up to its last
// separator; the current folder when it has none) is listed and its last
// part matched. Returns the first name, or nullopt when nothing matches or
// the folder cannot be read; `search` is set to the search (nullptr when the
// folder could not be read) and must be passed to findClose either way.
std::optional<std::string> findFirst(std::string_view directory, std::string_view pattern,
                                     FileSearch *&search);

// The next name of the search, or nullopt when none is left.
std::optional<std::string> findNext(FileSearch *search);

// Ends the search; accepts nullptr.
void findClose(FileSearch *search);

// The error of this thread's last findFirst or findNext: 0 after a name was
// returned, ENOENT when no (further) name matched, else the errno of the
// failed folder listing.
int findLastError();

} // namespace qm
