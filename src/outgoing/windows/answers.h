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

// What a reply quotes from a text view: its selection when there is one,
// else its whole text, as shown; UTF-8 with CR LF line ends.
std::string quoteSourceText(const MessageTextView &view);

// A compose window to `recipient` (none when empty). With a quote text the
// subject field gets `subject` and the editor the reply-quoted text;
// without one both stay empty.
ComposeWindow *startReply(ComposeWindowHost &host, QWidget *parent, const std::string &recipient,
                          const QString &subject, const std::optional<std::string> &quoteText);

// A compose window to `recipient` (none when empty) that shows `entry` as a
// message window would (marking a message read), with the subject
// `subjectPrefix` + the entry's thread subject, an empty address field, and
// the forward-quoted text between the banners; `second`, when not empty,
// is listed after the first recipient.
ComposeWindow *startForward(ComposeWindowHost &host, QWidget *parent, TreeEntry *entry, const std::string &quoteText,
                            const std::string &recipient, const std::string &second, const QString &subjectPrefix);

// A compose window over a queued message read from the spool file
// `fileName`: its recipients in order, its subject, and the body of its
// message (what follows the header block); sending it rewrites that file.
ComposeWindow *reopenQueued(ComposeWindowHost &host, QWidget *parent, const SpoolFile &spool,
                            const std::string &fileName);

} // namespace qm
