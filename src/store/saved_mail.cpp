#include "store/saved_mail.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/descriptor.h"
#include "store/list_view.h"

namespace qm {
namespace {

void appendLine(std::string &out, std::string_view name, const char *value)
{
    out += name;
    if (value != nullptr)
        out += value;
    out += '\n';
}

// The process's umask, without changing it: umask() can only be read by
// setting it, which would race with files other threads create meanwhile.
mode_t currentUmask()
{
    if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(value);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The folder part of `path` with its trailing "/", or "" for the current
// folder.
std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Syncs the folder that holds a renamed file, so the rename itself is on
// disk. The file's bytes already are, so a failure here is not reported.
void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// For something that is not a regular file: open it as it is and write.
FileWrite writeInPlace(const std::string &path, std::string_view bytes)
{
    Descriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!file.valid())
        return FileWrite::CannotOpen;
    if (!writeAll(file.get(), bytes))
        return FileWrite::WriteFailed;
    return file.close() ? FileWrite::Written : FileWrite::WriteFailed;
}

// Opens `path` for appending; makes it (0666 less the umask) when missing
// and then sets `created`, so that a failed first write can take it away.
int openForAppend(const std::string &path, bool &created)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    const int made = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = made >= 0;
    return made;
}

} // namespace

std::string messageBlock(const MessageRecord &message)
{
    std::string out;
    if (message.dateText[0] != '\0') {
        out += "Date: ";
        out += message.dateText;
        if (message.timeText[0] != '\0') {
            out += "  ";
            out += message.timeText;
        }
        if (message.zoneText[0] != '\0') {
            out += ' ';
            out += message.zoneText;
        }
        out += '\n';
    }
    if (message.from != nullptr)
        appendLine(out, "From: ", message.from);
    if (message.subject != nullptr)
        appendLine(out, "Subject: ", message.subject);
    if (message.body != nullptr) {
        out += '\n';
        out += message.body;
        out += '\n';
    }
    return out;
}

std::string savedDigestText(const DigestFile &digest)
{
    std::string out;
    if (digest.replyTo != nullptr)
        appendLine(out, "Reply-to: ", digest.replyTo);
    if (digest.sender != nullptr)
        appendLine(out, "Sender: ", digest.sender);
    appendLine(out, "From: ", digest.from);
    appendLine(out, "Subject: ", digest.subject);
    if (digest.to != nullptr)
        appendLine(out, "To: ", digest.to);
    out += "content-type: multipart/ boundary=\"";
    out += kSavedDigestBoundary;
    out += "\"\n\n";
    if (digest.threads == nullptr)
        return out;
    bool first = true;
    for (const ThreadRecord &thread : ListView<ThreadRecord>(digest.threads)) {
        if (thread.messages == nullptr)
            continue;
        for (const MessageRecord &message : ListView<MessageRecord>(thread.messages)) {
            // Every line between a post's header and the next boundary line
            // is read back as body, so the body is written as stored, with
            // no empty lines added after it: the file opens again to the
            // same messages.
            if (first)
                out += '\n';
            first = false;
            out += "--";
            out += kSavedDigestBoundary;
            out += "\n\n";
            std::string block = messageBlock(message);
            if (message.body != nullptr && block.ends_with("\n\n"))
                block.pop_back();
            out += block;
        }
    }
    return out;
}

std::string windowText(const WindowHeader *header, std::string_view editorText)
{
    std::string out;
    if (header != nullptr) {
        out += "Date: " + header->date + "  " + header->zone + "\n";
        out += "From: " + header->from + "\n";
        out += "Subject: " + header->subject + "\n";
    }
    out += '\n';
    out += editorText;
    out += '\n';
    return out;
}

FileWrite replaceFile(const std::string &path, std::string_view bytes)
{
    if (path.empty())
        return FileWrite::CannotOpen;
    // A link is followed: the file it names is replaced, the link stays.
    std::string target = path;
    struct stat old {};
    bool exists = ::lstat(path.c_str(), &old) == 0;
    if (exists && S_ISLNK(old.st_mode)) {
        if (char *resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
            exists = ::stat(target.c_str(), &old) == 0;
        } else {
            exists = false; // a dangling link is replaced by the new file
        }
    }
    if (exists && S_ISDIR(old.st_mode))
        return FileWrite::CannotOpen;
    if (exists && !S_ISREG(old.st_mode))
        return writeInPlace(target, bytes);

    const std::string folder = folderOf(target);
    std::string temporary = folder + ".qmsave-XXXXXX";
    Descriptor file(::mkstemp(temporary.data()));
    if (!file.valid())
        return FileWrite::CannotOpen;
    // mkstemp makes the file 0600; give it the mode the file would have had.
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    const bool written = ::fchmod(file.get(), mode) == 0 && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    const bool closed = file.close();
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return FileWrite::WriteFailed;
    }
    syncFolder(folder);
    return FileWrite::Written;
}

FileWrite appendFile(const std::string &path, std::string_view bytes, bool separator)
{
    if (path.empty())
        return FileWrite::CannotOpen;
    bool created = false;
    Descriptor file(openForAppend(path, created));
    if (!file.valid())
        return FileWrite::CannotOpen;
    struct stat before {};
    if (::fstat(file.get(), &before) != 0)
        return FileWrite::WriteFailed;
    const bool regular = S_ISREG(before.st_mode);

    // One write call for separator and block, so that the pair is not split.
    std::string all;
    all.reserve((separator ? kAppendSeparator.size() : 0) + bytes.size());
    if (separator)
        all += kAppendSeparator;
    all += bytes;
    // Devices and pipes cannot be synced (EINVAL); only regular files are.
    const bool written = writeAll(file.get(), all) && (!regular || ::fsync(file.get()) == 0);
    if (written && file.close())
        return FileWrite::Written;
    if (created)
        ::unlink(path.c_str());
    else if (regular && file.valid())
        static_cast<void>(::ftruncate(file.get(), before.st_size));
    return FileWrite::WriteFailed;
}

} // namespace qm
