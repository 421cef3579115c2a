/*
 * Opens compose windows and fills them from a message being read or from a spool file.
 * quoteSourceText takes the text out of a view with CR LF ends; startReply and startForward take
 * such text, quote it and turn the result back to LF for the editor. reopenQueued instead splits a
 * stored message and ties the window to its file. The windows come back as plain pointers but
 * delete themselves on closing, so a caller must neither delete one nor use it past that.
 */
#include "outgoing/windows/answers.h"

#include <QLineEdit>
#include <QTextCursor>

#include "base/settings_access.h"
#include "outgoing/addresses.h"
#include "outgoing/line_ends.h"
#include "outgoing/outgoing_message.h"
#include "outgoing/quoting.h"
#include "outgoing/spool_file.h"
#include "outgoing/windows/compose_window.h"
#include "outgoing/windows/compose_window_host.h"
#include "outgoing/windows/message_text_view.h"

namespace qm {

namespace {

QString fromUtf8(const std::string &text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

ComposeWindow *openCompose(ComposeWindowHost &host, QWidget *parent, const std::string &recipient)
{
    auto *window = new ComposeWindow(host, true, true, parent);
    window->addRecipient(fromUtf8(recipient));
    window->show();
    return window;
}

} // namespace

std::string quoteSourceText(const MessageTextView &view)
{
    const QTextCursor cursor = view.textCursor();
    QString text;
    if (cursor.hasSelection()) {
        text = cursor.selectedText();
        // A selection marks paragraph and line breaks with U+2029 and U+2028, which toPlainText()
        // already turns into newlines; left in, they would not count as line ends when quoted.
        text.replace(QChar::ParagraphSeparator, u'\n');
        text.replace(QChar::LineSeparator, u'\n');
    } else {
        text = view.toPlainText();
    }
    return crlfLineEnds(text.toUtf8().toStdString());
}

ComposeWindow *startReply(ComposeWindowHost &host, QWidget *parent, const std::string &recipient,
                          const QString &subject, const std::optional<std::string> &quoteText,
                          const QuotedMessage &quoted)
{
    ComposeWindow *window = openCompose(host, parent, recipient);
    if (quoteText) {
        window->subjectField()->setText(subject);
        std::string text;
        if (host.settings().values().attributionLine)
            text = attributionLine(quoted.date, nameOrAddress(quoted.from));
        text += quoteReply(*quoteText);
        window->setEditorText(lfLineEnds(text));
    }
    return window;
}

ComposeWindow *startForward(ComposeWindowHost &host, QWidget *parent, TreeEntry *entry, const std::string &quoteText,
                            const std::string &recipient, const std::string &second, const QString &subjectPrefix,
                            const QuotedMessage &quoted)
{
    ComposeWindow *window = openCompose(host, parent, recipient);
    // showEntry fills subject, address and editor from the entry, so it has to run before the
    // address is emptied and the forwarded text is set.
    window->showEntry(entry, subjectPrefix);
    // Emptied as a fresh field (clear() would count as an edit and make the
    // untouched window ask before closing).
    window->addressEntry()->setText(QString());
    std::string text(kForwardBegin);
    const MailAddress author = authorOf(quoted.from);
    const std::string from = author.address.empty() ? quoted.from : typedForm(author);
    text += forwardedHeaderLines(from, quoted.date, quoted.subject, quoted.list);
    text += quoteForward(quoteText);
    window->setEditorText(lfLineEnds(text));
    window->addRecipient(fromUtf8(second));
    return window;
}

ComposeWindow *reopenQueued(ComposeWindowHost &host, QWidget *parent, const SpoolFile &spool,
                            const std::string &fileName)
{
    auto *window = new ComposeWindow(host, true, true, parent);
    window->subjectField()->setText(fromUtf8(spool.subject));
    for (const std::string &address : typedRecipients(spool))
        window->addRecipient(fromUtf8(address));
    const std::size_t headerEnd = spool.message.find("\r\n\r\n");
    // With "Subject: x", two CR LFs and "Hi", the separator is found at 10 and the body starts at
    // 14; without an empty line the editor stays empty.
    const std::string body = headerEnd == std::string::npos ? std::string() : spool.message.substr(headerEnd + 4);
    window->setEditorText(lfLineEnds(body));
    window->setSpoolName(fileName);
    window->show();
    return window;
}

} // namespace qm
