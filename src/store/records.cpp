/*
 * Builds and tears down the texts and nested lists behind the stored records. Loaded values become
 * owned copies through ownText or, for a whole record at once, ownTexts; the two declaration
 * filters turn default values into none before a copy is made. Release runs from the inside out:
 * the texts of the records in a list go first, then the list that holds those records, then the
 * texts of the owner. releaseStore and removeThread both go through releaseThread, and everything
 * starts from the one sender list, so createSenderList has to run before there is anything to
 * empty or remove.
 */
#include "store/records.h"

#include <array>

#include "store/ascii_text.h"
#include "store/list_view.h"
#include "store/text_arena.h"

namespace qm {
namespace {

// Written once by createSenderList before other threads start.
LinkedList *gSenderList = nullptr;

// Takes the field by reference, so the record itself is left with none and not with a dangling
// pointer.
void releaseText(char *&text)
{
    releaseBlock(text);
    text = nullptr;
}

} // namespace

void releaseThread(ThreadRecord &thread)
{
    if (thread.messages != nullptr) {
        // The records live inside the list, so their texts must go before FreeLL; afterwards no
        // pointer to them would be left.
        for (MessageRecord &message : ListView<MessageRecord>(thread.messages))
            releaseTexts(message);
        FreeLL(thread.messages);
        thread.messages = nullptr;
    }
    releaseTexts(thread);
}

namespace {

void releaseDigestFile(DigestFile &digest)
{
    if (digest.threads != nullptr) {
        for (ThreadRecord &thread : ListView<ThreadRecord>(digest.threads))
            releaseThread(thread);
        FreeLL(digest.threads);
        digest.threads = nullptr;
    }
    if (digest.files != nullptr) {
        for (FileEntry &file : ListView<FileEntry>(digest.files))
            releaseTexts(file);
        FreeLL(digest.files);
        digest.files = nullptr;
    }
    releaseTexts(digest);
}

} // namespace

char *ownText(std::string_view text)
{
    char *copy = allocateText(text.size() + 1);
    std::copy_n(text.data(), text.size(), copy);
    copy[text.size()] = '\0';
    return copy;
}

// On true, `kept` is a view into the caller's `value` and lasts no longer than that text; on false
// it is not written. "Text/Plain ;" leaves an empty rest and gives false, while "text/plain;
// charset=utf-8" is kept whole, as is "text/plainx", whose rest is "x".
bool keptContentType(std::string_view value, std::string_view &kept)
{
    value = ascii::trimBoth(value);
    if (value.empty())
        return false;
    constexpr std::string_view plain = "text/plain";
    if (ascii::startsWithNoCase(value, plain)) {
        std::string_view rest = ascii::trimLeading(value.substr(plain.size()));
        if (!rest.empty() && rest.front() == ';')
            rest = ascii::trimLeading(rest.substr(1));
        if (rest.empty())
            return false;
    }
    kept = value;
    return true;
}

// `kept` is overwritten even when the result is false: " 7BIT " leaves "7bit" there and returns
// false.
bool keptTransferEncoding(std::string_view value, std::string &kept)
{
    kept = ascii::lowerCopy(ascii::trimBoth(value));
    return !(kept.empty() || kept == "7bit" || kept == "8bit" || kept == "binary");
}

char *ownContentType(std::string_view value)
{
    std::string_view kept;
    return keptContentType(value, kept) ? ownText(kept) : nullptr;
}

char *ownTransferEncoding(std::string_view value)
{
    std::string kept;
    return keptTransferEncoding(value, kept) ? ownText(kept) : nullptr;
}

// Old pointers in the targets are overwritten, not released. Values or targets beyond the shorter
// span are ignored.
void ownTexts(std::span<const std::string_view> values, std::span<char **const> targets)
{
    constexpr std::size_t kMost = 16;
    std::array<std::size_t, kMost> sizes{};
    std::array<char *, kMost> texts{};
    const std::size_t count = std::min(values.size(), targets.size());
    // The arrays hold 16 entries, so longer input is split: 35 values go as 16, 16 and 3.
    if (count > kMost) {
        ownTexts(values.first(kMost), targets.first(kMost));
        ownTexts(values.subspan(kMost, count - kMost), targets.subspan(kMost, count - kMost));
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        sizes[i] = values[i].size() + 1;
    allocateTexts(sizes.data(), count, texts.data());
    for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(values[i].data(), values[i].size(), texts[i]);
        texts[i][values[i].size()] = '\0';
        *targets[i] = texts[i];
    }
}

void releaseTexts(MessageRecord &record)
{
    releaseText(record.from);
    releaseText(record.messageId);
    releaseText(record.subject);
    releaseText(record.body);
    releaseText(record.contentType);
    releaseText(record.transferEncoding);
    releaseText(record.listPost);
    releaseText(record.filePath);
}

void releaseTexts(ThreadRecord &record)
{
    releaseText(record.subject);
    releaseText(record.replyTo);
    releaseText(record.from);
}

void releaseTexts(FileEntry &record)
{
    releaseText(record.path);
}

void releaseTexts(DigestFile &record)
{
    releaseText(record.replyTo);
    releaseText(record.from);
    releaseText(record.subject);
    releaseText(record.sender);
    releaseText(record.to);
    releaseText(record.listPost);
    releaseText(record.mastheadAddress);
}

LinkedList *createSenderList()
{
    if (gSenderList == nullptr)
        gSenderList = CreatLL();
    return gSenderList;
}

LinkedList *senderList()
{
    return gSenderList;
}

void releaseStore()
{
    if (gSenderList == nullptr)
        return;
    for (DigestFile &digest : ListView<DigestFile>(gSenderList))
        releaseDigestFile(digest);
    // Clears the list but keeps it, so pointers obtained from senderList stay usable for the next
    // load.
    ClearOutLL(gSenderList);
}

bool removeThread(std::ptrdiff_t n, std::ptrdiff_t m)
{
    if (gSenderList == nullptr)
        return false;
    DigestFile *digest = ListView<DigestFile>(gSenderList).nth(n);
    if (digest == nullptr || digest->threads == nullptr)
        return false;
    ThreadRecord *thread = ListView<ThreadRecord>(digest->threads).nth(m);
    if (thread == nullptr)
        return false;
    // The counts are taken while the message list still exists, since releaseThread frees it. A
    // sender with 10 messages, 3 unread, that loses a thread of 4 with 1 unread is left with 6 and
    // 2.
    if (thread->messages != nullptr)
        digest->messageCount -= static_cast<int32_t>(CountLL(thread->messages));
    digest->unreadCount -= thread->unreadCount;
    releaseThread(*thread);
    RemoveLL(thread);
    return true;
}

} // namespace qm
