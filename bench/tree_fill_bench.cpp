// The tree fill and the selection of messages in the main window, on a
// store of 100,000 messages in 2,000 threads of 50 senders (see README.md).
//
//   tree_fill_bench [messages] [threads] [senders] [seed]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "browser/main_window.h"
#include "browser/tree_model.h"
#include "store/linked_list.h"
#include "store/records.h"
#include "tools/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Joins `count` random words with single spaces; a count of 0 gives an empty string.
std::string words(std::mt19937 &random, int count)
{
    static const char *const kWords[] = {"garden", "ridge",  "radio", "antenna", "frost",  "copper", "route",
                                         "meeting", "weather", "north", "seedling", "valve", "signal", "trail"};
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ' ';
        out += kWords[random() % (sizeof kWords / sizeof kWords[0])];
    }
    return out;
}

// buildStore() gives this subject to one thread, and main() finds the large message by it. The
// other subjects start with a lower-case word or with "=?", so they cannot be equal to it.
constexpr const char *kLargeSubject = "Large encoded message";

// About `size` bytes of base64 in lines of 76, encoding UTF-8 text with
// accented letters.
std::string base64Lines(std::size_t size, std::mt19937 &random)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Base64 makes four characters of three bytes, so three quarters of `size` is enough: for
    // 1,048,576 characters, 786,432 bytes of text.
    std::string text;
    while (text.size() < size * 3 / 4)
        text += words(random, 10) + " \xC3\xA4\xC3\xB6\xC3\xBC\n";
    std::string out;
    out.reserve(size + size / 76 + 8);
    std::size_t column = 0;
    // Takes whole groups of three only and drops one or two bytes left at the end, so the output
    // needs no "=" padding. Of 10 bytes, the groups at 0, 3 and 6 are encoded and the last byte is
    // left out.
    for (std::size_t i = 0; i + 2 < text.size(); i += 3) {
        // Without the casts, a byte such as 0xC3 would be negative where char is signed, and its
        // sign bits would overwrite the other bytes of the group.
        const uint32_t v = (uint8_t(text[i]) << 16) | (uint8_t(text[i + 1]) << 8) | uint8_t(text[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += kAlphabet[(v >> shift) & 63];
        if ((column += 4) == 76) {
            out += '\n';
            column = 0;
        }
    }
    return out;
}

// The store: `senders` digests, `threads` threads spread over them, and
// `messages` messages spread over the threads, with bodies of a few KB.
void buildStore(int messages, int threads, int senders, unsigned seed)
{
    // The same arguments and seed draw the same store, so that runs can be compared.
    std::mt19937 random(seed);
    // The list is not handed back to main(): the window is made without it, and releaseStore()
    // takes no argument.
    qm::LinkedList *list = qm::createSenderList();
    std::vector<qm::DigestFile *> digests;
    for (int s = 0; s < senders; ++s) {
        qm::DigestFile digest;
        const std::string name = "list" + std::to_string(s) + "@lists.example.org";
        digest.sender = qm::ownText(name);
        digest.from = qm::ownText(name);
        digest.replyTo = qm::ownText(name);
        digest.isDigest = 1;
        // The digest needs its thread list before the loop below, which inserts into
        // digest->threads.
        digest.threads = qm::CreatLL();
        digest.files = qm::CreatLL();
        // Keeps the pointer that the insertion returns, not the address of the local `digest`,
        // which ends with this round. The loops below add threads and counts through these
        // pointers.
        digests.push_back(static_cast<qm::DigestFile *>(qm::InsBefLLf(list, sizeof digest, &digest)));
    }
    // Built once, as lines of ten words up to 3,000 bytes or a little over, and used for each
    // message but the large one, so message sizes do not vary.
    const std::string body = [&] {
        std::string text;
        while (text.size() < 3000)
            text += words(random, 10) + "\n";
        return text;
    }();
    // Runs on across all threads; it numbers the messages and picks every tenth sender.
    int made = 0;
    for (int t = 0; t < threads; ++t) {
        // Deals the threads out in turn, 40 to each digest with the default numbers. `senders`
        // must be at least 1, here and for digests.front() below.
        qm::DigestFile *digest = digests[static_cast<std::size_t>(t % senders)];
        qm::ThreadRecord thread;
        // Every tenth subject and sender carries encoded words, as real
        // archives do; the labels decode them.
        const bool encoded = t % 10 == 0;
        thread.subject = qm::ownText(encoded ? "=?iso-8859-1?q?Gr=FC=DFe_aus_Z=FCrich?= " + words(random, 3) + " " +
                                                   std::to_string(t)
                                             : words(random, 4) + " " + std::to_string(t));
        thread.messages = qm::CreatLL();
        // The first messages % threads threads take one message more, so the counts add up
        // exactly: 10 messages in 3 threads become 4, 3 and 3.
        const int count = messages / threads + (t < messages % threads ? 1 : 0);
        for (int m = 0; m < count; ++m, ++made) {
            qm::MessageRecord message;
            // Text and number of the same date, and below of the same zone, must be changed
            // together. All messages share one date and time.
            qm::copyFixed(message.dateText, "5 May 1999");
            message.dateValue = 19990505;
            qm::copyFixed(message.timeText, "06:00:00");
            qm::copyFixed(message.zoneText, "-0500");
            message.zoneNumber = -500;
            const std::string address = "writer" + std::to_string(random() % 500) + "@example.org";
            message.from = qm::ownText(made % 10 == 0 ? "=?utf-8?b?SsO2cmcgTcO8bGxlcg==?= <" + address + ">" : address);
            message.subject = qm::ownText(thread.subject);
            message.body = qm::ownText(body);
            message.filePath = qm::ownText("/mail/list" + std::to_string(t % senders) + ".dig");
            // Counts from 1 through the whole store, not within each file.
            message.ordinal = made + 1;
            // About one in three is unread. The value is 0 or 1, so it can be added to the
            // thread's count as it is.
            message.unread = static_cast<int32_t>(random() % 3 == 0);
            thread.unreadCount += message.unread;
            qm::InsBefLLf(thread.messages, sizeof message, &message);
        }
        digest->messageCount += count;
        digest->unreadCount += thread.unreadCount;
        // Inserted after its messages, when unreadCount is final.
        qm::InsBefLLf(digest->threads, sizeof thread, &thread);
    }
    // One more thread, of one message with a body of 1 MB in base64.
    qm::ThreadRecord large;
    // Comes on top of the numbers asked for: with the defaults the store holds 100,001 messages in
    // 2,001 threads, while main() prints the arguments.
    large.subject = qm::ownText(kLargeSubject);
    large.messages = qm::CreatLL();
    qm::MessageRecord message;
    qm::copyFixed(message.dateText, "5 May 1999");
    message.dateValue = 19990505;
    message.from = qm::ownText("=?utf-8?q?J=C3=B6rg?= <joerg@example.org>");
    message.subject = qm::ownText(kLargeSubject);
    message.body = qm::ownText(base64Lines(1 << 20, random));
    // Only this message states a content type and a transfer encoding; they declare its body to be
    // base64 of UTF-8 text.
    message.contentType = qm::ownText("text/plain; charset=utf-8");
    message.transferEncoding = qm::ownText("base64");
    message.filePath = qm::ownText("/mail/large.msg");
    message.ordinal = 1;
    qm::InsBefLLf(large.messages, sizeof message, &message);
    digests.front()->messageCount += 1;
    qm::InsBefLLf(digests.front()->threads, sizeof large, &large);
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int senders = argc > 3 ? std::atoi(argv[3]) : 50;
    const unsigned seed = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1999;
    QApplication app(argc, argv);

    buildStore(messages, threads, senders, seed);
    qm::Settings settings;
    settings.edit() = qm::firstStartValues();
    qm::MainWindow::Services services;
    // The window gets a pointer, so `settings` has to outlive it; being declared first, it is
    // destroyed later.
    services.settings = &settings;
    services.err = nullptr;
    qm::MainWindow window(services);
    window.resize(1200, 800);
    window.show();
    // Handles the events of the first show here, so that they are not counted in the first fill.
    QApplication::processEvents();

    std::printf("store: %d messages in %d threads of %d senders\n", messages, threads, senders);
    struct Level {
        const char *name;
        qm::TreeOpenLevel level;
    };
    const Level levels[] = {{"closed", qm::TreeOpenLevel::Digest},
                            {"threads shown", qm::TreeOpenLevel::Thread},
                            {"all open", qm::TreeOpenLevel::Detail}};
    for (const Level &level : levels) {
        double best = 1e9;
        std::size_t entries = 0;
        for (int round = 0; round < 3; ++round) {
            const auto start = Clock::now();
            window.fillTreeNow(level.level);
            QApplication::processEvents(); // the panes lay out and paint once
            best = std::min(best, secondsSince(start));
            // Read after the time is taken, so counting the entries is not part of the figure.
            entries = window.entryTree().entryCount();
        }
        std::printf("fill, %-13s %8.3f s  %10.0f entries/s  (%zu entries; best of 3)\n", level.name, best,
                    static_cast<double>(entries) / best, entries);
    }

    // Selection: random messages anywhere in the tree, each shown with its
    // thread in the detail pane (a new thread each time, the worst case).
    std::vector<qm::TreeEntry *> all;
    // Collects plain pointers to entries the tree owns. This has to follow the last fill, since a
    // new fill may replace the entries.
    for (const auto &digest : window.entryTree().digests())
        for (const auto &thread : digest->children)
            for (const auto &message : thread->children)
                all.push_back(message.get());
    std::mt19937 random(seed);
    std::vector<double> times;
    // The test for an empty list also keeps random() % all.size() from dividing by zero.
    for (int i = 0; i < 500 && !all.empty(); ++i) {
        qm::TreeEntry *entry = all[random() % all.size()];
        const auto start = Clock::now();
        window.selectInTree(entry);
        QApplication::processEvents();
        times.push_back(secondsSince(start) * 1000.0);
        // A selection that went elsewhere would give a time that means nothing, so the run ends
        // with status 1.
        if (window.currentEntry() != entry) {
            std::fprintf(stderr, "selection did not reach the entry\n");
            return 1;
        }
    }
    // The figures below are positions in the sorted times: of 500, index 250 is the median, 495
    // the 99th percentile and the last one the worst.
    std::sort(times.begin(), times.end());
    if (!times.empty())
        std::printf("select a message: median %.2f ms, 99th %.2f ms, worst %.2f ms (%zu selections)\n",
                    times[times.size() / 2], times[times.size() * 99 / 100], times.back(), times.size());

    // The message of 1 MB in base64: decoded and shown in the message pane,
    // from another message each time.
    qm::TreeEntry *large = nullptr;
    // Stays null when no entry has the subject, and then both the loop and the output below are
    // skipped.
    for (qm::TreeEntry *entry : all)
        if (entry->threadSubject() == kLargeSubject)
            large = entry;
    double bestLarge = 1e9;
    for (int i = 0; i < 5 && large != nullptr && all.size() > 1; ++i) {
        // Moves to another message first, outside the timed part, so that the timed selection has
        // to bring up the large one anew.
        window.selectInTree(all[static_cast<std::size_t>(i)] == large ? all.back() : all[static_cast<std::size_t>(i)]);
        QApplication::processEvents();
        const auto start = Clock::now();
        window.selectInTree(large);
        QApplication::processEvents();
        bestLarge = std::min(bestLarge, secondsSince(start) * 1000.0);
    }
    if (large != nullptr)
        std::printf("show the 1 MB base64 message: %.2f ms (best of 5)\n", bestLarge);
    window.setClosingHandler({});
    qm::releaseStore();
    return 0;
}
