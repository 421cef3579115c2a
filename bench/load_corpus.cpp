/*
 * Writes a synthetic corpus of mailbox and digest files until a byte target is reached. A
 * Generator first fills its pools of people and mailing lists, then write() draws a kind and a
 * size for one file at a time, has mailbox() or digest() append text to a string, and saves that
 * string. The plain and flat MIME digests are composed as they go; the other layouts first build
 * an Issue of posts and then format it. Every choice comes from one shared Random, so adding,
 * dropping or reordering a draw changes all the output after it.
 */
#include "load_corpus.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace loadbench {
namespace {

namespace fs = std::filesystem;

// --- deterministic generator -------------------------------------------------

// splitmix64: the same stream on every platform and library, unlike the
// standard distributions.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // Advances the state by a fixed odd step and returns a scrambled copy of it. The arithmetic is
    // unsigned, so overflow wraps modulo 2^64 by definition, and an odd step makes the state visit
    // all 2^64 values before it repeats.
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high].
    uint64_t range(uint64_t low, uint64_t high) { return low + next() % (high - low + 1); }
    // Takes one draw whatever the percentage is: 0 is never true and 100 always is. Calls can
    // therefore change their percentage without shifting the position of later draws, though what
    // follows from the result may.
    bool chance(unsigned percent) { return next() % 100 < percent; }
    // The result depends on N as well as on the draw, so adding an entry to a table changes which
    // items are picked from it.
    template <typename T, std::size_t N> const T &pick(const T (&items)[N]) { return items[next() % N]; }
    // The vector must not be empty, since its size is the divisor. The reference points into the
    // vector and lasts only as long as the vector's storage stays where it is.
    template <typename T> const T &pick(const std::vector<T> &items) { return items[next() % items.size()]; }

private:
    uint64_t state_;
};

// Source of topics, list names and paragraph text. The entries are lower case apart from FAQ, so a
// paragraph made from them cannot start a line with "From ", which a mailbox reader would take for
// a new message.
constexpr const char *kWords[] = {
    "the", "of", "and", "to", "a", "in", "is", "it", "that", "for", "on", "with", "as", "was", "this", "be",
    "at", "by", "not", "but", "from", "or", "have", "an", "they", "which", "one", "you", "were", "all", "we",
    "when", "there", "can", "more", "if", "no", "out", "so", "what", "up", "about", "into", "than", "them",
    "only", "some", "could", "time", "these", "two", "may", "then", "first", "any", "like", "my", "now",
    "over", "such", "our", "man", "me", "even", "most", "made", "after", "also", "did", "many", "before",
    "must", "through", "back", "years", "where", "much", "your", "way", "well", "down", "should", "because",
    "each", "just", "those", "people", "how", "too", "little", "state", "good", "very", "make", "world",
    "still", "own", "see", "men", "work", "long", "get", "here", "between", "both", "life", "being", "under",
    "never", "day", "same", "another", "know", "while", "last", "might", "us", "great", "old", "year", "off",
    "come", "since", "against", "go", "came", "right", "used", "take", "three", "kernel", "patch", "driver",
    "compile", "modem", "serial", "port", "config", "server", "client", "install", "version", "release",
    "problem", "error", "message", "list", "digest", "thanks", "anyone", "help", "works", "tried", "printer",
    "network", "card", "disk", "partition", "boot", "loader", "floppy", "backup", "script", "shell", "mail",
    "newsgroup", "archive", "FAQ", "question", "answer", "library", "function", "memory", "upgrade", "source",
    "binary", "package", "mirror", "ftp", "download", "documentation", "manual", "bug", "fix", "workaround"};

// There are 24 first names and 24 last names, which gives 576 full names. The pool of 600 people
// therefore contains some names more than once.
constexpr const char *kFirstNames[] = {"Alice", "Bob",    "Carol", "Dave",   "Erin",  "Frank", "Grace", "Heidi",
                                       "Ivan",  "Judy",   "Mallory", "Niaj", "Olivia", "Peggy", "Rupert", "Sybil",
                                       "Trent", "Victor", "Walter", "Yolanda", "Zoe",  "Marek", "Ingrid", "Tomas"};
constexpr const char *kLastNames[] = {"Smith", "Jones",  "Brown",  "Miller", "Davis", "Wilson", "Moore", "Taylor",
                                      "Thomas", "White", "Harris", "Martin", "Garcia", "Clark", "Lewis", "Walker",
                                      "Hall",  "Young",  "King",   "Wright", "Lopez", "Hill",  "Green", "Baker"};
constexpr const char *kDomains[] = {"example.com",  "example.org", "example.net",     "mail.example.edu",
                                    "cs.example.ac.uk", "isp.example.de", "dialup.example.fr", "example.co.jp"};
// The weekday is drawn apart from the day, month and year, so it need not match the calendar.
constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Numeric offsets and zone names are mixed so that a date parser meets both forms.
constexpr const char *kZones[] = {"-0500", "-0400", "+0100", "+0200", "GMT", "-0800", "-0700", "+0000", "EST"};
constexpr const char *kMailers[] = {"Mutt 1.0pre3i", "Pine 4.10", "Microsoft Outlook Express 4.72.3110.5",
                                    "Eudora Pro 4.0", "ELM [version 2.4 PL25]", "Mozilla 4.61 [en] (X11; U)"};

// A sender or recipient from the pool. Posts refer to these by pointer instead of copying them.
struct Person {
    std::string name, address;
};

// A mailing list and its running state. The volume stays as first drawn, while the issue number
// goes up by one for each digest made from the list, also across files.
struct List {
    std::string name, address, owner;
    // Chooses between the two basic digest layouts: kFlatMime when true, kDatePlain when false. A
    // layout drawn in write() can override it for one file.
    bool mime = false;
    int volume = 1, issue = 1;
    std::vector<std::string> topics;
};


// True for the layouts that put each message in a MIME part of its own; write() uses it to choose
// the file extension. The base64 and quoted-printable layouts have MIME headers too, but hold one
// text part, so they count as plain here.
bool isMimeLayout(Layout layout)
{
    return layout == kFlatMime || layout == kMailman21Mime || layout == kMailman3Mime;
}

// Base64 in lines of 76 characters.
std::string base64Lines(std::string_view text)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every three bytes, plus a line feed for every 57 bytes, because 57 / 3 *
    // 4 = 76 is one full line. The last 8 cover the rounding and the final group.
    out.reserve(text.size() / 3 * 4 + text.size() / 57 + 8);
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, text.size() - i);
        uint32_t bits = 0;
        // Packs three bytes into 24 bits with the first byte on top, and zeros for bytes past the
        // end. The cast to unsigned char keeps a byte above 127 from being sign-extended over the
        // others.
        for (std::size_t k = 0; k < 3; ++k)
            bits = bits << 8 | (k < n ? static_cast<unsigned char>(text[i + k]) : 0u);
        // Takes the 24 bits six at a time from the top, with shifts of 18, 12, 6 and 0. A group of
        // n bytes fills n + 1 characters and the rest is padding: one byte gives two characters
        // and "==", two bytes give three and "=".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[bits >> (18 - 6 * k) & 63] : '=';
        column += 4;
        // The column grows in steps of 4 and 76 is a multiple of 4, so the equality test cannot be
        // stepped over.
        if (column == 76) {
            out += '\n';
            column = 0;
        }
    }
    // Ends a partly filled last line. Text whose length is a multiple of 57 has already had its
    // line feed, and empty text gives an empty result.
    if (column > 0)
        out += '\n';
    return out;
}

// Quoted-printable: "=" as =3D, white space at a line's end and "From " at a
// line's start escaped, soft line breaks ("=" at the end) so that no line is
// longer than 76 characters.
std::string quotedPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 20);
    std::size_t start = 0;
    // Encodes line by line, so that the line feeds stay real line breaks and are not escaped. Text
    // without a final line feed gains one.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        std::size_t column = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            const bool last = i + 1 == line.size();
            // Holds either the character itself or an escape such as "=3D", in both cases with a
            // terminating zero. A zero byte falls under the control characters below and is
            // escaped, so the token is never empty.
            char token[4] = {static_cast<char>(c), 0, 0, 0};
            // For a line that begins with "From ", escaping the first letter is enough: it becomes
            // "=46rom ". A tab or space inside the line stays as it is and is escaped only as the
            // last character.
            if (c == '=' || c > 126 || (c < 32 && c != '\t') || ((c == ' ' || c == '\t') && last)
                || (i == 0 && line.substr(0, 5) == "From "))
                std::snprintf(token, sizeof token, "=%02X", c);
            const std::size_t length = std::strlen(token);
            // The soft break's "=" needs the 76th column unless this is the
            // line's last token.
            if (column + length > (last ? 76 : 75)) {
                // An escape is measured whole and so is never split. At column 74 an "=3D" that is
                // not the last token would reach 77, past the limit of 75, and moves to the next
                // line; a plain last character at column 75 still fits.
                out += "=\n";
                column = 0;
            }
            out += token;
            column += length;
        }
        out += '\n';
        // When no line feed was found, end is the text's size, so start lands one past it and the
        // loop ends.
        start = end + 1;
    }
    return out;
}

// Holds the random stream and the two pools that all the files draw on. The constructor fills the
// pools, and people_ must not change afterwards because posts keep pointers into it.
class Generator {
public:
    // With `layouts`, half of the digest files are written in the layouts
    // after kDatePlain; without, the random stream and so every byte is what
    // it always was.
    Generator(uint64_t seed, bool layouts) : random_(seed), layouts_(layouts)
    {
        // People are drawn before lists, and both before the first file, so changing either pool's
        // size also changes the files that follow.
        for (int i = 0; i < 600; ++i) {
            const std::string first = random_.pick(kFirstNames), last = random_.pick(kLastNames);
            // The user name is the first initial and the last name in lower case, followed by the
            // index modulo 97. Alice Smith at index 100 becomes "asmith3". Two people may still
            // end up with the same address.
            std::string user = first.substr(0, 1) + last;
            std::transform(user.begin(), user.end(), user.begin(), [](unsigned char c) { return std::tolower(c); });
            people_.push_back({first + " " + last, user + std::to_string(i % 97) + "@" + random_.pick(kDomains)});
        }
        for (int i = 0; i < 48; ++i) {
            List list;
            // Two lists can draw the same name. File names stay distinct all the same, because
            // write() adds the file's number to them.
            list.name = std::string(random_.pick(kWords)) + "-" + random_.pick(kWords) + "-l";
            list.address = list.name + "@lists.example.org";
            list.owner = "owner-" + list.address;
            list.mime = random_.chance(50);
            list.volume = static_cast<int>(random_.range(1, 9));
            list.issue = static_cast<int>(random_.range(1, 400));
            // Mailbox and digest subjects are picked from these 300 lines, so the same subjects
            // come back across a list's files. The pick needs the vector to be non-empty.
            for (int t = 0; t < 300; ++t)
                list.topics.push_back(words(random_.range(2, 8), true));
            lists_.push_back(std::move(list));
        }
    }

    // Writes files until `bytes` are written; `files` gets a line a file:
    // its name, its layout's word and the messages written into it.
    Corpus write(const fs::path &folder, uint64_t bytes, std::string &files)
    {
        Corpus corpus;
        // Counts bytes as saved, after any change of line ends. The last file is written whole, so
        // the total can pass the target by up to one file; a target of 0 writes nothing.
        while (corpus.bytes < bytes) {
            const uint64_t kind = random_.range(0, 99);
            const uint64_t size = fileSize();
            std::string text;
            std::string name;
            char number[16];
            // Six digits with leading zeros, such as "000012", keep the names in order of creation
            // within one prefix. A longer number is printed in full.
            std::snprintf(number, sizeof number, "%06" PRIu64, corpus.files);
            uint64_t messages = 0;
            Layout layout = kMailbox;
            // 40 of the 100 values make a mailbox, the other 60 a digest.
            if (kind < 40) {
                // The empty entry gives a name with no extension.
                static constexpr const char *kMailboxNames[] = {".msg", ".pop", ""};
                name = std::string("mbox-") + number + random_.pick(kMailboxNames);
                messages = mailbox(text, size);
            } else {
                // Taken by reference and not const, because making a digest advances the list's
                // issue number.
                List &list = lists_[random_.next() % lists_.size()];
                layout = list.mime ? kFlatMime : kDatePlain;
                // layouts_ is tested first so that no draw is made when it is false, which keeps
                // that mode's random stream as it is. The range runs from kMailman21Mime to the
                // last enumerator, so a new layout placed between them is picked up without a
                // change here.
                if (layouts_ && random_.chance(50))
                    layout = static_cast<Layout>(random_.range(kMailman21Mime, kLayoutCount - 1));
                name = list.name + "-" + number + (isMimeLayout(layout) ? ".dig" : ".txt");
                // Archives of digests: several issues appended, each after an
                // envelope line; a digest saved bare is one issue alone.
                do {
                    // The size is the target for the whole text, not for one issue. An issue can
                    // stop short of it at its cap on messages, and then the next one is appended
                    // in the same layout. Each call adds at least one message, so the loop makes
                    // progress.
                    messages += digest(text, list, size, layout);
                } while (text.size() < size && layout != kMessageNBare);
            }
            corpus.messages += messages;
            // kLayoutWords is indexed by the layout, so its entries must stay in the order of the
            // enumerators.
            files += name + " " + kLayoutWords[layout] + " " + std::to_string(messages) + "\n";
            // One file in 20 gets CRLF line ends. The conversion comes after the text is complete,
            // so the code that composes it can work with line feeds alone.
            if (random_.chance(5))
                text = crlf(text);
            // Binary mode stops the library from translating line ends, so the bytes on disk are
            // those counted below. The folder has to exist already, as opening a stream does not
            // create it.
            std::ofstream out(folder / name, std::ios::binary);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            // A stream that could not be opened also tests false here. The whole process ends with
            // status 1, so the caller never sees a corpus cut short by this error.
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
                std::exit(1);
            }
            ++corpus.files;
            corpus.bytes += text.size();
        }
        return corpus;
    }

private:
    // 70% 2-16 KB, 25% 16-64 KB, 4.5% 64-512 KB, 0.5% 1-4 MB: about 40 KB on
    // average, 5,000 files for 200 MB.
    uint64_t fileSize()
    {
        // The limits are in tenths of a percent: 950 to 994 is 45 values, or 4.5%. The rare
        // largest files still weigh heavily, since 0.5% of 2.5 MB adds about 13 KB to the average.
        const uint64_t r = random_.range(0, 999);
        if (r < 700)
            return random_.range(2 << 10, 16 << 10);
        if (r < 950)
            return random_.range(16 << 10, 64 << 10);
        if (r < 995)
            return random_.range(64 << 10, 512 << 10);
        return random_.range(1 << 20, 4 << 20);
    }

    // Joins words with single spaces. A count of 0 gives an empty string, which the capital step
    // has to skip.
    std::string words(uint64_t count, bool capital)
    {
        std::string out;
        for (uint64_t i = 0; i < count; ++i) {
            if (i > 0)
                out += ' ';
            out += random_.pick(kWords);
        }
        if (capital && !out.empty())
            out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
        return out;
    }

    // Formats a random date, either as an mbox envelope line has it or in one of three header
    // styles. The envelope form returns early and draws no zone, so the two forms use different
    // numbers of draws.
    std::string date(bool envelope)
    {
        const int year = static_cast<int>(random_.range(1995, 2026));
        // Stops at 28 so that the day exists in every month, February included.
        const int day = static_cast<int>(random_.range(1, 28));
        char text[96];
        const char *weekday = random_.pick(kDays), *month = random_.pick(kMonths);
        const int hour = static_cast<int>(random_.range(0, 23)), minute = static_cast<int>(random_.range(0, 59)),
                  second = static_cast<int>(random_.range(0, 59));
        if (envelope) {
            // The day is padded with a space to two columns and the year comes last, as in "Mon
            // Jan  3 10:00:00 1999".
            std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", weekday, month, day, hour, minute, second,
                          year);
            return text;
        }
        switch (random_.range(0, 9)) {
        case 0:
            // One date in ten has the short form without weekday or seconds and with a two-digit
            // year, so 2005 is written "05".
            std::snprintf(text, sizeof text, "%d %s %02d %02d:%02d %s", day, month, year % 100, hour, minute,
                          random_.pick(kZones));
            break;
        case 1:
            // One in ten carries a trailing comment. It says EDT whatever zone was drawn, so a
            // parser has to take the offset and skip the comment.
            std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d %s (EDT)", weekday, day, month, year, hour,
                          minute, second, random_.pick(kZones));
            break;
        default:
            std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %s", weekday, day, month, year, hour, minute,
                          second, random_.pick(kZones));
        }
        return text;
    }

    // Text wrapped at 60-76 columns; about one paragraph in 25 is one long
    // line (255-2,000 characters) as mailers that do not wrap send it.
    void paragraph(std::string &out, const char *prefix)
    {
        // The long line's length is counted without the prefix, and its last space is kept.
        // Wrapped lines below count the prefix in their width and drop that space.
        if (random_.chance(4)) {
            out += prefix;
            const uint64_t length = random_.range(255, 2000);
            std::string line;
            while (line.size() < length)
                line += std::string(random_.pick(kWords)) + " ";
            out += line;
            out += '\n';
            return;
        }
        const uint64_t lines = random_.range(1, 8);
        for (uint64_t i = 0; i < lines; ++i) {
            const uint64_t width = random_.range(60, 76);
            std::string line = prefix;
            // Words are added until the width is reached, so the last one can run past it: a line
            // of 58 characters with a width of 60 becomes 71 after "documentation". The line is
            // never empty here, which pop_back needs.
            while (line.size() < width)
                line += std::string(random_.pick(kWords)) + " ";
            line.pop_back();
            out += line;
            out += '\n';
        }
    }

    // Writes an optional quotation, one to seven paragraphs and an optional signature. Whatever is
    // chosen, the text ends with a line feed, and rfc934Digest() depends on that.
    void body(std::string &out, bool mailbox)
    {
        if (random_.chance(40)) {
            out += "On " + date(false) + ", " + random_.pick(people_).name + " wrote:\n";
            const uint64_t quoted = random_.range(1, 3);
            for (uint64_t i = 0; i < quoted; ++i) {
                // The deeper prefix stands for a quotation inside a quotation, and is drawn anew
                // for each paragraph.
                paragraph(out, random_.chance(30) ? "> > " : "> ");
                out += ">\n";
            }
            out += '\n';
        }
        const uint64_t paragraphs = random_.range(1, 7);
        for (uint64_t i = 0; i < paragraphs; ++i) {
            // Puts in a line that starts with "From " on purpose. In a mailbox it gets the usual
            // ">" so that it does not start a new message; in a digest it stays bare, to be told
            // apart from a real envelope line.
            if (random_.chance(3))
                out += mailbox ? ">From the documentation:\n" : "From the documentation:\n";
            paragraph(out, "");
            out += '\n';
        }
        if (random_.chance(60)) {
            const Person &p = random_.pick(people_);
            // The space after the two hyphens belongs to the customary signature mark. It also
            // exercises the encoders: quoted-printable turns the line into "--=20", and the RFC
            // 934 layout stuffs it to "- -- ".
            out += "-- \n" + p.name + " <" + p.address + ">\n";
        }
    }

    // Builds an id from two random numbers and the host part of the sender's address. Nothing
    // checks that ids are unique.
    std::string messageId(const Person &from)
    {
        char text[96];
        std::snprintf(text, sizeof text, "<%" PRIu64 ".%" PRIu64 "@%s>", random_.range(1000000, 99999999),
                      random_.range(1000, 99999), from.address.substr(from.address.find('@') + 1).c_str());
        return text;
    }

    // Appends one to four Received headers, each folded over three lines by a leading tab. All the
    // hops carry the same time, which the caller passes in so that it matches the message's Date
    // header.
    void received(std::string &out, const std::string &when)
    {
        const uint64_t hops = random_.range(1, 4);
        for (uint64_t i = 0; i < hops; ++i) {
            const char *domain = random_.pick(kDomains);
            char text[400];
            std::snprintf(text, sizeof text,
                          "Received: from mail%" PRIu64 ".%s (mail%" PRIu64 ".%s [10.%" PRIu64 ".%" PRIu64 ".%" PRIu64
                          "])\n\tby mx.%s (8.9.3/8.9.3) with ESMTP id K%05" PRIu64 "\n\tfor <%s>; %s\n",
                          i, domain, i, domain, random_.range(0, 255), random_.range(0, 255), random_.range(0, 255),
                          random_.pick(kDomains), random_.range(0, 99999), random_.pick(people_).address.c_str(),
                          when.c_str());
            out += text;
        }
    }

    // Appends messages to one list until the text reaches the size, and returns how many. The size
    // is tested after each message, so there is at least one and the last may go past the target.
    uint64_t mailbox(std::string &out, uint64_t size)
    {
        uint64_t count = 0;
        // Const, unlike in the digest branch of write(): a mailbox takes the list's address and
        // topics but uses up no issue number.
        const List &list = lists_[random_.next() % lists_.size()];
        do {
            const Person &from = random_.pick(people_);
            const std::string when = date(false);
            // The envelope date is a draw of its own and so differs from the Date header, which
            // shares its value with the Received lines.
            out += "From " + from.address + " " + date(true) + "\n";
            out += "Return-Path: <" + from.address + ">\n";
            received(out, when);
            out += "Message-ID: " + messageId(from) + "\n";
            out += "Date: " + when + "\n";
            // Covers both common ways to write a sender: a quoted name before the address, and a
            // name in parentheses after it.
            out += random_.chance(70) ? "From: \"" + from.name + "\" <" + from.address + ">\n"
                                      : "From: " + from.address + " (" + from.name + ")\n";
            out += "To: " + list.address + "\n";
            if (random_.chance(30))
                out += "Cc: " + random_.pick(people_).address + ",\n\t" + random_.pick(people_).address + "\n";
            out += "Subject: " + std::string(random_.chance(50) ? "Re: " : "") + random_.pick(list.topics) + "\n";
            if (random_.chance(50))
                out += "Reply-To: " + list.address + "\n";
            out += "Sender: " + list.owner + "\n";
            out += "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n"
                   "Content-Transfer-Encoding: 7bit\nX-Mailer: "
                 + std::string(random_.pick(kMailers)) + "\n\n";
            body(out, true);
            // Leaves an empty line before the next envelope line, as the mbox format expects.
            // Without it, a message that ends in a signature would run straight into the next
            // "From ".
            out += '\n';
            ++count;
        } while (out.size() < size);
        return count;
    }

    // The subjects of a digest's 3 to 30 posts, listed as its table of
    // contents, each line after `indent`.
    std::vector<std::string> contents(std::string &out, const List &list, std::string_view indent)
    {
        const uint64_t count = random_.range(3, 30);
        std::vector<std::string> subjects;
        for (uint64_t i = 0; i < count; ++i) {
            // Topics are drawn with replacement, so one table of contents may list the same
            // subject twice.
            subjects.push_back(random_.pick(list.topics));
            out += std::string(indent) + subjects.back() + "\n";
        }
        return subjects;
    }

    // Flat MIME digest: one multipart/digest whose first part is the table of contents and whose
    // other parts are the messages. Returns the number of messages, without the contents part.
    uint64_t mimeDigest(std::string &out, List &list, uint64_t size)
    {
        const std::string when = date(false);
        // Takes the current number and moves the list on, so the next digest from this list has
        // the following one.
        const int issue = list.issue++;
        char boundary[64];
        // The boundary combines a random number with the issue number, so digests appended to one
        // file are unlikely to share it.
        std::snprintf(boundary, sizeof boundary, "----------=_%" PRIu64 "-%d", random_.range(100000, 999999), issue);
        envelope(out, list.owner, when);
        out += "Date: " + when + "\nFrom: " + list.name + "-request@lists.example.org\nReply-To: " + list.address
             + "\nSender: " + list.owner + "\nTo: " + list.address + "\nSubject: " + list.name + " Digest V"
             + std::to_string(list.volume) + " #" + std::to_string(issue)
             + "\nMIME-Version: 1.0\nContent-Type: multipart/digest; boundary=\"" + boundary + "\"\n\n";
        out += "This is a multi-part message in MIME format.\n\n--" + std::string(boundary) + "\n";
        out += "Content-Type: text/plain\n\n" + list.name + " Digest\tVolume " + std::to_string(list.volume)
             + " : Issue " + std::to_string(issue) + "\n\nToday's Topics:\n";
        // Writes the topics straight into the text and hands them back, so the messages below can
        // use the subjects that were announced.
        const std::vector<std::string> subjects = contents(out, list, "  ");
        const uint64_t count = subjects.size();
        out += '\n';
        uint64_t written = 0;
        for (uint64_t i = 0;; ++i) {
            const Person &from = random_.pick(people_);
            out += "--" + std::string(boundary) + "\nContent-Type: message/rfc822\n\n";
            // Subjects are reused in turn once the table is used up: with 10 subjects, the message
            // at index 12 takes subject 2.
            out += "Date: " + date(false) + "\nFrom: " + from.name + " <" + from.address + ">\nSubject: "
                 + (random_.chance(40) ? "Re: " : "") + subjects[i % subjects.size()] + "\nMessage-ID: "
                 + messageId(from) + "\n\n";
            body(out, false);
            ++written;
            // Goes on until every listed subject has had a message and the text is large enough.
            // The second test caps a digest at 401 messages, and write() then starts another issue
            // if the file is still too small.
            if ((i + 1 >= count && out.size() >= size) || i >= 400)
                break;
        }
        // The two hyphens after the boundary close the multipart; the empty line separates it from
        // a following envelope line.
        out += "--" + std::string(boundary) + "--\n\n";
        return written;
    }

    // Plain-text digest without MIME headers, where a rule of hyphens separates the messages and
    // each starts with its Date line. The loop stops under the same conditions as in mimeDigest().
    uint64_t plainDigest(std::string &out, List &list, uint64_t size)
    {
        const std::string when = date(false);
        const int issue = list.issue++;
        envelope(out, list.owner, when);
        out += "Date: " + when + "\nFrom: " + list.address + "\nReply-To: " + list.address + "\nSender: "
             + list.owner + "\nTo: " + list.address + "\nSubject: " + list.name + " Digest V"
             + std::to_string(list.volume) + " #" + std::to_string(issue) + "\n\n";
        out += list.name + " Digest\t" + when + "\tVolume " + std::to_string(list.volume) + " : Number "
             + std::to_string(issue) + "\n\nIn this issue:\n\n";
        const std::vector<std::string> subjects = contents(out, list, "\t");
        const uint64_t count = subjects.size();
        out += "\n----------------------------------------------------------------------\n\n";
        uint64_t written = 0;
        for (uint64_t i = 0;; ++i) {
            const Person &from = random_.pick(people_);
            out += "Date: " + date(false) + "\nFrom: " + from.address + " (" + from.name + ")\nSubject: "
                 + (random_.chance(40) ? "Re: " : "") + subjects[i % subjects.size()] + "\n\n";
            body(out, false);
            // Follows the last message too, so the closing "End of" line stands after a separator
            // just as a message would.
            out += "------------------------------\n\n";
            ++written;
            if ((i + 1 >= count && out.size() >= size) || i >= 400)
                break;
        }
        out += "End of " + list.name + " Digest V" + std::to_string(list.volume) + " #" + std::to_string(issue)
             + "\n******************************\n\n";
        return written;
    }

    // Hands the work to the writer for the layout and returns the number of messages it appended.
    // Layouts without a case of their own, kDatePlain among them, get the plain digest.
    uint64_t digest(std::string &out, List &list, uint64_t size, Layout layout)
    {
        switch (layout) {
        case kFlatMime:
            return mimeDigest(out, list, size);
        case kMailman21Mime:
        case kMailman3Mime:
            return nestedMimeDigest(out, list, size, layout == kMailman3Mime);
        case kMessageN:
        case kMessageNBare:
        case kMessageNBase64:
        case kMessageNQp:
            return messageNDigest(out, list, size, layout);
        case kRfc934:
            return rfc934Digest(out, list, size);
        case kYahoo:
            return yahooDigest(out, list, size);
        case kGoogle:
            return googleDigest(out, list, size);
        default:
            return plainDigest(out, list, size);
        }
    }

    // --- today's layouts (only with `layouts`) ---

    struct Post {
        // Points into people_, which owns the person.
        const Person *from = nullptr;
        std::string date, subject, messageId, body;
        std::size_t topic = 0; // index into Issue::topics
    };

    struct Issue {
        int volume = 0, number = 0;
        std::string date;
        // Two entries may hold the same text. Posts are therefore grouped by index and not by
        // subject, and such twins remain separate topics.
        std::vector<std::string> topics;
        std::vector<Post> posts; // in the order they are written
    };

    // The posts of one issue: at least one a topic, then more until about
    // `budget` bytes of text or `most` posts. With `grouped` they are in the
    // order of their topics, as the services that group by topic print them.
    Issue issue(List &list, uint64_t budget, uint64_t topics, std::size_t most, bool grouped)
    {
        Issue is;
        is.date = date(false);
        is.volume = list.volume;
        // The number is used up here, so this must be called once for each digest written.
        is.number = list.issue++;
        for (uint64_t i = 0; i < topics; ++i)
            is.topics.push_back(random_.pick(list.topics));
        // Allows roughly for the headers and the opening text. Each post adds its body and 300
        // more for its own headers, so the finished digest comes near the budget without matching
        // it.
        uint64_t estimate = 1500;
        for (std::size_t i = 0;; ++i) {
            Post p;
            p.from = &random_.pick(people_);
            p.date = date(false);
            // Deals the posts out to the topics in turn: with 3 topics, posts 0 to 3 get topics 0,
            // 1, 2 and 0. There must be at least one topic, as the count is the divisor.
            p.topic = i % topics;
            p.subject = (random_.chance(40) ? "Re: " : "") + is.topics[p.topic];
            p.messageId = messageId(*p.from);
            body(p.body, false);
            estimate += p.body.size() + 300;
            is.posts.push_back(std::move(p));
            // The cap wins over both other conditions, so it has to be no lower than the number of
            // topics if each is to get a post. The callers pass up to 30 topics with 401 posts, or
            // up to 12 with 25.
            if ((i + 1 >= topics && estimate >= budget) || i + 1 >= most)
                break;
        }
        // Stable, so posts on one topic keep the order they were made in. With topics 0, 1, 2, 0
        // the posts come out as 0, 3, 1, 2.
        if (grouped)
            std::stable_sort(is.posts.begin(), is.posts.end(),
                             [](const Post &a, const Post &b) { return a.topic < b.topic; });
        return is;
    }

    // Room left in the file. The test is needed because the values are unsigned and a plain
    // subtraction would wrap to a huge budget once the text is past its size. A result of 0 still
    // yields one post a topic.
    static uint64_t remaining(const std::string &out, uint64_t size)
    {
        return size > out.size() ? size - out.size() : 0;
    }

    // Python's email package makes these: fifteen "=", a number, "==".
    std::string mailmanBoundary()
    {
        return "===============" + std::to_string(random_.range(1000000000, 9223372036854775807ULL)) + "==";
    }

    // Makes filler for hashes and ids, with one draw a character. The alphabet must not be empty.
    std::string randomText(std::size_t length, const char *alphabet)
    {
        const std::size_t n = std::strlen(alphabet);
        std::string out;
        for (std::size_t i = 0; i < length; ++i)
            out += alphabet[random_.next() % n];
        return out;
    }

    // Shared by the Subject header, the MIME part's description and the closing line, so that all
    // three name the digest in the same way.
    static std::string mailmanTitle(const List &list, const Issue &is)
    {
        return list.name + " Digest, Vol " + std::to_string(is.volume) + ", Issue " + std::to_string(is.number);
    }

    // The envelope line and Received chain of a digest's mail header.
    void envelope(std::string &out, const std::string &sender, const std::string &when)
    {
        out += "From " + sender + " " + date(true) + "\n";
        received(out, when);
    }

    // A Mailman digest's mail header up to its empty line; `content` holds
    // the MIME lines.
    void mailmanHeader(std::string &out, const List &list, const Issue &is, bool mailman3, const std::string &content)
    {
        const std::string bounces = list.name + "-bounces@lists.example.org";
        const std::string request = list.name + "-request@lists.example.org";
        envelope(out, bounces, is.date);
        if (mailman3) {
            // Random text with the length and alphabet of a base32 SHA-1, not a hash of the
            // Message-ID. One value goes under both header names, so they agree with each other.
            const std::string hash = randomText(32, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
            // The MIME lines passed in content must end with a line feed, because another header
            // follows them directly.
            out += "Date: " + is.date + "\nFrom: " + request + "\nSubject: " + mailmanTitle(list, is) + "\nTo: "
                 + list.address + "\nReply-To: " + list.address + "\nMessage-ID-Hash: " + hash
                 + "\nX-Message-ID-Hash: " + hash + "\nX-MailFrom: " + bounces
                 + "\nX-Mailman-Version: 3.3.8\nPrecedence: list\nList-Id: <" + list.name
                 + ".lists.example.org>\nList-Help: <mailto:" + request + "?subject=help>\nList-Post: <mailto:"
                 + list.address + ">\nList-Subscribe: <mailto:" + list.name
                 + "-join@lists.example.org>\nList-Unsubscribe: <mailto:" + list.name + "-leave@lists.example.org>\n"
                 + content + "Message-ID: <" + std::to_string(random_.range(100000000, 999999999))
                 + ".mailman3@lists.example.org>\n";
            return;
        }
        // The 2.1 form puts its headers in a different order and has Sender, Errors-To and
        // X-BeenThere. As in the other form, the empty line that ends the header is left to the
        // caller.
        out += "Subject: " + mailmanTitle(list, is) + "\nFrom: " + request + "\nTo: " + list.address + "\nReply-To: "
             + list.address + "\nDate: " + is.date + "\nMessage-ID: <mailman."
             + std::to_string(random_.range(1, 9999)) + "." + std::to_string(random_.range(900000000, 1700000000)) + "."
             + std::to_string(random_.range(1, 99999)) + "." + list.name + "@lists.example.org>\n" + content
             + "Precedence: list\nX-BeenThere: " + list.address
             + "\nX-Mailman-Version: 2.1.15\nList-Id: " + list.name + " mailing list <" + list.name
             + ".lists.example.org>\nList-Unsubscribe: <http://lists.example.org/mailman/options/" + list.name
             + ">,\n\t<mailto:" + request + "?subject=unsubscribe>\nList-Post: <mailto:" + list.address
             + ">\nSender: " + bounces + "\nErrors-To: " + bounces + "\n";
    }

    // The instructions at the top of a Mailman digest. The two versions differ in how to
    // subscribe, by mail or by web page, and share the rest.
    static void masthead(std::string &out, const List &list, bool mailman3)
    {
        out += "Send " + list.name + " mailing list submissions to\n\t" + list.address + "\n\n";
        if (mailman3)
            out += "To subscribe or unsubscribe via email, send a message with subject or\nbody 'help' to\n\t";
        else
            out += "To subscribe or unsubscribe via the World Wide Web, visit\n"
                   "\thttp://lists.example.org/mailman/listinfo/"
                 + list.name + "\nor, via email, send a message with subject or body 'help' to\n\t";
        out += list.name + "-request@lists.example.org\n\nYou can reach the person managing the list at\n\t" + list.name
             + "-owner@lists.example.org\n\nWhen replying, please edit your Subject line so it is more specific\n"
               "than \"Re: Contents of "
             + list.name + " digest...\"\n";
    }

    // "Today's Topics:" and a numbered line a post, the sender's name after
    // the subject (on a line of its own when it would not fit).
    static void mailmanTopics(std::string &out, const Issue &is)
    {
        out += "Today's Topics:\n\n";
        for (std::size_t i = 0; i < is.posts.size(); ++i) {
            char number[32];
            // Pads the number to four columns, which makes six with the dot and the space. A name
            // moved to the next line is indented by six spaces to stand under the subject.
            std::snprintf(number, sizeof number, "%4zu. ", i + 1);
            const Post &p = is.posts[i];
            std::string line = number + p.subject;
            const std::string who = "(" + p.from->name + ")";
            // The 1 is the space before the name. A line of 50 characters with a name of 18 comes
            // to 69 and stays whole; two characters more would make 71 and move the name down.
            line += line.size() + 1 + who.size() > 70 ? "\n      " + who : " " + who;
            out += line + "\n";
        }
    }

    static void mailmanFooter(std::string &out, const List &list, bool mailman3)
    {
        out += "_______________________________________________\n";
        if (mailman3)
            out += list.name + " mailing list -- " + list.address + "\nTo unsubscribe send an email to " + list.name
                 + "-leave@lists.example.org\n";
        else
            out += list.name + " mailing list\n" + list.address + "\nhttp://lists.example.org/mailman/listinfo/"
                 + list.name + "\n";
    }

    // Adds the bulk and folding of a DKIM header to a message. The hash and signature are random
    // characters, so it would not verify; the 43 characters and "=" of bh are what a 32-byte
    // SHA-256 takes in base64.
    void dkimSignature(std::string &out, const Person &from)
    {
        static constexpr const char *kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        out += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed;\n        d="
             + from.address.substr(from.address.find('@') + 1) + "; s=20230601; t="
             + std::to_string(random_.range(1500000000, 1800000000))
             + ";\n        h=to:subject:message-id:date:from:mime-version:from:to:cc:subject\n"
               "         :date:message-id:reply-to;\n        bh="
             + randomText(43, kBase64) + "=;\n        b=" + randomText(70, kBase64) + "\n         "
             + randomText(70, kBase64) + "\n         " + randomText(40, kBase64) + "==\n";
    }

    // Mailman 2.1 and 3 MIME digests: multipart/mixed holding the masthead,
    // the topics, a multipart/digest of message/rfc822 parts and the footer.
    uint64_t nestedMimeDigest(std::string &out, List &list, uint64_t size, bool mailman3)
    {
        // The posts are made before any text, because the topics part and its message count come
        // ahead of them. Only this file's remaining room is passed as budget, since earlier issues
        // may already be in the text.
        const Issue is = issue(list, remaining(out, size), random_.range(3, 30), 401, false);
        // Two boundaries are needed because the multiparts are nested: with the same one, the end
        // of the inner part would also end the outer.
        const std::string top = mailmanBoundary(), inner = mailmanBoundary();
        // The draw is made for Mailman 3 alone. Folding puts the boundary parameter on a line of
        // its own, so a reader has to unfold the header to find it.
        const bool folded = mailman3 && random_.chance(50);
        mailmanHeader(out, list, is, mailman3,
                      "MIME-Version: 1.0\nContent-Type: multipart/mixed;" + std::string(folded ? "\n " : " ")
                          + "boundary=\"" + top + "\"\n");
        const std::string text =
            "Content-Type: text/plain; charset=\"us-ascii\"\nMIME-Version: 1.0\nContent-Transfer-Encoding: 7bit\n";
        // The first line feed ends the mail header with an empty line. Before the later boundaries
        // it serves as the line break that belongs to the boundary.
        out += "\n--" + top + "\n" + text + "Content-Description: " + mailmanTitle(list, is) + "\n\n";
        masthead(out, list, mailman3);
        out += "\n--" + top + "\n" + text + "Content-Description: Today's Topics (" + std::to_string(is.posts.size())
             + " messages)\n\n";
        mailmanTopics(out, is);
        out += "\n--" + top + "\nContent-Type: multipart/digest; boundary=\"" + inner + "\"\nMIME-Version: 1.0\n\n";
        for (std::size_t i = 0; i < is.posts.size(); ++i) {
            const Post &p = is.posts[i];
            out += "--" + inner + "\nContent-Type: message/rfc822\nMIME-Version: 1.0\n\n";
            // In the Mailman 3 form the posts keep their transport headers, so each has a long
            // block before its From line.
            if (mailman3) {
                received(out, p.date);
                dkimSignature(out, *p.from);
            }
            out += "From: " + p.from->name + " <" + p.from->address + ">\nMIME-Version: 1.0\nDate: " + p.date
                 + "\nMessage-ID: " + p.messageId + "\nContent-Type: text/plain; charset=\"us-ascii\"\nSubject: "
                 + p.subject + "\n";
            if (mailman3)
                out += "To: " + list.address + "\nX-MailFrom: " + p.from->address + "\nMessage-ID-Hash: "
                     + randomText(32, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567") + "\n";
            // The number is the last header of the enclosed message, so the empty line after it
            // starts the body.
            out += "Message: " + std::to_string(i + 1) + "\n\n" + p.body + "\n";
        }
        // The inner multipart is closed before the outer boundary opens the footer part; the outer
        // one is closed after the footer.
        out += "--" + inner + "--\n\n--" + top + "\n" + text + "Content-Disposition: inline\n\n";
        mailmanFooter(out, list, mailman3);
        out += "\n--" + top + "--\n\n";
        return is.posts.size();
    }

    // A header value, folded onto a tab-indented line at times, as Mailman
    // copies long ones.
    std::string maybeFolded(const std::string &value)
    {
        // The result starts with its own separator, a space or a folded line, so callers write the
        // header name and colon with no space after them.
        if (!random_.chance(30))
            return " " + value;
        // Looks for a space from the middle onwards. "Kernel patch list" has 17 characters, so the
        // search starts at 8, finds the space at 12 and leaves "list" for the second line.
        const std::size_t space = value.find(' ', value.size() / 2);
        // A value with no space in its second half, such as a Message-ID, goes whole onto the
        // folded line.
        if (space == std::string::npos)
            return "\n\t" + value;
        return " " + value.substr(0, space) + "\n\t" + value.substr(space + 1);
    }

    // The text of a "Message: N" digest from its masthead to its closing
    // stars.
    void messageNText(std::string &out, const List &list, const Issue &is, bool mailman3)
    {
        masthead(out, list, mailman3);
        out += '\n';
        mailmanTopics(out, is);
        out += "\n\n----------------------------------------------------------------------\n\n";
        for (std::size_t i = 0; i < is.posts.size(); ++i) {
            const Post &p = is.posts[i];
            out += "Message: " + std::to_string(i + 1) + "\nDate: " + p.date + "\nFrom: "
                 + (random_.chance(70) ? p.from->name + " <" + p.from->address + ">"
                                       : p.from->address + " (" + p.from->name + ")")
                 + "\nTo: " + list.address + "\nSubject:" + maybeFolded(p.subject) + "\nMessage-ID:"
                 + maybeFolded(p.messageId) + "\nContent-Type:"
                 + maybeFolded(random_.chance(50) ? "text/plain; charset=\"us-ascii\""
                                                  : "text/plain; charset=\"utf-8\"; format=flowed")
                 + "\n\n" + p.body + "\n------------------------------\n\n";
        }
        // The footer is dressed as one more entry with a Subject line, but has no "Message:"
        // number and is not in the count returned to write().
        out += "Subject: Digest Footer\n\n";
        mailmanFooter(out, list, mailman3);
        const std::string end = "End of " + mailmanTitle(list, is);
        // The row of stars is as long as the "End of" line above it, so it varies with the list's
        // name and the issue number.
        out += "\n------------------------------\n\n" + end + "\n" + std::string(end.size(), '*') + "\n";
    }

    // "Message: N" digests of Mailman 2.1 and 3: with a mail header, saved
    // bare (the file starts with the masthead), or with the text base64 or
    // quoted-printable encoded.
    uint64_t messageNDigest(std::string &out, List &list, uint64_t size, Layout layout)
    {
        // Encoding makes base64 a third longer.
        const uint64_t budget = layout == kMessageNBase64 ? remaining(out, size) / 4 * 3 : remaining(out, size);
        const Issue is = issue(list, budget, random_.range(3, 30), 401, false);
        const bool mailman3 = random_.chance(50);
        // No envelope line or mail header is written here, so nothing could mark the start of a
        // second issue; write() stops after one for this layout.
        if (layout == kMessageNBare) {
            messageNText(out, list, is, mailman3);
            return is.posts.size();
        }
        const char *encoding = layout == kMessageNBase64 ? "base64"
                               : layout == kMessageNQp   ? "quoted-printable"
                                                         : "7bit";
        // Both encoded layouts declare utf-8.
        const char *charset = layout == kMessageN ? "us-ascii" : "utf-8";
        mailmanHeader(out, list, is, mailman3,
                      std::string("MIME-Version: 1.0\nContent-Type: text/plain; charset=\"") + charset
                          + "\"\nContent-Transfer-Encoding: " + encoding + "\n");
        out += '\n';
        if (layout == kMessageN) {
            messageNText(out, list, is, mailman3);
        } else {
            // Built apart from the output because the encoding covers the whole digest text,
            // masthead and separators included, while the mail header stays readable.
            std::string text;
            messageNText(text, list, is, mailman3);
            out += layout == kMessageNBase64 ? base64Lines(text) : quotedPrintable(text);
        }
        // Puts an empty line between this digest and a possible next envelope line.
        out += '\n';
        return is.posts.size();
    }

    // RFC 934: a short preface, each message after "------- Message N",
    // its lines that start with "-" stuffed as "- -".
    uint64_t rfc934Digest(std::string &out, List &list, uint64_t size)
    {
        const Issue is = issue(list, remaining(out, size), random_.range(3, 30), 401, false);
        envelope(out, list.owner, is.date);
        out += "Date: " + is.date + "\nFrom: " + list.name + "-request@lists.example.org (" + list.name
             + " moderator)\nTo: " + list.address + "\nSubject: " + list.name + " digest\nMessage-ID: <"
             + std::to_string(random_.range(10000, 99999)) + "." + std::to_string(is.number)
             + "@lists.example.org>\n\n";
        out += "The " + std::to_string(is.posts.size()) + " messages sent to " + list.address
             + " since the last digest\nfollow, issue " + std::to_string(is.number) + ".\n\n";
        for (std::size_t i = 0; i < is.posts.size(); ++i) {
            const Post &p = is.posts[i];
            out += "------- Message " + std::to_string(i + 1) + "\n\nFrom: " + p.from->name + " <" + p.from->address
                 + ">\nDate: " + p.date + "\nSubject: " + p.subject + "\nTo: " + list.address + "\n\n";
            std::size_t start = 0;
            while (start < p.body.size()) {
                // Steps past the line feed. Each line of a body ends with one, so the search
                // succeeds; a body without a final line feed would make end 0 and the loop would
                // not finish.
                const std::size_t end = p.body.find('\n', start) + 1;
                // Stuffing keeps a body line from looking like a "------- Message" separator. A
                // reader has to remove the added "- " to get the text back.
                if (p.body[start] == '-')
                    out += "- ";
                out.append(p.body, start, end - start);
                start = end;
            }
            out += '\n';
        }
        out += "------- End of Forwarded Messages\n\n";
        return is.posts.size();
    }

    // A date as the web services print it: "Sun Feb 8, 2015 1:20 pm" (Yahoo
    // Groups, with " ((PST))") or "Mon, Jan 3 2011 10:00 am" (Google Groups).
    std::string webDate(bool yahoo)
    {
        const char *weekday = random_.pick(kDays), *month = random_.pick(kMonths);
        const int day = static_cast<int>(random_.range(1, 28)), year = static_cast<int>(random_.range(2001, 2020));
        const int hour = static_cast<int>(random_.range(0, 23)), minute = static_cast<int>(random_.range(0, 59));
        char text[64];
        // Both formats take the same seven arguments in the same order, so a change to one must
        // keep to that. The hour goes to a 12-hour clock: 0 becomes 12 am, 12 stays 12 pm and 13
        // becomes 1 pm.
        std::snprintf(text, sizeof text, yahoo ? "%s %s %d, %d %d:%02d %s ((PST))" : "%s, %s %d %d %d:%02d %s",
                      weekday, month, day, year, hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? "am" : "pm");
        return text;
    }

    // The posts of each topic, in order: [first, last) of Issue::posts.
    static std::vector<std::pair<std::size_t, std::size_t>> topicRuns(const Issue &is)
    {
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        // Starts a run when the topic changes, so the posts must already be grouped or a topic
        // would yield several runs. Topics 0, 0, 1 give [0, 2) and [2, 3). An empty list of runs
        // means i is 0, so posts[i - 1] is not read then.
        for (std::size_t i = 0; i < is.posts.size(); ++i)
            if (runs.empty() || is.posts[i].topic != is.posts[i - 1].topic)
                runs.push_back({i, i + 1});
            else
                runs.back().second = i + 1;
        return runs;
    }

    // Yahoo Groups ("Posted by" layout): at most 25 posts, grouped by
    // topic, numbered "1a.", "1b.", "2." ...
    uint64_t yahooDigest(std::string &out, List &list, uint64_t size)
    {
        // The last argument groups the posts, which topicRuns() below relies on. With the cap at
        // 25, a large file is made of many such digests.
        const Issue is = issue(list, remaining(out, size), random_.range(1, 12), 25, true);
        const std::string group = list.name + "@yahoogroups.com";
        envelope(out, "sentto-" + std::to_string(random_.range(1000000, 9999999)) + "-" + std::to_string(is.number)
                          + "-" + std::to_string(random_.range(1000000000, 1999999999)) + "-" + list.name
                          + "=lists.example.org@returns.groups.yahoo.com",
                 is.date);
        out += "X-Yahoo-Newman-Property: groups-digest-trad-m\nDate: " + is.date + "\nFrom: " + group + "\nTo: "
             + group + "\nSubject: [" + list.name + "] Digest Number " + std::to_string(is.number)
             + "\nMessage-ID: <" + std::to_string(random_.range(1000000000, 1999999999))
             + ".m7@yahoogroups.com>\nMailing-List: list " + group + "; contact " + list.name
             + "-owner@yahoogroups.com\nReply-To: No Reply <notify-dg-" + group
             + ">\nMIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-8859-1\n"
               "Content-Transfer-Encoding: 7bit\n\n";
        const auto runs = topicRuns(is);
        // Worked out ahead of the text because each label appears twice, in the list of topics and
        // above its post.
        std::vector<std::string> labels(is.posts.size());
        for (std::size_t t = 0; t < runs.size(); ++t) {
            const auto [first, last] = runs[t];
            for (std::size_t i = first; i < last; ++i) {
                // A topic with one post gets no letter. Runs of 2 and 1 posts give "1a.", "1b."
                // and "2."; the cap of 25 keeps the letters within a to y.
                const std::string letter = last - first > 1 ? std::string(1, static_cast<char>('a' + i - first)) : "";
                labels[i] = std::to_string(t + 1) + letter + ".";
            }
        }
        out += "Messages In This Digest (" + std::to_string(is.posts.size())
             + " Messages)\n\nTopics in this digest:\n\n";
        for (std::size_t i = 0; i < is.posts.size(); ++i)
            out += labels[i] + " " + is.posts[i].subject + "\n    From: " + is.posts[i].from->name + "\n";
        const std::string rule(72, '_');
        out += "\nMessages\n" + rule + "\n";
        for (std::size_t t = 0; t < runs.size(); ++t)
            for (std::size_t i = runs[t].first; i < runs[t].second; ++i) {
                const Post &p = is.posts[i];
                const std::string user = p.from->address.substr(0, p.from->address.find('@'));
                out += labels[i] + " " + p.subject + "\n    Posted by: \"" + p.from->name + "\" " + p.from->address
                     + " " + user + "\n    Date: " + webDate(true) + "\n\n" + p.body + "\nMessages in this topic ("
                     + std::to_string(runs[t].second - runs[t].first) + ")\n" + rule + "\n";
            }
        const std::string dashes(72, '-');
        out += "\n" + dashes + "\nYahoo Groups Links\n\n<*> To visit your group on the web, go to:\n"
               "    http://groups.yahoo.com/group/" + list.name + "/\n\n<*> Your email settings:\n"
               "    Digest Email  | Traditional\n\n<*> To unsubscribe from this group, send an email to:\n    "
             + list.name + "-unsubscribe@yahoogroups.com\n\n<*> Your use of Yahoo Groups is subject to:\n"
               "    https://info.yahoo.com/legal/us/yahoo/utos/terms/\n\n" + dashes + "\n\n";
        return is.posts.size();
    }

    // Google Groups: at most 25 updates, a summary of the topics, then each
    // topic with its posts headed "== n of m ==".
    uint64_t googleDigest(std::string &out, List &list, uint64_t size)
    {
        const Issue is = issue(list, remaining(out, size), random_.range(1, 12), 25, true);
        const std::string group = list.name + "@googlegroups.com";
        // Needed before the header, as the Subject gives the number of topics.
        const auto runs = topicRuns(is);
        const std::string bounces =
            list.name + "+bncCD" + randomText(20, "abcdefghijklmnopqrstuvwxyz0123456789") + "@googlegroups.com";
        envelope(out, bounces, is.date);
        out += "Date: " + is.date + "\nFrom: " + group + "\nTo: Digest Recipients <" + group
             + ">\nSubject: Digest for " + group + " - " + std::to_string(is.posts.size()) + " updates in "
             + std::to_string(runs.size()) + " topics\nMessage-ID: <" + randomText(28, "0123456789abcdef")
             + "@google.com>\nReply-To: " + group + "\nMailing-list: list " + group + "; contact " + list.name
             + "+owners@googlegroups.com\nList-Id: <" + list.name + ".googlegroups.com>\nPrecedence: list\n"
               "MIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-8859-1; delsp=yes; format=flowed\n"
               "Content-Transfer-Encoding: 7bit\n\n";
        // The two rules differ by one character: 77 around the summary, 78 around the topics.
        const std::string summaryRule(77, '='), topicRule(78, '=');
        std::vector<std::string> links;
        out += summaryRule + "\nToday's topics:\n\n";
        for (const auto &[first, last] : runs) {
            std::vector<const Person *> authors;
            for (std::size_t i = first; i < last; ++i)
                if (std::find(authors.begin(), authors.end(), is.posts[i].from) == authors.end())
                    authors.push_back(is.posts[i].from);
            // Kept for the topic's heading further down, which has to repeat the link shown in the
            // summary.
            links.push_back("http://groups.google.com/group/" + list.name + "/t/" + randomText(16, "0123456789abcdef"));
            out += "* " + is.topics[is.posts[first].topic] + " - " + std::to_string(last - first) + " messages, "
                 + std::to_string(authors.size()) + (authors.size() == 1 ? " author\n  " : " authors\n  ")
                 + links.back() + "\n\n";
        }
        for (std::size_t t = 0; t < runs.size(); ++t) {
            // The first topic opens with the rule that closes the summary. Later ones get two line
            // feeds and the wider rule, since a post's body ends without an empty line added here.
            out += (t == 0 ? summaryRule : "\n\n" + topicRule) + "\nTOPIC: " + is.topics[is.posts[runs[t].first].topic]
                 + "\n" + links[t] + "\n" + topicRule + "\n";
            const std::size_t count = runs[t].second - runs[t].first;
            for (std::size_t i = runs[t].first; i < runs[t].second; ++i) {
                const Post &p = is.posts[i];
                // The count starts again at 1 for each topic, so the second of three posts is
                // headed "== 2 of 3 ==".
                out += "\n== " + std::to_string(i - runs[t].first + 1) + " of " + std::to_string(count)
                     + " ==\nDate: " + webDate(false) + "\nFrom: " + p.from->name + " <" + p.from->address + ">\n\n"
                     + p.body;
            }
        }
        out += "\n\n" + topicRule + "\nYou received this message because you are subscribed to the Google Groups \""
             + list.name + "\" group.\nTo post to this group, send email to " + group
             + "\nTo unsubscribe from this group, send email to " + list.name
             + "+unsubscribe@googlegroups.com\nFor more options, visit this group at http://groups.google.com/group/"
             + list.name + "?hl=en\n" + topicRule + "\n\n";
        return is.posts.size();
    }

    // Puts a carriage return before each line feed. It expects text with bare line feeds; one
    // already preceded by a carriage return would get a second.
    static std::string crlf(const std::string &text)
    {
        std::string out;
        out.reserve(text.size() + text.size() / 30);
        for (char c : text) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
        return out;
    }

    // Shared by all the methods that draw, so the order in which they are called is part of what
    // determines the output.
    Random random_;
    bool layouts_ = false;
    std::vector<Person> people_;
    // Not constant after construction: the issue numbers inside go up as digests are written.
    std::vector<List> lists_;
};

} // namespace

// Builds a fresh generator for each call, so nothing carries over from an earlier corpus. The
// lines for the files are appended to what the string already holds.
Corpus writeCorpus(const fs::path &folder, uint64_t seed, bool layouts, uint64_t bytes, std::string &files)
{
    Generator generator(seed, layouts);
    return generator.write(folder, bytes, files);
}

} // namespace loadbench
