// The parser's input: a descriptor or bytes in memory, read in chunks and
// normalised as read (a CR directly before an LF is dropped, and NUL bytes
// are dropped), then handed out in pieces of at most kPieceLength
// characters, each ending after its LF if it has one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/digest_layout.h"

namespace qm {

class LineReader {
public:
    // Reads from `fd` (not owned) or, with fd < 0, from `memory`.
    void start(int fd, std::string_view memory);
    // Appends the next piece to `text` and describes it in `line` (offset
    // into `text`). False at the end of the input.
    bool next(std::string &text, layout::Line &line);
    // The errno of a read that failed (the input then ends there), or 0.
    int readError() const { return readError_; }

private:
    std::size_t readRaw(char *target, std::size_t capacity);
    bool refill();
    std::size_t normalise(char *data, std::size_t n);

    int fd = -1;
    std::string_view memory; // the unread input when it is in memory
    bool pendingCr = false;  // a CR ended the last chunk
    std::vector<char> chunk;
    const char *chunkData = nullptr;
    std::size_t chunkPos = 0, chunkEnd = 0;
    bool atEnd = false;
    int readError_ = 0;
};

} // namespace qm
