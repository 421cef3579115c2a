// The order of the store: threads of each sender by the primary sort kind,
// messages of each thread by the secondary kind. Senders are never sorted:
// they keep the order in which the loader first met them.
//
// Comparisons return negative, zero or positive as for qsort, and each kind
// is a chain of keys whose last tie is broken by input order: every sort is
// stable, in both directions. "Descending" reverses what the comparison
// orders; elements that compare equal keep their input order either way.
//
// The store has no lock: the sorts run on the loading thread after a load or
// on the sort thread of a sort command, never both at once (the main window
// disables its commands while either runs). They read the sort state, which
// the window thread writes only while no load or sort runs.
#pragma once

#include <cstdint>
#include <optional>

#include "store/linked_list.h"
#include "store/records.h"
#include "store/sort_state.h"

namespace qm {

class SettingsAccess;

// The commands of the Sort menu. "Secondary By Subject" has no menu item.
enum SortCommand : int {
    SortPrimaryByDate = 10130,
    SortPrimaryBySender = 10131,
    SortPrimaryBySubject = 10132,
    SortPrimaryDescending = 10133,
    SortSecondaryByDate = 10135,
    SortSecondaryBySender = 10136,
    SortSecondaryBySubject = 10137,
    SortSecondaryDescending = 10138,
};

enum class SortLevel { Primary, Secondary };

// Which level a sort command works on; nullopt for any other identifier.
std::optional<SortLevel> sortCommandLevel(int command);

// zoneNumber × 3600 + timeValue, in 64 bits so that no zone token overflows.
// The zone counts as given ("-0500" is -500 hours' worth of seconds): it is
// a tie-break within one date, not a conversion to universal time.
int64_t timeKey(const MessageRecord &message);

// By dateValue, then by timeKey.
int compareMessagesByDate(const MessageRecord &a, const MessageRecord &b, bool descending);

// By `from`, byte for byte (bytes unsigned); by `subject`, ignoring the case
// of ASCII letters and reading each run of white space as one space. A
// message without the key comes before every message with it, in both
// directions; two messages with equal keys, or both without one, go by
// ascending date whatever the direction.
int compareMessagesBySender(const MessageRecord &a, const MessageRecord &b, bool descending);
int compareMessagesBySubject(const MessageRecord &a, const MessageRecord &b, bool descending);

// The comparison of `kind` (a SortKind); 0 for SortNone or an unknown kind.
int compareMessages(const MessageRecord &a, const MessageRecord &b, int32_t kind,
                    bool descending);

// By date and by sender, threads compare as their first messages do. By
// subject, the threads' own subjects are compared as messages' subjects are,
// equal subjects going by the ascending date of the first messages. Where the
// first messages decide, a thread without messages comes before every thread
// with some, in both directions. 0 for SortNone or an unknown kind.
int compareThreads(const ThreadRecord &a, const ThreadRecord &b, int32_t kind, bool descending);

// By ascending date.
int compareFilesByDate(const FileEntry &a, const FileEntry &b);

// Sorts the threads of every sender by `kind` (nothing for SortNone), then
// the messages of every thread by the state's secondary settings. Threads
// are compared through their first messages as they stand before that
// message sort.
void primarySort(LinkedList *senders, const SortState &state, int32_t kind, bool descending);

// Sorts the messages of every thread by `kind`, SortNone standing for the
// state's secondary kind; nothing when the kind comes out SortNone. The
// thread order is left as it is.
void secondarySort(LinkedList *senders, const SortState &state, int32_t kind, bool descending);

// primarySort with the state's primary settings: threads by the primary
// settings, then messages by the secondary ones. The loader runs it after
// each load.
void resort(LinkedList *senders, const SortState &state);

// The store work of a sort command, run on the command's sort thread:
//   10130-10132  primary kind 1-3, then primarySort with it
//   10133        toggles primary descending, then resort
//   10135-10137  secondary kind 1-3, then secondarySort with it
//   10138        toggles secondary descending, then secondarySort with the
//                current kind (nothing when that is SortNone)
// The window shows the new state as check marks; it must not change the
// state itself. Returns false, changing nothing, for any other identifier.
bool runSortCommand(LinkedList *senders, SortState &state, int command);

// Takes the preferences' sort switches into the state. Only switches that are
// on count: the primary kind becomes 1, 2 or 3 for "primaryDateSort",
// "primarySenderSort" or "primarySubjectSort" (the last of them that is on
// wins), the secondary kind 1 or 2 for "secondaryDateSort" or
// "secondarySenderSort", and each "...Descending" switch that is on sets its
// flag; switches that are off leave the state as the sort commands left it.
// Returns whether the state changed, that is whether the store's order no
// longer matches it until the next resort.
bool applySortSettings(const SettingsAccess &settings, SortState &state);

// Sorts a sender's `files` by ascending date; equal dates keep their order.
void sortFilesByDate(LinkedList *files);

} // namespace qm
