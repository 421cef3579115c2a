// The store as the dump prints it: the sender list as one JSON document, or
// its counts as one line.
//
// Document (keys in this order; lists in list order):
//   {"senders": [SENDER, ...]}
//   SENDER  {"sender", "from", "replyTo", "to", "subject", "isDigest",
//            "messageCount", "unreadCount", "files": [{"path", "date"}, ...],
//            "threads": [THREAD, ...]}
//   THREAD  {"subject", "from", "replyTo", "unreadCount", "messages": [MESSAGE, ...]}
//   MESSAGE {"ordinal", "dateText", "dateValue", "timeText", "timeValue",
//            "zoneText", "zoneNumber", "from", "messageId", "subject", "body",
//            "filePath", "fileDate", "unread"}
// A text field the record holds no text in is null; numbers are decimal.
#pragma once

#include <cstdint>
#include <cstdio>

#include "store/linked_list.h"

namespace qm::dump {

class JsonWriter;

// Writes the document for `senders` (a list of DigestFile; null reads as
// empty) without a line end.
void writeStore(LinkedList *senders, JsonWriter &json);

struct StoreCounts {
    int64_t senders = 0;
    int64_t threads = 0;
    int64_t messages = 0;
    int64_t unread = 0; // messages whose unread flag is set

    bool operator==(const StoreCounts &) const = default;
};

StoreCounts countStore(LinkedList *senders);

// "senders S threads T messages M unread U" and a line end.
void writeSummary(const StoreCounts &counts, std::FILE *out);

} // namespace qm::dump
