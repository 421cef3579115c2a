// One entry of the tree pane: a sender (digest entry), one of its threads
// (thread entry) or one message of a thread (message entry). Message entries
// are also the rows of the detail pane, and message windows, printing and
// saving read their fields.
//
// Entries point into the store: they live from the tree fill that makes
// them to the next fill, the next clearing or the deletion of their thread,
// and the store must not change under them in between (a load, sort or
// clearing drops every entry before it starts). Marking read or unread
// changes the entries' marks, the records' unread flags and counts, and the
// database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace qm {

enum class EntryKind : uint8_t { Digest, Thread, Message };

struct TreeEntry {
    EntryKind kind = EntryKind::Message;
    // The label: "(threads) sender", "(messages) subject" or the message's
    // sender, as a person reads them (shownFrom, shownSubject).
    std::string text;
    // Digest: position of its DigestFile in the sender list, from 1.
    // Thread: position of its ThreadRecord in the sender's threads, from 1.
    // Message: its thread's position, as for the thread entry.
    int32_t index = 0;
    // Message: position of its MessageRecord in the thread's messages, from
    // 1; 0 for the others.
    int32_t messageIndex = 0;
    // Digest and thread: unread messages below; message: 1 unread, 0 read.
    int32_t unreadMark = 0;
    // Digest and thread entries: shown open in the tree pane.
    bool expanded = false;
    // Set while a Find window lists the entry.
    bool listedInFind = false;

    // The records shown. Marking writes their read state too, so that a
    // later fill from the store (after a sort) shows the marks.
    DigestFile *digest = nullptr;     // every entry: its sender
    ThreadRecord *thread = nullptr;   // thread and message entries
    MessageRecord *message = nullptr; // message entries

    TreeEntry *parent = nullptr; // null for digest entries
    std::vector<std::unique_ptr<TreeEntry>> children;
    int row = 0; // position among its parent's children (digests: among the digests), from 0

    bool isDigest() const { return kind == EntryKind::Digest; }
    bool isGroup() const { return kind != EntryKind::Message; }
    bool isThread() const { return kind == EntryKind::Thread; }
    bool isMessage() const { return kind == EntryKind::Message; }

    // The fields the panes and windows show; empty where the kind has none.
    std::string_view threadSubject() const; // thread and message: the thread's subject
    std::string_view dateColumn() const;    // message: dateText
    std::string zoneColumn() const;         // message: zoneNumber in decimal ("-500", "0")
    std::string_view fromColumn() const;    // thread: the sender's `sender`; message: `from`
    std::string_view bodyText() const;      // message: body
    // The same as a person reads them, in UTF-8 (store/readable_text.h):
    // encoded words of the sender and subject decoded (other bytes read in
    // the character set of the message, or of the thread's first message),
    // the sender's quoted display name unquoted, the subject's runs of
    // white space made one space, the body decoded by its message's
    // declarations.
    std::string shownSubject() const;
    std::string shownFrom() const;
    std::string shownBody() const;
    std::string_view filePath() const;      // message: filePath
    int32_t ordinal() const;                // message: ordinal, else 0
    int32_t dateValue() const;              // message: dateValue, else 0

    // The Content-Type value of the message, else of the first message of
    // the thread (of the digest's first thread); empty when there is none.
    std::string_view declaredType() const;

    // The message's database key (canonical filePath:ordinal:dateValue) while
    // its file is there; "" for groups.
    std::string databaseKey() const;

    // Message: its thread entry; thread: itself; digest: null.
    TreeEntry *threadEntry();
    // The digest entry above (itself for a digest entry).
    TreeEntry *digestEntry();

    // Entries live in the store's large chunks (store/text_arena.h): a fill
    // makes one per message, and taking each from the general allocator
    // would cost a page fault every few dozen entries.
    static void *operator new(std::size_t size);
    static void operator delete(void *entry) noexcept;
};

// The icon identifier for the entry's kind, expansion and mark:
// digest 10396 / 10397 (something unread), thread collapsed 10389 / 10390,
// thread expanded 10392 / 10393, message 10394 / 10395.
int entryIcon(const TreeEntry &entry);

} // namespace qm
