// The Find window's search over a large tree pane: 100,000 messages with
// about 200 MB of English-like bodies, searched in "Message text" for a word
// that occurs nowhere, against `grep -c -i` over the same bodies in one file
// (see README.md).
//
//   find_bench [folder] [messages] [megabytes] [seed]

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "browser/tree/entry_tree.h"
#include "store/linked_list.h"
#include "store/list_view.h"
#include "store/records.h"
#include "tools/find_search.h"

// Builds a mail store of generated text in memory, puts an entry tree over it and times several
// searches of that tree, then times grep on the same bodies written to a file. The store comes
// first because the tree is filled from its sender list, and the file is written by walking the
// tree, so both sides read the same text. Both sides keep the best of the same number of rounds,
// and their rates divide by the same count of body bytes. The first search in the table is the one
// set against grep at the end.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The word sought: made of common letters, in no body.
constexpr const char *kAbsentWord = "threnodies";

// Words drawn with a Zipf-like weight: the first ones are the most common,
// as in English prose.
const std::vector<std::string> &vocabulary()
{
    // The position in this list sets how often a word is drawn, so moving a word changes the text.
    // The word sought must stay out of it, or the searches would start to find entries.
    static const std::vector<std::string> words = {
        "the", "of", "and", "to", "a", "in", "is", "it", "that", "for", "you", "was", "on", "with", "as",
        "have", "be", "at", "this", "but", "not", "are", "from", "or", "by", "we", "an", "they", "there",
        "one", "all", "if", "would", "when", "about", "more", "what", "so", "can", "out", "some", "up",
        "time", "list", "just", "like", "will", "other", "into", "then", "than", "them", "only", "also",
        "after", "first", "new", "because", "people", "where", "well", "any", "these", "should", "which",
        "garden", "weather", "frost", "seedlings", "compost", "tomatoes", "radio", "antenna", "signal",
        "station", "route", "ridge", "summit", "valley", "meeting", "Saturday", "morning", "evening",
        "copper", "valve", "battery", "problem", "question", "answer", "thanks", "anyone", "tried",
        "digest", "message", "replied", "wrote", "earlier", "season", "rain", "north", "south", "trail",
        "water", "winter", "summer", "spring", "autumn", "planted", "measured", "frequency", "receiver",
        "transmitter", "mountain", "photographs", "directions", "equipment", "recommend", "experience",
        "interesting", "particularly", "unfortunately", "Hello", "Regards", "I", "It", "The", "We"};
    return words;
}

// Bodies of about `bytes` in total: sentences of 5-20 words wrapped at 72
// columns in paragraphs, now and then a quoted line and a signature.
std::string makeBody(std::mt19937 &random, std::size_t bytes)
{
    const std::vector<std::string> &words = vocabulary();
    // Zipf: weight 1 / (rank + 1).
    static const std::discrete_distribution<std::size_t> pick = [&] {
        // With weight 1 / (rank + 1), "the" weighs 1, "of" 1/2 and "and" 1/3, so "the" is drawn
        // three times as often as "and".
        std::vector<double> weights;
        for (std::size_t i = 0; i < words.size(); ++i)
            weights.push_back(1.0 / static_cast<double>(i + 1));
        return std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }();
    // Drawing from a distribution is not a const operation, so each call works on its own copy of
    // the shared const one; the weights are still computed just once.
    std::discrete_distribution<std::size_t> choose = pick;
    std::string body;
    std::size_t column = 0;
    // About a third of the bodies open with this quoted line. It ends in a blank line, so column
    // can stay 0 for the text that follows.
    if (random() % 3 == 0) {
        body += "> On Monday someone wrote about the ";
        body += words[choose(random)];
        body += " and the ";
        body += words[choose(random)];
        body += ".\n\n";
    }
    // The size is tested only between sentences, so a body runs past `bytes` by up to a sentence
    // and its break, and then by the signature. That is why the caller adds up real sizes and not
    // the sizes it asked for.
    while (body.size() < bytes) {
        const int sentence = 5 + static_cast<int>(random() % 16);
        for (int i = 0; i < sentence; ++i) {
            // A copy, because the capital and the punctuation below are put into the word itself
            // and the vocabulary is shared.
            std::string word = words[choose(random)];
            if (i == 0)
                word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            if (i + 1 == sentence)
                word += random() % 8 == 0 ? "?" : ".";
            else if (random() % 12 == 0)
                word += ",";
            // The 1 is the space before the word, and punctuation is already part of its size. At
            // column 66 a word of 5 gives 72 and still fits; one of 6 gives 73 and starts a new
            // line.
            if (column + word.size() + 1 > 72) {
                body += '\n';
                column = 0;
            } else if (column > 0) {
                body += ' ';
                ++column;
            }
            body += word;
            column += word.size();
        }
        // One sentence in five ends a paragraph. Setting column back to 0 keeps the next word from
        // getting a leading space.
        if (random() % 5 == 0) {
            body += "\n\n";
            column = 0;
        }
    }
    body += "\n-- \nA. Writer, somewhere\n";
    return body;
}

// The store: 50 senders, 2,000 threads, `messages` messages; bodies of
// 0.2 to 1.8 times the mean. Returns the bytes of all bodies.
std::size_t buildStore(int messages, std::size_t megabytes, unsigned seed)
{
    std::mt19937 random(seed);
    qm::LinkedList *list = qm::createSenderList();
    constexpr int kSenders = 50;
    constexpr int kThreads = 2000;
    std::vector<qm::DigestFile *> digests;
    for (int s = 0; s < kSenders; ++s) {
        qm::DigestFile digest;
        const std::string name = "list" + std::to_string(s) + "@lists.example.org";
        digest.sender = qm::ownText(name);
        digest.isDigest = 1;
        digest.threads = qm::CreatLL();
        digest.files = qm::CreatLL();
        // The pointers returned by the insertion are kept, not the address of the local record,
        // which ends with this pass; the thread loop adds threads and message counts through them.
        digests.push_back(static_cast<qm::DigestFile *>(qm::InsBefLLf(list, sizeof digest, &digest)));
    }
    // By default 200,000,000 / 100,000 gives a mean of 2000 bytes.
    const std::size_t mean = megabytes * 1000 * 1000 / static_cast<std::size_t>(messages);
    std::size_t total = 0;
    int made = 0;
    for (int t = 0; t < kThreads; ++t) {
        // Threads are dealt out to the senders in turn, 40 to each.
        qm::DigestFile *digest = digests[static_cast<std::size_t>(t % kSenders)];
        qm::ThreadRecord thread;
        thread.subject = qm::ownText("Thread number " + std::to_string(t));
        thread.messages = qm::CreatLL();
        // The remainder goes to the first threads, one message each, so the counts add up to
        // `messages`: 100,000 gives 50 a thread, while 2,001 gives thread 0 two and the others
        // one.
        const int count = messages / kThreads + (t < messages % kThreads ? 1 : 0);
        for (int m = 0; m < count; ++m, ++made) {
            qm::MessageRecord message;
            qm::copyFixed(message.dateText, "5 May 1999");
            message.dateValue = 19990505;
            message.from = qm::ownText("writer" + std::to_string(random() % 500) + "@example.org");
            message.subject = qm::ownText(thread.subject);
            // With a mean of 2000 this asks for 400 + (0 to 3199) bytes, so 400 to 3599, which
            // averages close to the mean.
            const std::string body = makeBody(random, mean / 5 + random() % (mean * 8 / 5));
            total += body.size();
            message.body = qm::ownText(body);
            message.filePath = qm::ownText("/mail/list" + std::to_string(t % kSenders) + ".dig");
            // Ordinals run on through the whole store and do not restart for each file, so no two
            // messages share one.
            message.ordinal = made + 1;
            qm::InsBefLLf(thread.messages, sizeof message, &message);
        }
        digest->messageCount += count;
        qm::InsBefLLf(digest->threads, sizeof thread, &thread);
    }
    return total;
}

// Best of `rounds` of one search; the entries found in the last.
double timeSearch(const qm::EntryTree &tree, const qm::FindCriteria &criteria, int rounds, std::size_t &found)
{
    // Larger than any real timing, so the first round replaces it.
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        qm::FindOutcome outcome = qm::findEntries(tree, criteria);
        // The clock is read before the marks are cleared, so that cleaning up between rounds is
        // not counted as search time.
        best = std::min(best, secondsSince(start));
        found = outcome.found.size();
        qm::clearFindMarks(outcome.found);
    }
    return best;
}

// Best of `rounds` of `grep -c -i word file`, its output thrown away; a
// negative time when it could not run.
double timeGrep(const std::string &word, const std::string &file, int rounds)
{
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // The "--" ends grep's options, so a word starting with a dash would still be taken as the
        // pattern. The argv pointers point into these strings, which must stay unchanged until the
        // spawn.
        std::vector<std::string> args = {"grep", "-c", "-i", "--", word, file};
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const auto start = Clock::now();
        pid_t pid = 0;
        // The result is an error number, not -1 with errno, so anything but 0 means that no child
        // was started and there is nothing to wait for.
        const int spawned = posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        // The time runs from before the spawn until the child has ended, so it includes grep's
        // start-up and its reading of the file.
        best = std::min(best, secondsSince(start));
        // grep -c exits with 1 when nothing matched.
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
            return -1;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const int messages = argc > 2 ? std::atoi(argv[2]) : 100000;
    const std::size_t megabytes = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 200;
    const unsigned seed = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1999;

    // This clock covers both generating the store and filling the tree.
    auto start = Clock::now();
    const std::size_t bodyBytes = buildStore(messages, megabytes, seed);
    qm::EntryTree tree;
    const qm::EntryTree::FillResult fill = tree.build(qm::senderList());
    std::printf("store: %d messages, %.1f MB of bodies, %zu entries (built in %.1f s)\n", messages,
                static_cast<double>(bodyBytes) / 1e6, fill.entries, secondsSince(start));

    // The same bodies in one file, a line end after each.
    const std::string file = (folder / "find_bench_bodies.txt").string();
    {
        // The inner block closes the stream at its end, so the buffered text is in the file before
        // grep opens it.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (qm::TreeEntry *entry = tree.first(); entry; entry = tree.next(entry)) {
            const std::string_view body = entry->bodyText();
            out.write(body.data(), static_cast<std::streamsize>(body.size()));
            // Written for every entry the walk visits, even one with an empty body. These line
            // ends are not in bodyBytes.
            out.put('\n');
        }
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }

    constexpr int kRounds = 5;
    struct Search {
        const char *name;
        qm::LookIn lookIn;
        std::string word;
        bool caseSensitive;
    };
    // The order matters: the first row supplies the time compared with grep -i, so it has to be
    // the search of message text in any case. Neither word occurs in a generated body, so no early
    // match cuts a scan of the text short.
    const Search searches[] = {
        {"message text, any case", qm::LookIn::MessageText, kAbsentWord, false},
        {"message text, case sensitive", qm::LookIn::MessageText, kAbsentWord, true},
        {"message text, any case, 3 letters", qm::LookIn::MessageText, "thx", false},
        {"entire message, any case", qm::LookIn::EntireMessage, kAbsentWord, false},
    };
    double anyCase = 0;
    for (const Search &s : searches) {
        qm::FindCriteria criteria;
        criteria.lookIn1 = s.lookIn;
        criteria.text1 = s.word;
        criteria.caseSensitive1 = s.caseSensitive;
        std::size_t found = 0;
        const double seconds = timeSearch(tree, criteria, kRounds, found);
        // Still 0 only until the first search has been timed, so later rows leave it alone.
        if (anyCase == 0)
            anyCase = seconds;
        // The rate counts body bytes only, for the entire-message search as well, so the rows can
        // be compared directly.
        std::printf("find %-36s \"%s\": %7.3f s  %7.0f MB/s  (%zu found; best of %d)\n", s.name, s.word.c_str(),
                    seconds, static_cast<double>(bodyBytes) / 1e6 / seconds, found, kRounds);
    }
    const double grep = timeGrep(kAbsentWord, file, kRounds);
    if (grep < 0) {
        std::printf("grep -c -i could not run\n");
    } else {
        std::printf("grep -c -i \"%s\": %7.3f s  %7.0f MB/s  (best of %d)\n", kAbsentWord, grep,
                    static_cast<double>(bodyBytes) / 1e6 / grep, kRounds);
        std::printf("find any case / grep -c -i: %.2f\n", anyCase / grep);
    }
    std::filesystem::remove(file);
    // The tree was filled from the store's list, so it is cleared before the store is released.
    tree.clear();
    qm::releaseStore();
    return 0;
}
