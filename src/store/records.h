// The store of parsed mail: one process-wide sender list of DigestFile, each
// with its ThreadRecords and FileEntries, each ThreadRecord with its
// MessageRecords.
//
// Records are plain structures copied byte for byte into LinkedLists; the
// copy in the list is the record. The lists own the copies, the records own
// their texts: every `char *` field is either nullptr ("none") or a text made
// by ownText and released by releaseTexts, never by free() or delete.
// Copying a record into a list moves the ownership of its texts with it.
//
// Invariants after each load: within one DigestFile no two ThreadRecords have
// equal `subject` (exact comparison); no two DigestFiles have `sender`s equal
// ignoring case; a DigestFile's `messageCount` and `unreadCount` are the
// sums over its `threads`; every MessageRecord's `subject` equals its
// thread's.
//
// The store has no lock. Its writers (the loading, sort and clearing threads
// and a few window commands) never run at the same time; the main window
// disables its commands while one of the threads runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/linked_list.h"

namespace qm {

struct MessageRecord {
    char dateText[80] = {};  // the date part of the Date header as written
    int32_t dateValue = 0;   // YYYYMMDD; 101 when the date cannot be read
    char timeText[80] = {};  // the time part of the Date header
    int32_t timeValue = 0;   // seconds since midnight
    char zoneText[12] = {};  // the token after the time: "-0500", "GMT"
    int32_t zoneNumber = 0;  // zoneText as atoi reads it: -500, 0 for "GMT"
    char *from = nullptr;      // address part of From, or none
    char *messageId = nullptr; // Message-ID value, or none
    char *subject = nullptr;   // without leading "Re:" prefixes
    char *body = nullptr;      // the message's lines joined
    // The declarations that apply to `body` as stored, for decoding it when
    // it is shown; none stands for the default, so that most records own no
    // text here (see ownContentType, ownTransferEncoding).
    char *contentType = nullptr;      // whole Content-Type value, unfolded, or none (text/plain)
    char *transferEncoding = nullptr; // Content-Transfer-Encoding still to undo on `body`, or none
    // The address the post's own List-Post header names (bare, see
    // list_addresses.h), or none: most posts of digests carry none.
    char *listPost = nullptr;
    char *filePath = nullptr;  // the file holding the message, as opened
    int32_t fileDate = 0;      // that file's modification date, YYYYMMDD
    int32_t unread = 0;        // 1 when not yet read, else 0
    int32_t ordinal = 0;       // 1-based position within its file
};

// The messages of one sender that share one subject.
struct ThreadRecord {
    char *subject = nullptr;  // the thread's key
    char *replyTo = nullptr;  // reply address of the thread's first message, or none
    char *from = nullptr;     // sender line of the thread's first message, or none
    LinkedList *messages = nullptr; // of MessageRecord
    int32_t unreadCount = 0;  // messages with unread = 1
};

// One input file that contributed to a sender.
struct FileEntry {
    char *path = nullptr; // as opened
    int32_t date = 0;     // modification date, YYYYMMDD
};

// One list sender with everything read from it.
struct DigestFile {
    char *replyTo = nullptr;  // where replies to this sender go, or none
    char *from = nullptr;     // From of the first section's top header block, or none
    LinkedList *threads = nullptr; // of ThreadRecord
    char *subject = nullptr;  // subject of the first section, or none
    char *sender = nullptr;   // the grouping key; "Messages" for plain messages
    char *to = nullptr;       // To of the first section, or none
    // Where the list takes posts, as its first section that names one says
    // (bare addresses, see list_addresses.h); none for "Messages".
    char *listPost = nullptr;         // its List-Post address, or none
    char *mastheadAddress = nullptr;  // its masthead's submission address, or none
    LinkedList *files = nullptr;   // of FileEntry, by ascending date
    int32_t messageCount = 0; // messages in all threads
    int32_t isDigest = 0;     // 1 for a digest sender, 0 for "Messages"
    int32_t unreadCount = 0;  // unread messages in all threads
};

// A NUL-terminated copy of `text` owned by the record it is stored in.
char *ownText(std::string_view text);

// The declarations of a stored body as a MessageRecord keeps them. A
// Content-Type value is kept with white space trimmed at both ends; none when
// it is empty or "text/plain" (any case) without parameters. A transfer
// encoding is kept trimmed and in lower case ("base64", "quoted-printable");
// none when it is empty, "7bit", "8bit" or "binary", which leave the body as
// it is.
char *ownContentType(std::string_view value);
char *ownTransferEncoding(std::string_view value);
// What those keep of `value`: false, or the text kept in `kept`.
bool keptContentType(std::string_view value, std::string_view &kept);
bool keptTransferEncoding(std::string_view value, std::string &kept);

// Owns copies of values[i] into *targets[i] at once (one trip to the
// allocator for a record's texts); each is released on its own.
void ownTexts(std::span<const std::string_view> values, std::span<char **const> targets);

// Releases the owned texts of a record and sets their fields to none. Lists
// are left alone: the caller frees or hands them on.
void releaseTexts(MessageRecord &record);
void releaseTexts(ThreadRecord &record);
void releaseTexts(FileEntry &record);
void releaseTexts(DigestFile &record);

// A thread's texts, its message list with the messages' texts; the record
// itself stays in its list for the caller to remove.
void releaseThread(ThreadRecord &thread);

// Stores `text` in a fixed text field, cut to the field's size less the
// terminator. The one way fixed fields are written.
template <std::size_t N>
void copyFixed(char (&field)[N], std::string_view text)
{
    static_assert(N > 0);
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    field[length] = '\0';
}

// The process-wide list of DigestFile. createSenderList makes it, empty, at
// start-up before any other thread runs (a second call returns the same
// list); until then senderList is nullptr. The list lives until the process
// ends.
LinkedList *createSenderList();
LinkedList *senderList();

// Empties the store before a reload: releases every DigestFile with its
// threads, their messages, its files and all their texts. The sender list
// stays, empty.
void releaseStore();

// Removes the m-th thread of the n-th sender (positions as by NthLL, 1-based)
// with its messages and their texts, and takes the thread's messages out of
// the sender's messageCount and unreadCount. Returns false, changing
// nothing, when there is no such sender or thread.
bool removeThread(std::ptrdiff_t n, std::ptrdiff_t m);

} // namespace qm
