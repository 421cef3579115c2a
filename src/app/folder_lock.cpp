#include "app/folder_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qm {

FolderLock::FolderLock(const std::string &folder) : folder_(folder)
{
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    int status;
    while ((status = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (status == 0) {
        outcome_ = Outcome::Held;
        return;
    }
    if (errno == EWOULDBLOCK)
        outcome_ = Outcome::HeldElsewhere;
    else
        error_ = errno;
    ::close(fd_);
    fd_ = -1;
}

FolderLock::~FolderLock()
{
    // Closing the only descriptor of the open folder releases the lock.
    if (fd_ >= 0)
        ::close(fd_);
}

bool mayRunWith(const FolderLock &lock)
{
    switch (lock.outcome()) {
    case FolderLock::Outcome::Held:
        return true;
    case FolderLock::Outcome::HeldElsewhere:
        std::fprintf(stderr, "%s\n", kFolderInUseText);
        return false;
    case FolderLock::Outcome::Failed:
        // A file system without locks must not keep the program from
        // running; the line says that a second reader is not kept out.
        std::fprintf(stderr, "The program folder %s cannot be locked (%s); going on without the lock.\n",
                     lock.folder().c_str(), std::strerror(lock.error()));
        return true;
    }
    return true;
}

} // namespace qm
