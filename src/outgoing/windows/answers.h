// New messages started from what the user reads: replies and followups
// (startReply), forwards and reply-and-followups (startForward), and a
// queued message opened again for editing (reopenQueued). Each opens a
// compose window, registered with the host and shown.
//
// Texts given here are UTF-8 with CR LF line ends, as quoteSourceText
// gives them.
#pragma once

#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace qm {

class ComposeWindow;
class ComposeWindowHost;
class MessageTextView;
struct SpoolFile;
struct TreeEntry;

// What an answer says about the message whose text it quotes; texts as a
// person reads them (UTF-8), empty when not known.
struct QuotedMessage {
    std::string from;    // its sender as shown ("Eva Lindqvist <eva@example.se>")
    std::string date;    // its date as its Date header gives it
    std::string subject; // its thread's subject
    std::string list;    // the list it came from, when it came in a digest
};

// What a reply quotes from a text view: its selection when there is one,
// else its whole text, as shown; UTF-8 with CR LF line ends.
std::string quoteSourceText(const MessageTextView &view);

// A compose window to `recipient` (none when empty). With a quote text the
// subject field gets `subject` and the editor the reply-quoted text, after
// the attribution line naming `quoted`'s date and author when the settings
// ask for it; without one both stay empty.
ComposeWindow *startReply(ComposeWindowHost &host, QWidget *parent, const std::string &recipient,
                          const QString &subject, const std::optional<std::string> &quoteText,
                          const QuotedMessage &quoted = {});

// A compose window to `recipient` (none when empty) that shows `entry` as a
// message window would (marking a message read), with the subject
// `subjectPrefix` + the entry's thread subject, an empty address field, and
// between the banners `quoted`'s From, Date, Subject and List lines and the
// forward-quoted text; `second`, when not empty, is listed after the first
// recipient.
ComposeWindow *startForward(ComposeWindowHost &host, QWidget *parent, TreeEntry *entry, const std::string &quoteText,
                            const std::string &recipient, const std::string &second, const QString &subjectPrefix,
                            const QuotedMessage &quoted = {});

// A compose window over a queued message read from the spool file
// `fileName`: its recipients in order as they were typed (typedRecipients),
// its subject, and the body of its message (what follows the header block);
// sending it rewrites that file.
ComposeWindow *reopenQueued(ComposeWindowHost &host, QWidget *parent, const SpoolFile &spool,
                            const std::string &fileName);

} // namespace qm
