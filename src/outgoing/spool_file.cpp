/*
 * Turns a queued message into the bytes of a spool file and back, and picks a name for that file.
 * Writing checks the limits first, builds all the bytes in memory, then goes through a temporary
 * file and a rename. Reading takes in the file up to a cap and parses it with small record readers
 * that pass one cursor along. Writer and parser must keep the same record order, since no record
 * carries a tag saying what it is.
 */
#include "outgoing/spool_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/descriptor.h"

namespace qm {
namespace {

// The largest file whose records all stay inside the limits; a reader never
// needs more bytes than this.
constexpr std::size_t kMaxSpoolBytes = 4 + kMaxStringRecord + 4 +
                                       kMaxRecipientCount * (4 + kMaxRecipientLength) +
                                       2 * (4 + kMaxStringRecord) + 4 + kMaxMessageRecord;

// Removes a temporary file unless told it has been renamed.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile()
    {
        // An empty path marks the file as handed over, so nothing is removed then.
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    // A copy would unlink the same path a second time, perhaps after keep() was called on the
    // other object.
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    void keep() { path_.clear(); }

private:
    std::string path_;
};

std::string joinPath(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool isPlainFileName(const std::string &name)
{
    // A "/" would lead out of the folder, and a NUL would cut the path short once it is passed on
    // as a C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool exists(const std::string &path)
{
    // lstat does not follow links, so a dangling symbolic link counts as taken too.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

void appendInteger(std::string &out, std::int32_t value)
{
    // Unsigned, so that the shifts work on the plain bit pattern. 300 (0x12C) becomes the bytes 2C
    // 01 00 00.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

void appendString(std::string &out, const std::string &text)
{
    appendInteger(out, static_cast<std::int32_t>(text.size()));
    out += text;
}

// Returns false in every case, so that a bool function can report and leave in one statement.
// Callers pass errno as saved beforehand, because building the text may change it.
bool fail(std::string *error, const std::string &what, int code)
{
    if (error)
        *error = what + ": " + std::strerror(code);
    return false;
}

// Creates `folder` unless it is already a folder.
bool makeFolder(const std::string &folder, std::string *error)
{
    // Trying first and looking at EEXIST afterwards leaves no gap between a check and the
    // creation. The later stat follows links, so a link to a folder is accepted.
    if (::mkdir(folder.c_str(), 0777) == 0)
        return true;
    const int code = errno;
    struct stat status {};
    if (code == EEXIST && ::stat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return true;
        return fail(error, "cannot create the outbox " + folder, ENOTDIR);
    }
    return fail(error, "cannot create the outbox " + folder, code);
}

// Grammar: 4 bytes, least significant first. Advances only on success.
bool readInteger(const char *&cursor, const char *end, std::int32_t &out)
{
    if (end - cursor < 4)
        return false;
    std::uint32_t bits = 0;
    // From the highest byte down: 2C 01 00 00 gives 0, 0, 1, then 0x12C = 300. Without the
    // unsigned cast a byte above 0x7F could be sign-extended and overwrite the higher bits.
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(cursor[i]);
    out = static_cast<std::int32_t>(bits);
    cursor += 4;
    return true;
}

// Grammar: integer n (0 <= n <= limit), then n bytes. Advances only on
// success; the length is checked against `limit` and the bytes left before
// anything is allocated.
bool readString(const char *&cursor, const char *end, std::size_t limit, std::string &out)
{
    // Works on a copy, so a good length followed by too few bytes leaves the caller's cursor
    // before the length.
    const char *p = cursor;
    std::int32_t length = 0;
    // Negative lengths must go before the cast below, which would turn them into huge sizes.
    if (!readInteger(p, end, length) || length < 0)
        return false;
    const auto n = static_cast<std::size_t>(length);
    if (n > limit || n > static_cast<std::size_t>(end - p))
        return false;
    out.assign(p, n);
    cursor = p + n;
    return true;
}

bool parseSpool(const char *cursor, const char *end, SpoolFile &out)
{
    std::int32_t count = 0;
    if (!readString(cursor, end, kMaxStringRecord, out.server) || !readInteger(cursor, end, count) ||
        count < 0 || static_cast<std::size_t>(count) > kMaxRecipientCount)
        return false;
    out.recipients.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        std::string recipient;
        if (!readString(cursor, end, kMaxRecipientLength, recipient))
            return false;
        out.recipients.push_back(std::move(recipient));
    }
    // The && chain fixes the order in which the records are read. The cursor is not compared with
    // `end` afterwards, which is why trailing bytes do no harm.
    return readString(cursor, end, kMaxStringRecord, out.envelopeSender) &&
           readString(cursor, end, kMaxStringRecord, out.subject) &&
           readString(cursor, end, kMaxMessageRecord, out.message);
}

} // namespace

std::string spoolStem(const std::tm &local)
{
    const int year = local.tm_year + 1900;
    std::string stem;
    if (year < 2024) {
        stem += static_cast<char>('A' + (year < 1998 ? 0 : year - 1998));
    } else {
        // 2050 gives rest 26: one "z", then rest 0 adds "a", so "za".
        int rest = year - 2024;
        for (; rest >= 26; rest -= 26)
            stem += 'z';
        stem += static_cast<char>('a' + rest);
    }
    const int day = local.tm_yday < 0 ? 0 : local.tm_yday;
    // Day 59 (1 March in a common year) gives 59 / 26 = 2 and 59 % 26 = 7, so "CH". The last
    // possible day, 365, gives "OB".
    stem += static_cast<char>('A' + day / 26);
    stem += static_cast<char>('A' + day % 26);
    stem += std::to_string(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    return stem;
}

std::string freeSpoolName(const std::string &folder, const std::tm &local)
{
    std::tm moment = local;
    moment.tm_hour = 0;
    moment.tm_min = 0;
    long long seconds = local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    moment.tm_sec = 0;
    // The stem without its seconds, then the first free count.
    std::string letters = spoolStem(moment);
    // With the time set to midnight the stem ends in exactly one digit, "0", so removing one
    // character leaves just the letters.
    letters.pop_back();
    for (;; ++seconds) {
        std::string name = letters + std::to_string(seconds) + ".spl";
        if (!exists(joinPath(folder, name)))
            return name;
    }
}

SpoolWrite writeSpoolFile(const std::string &folder, const std::string &name, const SpoolFile &spool,
                          std::string *error)
{
    // These checks also keep every size within the 32-bit integers written below. They come before
    // any file access, and *error is left alone on TooLarge.
    if (spool.message.size() >= kMaxMessageRecord || spool.server.size() > kMaxStringRecord ||
        spool.envelopeSender.size() > kMaxStringRecord || spool.subject.size() > kMaxStringRecord ||
        spool.recipients.size() > kMaxRecipientCount)
        return SpoolWrite::TooLarge;
    for (const std::string &recipient : spool.recipients)
        if (recipient.size() > kMaxRecipientLength)
            return SpoolWrite::TooLarge;
    if (!isPlainFileName(name)) {
        fail(error, "not a spool file name: " + name, EINVAL);
        return SpoolWrite::Failed;
    }

    std::string bytes;
    appendString(bytes, spool.server);
    appendInteger(bytes, static_cast<std::int32_t>(spool.recipients.size()));
    for (const std::string &recipient : spool.recipients)
        appendString(bytes, recipient);
    appendString(bytes, spool.envelopeSender);
    appendString(bytes, spool.subject);
    appendString(bytes, spool.message);

    if (!makeFolder(folder, error))
        return SpoolWrite::Failed;
    // The temporary name never ends in ".spl", so no reader of the queue
    // takes it for a message.
    std::string temporary = joinPath(folder, "." + name + ".tmp-XXXXXX");
    // mkstemp replaces the X's in `temporary` itself, so the string holds the real name only from
    // here on; the cleanup object must be made after this. The file is created for its owner
    // alone, and the rename keeps that mode.
    Descriptor file(::mkstemp(temporary.data()));
    if (!file.valid()) {
        const int code = errno;
        fail(error, "cannot create a file in " + folder, code);
        return SpoolWrite::Failed;
    }
    TemporaryFile cleanup(temporary);
    // The data must be on disk before the rename, or a crash could leave the final name pointing
    // at an incomplete file.
    if (!writeAll(file.get(), bytes) || ::fsync(file.get()) != 0) {
        const int code = errno;
        fail(error, "cannot write " + temporary, code);
        return SpoolWrite::Failed;
    }
    // Closed explicitly because some file systems report a failed write only at this point.
    if (!file.close()) {
        const int code = errno;
        fail(error, "cannot write " + temporary, code);
        return SpoolWrite::Failed;
    }
    const std::string target = joinPath(folder, name);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        fail(error, "cannot replace " + target, code);
        return SpoolWrite::Failed;
    }
    // The temporary name is gone after the rename, so there is nothing left to unlink.
    cleanup.keep();
    // Makes the rename itself durable. The file is complete either way, so
    // a folder that cannot be synced (some file systems refuse) is no failure.
    Descriptor directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid())
        ::fsync(directory.get());
    return SpoolWrite::Written;
}

SpoolRead readSpoolFile(const std::string &folder, const std::string &name, SpoolFile &spool)
{
    Descriptor file(::open(joinPath(folder, name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return SpoolRead::CannotOpen;
    // Bytes past kMaxSpoolBytes cannot belong to a valid file's records, so
    // reading stops there; the parse then finds out whether they were needed.
    std::string bytes;
    char chunk[65536];
    while (bytes.size() < kMaxSpoolBytes) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        // A signal that interrupts the read only repeats it; any other read error is reported as
        // CannotOpen as well.
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SpoolRead::CannotOpen;
        }
        if (got == 0)
            break;
        bytes.append(chunk, std::min(static_cast<std::size_t>(got), kMaxSpoolBytes - bytes.size()));
    }
    // Parsed into a separate object, because a damaged file may fail after some fields are already
    // filled.
    SpoolFile parsed;
    if (!parseSpool(bytes.data(), bytes.data() + bytes.size(), parsed))
        return SpoolRead::Damaged;
    spool = std::move(parsed);
    return SpoolRead::Read;
}

} // namespace qm
