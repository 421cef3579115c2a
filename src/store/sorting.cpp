/*
 * Orders the linked lists of the store in place, by comparisons chosen at run time from a kind and
 * a direction. A menu command enters through runSortCommand, which updates the SortState first and
 * then calls primarySort, secondarySort or resort with the new values. Those walk the senders and
 * hand each thread or message list to sortList, which picks a comparison instance for it.
 * primarySort always ends in secondarySort, so a change of the thread order also reorders
 * messages, while a secondary command leaves the threads alone. applySortSettings only changes the
 * state; its caller has to sort afterwards.
 */
#include "store/sorting.h"

#include <cstring>

#include "base/settings_access.h"
#include "store/ascii_text.h"
#include "store/list_view.h"

namespace qm {
namespace {

template <class T>
int threeWay(const T &a, const T &b)
{
    // Yields exactly -1, 0 or 1 without subtracting, so wide values cannot overflow and callers
    // may negate the result.
    return (a > b) - (a < b);
}

unsigned char foldAscii(unsigned char c)
{
    // Bytes outside A to Z, including those above 127, pass through unchanged, so the order does
    // not depend on the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool isWhiteByte(unsigned char c) { return ascii::isWhite(static_cast<char>(c)); }

// Subjects as threads know them: ASCII case ignored and every run of white
// space (spaces, tabs, CR, LF) read as one space.
int compareSubjects(const char *a, const char *b)
{
    // Unsigned bytes put characters above 127 after ASCII, as strcmp does in compareExactly.
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    for (;; ++x, ++y) {
        unsigned char cx = foldAscii(*x);
        unsigned char cy = foldAscii(*y);
        if (isWhiteByte(cx)) {
            cx = ' ';
            // Stops on the last white byte of the run, so the loop's own step lands on the next
            // word. "Re:  Hi" and "re: hi" therefore compare equal, while a trailing space still
            // sorts after the same text without it.
            while (isWhiteByte(x[1]))
                ++x;
        }
        if (isWhiteByte(cy)) {
            cy = ' ';
            while (isWhiteByte(y[1]))
                ++y;
        }
        // Equal bytes that are both the terminator end the loop with 0; a shorter text ends here
        // too, its zero byte being the smaller.
        if (cx != cy || cx == '\0')
            return threeWay(cx, cy);
    }
}

int compareExactly(const char *a, const char *b)
{
    // strcmp compares the bytes as unsigned char.
    return threeWay(std::strcmp(a, b), 0);
}

// The chain shared by sender and subject: missing key first in both
// directions, then the key in the given direction, then ascending date.
// `tieBreak` is the ascending comparison that equal keys fall back to.
template <class TieBreak>
int compareByKey(const char *a, const char *b, int (*compareKeys)(const char *, const char *),
                 bool descending, TieBreak tieBreak)
{
    // Decided before `descending` is looked at, which is what keeps missing keys in front in both
    // directions.
    if (a == nullptr || b == nullptr) {
        if (a != nullptr)
            return +1;
        if (b != nullptr)
            return -1;
        return tieBreak();
    }
    // Only the key result is negated; the tie break below stays ascending. Descending by sender,
    // "b" comes before "a", but two messages from "a" still run from the older to the newer.
    if (const int result = compareKeys(a, b); result != 0)
        return descending ? -result : result;
    return tieBreak();
}

const MessageRecord *firstMessage(const ThreadRecord &thread)
{
    return thread.messages != nullptr ? ListView<MessageRecord>(thread.messages).nth(1) : nullptr;
}

// Threads without messages first, in both directions.
int compareForMissingMessages(const MessageRecord *a, const MessageRecord *b)
{
    // Gives -1 when only `a` is missing, 1 when only `b` is, and 0 when both are.
    return (a != nullptr) - (b != nullptr);
}

bool isSortKind(int32_t kind)
{
    // SortNone and unknown values fail here, which lets the callers skip walking the store.
    return kind == SortByDate || kind == SortBySender || kind == SortBySubject;
}

// QSortLL takes a plain function, so each kind and direction is one instance.
template <class T, int (*Compare)(const T &, const T &, int32_t, bool), int32_t Kind, bool Descending>
int fixedOrder(const T &a, const T &b)
{
    return Compare(a, b, Kind, Descending);
}

template <class T, int (*Compare)(const T &, const T &, int32_t, bool), int32_t Kind>
void sortByKind(ListView<T> view, bool descending)
{
    // Turns the run-time direction into a template argument, as the sort accepts only a comparison
    // fixed at compile time.
    if (descending)
        view.template sort<fixedOrder<T, Compare, Kind, true>>();
    else
        view.template sort<fixedOrder<T, Compare, Kind, false>>();
}

template <class T, int (*Compare)(const T &, const T &, int32_t, bool)>
void sortList(LinkedList *list, int32_t kind, bool descending)
{
    if (list == nullptr)
        return;
    const ListView<T> view(list);
    // Each case passes its kind on as a constant; any other kind leaves the list as it was.
    switch (kind) {
    case SortByDate:
        sortByKind<T, Compare, SortByDate>(view, descending);
        break;
    case SortBySender:
        sortByKind<T, Compare, SortBySender>(view, descending);
        break;
    case SortBySubject:
        sortByKind<T, Compare, SortBySubject>(view, descending);
        break;
    default:
        break;
    }
}

void sortEveryThreadsMessages(LinkedList *senders, int32_t kind, bool descending)
{
    if (senders == nullptr || !isSortKind(kind))
        return;
    for (DigestFile &digest : ListView<DigestFile>(senders)) {
        if (digest.threads == nullptr)
            continue;
        for (ThreadRecord &thread : ListView<ThreadRecord>(digest.threads))
            sortList<MessageRecord, compareMessages>(thread.messages, kind, descending);
    }
}

void sortEverySendersThreads(LinkedList *senders, int32_t kind, bool descending)
{
    if (senders == nullptr || !isSortKind(kind))
        return;
    for (DigestFile &digest : ListView<DigestFile>(senders))
        sortList<ThreadRecord, compareThreads>(digest.threads, kind, descending);
}

int flag(bool on)
{
    return on ? 1 : 0;
}

} // namespace

std::optional<SortLevel> sortCommandLevel(int command)
{
    // The numbers are not one unbroken range: 10134 lies between the two groups and gives nullopt.
    switch (command) {
    case SortPrimaryByDate:
    case SortPrimaryBySender:
    case SortPrimaryBySubject:
    case SortPrimaryDescending:
        return SortLevel::Primary;
    case SortSecondaryByDate:
    case SortSecondaryBySender:
    case SortSecondaryBySubject:
    case SortSecondaryDescending:
        return SortLevel::Secondary;
    default:
        return std::nullopt;
    }
}

int64_t timeKey(const MessageRecord &message)
{
    // The cast comes before the multiplication so that the product is formed in 64 bits: 600000 *
    // 3600 = 2160000000 would already exceed a 32-bit int.
    return static_cast<int64_t>(message.zoneNumber) * 3600 + message.timeValue;
}

int compareMessagesByDate(const MessageRecord &a, const MessageRecord &b, bool descending)
{
    int result = threeWay(a.dateValue, b.dateValue);
    if (result == 0)
        result = threeWay(timeKey(a), timeKey(b));
    // Reverses date and time key together, so descending also puts the later time first within one
    // date.
    return descending ? -result : result;
}

int compareMessagesBySender(const MessageRecord &a, const MessageRecord &b, bool descending)
{
    return compareByKey(a.from, b.from, compareExactly, descending,
                        [&] { return compareMessagesByDate(a, b, false); });
}

int compareMessagesBySubject(const MessageRecord &a, const MessageRecord &b, bool descending)
{
    return compareByKey(a.subject, b.subject, compareSubjects, descending,
                        [&] { return compareMessagesByDate(a, b, false); });
}

int compareMessages(const MessageRecord &a, const MessageRecord &b, int32_t kind, bool descending)
{
    switch (kind) {
    case SortByDate:
        return compareMessagesByDate(a, b, descending);
    case SortBySender:
        return compareMessagesBySender(a, b, descending);
    case SortBySubject:
        return compareMessagesBySubject(a, b, descending);
    default:
        return 0;
    }
}

int compareThreads(const ThreadRecord &a, const ThreadRecord &b, int32_t kind, bool descending)
{
    if (!isSortKind(kind))
        return 0;
    const MessageRecord *firstA = firstMessage(a);
    const MessageRecord *firstB = firstMessage(b);
    // Subject is handled before the check for missing messages because the key belongs to the
    // thread itself: a thread without messages still takes its place by subject, and its lack of
    // messages matters only on a tie.
    if (kind == SortBySubject) {
        return compareByKey(a.subject, b.subject, compareSubjects, descending, [&] {
            if (firstA == nullptr || firstB == nullptr)
                return compareForMissingMessages(firstA, firstB);
            return compareMessagesByDate(*firstA, *firstB, false);
        });
    }
    if (firstA == nullptr || firstB == nullptr)
        return compareForMissingMessages(firstA, firstB);
    // The direction is passed on rather than applied here, so the missing-sender and tie rules of
    // the message comparisons hold for threads too.
    return compareMessages(*firstA, *firstB, kind, descending);
}

int compareFilesByDate(const FileEntry &a, const FileEntry &b)
{
    return threeWay(a.date, b.date);
}

// Threads are compared through their first messages as they stand before
// the message sort of the same run.
void primarySort(LinkedList *senders, const SortState &state, int32_t kind, bool descending)
{
    if (isSortKind(kind))
        sortEverySendersThreads(senders, kind, descending);
    // SortNone makes secondarySort take its kind from the state. This runs even when the primary
    // kind is SortNone, so messages are still sorted then.
    secondarySort(senders, state, SortNone, state.secondaryDescending != 0);
}

void secondarySort(LinkedList *senders, const SortState &state, int32_t kind, bool descending)
{
    // Still SortNone after this when the state has no secondary kind; the check below then returns
    // without touching the messages.
    if (kind == SortNone)
        kind = state.secondaryKind;
    if (!isSortKind(kind))
        return;
    sortEveryThreadsMessages(senders, kind, descending);
}

void resort(LinkedList *senders, const SortState &state)
{
    primarySort(senders, state, state.primaryKind, state.primaryDescending != 0);
}

bool runSortCommand(LinkedList *senders, SortState &state, int command)
{
    switch (command) {
    case SortPrimaryByDate:
    case SortPrimaryBySender:
    case SortPrimaryBySubject:
        // Relies on the three commands being consecutive and in the order of SortKind: 10132 -
        // 10130 + 1 = 3, which is SortBySubject.
        state.primaryKind = SortByDate + (command - SortPrimaryByDate);
        primarySort(senders, state, state.primaryKind, state.primaryDescending != 0);
        return true;
    case SortPrimaryDescending:
        // Any nonzero value counts as on and becomes 0; zero becomes 1.
        state.primaryDescending = flag(state.primaryDescending == 0);
        resort(senders, state);
        return true;
    case SortSecondaryByDate:
    case SortSecondaryBySender:
    case SortSecondaryBySubject:
        // The same arithmetic from its own base: 10136 - 10135 + 1 = 2, SortBySender.
        state.secondaryKind = SortByDate + (command - SortSecondaryByDate);
        secondarySort(senders, state, state.secondaryKind, state.secondaryDescending != 0);
        return true;
    case SortSecondaryDescending:
        state.secondaryDescending = flag(state.secondaryDescending == 0);
        secondarySort(senders, state, SortNone, state.secondaryDescending != 0);
        return true;
    default:
        return false;
    }
}

bool applySortSettings(const SettingsAccess &settings, SortState &state)
{
    // Compared with the final state at the end, so a switch that sets a value already in force
    // does not count as a change.
    const SortState before = state;
    if (settings.primaryDateSort())
        state.primaryKind = SortByDate;
    // Separate tests rather than an else chain let later switches override earlier ones: with date
    // and subject both on, the kind ends as 3.
    if (settings.primarySenderSort())
        state.primaryKind = SortBySender;
    if (settings.primarySubjectSort())
        state.primaryKind = SortBySubject;
    if (settings.primaryDescending())
        state.primaryDescending = 1;
    // No switch is read for subject here, so a secondary kind of 3 set by a command stays unless
    // the date or sender switch is on.
    if (settings.secondaryDateSort())
        state.secondaryKind = SortByDate;
    if (settings.secondarySenderSort())
        state.secondaryKind = SortBySender;
    if (settings.secondaryDescending())
        state.secondaryDescending = 1;
    return state != before;
}

void sortFilesByDate(LinkedList *files)
{
    if (files != nullptr)
        ListView<FileEntry>(files).sort<compareFilesByDate>();
}

} // namespace qm
