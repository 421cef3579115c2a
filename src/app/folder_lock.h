// One program folder, one reader: an advisory lock on the folder itself.
//
// Two readers on the same program folder would each keep a cache of the
// same message database and overwrite each other's pages. The reader holds
// this lock for its whole run, and quillmere-dump holds it on the folder of
// the database it is given; a second one is refused.
//
// The lock is flock(2) on a descriptor of the folder: it belongs to the open
// descriptor, not to the process, so opening and closing the folder
// elsewhere in the same process does not drop it, and it ends with the
// process however the process ends. Any spelling of the folder (a trailing
// "/", a symbolic link) names the same lock.
#pragma once

#include <string>

namespace qm {

inline constexpr const char *kFolderInUseText = "Quillmere is already running with this program folder.";

class FolderLock {
public:
    enum class Outcome {
        Held,          // this object holds the lock
        HeldElsewhere, // another open descriptor holds it: another reader
        Failed,        // the folder cannot be opened or this file system refuses locks
    };

    // Tries once, without waiting.
    explicit FolderLock(const std::string &folder);
    // Releases the lock when held.
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    Outcome outcome() const { return outcome_; }
    const std::string &folder() const { return folder_; }
    // errno of the failure when Failed, else 0.
    int error() const { return error_; }

private:
    std::string folder_;
    int fd_ = -1;
    Outcome outcome_ = Outcome::Failed;
    int error_ = 0;
};

// Whether a run of the reader or the dump may go on with `lock` tried on its
// folder: not when another reader holds it. Writes kFolderInUseText to
// standard error when it may not, and a line when it goes on without the
// lock.
bool mayRunWith(const FolderLock &lock);

} // namespace qm
