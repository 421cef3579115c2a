#include "browser/compose_commands.h"

#include <optional>

#include "browser/main_window.h"
#include "browser/tree/tree_entry.h"
#include "ids.h"
#include "outgoing/windows/answers.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/message_text_view.h"
#include "outgoing/windows/shown_text.h"
#include "store/digest_filer.h"
#include "store/readable_text.h"
#include "store/records.h"

namespace qm {

namespace {

constexpr const char *kReplyPrefix = "Re: ";
constexpr const char *kForwardPrefix = "Fwd: ";

// The list address of the entry's sender; empty when it has none. Stored
// sender texts may carry a name; a recipient is the address alone.
std::string listAddress(const TreeEntry *entry)
{
    if (entry == nullptr || entry->digest == nullptr || entry->digest->replyTo == nullptr)
        return {};
    return addressIn(entry->digest->replyTo);
}

std::string author(const TreeEntry *entry)
{
    return entry == nullptr || entry->fromColumn().empty() ? std::string() : addressIn(entry->fromColumn());
}

std::string messageId(const TreeEntry *entry)
{
    if (entry == nullptr || entry->message == nullptr || entry->message->messageId == nullptr)
        return {};
    return entry->message->messageId;
}

// What an answer to `entry` says about it: its sender, date and subject as
// shown, and for a message of a digest the list (its address, else the
// digest's name).
QuotedMessage quotedMessage(const TreeEntry *entry)
{
    QuotedMessage quoted;
    if (entry == nullptr || !entry->isMessage())
        return quoted;
    quoted.from = entry->shownFrom();
    quoted.subject = entry->shownSubject();
    for (const char *part : {entry->message->dateText, entry->message->timeText, entry->message->zoneText}) {
        if (*part == '\0')
            continue;
        if (!quoted.date.empty())
            quoted.date += ' ';
        quoted.date += part;
    }
    if (entry->digest != nullptr && entry->digest->isDigest) {
        quoted.list = listAddress(entry);
        if (quoted.list.empty() && entry->digest->sender != nullptr)
            quoted.list = readableHeader(entry->digest->sender);
    }
    return quoted;
}

QString replySubject(const TreeEntry *entry)
{
    return QString::fromLatin1(kReplyPrefix) + (entry != nullptr ? displayText(entry->shownSubject()) : QString());
}

} // namespace

TreeEntry *ComposeCommands::currentEntry()
{
    MainWindow &w = window_;
    if (TreeEntry *selected = w.selectedTreeEntry())
        w.currentEntry_ = selected;
    return w.currentEntry_;
}

bool ComposeCommands::run(int id)
{
    switch (id) {
    case id::CmdCreate:
    case id::CmdFollowup:
    case id::CmdReply:
    case id::CmdReplyAndFollowup:
    case id::CmdForward:
        break;
    default:
        return false;
    }
    MainWindow &w = window_;
    if (w.tree_.empty())
        return true;
    TreeEntry *entry = currentEntry();
    if (entry == nullptr)
        return true;
    if (id == id::CmdCreate) {
        startReply(w, &w, listAddress(entry), {}, std::nullopt);
        return true;
    }
    if (!entry->isMessage())
        return true;
    const std::string quote = quoteSourceText(*w.messagePane_);
    ComposeWindow *answer = nullptr;
    switch (id) {
    case id::CmdFollowup:
        answer = startReply(w, &w, listAddress(entry), replySubject(entry), quote, quotedMessage(entry));
        break;
    case id::CmdReply:
        answer = startReply(w, &w, author(entry), replySubject(entry), quote, quotedMessage(entry));
        break;
    case id::CmdReplyAndFollowup:
        answer = startForward(w, &w, entry, quote, author(entry), listAddress(entry),
                              QString::fromLatin1(kReplyPrefix), quotedMessage(entry));
        break;
    case id::CmdForward:
        startForward(w, &w, entry, quote, {}, {}, QString::fromLatin1(kForwardPrefix), quotedMessage(entry));
        break;
    default:
        break;
    }
    if (answer != nullptr)
        answer->setAnsweredMessageId(messageId(entry));
    return true;
}

void ComposeCommands::answerFrom(int id, ComposeWindow &from)
{
    MainWindow &w = window_;
    // Create, Followup and the subject of Reply follow the main window's
    // current entry; Reply answers the window's own message, and the forwards
    // carry it.
    TreeEntry *current = w.tree_.empty() ? nullptr : currentEntry();
    TreeEntry *shown = from.shownEntry();
    if (id == id::CmdCreate) {
        startReply(w, &w, listAddress(current), {}, std::nullopt);
        return;
    }
    const std::string quote = quoteSourceText(*from.editor());
    ComposeWindow *answer = nullptr;
    switch (id) {
    case id::CmdFollowup:
        answer = startReply(w, &w, listAddress(current), replySubject(current), quote, quotedMessage(current));
        answer->setAnsweredMessageId(messageId(current));
        break;
    case id::CmdReply:
        answer = startReply(w, &w, author(shown), replySubject(current), quote, quotedMessage(shown));
        answer->setAnsweredMessageId(messageId(shown));
        break;
    case id::CmdReplyAndFollowup:
        if (shown == nullptr)
            return;
        answer = startForward(w, &w, shown, quote, author(shown), listAddress(shown), QString::fromLatin1(kReplyPrefix),
                              quotedMessage(shown));
        answer->setAnsweredMessageId(messageId(shown));
        break;
    case id::CmdForward:
        if (shown != nullptr)
            startForward(w, &w, shown, quote, {}, {}, QString::fromLatin1(kForwardPrefix), quotedMessage(shown));
        break;
    default:
        break;
    }
}

} // namespace qm
