#include "app/error_stream.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qm {

std::string errorStreamPath(const std::optional<ProgramDir> &dir)
{
    if (dir && dir->kind == ProgramDirKind::DataFolder)
        return dir->path + kErrorStreamName;
    return kErrorStreamName;
}

bool reopenErrorStream(const char *name)
{
    // freopen would close standard error before knowing whether the file can
    // be opened; opening first keeps the old stream when it cannot.
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    std::fflush(stderr);
    const bool ok = ::dup2(fd, STDERR_FILENO) == STDERR_FILENO;
    ::close(fd);
    if (ok)
        std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    return ok;
}

} // namespace qm
