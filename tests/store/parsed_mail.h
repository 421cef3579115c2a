// Parsed sections as plain values, so that tests compare strings instead of
// walking lists; and a store walk for the loader's tests.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "store/digest_filer.h"
#include "store/list_view.h"
#include "store/message_parser.h"
#include "store/records.h"

namespace qm::test {

inline std::optional<std::string> textOf(const char *text)
{
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

struct Message {
    std::string dateText, timeText, zoneText;
    int32_t dateValue = 0, timeValue = 0, zoneNumber = 0;
    std::optional<std::string> from, messageId;
    std::string subject, body, filePath;
    std::optional<std::string> contentType, transferEncoding, listPost;
    int32_t fileDate = 0, unread = 0, ordinal = 0;

    explicit Message(const MessageRecord &r)
        : dateText(r.dateText), timeText(r.timeText), zoneText(r.zoneText), dateValue(r.dateValue),
          timeValue(r.timeValue), zoneNumber(r.zoneNumber), from(textOf(r.from)), messageId(textOf(r.messageId)),
          subject(r.subject ? r.subject : "<none>"), body(r.body ? r.body : "<none>"),
          filePath(r.filePath ? r.filePath : "<none>"), contentType(textOf(r.contentType)),
          transferEncoding(textOf(r.transferEncoding)), listPost(textOf(r.listPost)), fileDate(r.fileDate),
          unread(r.unread), ordinal(r.ordinal)
    {
    }
};

struct Thread {
    std::string subject;
    std::optional<std::string> replyTo, from;
    std::vector<Message> messages;
    int32_t unreadCount = 0;

    explicit Thread(const ThreadRecord &t)
        : subject(t.subject ? t.subject : "<none>"), replyTo(textOf(t.replyTo)), from(textOf(t.from)),
          unreadCount(t.unreadCount)
    {
        for (const MessageRecord &m : ListView<MessageRecord>(t.messages))
            messages.emplace_back(m);
    }
};

struct Section {
    SectionHeader header;
    bool digest = false;
    std::string layout; // the digest layout that split it, if any
    std::vector<Thread> threads;

    // Every message of the section, thread by thread.
    std::vector<Message> messages() const
    {
        std::vector<Message> all;
        for (const Thread &t : threads)
            all.insert(all.end(), t.messages.begin(), t.messages.end());
        return all;
    }
};

// Keeps a copy of every section it is handed and releases the lists.
class CollectingSink : public SectionSink {
public:
    void fileSection(ParsedSection &section) override
    {
        Section copy;
        copy.header = section.header;
        copy.digest = section.digest;
        copy.layout = section.layout;
        for (const ThreadRecord &t : ListView<ThreadRecord>(section.threads))
            copy.threads.emplace_back(t);
        sections.push_back(std::move(copy));
        releaseThreadList(section.threads);
        releaseFileList(section.files);
    }

    std::vector<Section> sections;
};

// The sections of `text` parsed as one file "mail.txt" of 20260101, without a
// database; the sections that have threads, and the file's message count.
struct ParseOutcome {
    ParseResult result = ParseResult::Read;
    std::vector<Section> sections; // only those with threads
    int32_t messageCount = 0;

    std::vector<Message> messages() const
    {
        std::vector<Message> all;
        for (const Section &s : sections) {
            const std::vector<Message> some = s.messages();
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }
};

inline ParseOutcome parseMail(std::string_view text, std::FILE *err = nullptr)
{
    CollectingSink sink;
    MessageFileParser parser(sink, nullptr, err);
    ParseOutcome out;
    out.result = parser.parseText(text, "mail.txt", 20260101);
    out.messageCount = parser.messageCount();
    for (Section &s : sink.sections)
        if (!s.threads.empty())
            out.sections.push_back(std::move(s));
    return out;
}

// Everything written to `file` (a temporary stream of the test's own).
inline std::string readAll(std::FILE *file)
{
    std::fflush(file);
    std::string text;
    std::rewind(file);
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, n);
    return text;
}

// The sender list that one file's `bytes` make, parsed and filed under the
// name `path` without a database (every message unread); the parser's
// message count goes to *parsed when given. freeSenders releases it.
inline LinkedList *fileSenders(std::string_view bytes, std::string_view path, int32_t *parsed = nullptr)
{
    LinkedList *senders = CreatLL();
    DigestFiler filer(senders, nullptr);
    MessageFileParser parser(filer, nullptr, nullptr);
    parser.parseText(bytes, path, 20260101);
    filer.finish();
    if (parsed != nullptr)
        *parsed = parser.messageCount();
    return senders;
}

// Releases a sender list made by a test, with everything in it.
inline void freeSenders(LinkedList *senders)
{
    for (DigestFile &digest : ListView<DigestFile>(senders)) {
        releaseThreadList(digest.threads);
        FreeLL(digest.threads);
        releaseFileList(digest.files);
        FreeLL(digest.files);
        releaseTexts(digest);
    }
    FreeLL(senders);
}

} // namespace qm::test
