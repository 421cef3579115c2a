#include "store/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace qm {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

// The length of a piece without its trailing space, tab, CR and LF.
std::size_t namedLength(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        --n;
    return n;
}

} // namespace

void LineReader::start(int descriptor, std::string_view bytes)
{
    fd = descriptor;
    memory = descriptor < 0 ? bytes : std::string_view();
    pendingCr = false;
    chunkData = nullptr;
    chunkPos = chunkEnd = 0;
    atEnd = false;
    readError_ = 0;
}

// Reads up to `capacity` raw bytes into `target`; 0 at the end (or
// after a read error, kept in readError).
std::size_t LineReader::readRaw(char *target, std::size_t capacity)
{
    if (fd < 0) {
        const std::size_t n = std::min(capacity, memory.size());
        std::memcpy(target, memory.data(), n);
        memory.remove_prefix(n);
        return n;
    }
    for (;;) {
        const ssize_t n = ::read(fd, target, capacity);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR) {
            readError_ = errno;
            return 0;
        }
    }
}

// The next chunk of normalised input: NULs dropped, the CR of each CR LF
// dropped. A CR at the end of a chunk waits for the next byte. False at
// the end of the input.
bool LineReader::refill()
{
    chunkPos = chunkEnd = 0;
    if (chunk.size() != kChunkSize + 1)
        chunk.resize(kChunkSize + 1);
    while (!atEnd) {
        char *data = chunk.data() + 1; // room for a held-back CR in front
        std::size_t n = readRaw(data, kChunkSize);
        if (n == 0) {
            atEnd = true;
            if (!pendingCr)
                return false;
            pendingCr = false;
            chunk[0] = '\r';
            chunkData = chunk.data();
            chunkEnd = 1;
            return true;
        }
        if (pendingCr) {
            pendingCr = false;
            if (data[0] != '\n') {
                --data;
                data[0] = '\r';
                ++n;
            }
        }
        chunkData = data;
        chunkEnd = normalise(data, n);
        if (chunkEnd > 0)
            return true;
    }
    return false;
}

// Drops NULs and the CR of CR LF in place; returns the new length. Runs
// between those bytes move whole; each byte is looked at a bounded
// number of times.
std::size_t LineReader::normalise(char *data, std::size_t n)
{
    const char *end = data + n;
    auto next = [end](const char *from, char c) {
        const void *at = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return at != nullptr ? static_cast<const char *>(at) : end;
    };
    const char *nextCr = next(data, '\r');
    const char *nextNul = next(data, '\0');
    if (nextCr == end && nextNul == end)
        return n;
    const char *source = data;
    char *target = data;
    while (source < end) {
        const char *stop = std::min(nextCr, nextNul);
        std::memmove(target, source, static_cast<std::size_t>(stop - source));
        target += stop - source;
        source = stop;
        if (source == end)
            break;
        if (*source == '\0') {
            nextNul = next(++source, '\0');
            continue;
        }
        if (source + 1 == end) {
            pendingCr = true;
            break;
        }
        if (source[1] != '\n')
            *target++ = '\r';
        nextCr = next(++source, '\r');
    }
    return static_cast<std::size_t>(target - data);
}

// Appends the next piece to `text`. False at the end of the input.
bool LineReader::next(std::string &text, layout::Line &line)
{
    const std::size_t start = text.size();
    std::size_t count = 0;
    while (count < layout::kPieceLength) {
        if (chunkPos == chunkEnd && !refill())
            break;
        const char *p = chunkData + chunkPos;
        const std::size_t avail = std::min(chunkEnd - chunkPos, layout::kPieceLength - count);
        const void *lineEnd = std::memchr(p, '\n', avail);
        const std::size_t k =
            lineEnd != nullptr ? static_cast<std::size_t>(static_cast<const char *>(lineEnd) - p) + 1 : avail;
        text.append(p, k);
        count += k;
        chunkPos += k;
        if (lineEnd != nullptr)
            break;
    }
    if (count == 0)
        return false;
    line.offset = start;
    line.length = static_cast<uint16_t>(count);
    line.named = static_cast<uint16_t>(namedLength(std::string_view(text).substr(start)));
    return true;
}

} // namespace qm
