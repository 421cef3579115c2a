// Mail text made readable: a 1 MB base64 UTF-8 body, a 1 MB quoted-printable
// ISO-8859-1 body, and 100,000 subjects of which one in ten carries encoded
// words (with the cost of the check that lets the other nine pass as they
// are).
//
//   readable_bench [runs] [seed]
#include "store/readable_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Best time of `runs` calls of `work`, in milliseconds.
template <class Work>
double best(int runs, Work &&work)
{
    // Starts far above a real time, so the first run replaces it. With runs at 0 the loop is
    // skipped and 1e30 comes back, which is why main() raises the count to at least 1.
    double fastest = 1e30;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        work();
        fastest = std::min(fastest, msSince(start));
    }
    return fastest;
}

// The non-ASCII words are spelled as UTF-8 bytes. "Gr\xC3\xBC\xC3\x9F" and "e" are two literals
// because a hex escape takes in each hex digit that follows, and would read \x9Fe as one number.
const char *const kWords[] = {"the", "list", "message", "reply", "patch", "build", "Gr\xC3\xBC\xC3\x9F" "e",
                              "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "na\xC3\xAFve", "thread", "digest"};

// About `size` bytes of UTF-8 text in lines of up to 72 bytes.
std::string utf8Text(std::size_t size, std::mt19937 &random)
{
    std::string text;
    // The loop overshoots `size` by less than one word and its separator, so 80 spare bytes cover
    // that and the last line end.
    text.reserve(size + 80);
    std::size_t column = 0;
    while (text.size() < size) {
        const std::string word = kWords[random() % std::size(kWords)];
        if (column + word.size() > 72) {
            text += '\n';
            column = 0;
        } else if (column > 0) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
    }
    text += '\n';
    return text;
}

// Encodes three bytes at a time as four characters, with a line end after each 76 characters, that
// is 19 groups or 57 bytes. A last line that is shorter gets no line end.
std::string base64(const std::string &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // One line end per 57 input bytes is needed; dividing by 38 reserves a little more, and the 8
    // covers a padded last group.
    out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 8);
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // 3, except in the last group, which may have only 1 or 2 bytes left; the missing ones
        // enter `bits` as zeros.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k)
            bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        // n bytes need n + 1 characters, and the rest is padding. The single byte 0x4D gives bits
        // = 0x4D0000, so the indexes are 19 and 16 and the output is "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? alphabet[(bits >> (18 - 6 * k)) & 63] : '=';
        if ((column += 4) == 76) {
            out += '\n';
            column = 0;
        }
    }
    return out;
}

// About `size` bytes of quoted-printable ISO-8859-1 text, soft line breaks
// at 76 columns.
std::string quotedPrintableLatin1(std::size_t size, std::mt19937 &random)
{
    // The words are already in quoted-printable form, so the loop only has to join and wrap them.
    static const char *const words[] = {"die", "Liste", "Nachricht", "Gr=FC=DFe", "f=FCr", "=E4hnlich", "Stra=DFe",
                                        "und", "Antwort", "caf=E9"};
    std::string text;
    text.reserve(size + 80);
    std::size_t column = 0;
    while (text.size() < size) {
        const std::string word = words[random() % std::size(words)];
        // Counts the word with its space and stops at 75, which leaves a column for the "=" of a
        // soft break. At column 70, "f=FCr" would reach 76, so it starts a new line.
        if (column + word.size() + 1 > 75) {
            // About half the breaks are soft, which decoding takes out again, and half are real
            // line ends, so both paths are exercised.
            text += random() % 2 ? "=\n" : "\n";
            column = 0;
        }
        text += word;
        text += ' ';
        column += word.size() + 1;
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number reads as 0 and becomes 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // All the inputs are drawn from this one generator in turn. The same seed repeats them, but
    // adding a draw or changing the order of the cases changes each later input.
    std::mt19937 random(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1999);

    std::string encodedBody = base64(utf8Text(768 * 1024, random)); // about 1 MB encoded
    std::size_t outSize = 0;
    double ms = best(runs, [&] { outSize = qm::readableBody(encodedBody, "text/plain; charset=utf-8", "base64").size(); });
    std::printf("base64 utf-8 body          %8.2f ms  (%zu bytes in, %zu out)\n", ms, encodedBody.size(), outSize);

    const std::string qpBody = quotedPrintableLatin1(1024 * 1024, random);
    ms = best(runs, [&] { outSize = qm::readableBody(qpBody, "text/plain; charset=iso-8859-1", "quoted-printable").size(); });
    std::printf("quoted-printable latin-1   %8.2f ms  (%zu bytes in, %zu out)\n", ms, qpBody.size(), outSize);

    // GB2312 text (two-byte characters, spaces, line ends) through iconv.
    std::string gbText;
    gbText.reserve(768 * 1024 + 80);
    while (gbText.size() < 768 * 1024) {
        for (int k = 0; k < 30; ++k) {
            // First bytes run from 0xB0 to 0xD7 and second bytes from 0xA1 to 0xFE. Both have the
            // high bit set, so neither can be taken for a space or a line end.
            gbText += static_cast<char>(0xB0 + random() % 0x28);
            gbText += static_cast<char>(0xA1 + random() % 0x5E);
            if (random() % 6 == 0)
                gbText += ' ';
        }
        gbText += '\n';
    }
    const std::string gbBody = base64(gbText);
    ms = best(runs, [&] { outSize = qm::readableBody(gbBody, "text/plain; charset=gb2312", "base64").size(); });
    std::printf("base64 gb2312 (iconv)      %8.2f ms  (%zu bytes in, %zu out)\n", ms, gbBody.size(), outSize);

    // Subjects: one in ten with encoded words.
    std::vector<std::string> subjects;
    subjects.reserve(100000);
    // Covers both encodings, B and Q, with the letter in either case, an encoded word with plain
    // text before or after it, and two encoded words in a row.
    const char *const encoded[] = {"=?utf-8?q?Gr=C3=BC=C3=9Fe_aus_Berlin?=", "=?ISO-8859-1?Q?Andr=E9?= Pirard",
                                   "Re: =?UTF-8?B?5pel5pys6Kqe44Gu44OG44K544OI?=", "=?iso-2022-jp?B?GyRCJEYkOSRIGyhC?=",
                                   "=?windows-1251?B?wPLo6u7iYQ==?= =?windows-1251?B?wPLo6u7iYQ==?="};
    for (int i = 0; i < 100000; ++i) {
        std::string subject = "Re: [list-" + std::to_string(i % 48) + "] ";
        if (i % 10 == 0)
            subject += encoded[random() % std::size(encoded)];
        else
            subject += "a plain subject about build number " + std::to_string(i);
        subjects.push_back(std::move(subject));
    }
    std::size_t decodedCount = 0, total = 0;
    ms = best(runs, [&] {
        // best() calls this several times, so the counters start again in each run; otherwise the
        // printed figures would be sums over all runs.
        decodedCount = 0;
        total = 0;
        for (const std::string &subject : subjects) {
            if (qm::headerNeedsDecoding(subject)) {
                ++decodedCount;
                total += qm::readableHeader(subject).size();
            } else {
                total += subject.size();
            }
        }
    });
    std::printf("100,000 subjects           %8.2f ms  (%zu decoded, %zu bytes)\n", ms, decodedCount, total);

    std::size_t plainCount = 0;
    // Times the check alone, on the same subjects, to show its share of the loop above.
    ms = best(runs, [&] {
        plainCount = 0;
        for (const std::string &subject : subjects)
            plainCount += qm::headerNeedsDecoding(subject) ? 0 : 1;
    });
    std::printf("headerNeedsDecoding x 100,000 %5.2f ms  (%zu pass as they are)\n", ms, plainCount);

    // Decodes each subject without asking first; set against the first subject figure, it shows
    // what the check saves.
    ms = best(runs, [&] {
        total = 0;
        for (const std::string &subject : subjects)
            total += qm::readableHeader(subject).size();
    });
    std::printf("readableHeader on all      %8.2f ms  (without the check)\n", ms);
    return 0;
}
