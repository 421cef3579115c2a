/*
 * Takes one file's records, or a whole digest, out of the store's linked lists. takeFileOut drops
 * the file entry, strips the file's messages from the threads, removes the threads this emptied,
 * and recounts once something has changed. Texts are released before the element that holds them
 * leaves its list. A digest left without threads is only reported through the return value; it
 * stays in its list until removeDigest is called.
 */
#include "store/file_removal.h"

#include <vector>

#include "store/list_view.h"

namespace qm {

namespace {

bool samePath(const char *stored, std::string_view path)
{
    return stored != nullptr && std::string_view(stored) == path;
}

// Drops the messages read from `path`; true when any went.
bool dropMessagesOf(ThreadRecord &thread, std::string_view path)
{
    if (thread.messages == nullptr)
        return false;
    const ListView<MessageRecord> messages(thread.messages);
    // Matches are gathered first and removed after the walk, so the list does not change under its
    // own iteration.
    std::vector<MessageRecord *> gone;
    for (MessageRecord &message : messages)
        if (samePath(message.filePath, path))
            gone.push_back(&message);
    for (MessageRecord *message : gone) {
        releaseTexts(*message);
        messages.remove(message);
    }
    return !gone.empty();
}

// Rebuilds the counts from the messages instead of adjusting them. Two threads with 3 and 2
// messages, 1 and 2 of them unread, get unread counts 1 and 2, and the digest gets totals 5 and 3.
void recount(DigestFile &digest)
{
    int32_t messageCount = 0;
    int32_t unreadCount = 0;
    for (ThreadRecord &thread : ListView<ThreadRecord>(digest.threads)) {
        int32_t unread = 0;
        if (thread.messages != nullptr)
            for (const MessageRecord &message : ListView<MessageRecord>(thread.messages)) {
                ++messageCount;
                unread += message.unread != 0 ? 1 : 0;
            }
        thread.unreadCount = unread;
        unreadCount += unread;
    }
    digest.messageCount = messageCount;
    digest.unreadCount = unreadCount;
}

} // namespace

bool takeFileOut(DigestFile &digest, std::string_view path)
{
    bool changed = false;
    if (digest.files != nullptr) {
        const ListView<FileEntry> files(digest.files);
        for (FileEntry &file : files)
            if (samePath(file.path, path)) {
                releaseTexts(file);
                files.remove(&file);
                changed = true;
                // Leaving here also keeps the loop from stepping on from the element just removed.
                break;
            }
    }
    if (digest.threads == nullptr)
        return true;
    const ListView<ThreadRecord> threads(digest.threads);
    std::vector<ThreadRecord *> emptied;
    for (ThreadRecord &thread : threads)
        if (dropMessagesOf(thread, path)) {
            changed = true;
            // Tested only for threads that lost a message, so one that was already empty stays.
            if (IsVoidLL(thread.messages))
                emptied.push_back(&thread);
        }
    for (ThreadRecord *thread : emptied) {
        releaseThread(*thread);
        threads.remove(thread);
    }
    if (changed)
        recount(digest);
    return threads.empty();
}

void removeDigest(DigestFile *digest)
{
    if (digest->threads != nullptr) {
        for (ThreadRecord &thread : ListView<ThreadRecord>(digest->threads))
            releaseThread(thread);
        // The list goes after its records' contents, which could not be reached through it any
        // more.
        FreeLL(digest->threads);
        digest->threads = nullptr;
    }
    if (digest->files != nullptr) {
        for (FileEntry &file : ListView<FileEntry>(digest->files))
            releaseTexts(file);
        FreeLL(digest->files);
        digest->files = nullptr;
    }
    releaseTexts(*digest);
    RemoveLL(digest);
}

bool removeDigestAt(LinkedList *senders, std::ptrdiff_t n)
{
    DigestFile *digest = ListView<DigestFile>(senders).nth(n);
    if (digest == nullptr)
        return false;
    removeDigest(digest);
    return true;
}

} // namespace qm
