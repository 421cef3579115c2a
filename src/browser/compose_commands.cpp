/*
 * Opens message windows for the compose commands, working from the main window's current entry or
 * from the entry a message window shows. Both entry points build the same parts through the
 * helpers at the top: list address, author, subject and details of the quoted message. The quote
 * text comes from the text view the command was given in. startReply takes a single address, while
 * startForward is also handed the entry itself. The window that comes back then gets the id of the
 * message it answers, and a status note when a list was wanted but not found.
 */
#include "browser/compose_commands.h"

#include <optional>

#include "base/settings_access.h"
#include "browser/main_window.h"
#include "browser/tree/tree_entry.h"
#include "ids.h"
#include "outgoing/posting_address.h"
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

// The records use null for a missing header, and building a string_view from a null pointer is
// undefined, so null becomes an empty view here.
std::string_view textOf(const char *text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// Where a followup to the entry goes: the post's own list, else its sender's
// (see postingAddress); empty when none is found. The user's own addresses
// are not the list's.
std::string listAddress(const TreeEntry *entry, const SettingsAccess &settings)
{
    if (entry == nullptr || entry->digest == nullptr)
        return {};
    const DigestFile &digest = *entry->digest;
    PostingCandidates candidates;
    // Only a message has a post header of its own. For a digest entry this candidate stays empty
    // and the digest's headers decide.
    if (entry->isMessage() && entry->message != nullptr)
        candidates.postListPost = textOf(entry->message->listPost);
    candidates.digestListPost = textOf(digest.listPost);
    candidates.digestReplyTo = textOf(digest.replyTo);
    candidates.masthead = textOf(digest.mastheadAddress);
    candidates.digestTo = textOf(digest.to);
    const std::string_view own[] = {settings.fromEmail(), settings.replyToEmail()};
    return postingAddress(candidates, own);
}

// A list answer without a list address opens with an empty To field and
// says why on its status line.
void noteListAddress(ComposeWindow *answer, const std::string &address)
{
    if (answer != nullptr && address.empty())
        answer->showStatusNote(QString::fromLatin1(kNoPostingAddress.data(), qsizetype(kNoPostingAddress.size())));
}

std::string author(const TreeEntry *entry)
{
    // Empty for a null entry or an empty From column, so the answer then opens without this
    // recipient.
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
QuotedMessage quotedMessage(const TreeEntry *entry, const SettingsAccess &settings)
{
    // Stays blank for a null entry or one that is not a message, which lets callers pass whatever
    // entry they hold.
    QuotedMessage quoted;
    if (entry == nullptr || !entry->isMessage())
        return quoted;
    quoted.from = entry->shownFrom();
    quoted.subject = entry->shownSubject();
    // The three parts must be non-null, since the first character is read directly; an empty
    // string means the part is absent. Parts are joined by single spaces: "12 Mar 99", "" and
    // "EST" give "12 Mar 99 EST".
    for (const char *part : {entry->message->dateText, entry->message->timeText, entry->message->zoneText}) {
        if (*part == '\0')
            continue;
        if (!quoted.date.empty())
            quoted.date += ' ';
        quoted.date += part;
    }
    if (entry->digest != nullptr && entry->digest->isDigest) {
        quoted.list = listAddress(entry, settings);
        if (quoted.list.empty() && entry->digest->sender != nullptr)
            quoted.list = readableHeader(entry->digest->sender);
    }
    return quoted;
}

QString replySubject(const TreeEntry *entry)
{
    // The prefix is kept even without an entry, giving a bare "Re: ".
    return QString::fromLatin1(kReplyPrefix) + (entry != nullptr ? displayText(entry->shownSubject()) : QString());
}

} // namespace

TreeEntry *ComposeCommands::currentEntry()
{
    // The selection is stored in the window, so when nothing is selected later the commands go on
    // using the last entry chosen.
    MainWindow &w = window_;
    if (TreeEntry *selected = w.selectedTreeEntry())
        w.currentEntry_ = selected;
    return w.currentEntry_;
}

bool ComposeCommands::run(int id)
{
    // Foreign ids leave here before the selection is read or stored. From this point true means
    // that the id belongs to this family, even if no window opens.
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
    const SettingsAccess &settings = w.settings();
    // Create needs only a list address, so it comes before the message test and also works on a
    // digest entry. It passes nullopt as the quote and an empty subject.
    if (id == id::CmdCreate) {
        const std::string list = listAddress(entry, settings);
        noteListAddress(startReply(w, &w, list, {}, std::nullopt), list);
        return true;
    }
    if (!entry->isMessage())
        return true;
    const std::string quote = quoteSourceText(*w.messagePane_);
    ComposeWindow *answer = nullptr;
    switch (id) {
    case id::CmdFollowup: {
        const std::string list = listAddress(entry, settings);
        answer = startReply(w, &w, list, replySubject(entry), quote, quotedMessage(entry, settings));
        noteListAddress(answer, list);
        break;
    }
    case id::CmdReply:
        answer = startReply(w, &w, author(entry), replySubject(entry), quote, quotedMessage(entry, settings));
        break;
    case id::CmdReplyAndFollowup: {
        const std::string list = listAddress(entry, settings);
        // The answer to both parties goes through startForward, with the author and the list as
        // separate addresses and the reply prefix in place of the forward one.
        answer = startForward(w, &w, entry, quote, author(entry), list, QString::fromLatin1(kReplyPrefix),
                              quotedMessage(entry, settings));
        noteListAddress(answer, list);
        break;
    }
    case id::CmdForward:
        // The result is not kept, so `answer` stays null and a forward is not marked as answering
        // the message.
        startForward(w, &w, entry, quote, {}, {}, QString::fromLatin1(kForwardPrefix), quotedMessage(entry, settings));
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
    // May be null. The helpers accept that for Reply, which then has no address, quoted details or
    // message id, while the two commands built on startForward open nothing.
    TreeEntry *shown = from.shownEntry();
    const SettingsAccess &settings = w.settings();
    if (id == id::CmdCreate) {
        const std::string list = listAddress(current, settings);
        noteListAddress(startReply(w, &w, list, {}, std::nullopt), list);
        return;
    }
    const std::string quote = quoteSourceText(*from.editor());
    ComposeWindow *answer = nullptr;
    switch (id) {
    case id::CmdFollowup: {
        const std::string list = listAddress(current, settings);
        answer = startReply(w, &w, list, replySubject(current), quote, quotedMessage(current, settings));
        answer->setAnsweredMessageId(messageId(current));
        noteListAddress(answer, list);
        break;
    }
    case id::CmdReply:
        answer = startReply(w, &w, author(shown), replySubject(current), quote, quotedMessage(shown, settings));
        answer->setAnsweredMessageId(messageId(shown));
        break;
    case id::CmdReplyAndFollowup: {
        if (shown == nullptr)
            return;
        const std::string list = listAddress(shown, settings);
        answer = startForward(w, &w, shown, quote, author(shown), list, QString::fromLatin1(kReplyPrefix),
                              quotedMessage(shown, settings));
        answer->setAnsweredMessageId(messageId(shown));
        noteListAddress(answer, list);
        break;
    }
    case id::CmdForward:
        if (shown != nullptr)
            startForward(w, &w, shown, quote, {}, {}, QString::fromLatin1(kForwardPrefix), quotedMessage(shown, settings));
        break;
    default:
        break;
    }
}

} // namespace qm
