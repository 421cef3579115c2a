/*
 * Files parsed sections into the sender list through two look-up tables: one from sender key to
 * stored digest, and one per digest over its subjects and paths, built when a section first
 * reaches that digest. fileSection settles the header's addresses, adds the section's own file
 * entry, then merges into the digest found or creates a new one; either way the section's threads
 * and files pass to the store. The tables hold pointers and views into the stored records, so
 * finish, which sorts the files and drops the tables, has to run before those records are
 * released.
 */
#include "store/digest_filer.h"

#include "store/ascii_text.h"
#include "store/list_view.h"
#include "store/sorting.h"

namespace qm {
namespace {

using ascii::lowerCopy;

} // namespace

std::string senderKey(std::string_view sender) { return lowerCopy(addressIn(sender)); }

std::string addressIn(std::string_view sender)
{
    // The address between angle brackets, else the first word with an "@",
    // else the whole text; List-Id values hold a dotted name in brackets.
    std::string_view key = sender;
    // A "<" settles the choice: without a closing ">" or with nothing between them, the whole text
    // is kept and the "@" search is not tried. "List <a@b" stays as it is.
    if (const std::size_t open = sender.find('<'); open != std::string_view::npos) {
        const std::size_t close = sender.find('>', open + 1);
        if (close != std::string_view::npos && close > open + 1)
            key = sender.substr(open + 1, close - open - 1);
    } else if (const std::size_t at = sender.find('@'); at != std::string_view::npos) {
        auto stop = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '(' || c == ')' || c == ','; };
        std::size_t begin = at, end = at;
        while (begin > 0 && !stop(sender[begin - 1]))
            --begin;
        while (end < sender.size() && !stop(sender[end]))
            ++end;
        key = sender.substr(begin, end - begin);
    }
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t'))
        key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
        key.remove_suffix(1);
    // A key of blanks only falls back to the full text, so the result is empty only for an empty
    // sender.
    return std::string(key.empty() ? sender : key);
}

namespace {

// Null stands for "not given"; merge tests for it to let a later section supply the list's
// addresses.
char *textOrNone(const std::string &text)
{
    return text.empty() ? nullptr : ownText(text);
}

void diagnostic(std::FILE *err, const char *format, auto... arguments)
{
    if (err != nullptr)
        std::fprintf(err, format, arguments...);
}

} // namespace

void releaseThreadList(LinkedList *threads)
{
    for (ThreadRecord &thread : ListView<ThreadRecord>(threads))
        releaseThread(thread);
    ClearOutLL(threads);
}

void releaseFileList(LinkedList *files)
{
    for (FileEntry &file : ListView<FileEntry>(files))
        releaseTexts(file);
    ClearOutLL(files);
}

DigestFiler::DigestFiler(LinkedList *senders, std::FILE *err) : senders_(senders), err_(err) {}

DigestFiler::~DigestFiler()
{
    // A batch left open is still sorted here, which reads the digests, so the sender list must
    // outlive the filer.
    finish();
}

void DigestFiler::buildSenderTable()
{
    bySender_.clear();
    indexes_.clear();
    // emplace keeps the first entry of a key: if two stored digests share an address, new sections
    // go to the earlier one.
    for (DigestFile &digest : ListView<DigestFile>(senders_))
        bySender_.emplace(senderKey(digest.sender != nullptr ? digest.sender : ""), &digest);
    tablesBuilt_ = true;
}

DigestFiler::SenderIndex &DigestFiler::indexOf(DigestFile &digest)
{
    SenderIndex &index = indexes_[&digest];
    if (!index.built) {
        // The first of equal subjects or paths wins, as a search from the
        // front would find it.
        for (ThreadRecord &thread : ListView<ThreadRecord>(digest.threads))
            if (thread.subject != nullptr)
                index.threads.add(thread.subject, &thread);
        for (FileEntry &file : ListView<FileEntry>(digest.files))
            if (file.path != nullptr)
                index.paths.emplace(file.path);
        index.built = true;
    }
    return index;
}

void DigestFiler::merge(DigestFile &digest, ParsedSection &section)
{
    SenderIndex &index = indexOf(digest);
    if (digest.listPost == nullptr)
        digest.listPost = textOrNone(section.header.listPost);
    if (digest.mastheadAddress == nullptr)
        digest.mastheadAddress = textOrNone(section.header.masthead);

    for (FileEntry &file : ListView<FileEntry>(section.files)) {
        if (index.paths.contains(file.path)) {
            releaseTexts(file);
            continue;
        }
        FileEntry *moved = ListView<FileEntry>(digest.files).append(file);
        // The set views the text without copying it, so it is given the path of the stored entry,
        // not of the section's.
        index.paths.emplace(moved->path);
        index.filesAdded = true;
    }
    ClearOutLL(section.files);

    for (ThreadRecord &thread : ListView<ThreadRecord>(section.threads)) {
        // Both counts are read before the branch, since merging frees the thread's message list.
        // The digest's totals grow by the same amounts whether the thread is merged or moved.
        const auto count = static_cast<int32_t>(CountLL(thread.messages));
        const int32_t unread = thread.unreadCount;
        if (ThreadRecord *found = index.threads.find(thread.subject)) {
            ThreadRecord &receiving = *found;
            TakeAllLL(receiving.messages, thread.messages);
            receiving.unreadCount += unread;
            // The messages now belong to the receiving thread; only the list itself and the
            // thread's own texts remain to be released.
            FreeLL(thread.messages);
            thread.messages = nullptr;
            releaseTexts(thread);
        } else {
            ThreadRecord *moved = ListView<ThreadRecord>(digest.threads).append(thread);
            index.threads.add(moved->subject, moved);
        }
        digest.messageCount += count;
        digest.unreadCount += unread;
    }
    ClearOutLL(section.threads);
}

DigestFile *DigestFiler::create(ParsedSection &section)
{
    const SectionHeader &header = section.header;
    DigestFile digest;
    digest.replyTo = textOrNone(header.replyTo);
    digest.from = textOrNone(header.from);
    digest.subject = textOrNone(header.subject);
    digest.sender = ownText(header.sender);
    digest.to = textOrNone(header.to);
    digest.listPost = textOrNone(header.listPost);
    digest.mastheadAddress = textOrNone(header.masthead);
    digest.isDigest = header.isDigest;
    digest.threads = CreatLL();
    TakeAllLL(digest.threads, section.threads);
    digest.files = CreatLL();
    TakeAllLL(digest.files, section.files);
    for (ThreadRecord &thread : ListView<ThreadRecord>(digest.threads)) {
        digest.messageCount += static_cast<int32_t>(CountLL(thread.messages));
        digest.unreadCount += thread.unreadCount;
    }
    DigestFile *stored = ListView<DigestFile>(senders_).append(digest);
    bySender_.emplace(senderKey(header.sender), stored);
    // The reference stays good across indexOf, as unordered_map does not move its elements.
    SenderIndex &index = indexes_[stored];
    index = SenderIndex{};
    indexOf(*stored);
    if (CountLL(stored->files) > 1)
        index.filesAdded = true;
    return stored;
}

void DigestFiler::fileSection(ParsedSection &section)
{
    // A section without threads leaves no trace, not even its file entry.
    if (IsVoidLL(section.threads))
        return;
    if (!tablesBuilt_)
        buildSenderTable();

    SectionHeader &header = section.header;
    const std::string path(section.path);
    if (!header.sender.empty() || !header.from.empty() || !header.replyTo.empty() || !header.to.empty()) {
        header.isDigest = 1;
        // The reply address is filled before the sender, whose last resort it is. A header with
        // only a to uses it for both; one with only a sender keeps an empty reply address.
        if (header.replyTo.empty())
            header.replyTo = !header.from.empty() ? header.from : header.to;
        if (header.sender.empty())
            header.sender = !header.from.empty() ? header.from : !header.to.empty() ? header.to : header.replyTo;
    } else if (section.digest) {
        diagnostic(err_, "unknown file: %s\n", path.c_str());
        releaseThreadList(section.threads);
        return;
    } else {
        diagnostic(err_, "Treating file: %s as non-digest file\n", path.c_str());
        header.from = kMessagesGroup;
        header.sender = kMessagesGroup;
        header.replyTo.clear();
        header.to.clear();
        // One message's list is not the group's.
        header.listPost.clear();
        header.masthead.clear();
        header.isDigest = 0;
    }
    diagnostic(err_, "file: %s    sender: %s\n", path.c_str(), header.sender.c_str());
    if (!section.layout.empty())
        diagnostic(err_, "%s with %d messages, file: %s    sender: %s\n", std::string(section.layout).c_str(),
                   section.layoutMessages, path.c_str(), header.sender.c_str());

    FileEntry file;
    file.path = ownText(path);
    file.date = section.fileDate;
    // Joining the section's list lets merge and create treat this entry like the others; merge
    // drops it if the sender already lists the path.
    ListView<FileEntry>(section.files).append(file);

    DigestFile *digest = nullptr;
    if (const auto found = bySender_.find(senderKey(header.sender)); found != bySender_.end()) {
        digest = found->second;
        merge(*digest, section);
    } else {
        digest = create(section);
    }
    // This is the sender's total after filing, not the section's count.
    if (digest->messageCount < 2)
        diagnostic(err_, "Digest with %d messages, file: %s    sender: %s\n", digest->messageCount, path.c_str(),
                   digest->sender);
}

void DigestFiler::finish()
{
    // The flags live in the index entries, so sorting comes before the tables are cleared.
    for (auto &[digest, index] : indexes_)
        if (index.filesAdded)
            sortFilesByDate(digest->files);
    indexes_.clear();
    bySender_.clear();
    tablesBuilt_ = false;
}

} // namespace qm
