/*
 * Walks the loaded store from senders to threads to messages, either writing each record as JSON
 * on the way or only counting. Each level's function writes one complete object and calls the next
 * level inside an open array, so the writer's begin and end calls stay paired. The records are
 * only read.
 */
#include "app/dump/store_json.h"

#include "app/dump/json_writer.h"
#include "store/list_view.h"
#include "store/records.h"

namespace qm::dump {
namespace {

// The order of the calls is the order of the members in the output. Texts that are null pointers
// come out as JSON null, which keeps them apart from empty ones.
void writeMessage(const MessageRecord &m, JsonWriter &json)
{
    json.beginObject();
    json.memberNumber("ordinal", m.ordinal);
    json.memberText("dateText", m.dateText);
    json.memberNumber("dateValue", m.dateValue);
    json.memberText("timeText", m.timeText);
    json.memberNumber("timeValue", m.timeValue);
    json.memberText("zoneText", m.zoneText);
    json.memberNumber("zoneNumber", m.zoneNumber);
    json.memberText("from", m.from);
    json.memberText("messageId", m.messageId);
    json.memberText("subject", m.subject);
    json.memberText("body", m.body);
    json.memberText("filePath", m.filePath);
    json.memberNumber("fileDate", m.fileDate);
    json.memberNumber("unread", m.unread);
    json.endObject();
}

// The unread count is the one stored in the record, not a sum over the messages written below it.
void writeThread(const ThreadRecord &t, JsonWriter &json)
{
    json.beginObject();
    json.memberText("subject", t.subject);
    json.memberText("from", t.from);
    json.memberText("replyTo", t.replyTo);
    json.memberNumber("unreadCount", t.unreadCount);
    json.key("messages");
    json.beginArray();
    for (const MessageRecord &m : ListView<MessageRecord>(t.messages))
        writeMessage(m, json);
    json.endArray();
    json.endObject();
}

void writeSender(const DigestFile &d, JsonWriter &json)
{
    json.beginObject();
    json.memberText("sender", d.sender);
    json.memberText("from", d.from);
    json.memberText("replyTo", d.replyTo);
    json.memberText("to", d.to);
    json.memberText("subject", d.subject);
    json.memberNumber("isDigest", d.isDigest);
    json.memberNumber("messageCount", d.messageCount);
    json.memberNumber("unreadCount", d.unreadCount);
    json.key("files");
    json.beginArray();
    // File entries have just two members and are written in place; the array is closed before the
    // "threads" key, as a key needs the sender object to be the innermost open one.
    for (const FileEntry &f : ListView<FileEntry>(d.files)) {
        json.beginObject();
        json.memberText("path", f.path);
        json.memberNumber("date", f.date);
        json.endObject();
    }
    json.endArray();
    json.key("threads");
    json.beginArray();
    for (const ThreadRecord &t : ListView<ThreadRecord>(d.threads))
        writeThread(t, json);
    json.endArray();
    json.endObject();
}

} // namespace

void writeStore(LinkedList *senders, JsonWriter &json)
{
    json.beginObject();
    json.key("senders");
    json.beginArray();
    // Without a list the array stays empty and the output is still a full document: {"senders":
    // []}.
    if (senders != nullptr)
        for (const DigestFile &d : ListView<DigestFile>(senders))
            writeSender(d, json);
    json.endArray();
    json.endObject();
}

// Counts by visiting the records and does not use the stored messageCount and unreadCount, so its
// totals describe what the lists really hold.
StoreCounts countStore(LinkedList *senders)
{
    StoreCounts counts;
    if (senders == nullptr)
        return counts;
    for (const DigestFile &d : ListView<DigestFile>(senders)) {
        ++counts.senders;
        for (const ThreadRecord &t : ListView<ThreadRecord>(d.threads)) {
            ++counts.threads;
            for (const MessageRecord &m : ListView<MessageRecord>(t.messages)) {
                ++counts.messages;
                // Any nonzero value counts as one unread message; the field's value is not added
                // up.
                if (m.unread != 0)
                    ++counts.unread;
            }
        }
    }
    return counts;
}

void writeSummary(const StoreCounts &counts, std::FILE *out)
{
    // The casts make the arguments match %lld whatever integer type the counts have.
    std::fprintf(out, "senders %lld threads %lld messages %lld unread %lld\n",
                 static_cast<long long>(counts.senders), static_cast<long long>(counts.threads),
                 static_cast<long long>(counts.messages), static_cast<long long>(counts.unread));
}

} // namespace qm::dump
