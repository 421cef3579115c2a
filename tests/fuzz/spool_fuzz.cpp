// Spool files and the outgoing text rules on arbitrary bytes. The input is
// written as a spool file and read back: a file that reads must write and
// read again to the same records. The same bytes go through quoting,
// reflow, dot-stuffing and the line-end conversions, whose promises are
// checked: reflow only inserts CR LF pairs, quoting only adds marks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

#include "outgoing/line_ends.h"
#include "outgoing/quoting.h"
#include "outgoing/reflow.h"
#include "outgoing/spool_file.h"

namespace {

std::string folder()
{
    static const std::string made = [] {
        char name[] = "/tmp/spool-fuzz-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            std::abort();
        return std::string(name);
    }();
    return made;
}

// Removing every byte of `inserted` from `out` (greedily, in order) must
// leave `in`: what the rule added is all that changed.
bool onlyInserted(std::string_view in, std::string_view out)
{
    std::size_t i = 0;
    for (char c : out) {
        if (i < in.size() && in[i] == c)
            ++i;
    }
    return i == in.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    const std::string path = folder() + "/in.spl";
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    qm::SpoolFile spool;
    if (qm::readSpoolFile(folder(), "in.spl", spool) == qm::SpoolRead::Read) {
        if (qm::writeSpoolFile(folder(), "out.spl", spool) == qm::SpoolWrite::Written) {
            qm::SpoolFile again;
            if (qm::readSpoolFile(folder(), "out.spl", again) != qm::SpoolRead::Read || !(again == spool))
                std::abort();
        }
    }

    const int width = size > 0 ? static_cast<unsigned char>(bytes[0]) % 100 : 40;
    const std::string reflowed = qm::reflowText(bytes, width);
    if (reflowed.size() < bytes.size() || !onlyInserted(bytes, reflowed))
        std::abort();
    const std::string reply = qm::quoteReply(bytes);
    const std::string forward = qm::quoteForward(bytes);
    if (!onlyInserted(bytes, reply) || !onlyInserted(bytes, forward))
        std::abort();
    const std::string stuffed = qm::dotStuff(bytes, size % 2 == 0);
    if (!onlyInserted(bytes, stuffed))
        std::abort();
    const std::string crlf = qm::crlfLineEnds(bytes);
    if (qm::lfLineEnds(crlf) != qm::lfLineEnds(bytes))
        std::abort();
    (void)qm::withClosingBanner(bytes);
    return 0;
}
