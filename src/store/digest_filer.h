// Digest recognition and filing: each parsed section's threads go under one
// list sender (a DigestFile of the sender list), found by the sender ignoring
// case and made when missing. Threads with equal subjects merge (byte for
// byte, runs of white space read as one space: store/thread_index.h); a
// file is listed once per sender.
//
// Senders are one list when the addresses inside their texts are equal,
// ignoring case: `"Lists" <owner@example.org>` and `owner@example.org` are
// one. The list keeps the text of the first section met.
//
// A section names its sender when its header has a sender, a from, a reply
// address or a to: it is a digest sender (isDigest 1); an empty reply address
// becomes the from, else the to; an empty sender becomes the from, else the
// to, else the reply address. A single message without any of them goes to
// the group "Messages" (isDigest 0). A digest section without any of them is
// dropped with "unknown file: %s". Diagnostics go to the error stream.
//
// The sender list keeps the order in which senders were first met. Senders
// made by a filer keep the fields of their first section, but for the
// list's posting addresses (List-Post, masthead), which come from the first
// section that names them. "Messages" has none.
//
// A filer keeps look-up tables over the sender list between sections; they
// hold while nothing else changes the store, that is for one load. finish()
// ends the batch: it sorts the files of every sender that received new files
// by ascending date (equal dates keep the order they were met in, the same
// order as sorting after every section would give) and drops the tables.
//
// Thread safety: the store has no lock; a filer runs on the thread that owns
// the store for the load.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "store/message_parser.h"
#include "store/records.h"
#include "store/thread_index.h"

namespace qm {

inline constexpr const char *kMessagesGroup = "Messages";

// The address inside a sender text: between angle brackets, else the first
// word with an "@", else the whole text, without surrounding blanks.
std::string addressIn(std::string_view sender);
// The look-up key of a sender text: the address inside it in lower case.
std::string senderKey(std::string_view sender);

// Release every element of a list of ThreadRecord (with their messages and
// all texts) or of FileEntry; the lists stay, empty.
void releaseThreadList(LinkedList *threads);
void releaseFileList(LinkedList *files);

class DigestFiler : public SectionSink {
public:
    // senders: the list of DigestFile to file into. err: diagnostics (may be null).
    DigestFiler(LinkedList *senders, std::FILE *err);
    ~DigestFiler() override;

    void fileSection(ParsedSection &section) override;

    // Ends the batch (see above). Filing may go on afterwards: the tables
    // are rebuilt from the sender list on the next section.
    void finish();

private:
    struct SenderIndex {
        ThreadIndex threads; // views the threads' subjects
        std::unordered_set<std::string_view> paths;                   // views the files' paths
        bool built = false;
        bool filesAdded = false;
    };

    void buildSenderTable();
    SenderIndex &indexOf(DigestFile &digest);
    void merge(DigestFile &digest, ParsedSection &section);
    DigestFile *create(ParsedSection &section);

    LinkedList *senders_;
    std::FILE *err_;
    bool tablesBuilt_ = false;
    std::unordered_map<std::string, DigestFile *> bySender_; // by senderKey
    std::unordered_map<DigestFile *, SenderIndex> indexes_;
};

} // namespace qm
