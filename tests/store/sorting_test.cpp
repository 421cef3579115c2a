/*
 * Checks how messages, threads and files are ordered by date, sender and subject, first through
 * bare comparisons and then through sorts of a whole store. The store tests describe messages as
 * small literals, file them under senders in the process-wide list, run a sort or a sort command,
 * and compare a one-line text of the resulting order. Because that list is shared, a test that
 * tries several cases releases and refills it before each one. The last tests cover a separate
 * list of files and the way saved settings feed the sort state.
 */
#include "store/sorting.h"

#include "base/settings_access.h"
#include "store/list_view.h"
#include "store/records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qm {
namespace {

// A message as the tests describe it; `id` goes into `ordinal` and names the
// message in expected orders.
struct Msg {
    // Field order matters: the table rows use designated initializers, which must follow
    // declaration order, and the random test fills all six fields by position.
    int id = 0;
    // Dates are written as yyyymmdd numbers, so numeric order is calendar order. Each field has a
    // default, so a row names just what it tests and everything left out ties.
    int32_t date = 19990503;
    int32_t time = 0;
    int32_t zone = 0;
    // A null sender or subject stands for a message without one, which the sorts treat differently
    // from a text.
    const char *from = "a@example.org";
    const char *subject = "topic";
};

// Texts go through ownText, so the record needs a matching release: OwnedMessage does it for loose
// records, and releaseStore for those filed in the store. A null text stays null, so a missing key
// reaches the comparison as missing.
MessageRecord makeMessage(const Msg &m)
{
    MessageRecord record;
    record.dateValue = m.date;
    record.timeValue = m.time;
    record.zoneNumber = m.zone;
    record.from = m.from != nullptr ? ownText(m.from) : nullptr;
    record.subject = m.subject != nullptr ? ownText(m.subject) : nullptr;
    record.ordinal = m.id;
    return record;
}

// A message outside any list; its texts go with it.
struct OwnedMessage {
    explicit OwnedMessage(const Msg &m) : record(makeMessage(m)) {}
    ~OwnedMessage() { releaseTexts(record); }
    // A copy would hold the same text pointers and its destructor would release them a second
    // time.
    OwnedMessage(const OwnedMessage &) = delete;
    OwnedMessage &operator=(const OwnedMessage &) = delete;
    MessageRecord record;
};

// Reduces a comparison result to -1, 0 or +1, because the tests rely on its sign and not on its
// size. It also lets a reversed result be checked by plain negation.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

// The thread has its own subject, apart from those of its messages. Sorting threads by subject
// goes by this one: the mixed sender's messages all carry the default subject, yet its threads
// still sort apart.
struct ThreadDraft {
    const char *subject;
    std::vector<Msg> messages;
};

// Appends a sender with its threads to the process-wide sender list.
void addSender(const char *sender, const std::vector<ThreadDraft> &threads)
{
    // Built from the inside out: a thread is appended once its messages are in place, and the
    // sender once its threads are. The files list is created too, though it stays empty here.
    DigestFile digest;
    digest.sender = ownText(sender);
    digest.threads = CreatLL();
    digest.files = CreatLL();
    for (const ThreadDraft &draft : threads) {
        ThreadRecord thread;
        thread.subject = ownText(draft.subject);
        thread.messages = CreatLL();
        for (const Msg &m : draft.messages)
            ListView<MessageRecord>(thread.messages).append(makeMessage(m));
        ListView<ThreadRecord>(digest.threads).append(thread);
    }
    ListView<DigestFile>(senderList()).append(digest);
}

// "sender{subject:ids subject:ids} sender{...}", in list order.
std::string layout()
{
    // Messages appear as their ordinals, so the text shows both where a message sits and which
    // thread holds it. A thread without messages leaves nothing after its colon, as in "list{AB:
    // Ab:2 ab:1}".
    std::string text;
    for (const DigestFile &digest : ListView<DigestFile>(senderList())) {
        text += (text.empty() ? "" : " ") + std::string(digest.sender) + "{";
        // The gap starts empty and becomes a space after the first thread, so separators stand
        // between items and never at the ends. The message gap below works the same way with
        // commas.
        const char *threadGap = "";
        for (const ThreadRecord &thread : ListView<ThreadRecord>(digest.threads)) {
            text += threadGap + std::string(thread.subject) + ":";
            threadGap = " ";
            const char *messageGap = "";
            for (const MessageRecord &message : ListView<MessageRecord>(thread.messages)) {
                text += messageGap + std::to_string(message.ordinal);
                messageGap = ",";
            }
        }
        text += "}";
    }
    return text;
}

// Each test builds its store in the process-wide sender list, released
// afterwards; the sanitizer build's leak checker proves nothing is lost.
class Sorting : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests sort through senders_ while addSender and layout go through senderList(), so
        // both must lead to the same list. The list must also start empty, or leftovers would show
        // up in every layout.
        senders_ = createSenderList();
        ASSERT_TRUE(IsVoidLL(senders_));
    }
    void TearDown() override { releaseStore(); }

    // Tests keep using this pointer after calling releaseStore between cases, so they depend on
    // the list itself outliving its contents.
    LinkedList *senders_ = nullptr;
};

// The rows fit a time key of time + zone * 3600: zone 100 at time 0 gives 360000, the same as zone
// 0 at time 360000. Zone 999999 gives 3599996400, which would wrap to a negative number in 32 bits
// and sort early instead of late.
TEST(SortComparisons, DateOrdersByDateThenTimeKey)
{
    struct Row {
        const char *name;
        Msg a, b;
        int ascending; // sign of compare(a, b) ascending
    };
    const Row rows[] = {
        {"earlier date first", {.date = 19990502}, {.date = 19990503}, -1},
        {"date decides before time", {.date = 19990503}, {.date = 19990502, .time = 86399, .zone = 1200}, +1},
        {"same date: earlier time first", {.time = 3600}, {.time = 7200}, -1},
        {"-0500 before +0100 whatever the time", {.time = 86399, .zone = -500}, {.time = 0, .zone = 100}, -1},
        {"different zone and time, equal time key", {.time = 0, .zone = 100}, {.time = 360000, .zone = 0}, 0},
        {"unreadable date (101) first", {.date = 101, .time = 86399}, {.date = 19990101}, -1},
        {"zone beyond 32 bits of seconds stays late", {.zone = 999999}, {.zone = 0}, +1},
        {"extreme zones keep their order", {.zone = INT32_MIN}, {.zone = INT32_MAX}, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedMessage a(row.a), b(row.b);
        EXPECT_EQ(sign(compareMessagesByDate(a.record, b.record, false)), row.ascending);
        // By date, descending reverses the whole result, ties included, since minus zero is still
        // zero. The sender and subject comparisons reverse only part of theirs.
        EXPECT_EQ(sign(compareMessagesByDate(a.record, b.record, true)), -row.ascending);
        // Swapping the arguments must flip the sign, otherwise the sorted order would depend on
        // which pairs the sort happens to compare.
        EXPECT_EQ(sign(compareMessagesByDate(b.record, a.record, false)), -row.ascending);
    }
}

TEST(SortComparisons, SenderAndSubjectChainKeyThenAscendingDate)
{
    struct Row {
        const char *name;
        int32_t kind;
        Msg a, b;
        // Two signs are needed because descending turns only the comparison of two present,
        // different keys. Missing keys still come first, and ties still fall to the ascending
        // date.
        int ascending, descending; // signs of compare(a, b)
    };
    // Two rows depend on byte values. The byte 0xE9 is 233 unsigned and so follows 'z' (122), but
    // as a signed char it would be negative and come first. In "a\t\tc" against "a b", a raw tab
    // (9) would precede the space (32); taken as one space, the texts differ at 'c' and 'b', which
    // gives +1.
    const Row rows[] = {
        {"sender bytes: upper case before lower", SortBySender, {.from = "Zed"}, {.from = "adam"}, -1, +1},
        {"sender bytes compare unsigned", SortBySender, {.from = "\xe9t\xe9"}, {.from = "zed"}, +1, -1},
        {"sender prefix first", SortBySender, {.from = "bob"}, {.from = "bobby"}, -1, +1},
        {"equal senders: ascending date both ways", SortBySender,
         {.date = 19990504, .from = "bob"}, {.date = 19990503, .from = "bob"}, +1, +1},
        {"without sender first both ways", SortBySender, {.from = nullptr}, {.from = "aaa"}, -1, -1},
        {"other without sender first both ways", SortBySender, {.from = "aaa"}, {.from = nullptr}, +1, +1},
        {"both without sender: ascending date", SortBySender,
         {.date = 19990504, .from = nullptr}, {.date = 19990503, .from = nullptr}, +1, +1},
        {"both without sender, same date: equal", SortBySender, {.from = nullptr}, {.from = nullptr}, 0, 0},
        {"subject ignores case", SortBySubject, {.subject = "apple"}, {.subject = "Banana"}, -1, +1},
        {"subjects equal but for case: ascending date", SortBySubject,
         {.date = 19990502, .subject = "HELLO"}, {.date = 19990503, .subject = "hello"}, -1, -1},
        {"subjects equal but for blank runs: ascending date", SortBySubject,
         {.date = 19990504, .subject = "Build\t cache"}, {.date = 19990503, .subject = "build cache"}, +1, +1},
        {"a blank run is one space, not a tab byte", SortBySubject, {.subject = "a\t\tc"}, {.subject = "a b"}, +1, -1},
        {"without subject first both ways", SortBySubject, {.subject = nullptr}, {.subject = "a"}, -1, -1},
        {"both without subject: ascending date", SortBySubject,
         {.time = 60, .subject = nullptr}, {.time = 0, .subject = nullptr}, +1, +1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedMessage a(row.a), b(row.b);
        EXPECT_EQ(sign(compareMessages(a.record, b.record, row.kind, false)), row.ascending);
        EXPECT_EQ(sign(compareMessages(a.record, b.record, row.kind, true)), row.descending);
        EXPECT_EQ(sign(compareMessages(b.record, a.record, row.kind, false)), -row.ascending);
        // The swap is checked in the descending direction as well, where a missing key or a date
        // tie could easily be turned around for one argument order only.
        EXPECT_EQ(sign(compareMessages(b.record, a.record, row.kind, true)), -row.descending);
    }
}

// Every kind must be a consistent order, or the sort's result is arbitrary.
// Small value sets make ties, missing keys and wild zones frequent.
TEST_F(Sorting, RandomMessagesSortIntoAnOrderConsistentWithTheComparison)
{
    // A fixed seed makes a failure repeatable. The mt19937 sequence is the same everywhere, but
    // the distribution's mapping is left to the standard library, so another library may draw
    // other messages.
    constexpr unsigned kSeed = 20240607;
    std::printf("sorting property seed: %u\n", kSeed);
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    std::mt19937 random(kSeed);
    // The distribution includes both of its bounds, hence the minus one. The generator is captured
    // by reference so that successive picks advance the same sequence.
    auto pick = [&random](const auto &choices) {
        return choices[std::uniform_int_distribution<std::size_t>(0, std::size(choices) - 1)(random)];
    };
    const int32_t dates[] = {101, 19990501, 19990502};
    const int32_t times[] = {0, 3600, 86399};
    const int32_t zones[] = {0, -500, 100, 999999, INT32_MIN, INT32_MAX};
    const char *const froms[] = {nullptr, "a", "B", "b", "\xe9"};
    const char *const subjects[] = {nullptr, "x", "X", "y"};

    constexpr int kCount = 300;
    std::vector<Msg> messages;
    // Ids rise in filing order, which lets the check below use the ordinal as the original
    // position. Braces evaluate the picks from left to right, so the draws come in a fixed order.
    for (int id = 1; id <= kCount; ++id)
        messages.push_back({id, pick(dates), pick(times), pick(zones), pick(froms), pick(subjects)});

    for (int32_t kind : {SortByDate, SortBySender, SortBySubject}) {
        for (bool descending : {false, true}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + (descending ? " descending" : " ascending"));
            // Each pass refills the store, so it starts from filing order and not from the result
            // of the pass before.
            releaseStore();
            addSender("list", {{"topic", messages}});
            secondarySort(senders_, SortState{}, kind, descending);

            // These pointers lead into the store's own records and are good only until the next
            // releaseStore. Collecting them allows pairs to be reached by index.
            std::vector<const MessageRecord *> sorted;
            // nth counts from 1, so this takes the one sender and, below, its one thread.
            LinkedList *threads = ListView<DigestFile>(senders_).nth(1)->threads;
            for (const MessageRecord &m : ListView<MessageRecord>(ListView<ThreadRecord>(threads).nth(1)->messages))
                sorted.push_back(&m);
            // Stops here if the sort dropped or added a message, since checking pairs would then
            // mean little.
            ASSERT_EQ(sorted.size(), static_cast<std::size_t>(kCount));

            // A broken comparison could fail for a large share of the 44850 pairs (300 * 299 / 2),
            // so reporting ends after five.
            int faults = 0;
            for (std::size_t i = 0; i < sorted.size() && faults < 5; ++i) {
                // Compares each message with all later ones, not just its neighbour. Neighbours
                // can look right while a comparison runs in a circle, with a before b, b before c
                // and c before a.
                for (std::size_t j = i + 1; j < sorted.size() && faults < 5; ++j) {
                    const MessageRecord &a = *sorted[i], &b = *sorted[j];
                    const int ab = sign(compareMessages(a, b, kind, descending));
                    const int ba = sign(compareMessages(b, a, kind, descending));
                    // Three rules in one: swapping the arguments negates the result, no earlier
                    // message compares greater than a later one, and equal messages keep their
                    // filing order.
                    if (ab != -ba || ab > 0 || (ab == 0 && a.ordinal > b.ordinal)) {
                        ADD_FAILURE() << "ids " << a.ordinal << " and " << b.ordinal << " at places "
                                      << i << ", " << j << ": compare gives " << ab << " and " << ba;
                        ++faults;
                    }
                }
            }
        }
    }
}

// One sender whose thread orders differ by every kind. Delta's messages are
// filed newest first, so its first message changes when messages are sorted
// by date; Charlie's only message has no sender; "Zed" sorts before
// lower-case senders byte for byte.
void addMixedSender()
{
    addSender("list", {{"Delta", {{.id = 1, .date = 19990505, .from = "carol"},
                                  {.id = 2, .date = 19990501, .from = "alice"}}},
                       {"alpha", {{.id = 3, .date = 19990503, .from = "bob"}}},
                       {"Charlie", {{.id = 4, .date = 19990502, .from = nullptr}}},
                       {"bravo", {{.id = 5, .date = 19990504, .from = "Zed"}}}});
}

// The thread order is settled before the messages are sorted. With date for both levels, Delta is
// placed by message 1 (05-05) and comes last; had its messages been sorted first, message 2
// (05-01) would have put it at the front.
TEST_F(Sorting, ResortOrdersThreadsByTheirFirstMessagesAsSorted)
{
    struct Row {
        const char *name;
        // The four values are the primary kind, primary descending, secondary kind and secondary
        // descending. Primary orders the threads, secondary the messages inside them.
        SortState state;
        const char *expected;
    };
    const Row rows[] = {
        {"kind none keeps filing order", {SortNone, 0, SortNone, 0},
         "list{Delta:1,2 alpha:3 Charlie:4 bravo:5}"},
        {"kind none ignores descending", {SortNone, 1, SortNone, 0},
         "list{Delta:1,2 alpha:3 Charlie:4 bravo:5}"},
        {"date", {SortByDate, 0, SortNone, 0}, "list{Charlie:4 alpha:3 bravo:5 Delta:1,2}"},
        {"date descending", {SortByDate, 1, SortNone, 0}, "list{Delta:1,2 bravo:5 alpha:3 Charlie:4}"},
        {"sender, none first", {SortBySender, 0, SortNone, 0}, "list{Charlie:4 bravo:5 alpha:3 Delta:1,2}"},
        {"sender descending, none still first", {SortBySender, 1, SortNone, 0},
         "list{Charlie:4 Delta:1,2 alpha:3 bravo:5}"},
        {"subject ignoring case", {SortBySubject, 0, SortNone, 0}, "list{alpha:3 bravo:5 Charlie:4 Delta:1,2}"},
        {"subject descending", {SortBySubject, 1, SortNone, 0}, "list{Delta:1,2 Charlie:4 bravo:5 alpha:3}"},
        {"date by the first message as filed, then the message sort", {SortByDate, 0, SortByDate, 0},
         "list{Charlie:4 alpha:3 bravo:5 Delta:2,1}"},
        {"sender by the first message as filed, then the message sort", {SortBySender, 0, SortByDate, 0},
         "list{Charlie:4 bravo:5 alpha:3 Delta:2,1}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        releaseStore();
        addMixedSender();
        resort(senders_, row.state);
        EXPECT_EQ(layout(), row.expected);
    }
}

// The three spellings of "news" tie by subject, so their first dates decide: NEWS and News (05-01)
// come before news (05-03). NEWS and News tie again and stay as filed.
TEST_F(Sorting, ThreadSubjectsEqualButForCaseGoByFirstDateThenFilingOrder)
{
    // Distinct threads (subjects differ exactly) that the subject sort ties.
    addSender("list", {{"news", {{.id = 1, .date = 19990503}}},
                       {"NEWS", {{.id = 2, .date = 19990501}}},
                       {"Other", {{.id = 4, .date = 19990502}}},
                       {"News", {{.id = 3, .date = 19990501}}}});
    resort(senders_, {SortBySubject, 0, SortNone, 0});
    EXPECT_EQ(layout(), "list{NEWS:2 News:3 news:1 Other:4}");
    // This sorts the already sorted list. Descending moves Other to the front but leaves the three
    // tied threads in ascending date order.
    resort(senders_, {SortBySubject, 1, SortNone, 0});
    EXPECT_EQ(layout(), "list{Other:4 NEWS:2 News:3 news:1}");
}

// The empty thread is filed second, so it has to move to come first. It must beat strong rivals:
// one thread's message has no sender, and the other's has the very low date 101.
TEST_F(Sorting, ThreadWithoutMessagesComesFirstByEveryKind)
{
    for (int32_t kind : {SortByDate, SortBySender, SortBySubject}) {
        for (int32_t descending : {0, 1}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " descending " + std::to_string(descending));
            releaseStore();
            // Subjects equal but for case, so that by subject the messages decide.
            addSender("list", {{"ab", {{.id = 1, .from = nullptr, .subject = nullptr}}},
                               {"AB", {}},
                               {"Ab", {{.id = 2, .date = 101}}}});
            resort(senders_, {kind, descending, SortNone, 0});
            // Nine characters cover the sender, the empty thread and the gap after it. The order
            // of the other two threads varies with the kind, so it is left unchecked.
            EXPECT_EQ(layout().substr(0, 9), "list{AB: ");
        }
    }
}

TEST_F(Sorting, SecondarySortOrdersTheMessagesOfEveryThread)
{
    struct Row {
        const char *name;
        int32_t stateKind; // the current secondary kind
        int32_t kind;
        bool descending;
        const char *expected;
    };
    // In the descending sender row, message 4 stays first for want of a sender, then carol's 2 and
    // 5, then bob's 3 (time 32400) before 1 (36000). In the descending date row, 2 still precedes
    // 5, which reversing an ascending result would not give.
    const Row rows[] = {
        {"date", SortNone, SortByDate, false, "list{topic:2,5,4,3,1} other{more:7,6}"},
        {"date descending, equal keep filing order", SortNone, SortByDate, true,
         "list{topic:1,3,4,2,5} other{more:6,7}"},
        {"sender, then ascending date", SortNone, SortBySender, false, "list{topic:4,3,1,2,5} other{more:7,6}"},
        {"sender descending, dates still ascending", SortNone, SortBySender, true,
         "list{topic:4,2,5,3,1} other{more:7,6}"},
        {"subject: one subject, so ascending date", SortNone, SortBySubject, false,
         "list{topic:2,5,4,3,1} other{more:7,6}"},
        {"subject descending: still ascending date", SortNone, SortBySubject, true,
         "list{topic:2,5,4,3,1} other{more:7,6}"},
        {"kind none takes the current kind", SortByDate, SortNone, true, "list{topic:1,3,4,2,5} other{more:6,7}"},
        {"kind none with no current kind does nothing", SortNone, SortNone, true,
         "list{topic:1,2,3,4,5} other{more:6,7}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        releaseStore();
        // 2 and 5 are equal by every kind; 1 and 3 share a sender and a date.
        addSender("list", {{"topic", {{.id = 1, .date = 19990503, .time = 36000, .from = "bob"},
                                      {.id = 2, .date = 19990501, .from = "carol"},
                                      {.id = 3, .date = 19990503, .time = 32400, .from = "bob"},
                                      {.id = 4, .date = 19990502, .from = nullptr},
                                      {.id = 5, .date = 19990501, .from = "carol"}}}});
        // A second sender shows that the sort reaches past the first one's threads.
        addSender("other", {{"more", {{.id = 6, .date = 19990502}, {.id = 7, .date = 19990501}}}});
        // The state's own direction is always 0 here, so the rows expecting descending order show
        // that the argument decides it, even when the kind is taken from the state.
        secondarySort(senders_, {SortNone, 0, row.stateKind, 0}, row.kind, row.descending);
        EXPECT_EQ(layout(), row.expected);
    }
}

TEST_F(Sorting, SortCommandsSetTheStateAndNeverReorderSenders)
{
    struct Row {
        // Written as numbers, so the rows also pin the command values themselves.
        int command;
        SortState before, after;
        std::optional<SortLevel> level;
    };
    // A command that picks a kind keeps the direction already set, a descending command flips its
    // flag even when the kind is none, and neither touches the other level.
    const Row rows[] = {
        {10130, {SortBySubject, 1, SortBySender, 1}, {SortByDate, 1, SortBySender, 1}, SortLevel::Primary},
        {10131, {SortNone, 0, SortNone, 0}, {SortBySender, 0, SortNone, 0}, SortLevel::Primary},
        {10132, {SortByDate, 0, SortByDate, 0}, {SortBySubject, 0, SortByDate, 0}, SortLevel::Primary},
        {10133, {SortByDate, 0, SortNone, 0}, {SortByDate, 1, SortNone, 0}, SortLevel::Primary},
        {10133, {SortByDate, 1, SortNone, 1}, {SortByDate, 0, SortNone, 1}, SortLevel::Primary},
        {10135, {SortBySender, 1, SortBySender, 1}, {SortBySender, 1, SortByDate, 1}, SortLevel::Secondary},
        {10136, {SortNone, 0, SortNone, 0}, {SortNone, 0, SortBySender, 0}, SortLevel::Secondary},
        {10137, {SortNone, 0, SortByDate, 0}, {SortNone, 0, SortBySubject, 0}, SortLevel::Secondary},
        {10138, {SortNone, 1, SortByDate, 0}, {SortNone, 1, SortByDate, 1}, SortLevel::Secondary},
        {10138, {SortNone, 0, SortNone, 1}, {SortNone, 0, SortNone, 0}, SortLevel::Secondary},
        // Not sort commands: the gap between the levels and the neighbours.
        {10129, {SortByDate, 0, SortByDate, 0}, {SortByDate, 0, SortByDate, 0}, std::nullopt},
        {10134, {SortByDate, 0, SortByDate, 0}, {SortByDate, 0, SortByDate, 0}, std::nullopt},
        {10139, {SortByDate, 0, SortByDate, 0}, {SortByDate, 0, SortByDate, 0}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        releaseStore();
        // Filed with zeta ahead of Alpha, an order that sorting the senders by name would reverse.
        addSender("zeta", {{"z", {{.id = 1, .date = 19990502, .from = "z"}}}});
        addSender("Alpha", {{"b", {{.id = 2, .date = 19990503, .from = "b"}}},
                            {"a", {{.id = 3, .date = 19990501, .from = "a"}}}});
        SortState state = row.before;
        // The result tells whether the number was a sort command at all; for others the state must
        // come back unchanged.
        EXPECT_EQ(runSortCommand(senders_, state, row.command), row.level.has_value());
        EXPECT_EQ(state, row.after);
        EXPECT_EQ(sortCommandLevel(row.command), row.level);
        EXPECT_EQ(layout().substr(0, 6), "zeta{z");
    }
}

TEST_F(Sorting, PrimaryDescendingResortsByTheCurrentFirstMessages)
{
    // Messages filed oldest first and sorted newest first: after the first
    // sort, each thread's first message is its newest.
    addSender("list", {{"early", {{.id = 1, .date = 19990501}, {.id = 2, .date = 19990510}}},
                       {"late", {{.id = 3, .date = 19990505}, {.id = 4, .date = 19990506}}}});
    SortState state{SortByDate, 0, SortByDate, 1};
    resort(senders_, state);
    EXPECT_EQ(layout(), "list{early:2,1 late:4,3}"); // by 05-01 and 05-05, as filed

    // The layout stays the same here because two changes cancel out: the direction turns, but the
    // threads are now judged by messages 2 and 4 instead of 1 and 3.
    ASSERT_TRUE(runSortCommand(senders_, state, SortPrimaryDescending));
    EXPECT_EQ(state.primaryDescending, 1);
    EXPECT_EQ(layout(), "list{early:2,1 late:4,3}"); // by 05-10 and 05-06, descending
    ASSERT_TRUE(runSortCommand(senders_, state, SortPrimaryDescending));
    EXPECT_EQ(state.primaryDescending, 0);
    EXPECT_EQ(layout(), "list{late:4,3 early:2,1}"); // by 05-10 and 05-06, ascending
}

TEST_F(Sorting, SecondaryCommandsLeaveTheThreadOrderAlone)
{
    addSender("list", {{"early", {{.id = 1, .date = 19990501}, {.id = 2, .date = 19990510}}},
                       {"late", {{.id = 3, .date = 19990505}, {.id = 4, .date = 19990506}}}});
    SortState state{SortByDate, 0, SortNone, 0};
    resort(senders_, state);
    EXPECT_EQ(layout(), "list{early:1,2 late:3,4}");

    // With no secondary kind, the direction has nothing to turn.
    ASSERT_TRUE(runSortCommand(senders_, state, SortSecondaryDescending));
    // The flag is stored all the same, and the next command relies on it: choosing date then sorts
    // newest first without a further toggle.
    EXPECT_EQ(layout(), "list{early:1,2 late:3,4}");

    // Newest first within each thread; the threads stay where they were.
    ASSERT_TRUE(runSortCommand(senders_, state, SortSecondaryByDate));
    // A fresh thread sort would now compare 05-10 with 05-06 and put late first, so the unchanged
    // order shows that only messages were sorted.
    EXPECT_EQ(layout(), "list{early:2,1 late:4,3}");
}

// A default state has no primary kind, so the command records the new direction but gives the sort
// nothing to order by.
TEST_F(Sorting, PrimaryDescendingWithKindNoneKeepsFilingOrder)
{
    addMixedSender();
    SortState state;
    ASSERT_TRUE(runSortCommand(senders_, state, SortPrimaryDescending));
    EXPECT_EQ(state.primaryDescending, 1);
    EXPECT_EQ(layout(), "list{Delta:1,2 alpha:3 Charlie:4 bravo:5}");
}

// Paths c and d share a date and are filed in that order, so "abcd" comes out only if the sort is
// stable as well as ordered by date.
TEST_F(Sorting, FilesSortByAscendingDateKeepingEqualDatesInOrder)
{
    // This list belongs to no sender in the store, so the test has to release the texts and the
    // list itself.
    LinkedList *files = CreatLL();
    const ListView<FileEntry> view(files);
    sortFilesByDate(files); // empty
    for (auto [path, date] : {std::pair{"c", 19990503}, {"a", 19990501}, {"d", 19990503}, {"b", 19990502}})
        view.append({ownText(path), date});
    sortFilesByDate(files);
    std::string order;
    for (FileEntry &file : view) {
        // The path is copied into the result before its text is released, and the list is freed
        // only after the loop, which still walks it.
        order += file.path;
        releaseTexts(file);
    }
    FreeLL(files);
    EXPECT_EQ(order, "abcd");
}

// Returns a reference to its own member, so switches set on v beforehand are what the tested code
// reads.
class FakeSettings : public SettingsAccess {
public:
    const SettingsValues &values() const override { return v; }
    SettingsValues v;
};

TEST(SortSettings, SwitchesThatAreOnSetTheStateAndOthersLeaveIt)
{
    struct Row {
        const char *name;
        // A plain function pointer, so the lambdas in the rows cannot capture anything; each works
        // only on the values it is handed.
        void (*set)(SettingsValues &);
        SortState before, after;
    };
    const Row rows[] = {
        {"all off", [](SettingsValues &) {}, {SortBySender, 1, SortByDate, 1}, {SortBySender, 1, SortByDate, 1}},
        {"primary date", [](SettingsValues &v) { v.primaryDateSort = true; }, {}, {SortByDate, 0, SortNone, 0}},
        {"primary sender descending",
         [](SettingsValues &v) { v.primarySenderSort = v.primaryDescending = true; },
         {}, {SortBySender, 1, SortNone, 0}},
        {"primary subject", [](SettingsValues &v) { v.primarySubjectSort = true; },
         {SortByDate, 0, SortNone, 0}, {SortBySubject, 0, SortNone, 0}},
        {"several primary kinds: the last wins",
         [](SettingsValues &v) { v.primaryDateSort = v.primarySenderSort = v.primarySubjectSort = true; },
         {}, {SortBySubject, 0, SortNone, 0}},
        {"secondary date", [](SettingsValues &v) { v.secondaryDateSort = true; },
         {SortNone, 0, SortBySender, 0}, {SortNone, 0, SortByDate, 0}},
        {"secondary sender descending",
         [](SettingsValues &v) { v.secondarySenderSort = v.secondaryDescending = true; },
         {}, {SortNone, 0, SortBySender, 1}},
        {"descending off keeps a command's descending",
         [](SettingsValues &v) { v.primaryDateSort = v.secondaryDateSort = true; },
         {SortByDate, 1, SortByDate, 1}, {SortByDate, 1, SortByDate, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeSettings settings;
        row.set(settings.v);
        SortState state = row.before;
        // The result must tell whether the state changed, not whether a switch was on: the last
        // row has two switches on, yet expects false because the state already held those kinds.
        EXPECT_EQ(applySortSettings(settings, state), !(row.before == row.after));
        EXPECT_EQ(state, row.after);
    }
}

} // namespace
} // namespace qm
