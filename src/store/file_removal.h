// Taking files out of the store: the messages read from one file out of a
// DigestFile, and a whole DigestFile out of the sender list. Used by the
// Digest Information dialog ("Remove", "Remove & Delete") and its date filter.
//
// Not thread-safe, like the store: the caller makes sure that nothing else
// reads or changes the store meanwhile, and that no tree entry points into
// the records that go.
#pragma once

#include <cstddef>
#include <string_view>

#include "store/linked_list.h"
#include "store/records.h"

namespace qm {

// Takes the file `path` (compared exactly) out of `digest`: the first
// FileEntry whose path equals it, and in every thread every MessageRecord
// whose filePath equals it, with their texts; a thread left without messages
// is removed with its texts. Afterwards each thread's unreadCount and the
// digest's messageCount and unreadCount are the sums over what is left.
// Returns true when the digest has no threads left; the caller then removes
// it from the sender list (removeDigest). A path the digest does not hold
// changes nothing.
bool takeFileOut(DigestFile &digest, std::string_view path);

// Removes `digest`, an element of the sender list (or of any list of
// DigestFile), from its list and releases everything it owns: its threads
// with their messages, its files, all their texts. `digest` is invalid
// afterwards.
void removeDigest(DigestFile *digest);

// The same for the n-th DigestFile of `senders` (1-based, as by NthLL);
// false, changing nothing, when there is no such element.
bool removeDigestAt(LinkedList *senders, std::ptrdiff_t n);

} // namespace qm
