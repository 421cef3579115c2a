// The compose window's mail: recipients, Send (the message into the
// outbox), saving and appending the window's text, Paste as Quoted, Reflow
// text and the editor's size limit.
#include "outgoing/windows/compose_window.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <ctime>

#include "base/questions.h"
#include "base/settings_access.h"
#include "ids.h"
#include "outgoing/addresses.h"
#include "outgoing/line_ends.h"
#include "outgoing/outgoing_message.h"
#include "outgoing/quoting.h"
#include "outgoing/reflow.h"
#include "outgoing/spool_file.h"
#include "outgoing/windows/compose_window_host.h"
#include "outgoing/windows/message_text_view.h"
#include "store/saved_mail.h"
#include "tools/save_flow.h"

namespace qm {

namespace {

constexpr const char *kTooLong =
    "The message is too long to be sent.  Please shorten it to less than 65000 characters.";
constexpr const char *kCannotQueue = "I am unable to write the message to the outbox.";

// The outgoing helpers work on UTF-8 bytes in std::string, so each text read from a widget passes
// through here first.
std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// A selection's text as the document holds it, with "\n" line ends.
QString plainSelection(const QTextCursor &cursor)
{
    // QTextCursor::selectedText marks block ends with U+2029 and line breaks with U+2028 instead
    // of "\n". Left in, they would not count as line ends for a change function or for whoever
    // pastes the clipboard text.
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

} // namespace

// Does not itself set recipientsEdited_, so this call alone does not mark the message as changed
// by the user. An empty address, or a window without the list, is ignored.
void ComposeWindow::addRecipient(const QString &address)
{
    if (addressList_ != nullptr && !address.isEmpty())
        addressList_->addItem(address);
}

void ComposeWindow::showStatusNote(const QString &text)
{
    if (statusNote_ == nullptr) {
        // A label rather than a status message: hovering over the toolbar
        // shows fly-over texts there, which would end a message.
        statusNote_ = new QLabel(this);
        statusBar()->addWidget(statusNote_, 1);
        statusBar()->show(); // made after the window was shown
        // Connected once, when the label is made, so later notes add no further connections. Any
        // inserted row clears the note, one from addRecipient included: a note set before the
        // recipients are filled in is gone afterwards.
        if (addressList_ != nullptr)
            connect(addressList_->model(), &QAbstractItemModel::rowsInserted, statusNote_,
                    [this] { statusNote_->clear(); });
    }
    statusNote_->setText(text);
}

QString ComposeWindow::statusNote() const
{
    return statusNote_ != nullptr ? statusNote_->text() : QString();
}

QStringList ComposeWindow::listedRecipients() const
{
    QStringList addresses;
    if (addressList_ != nullptr)
        for (int i = 0; i < addressList_->count(); ++i)
            addresses << addressList_->item(i)->text();
    return addresses;
}

// QLineEdit sets its modified flag when the user edits and resets it on setText, so prefilled
// fields do not count as changes. The list widget has no such flag, hence recipientsEdited_.
bool ComposeWindow::hasUnsentChanges() const
{
    return editor_->document()->isModified() || subjectField_->isModified() || addressEntry_->isModified()
        || recipientsEdited_;
}

std::string ComposeWindow::bodyLines() const
{
    QStringList lines;
    for (QTextBlock block = editor_->document()->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        // A block may still end in a CR if the text came in with CR LF line ends. Joining would
        // then give CR CR LF, so one CR is dropped: the blocks "a\r" and "b" become "a\r\nb".
        if (text.endsWith(u'\r'))
            text.chop(1);
        lines << text;
    }
    // The separator goes between lines only. A text ending in a line end has an empty last block,
    // so "a" followed by an empty line gives "a\r\n", while "a" alone gets no line end.
    std::string body = utf8(lines.join(QStringLiteral("\r\n")));
    const SettingsAccess &settings = host_.settings();
    if (settings.wysiwygWrapping() || settings.reflowAtSend())
        body = wrapForSending(body, settings.reflowWidth());
    return body;
}

// Runs the checks that can refuse the message before anything is written, and each refusal returns
// with the fields, the list and spoolName_ as they were. Only after the spool file is written does
// the window count as sent and close.
bool ComposeWindow::queueMessage()
{
    const SettingsValues &settings = host_.settings().values();
    if (const QueueProblem problem = checkQueueSettings(settings); problem != QueueProblem::None) {
        questions_->inform(kTitle, queueProblemText(problem));
        return false;
    }
    std::vector<std::string> listed;
    for (const QString &address : listedRecipients())
        listed.push_back(utf8(address));
    // The address still in the field counts along with the listed ones, so the user need not move
    // it to the list before sending.
    AddressList recipients = parseAddressEntries(collectRecipients(utf8(addressEntry_->text()), listed));
    if (recipients.fault != AddressFault::None) {
        // The fault text is made from the whole parse result, so `recipients` must stay intact
        // until here; its addresses are moved out only further down.
        questions_->inform(kTitle, addressFaultText(recipients));
        return false;
    }
    if (tooManyAddresses(listed) && !questions_->confirm(kTitle, kTooManyAddresses))
        return false;
    // Stuffed after wrapping, so that a piece that is a lone "." is stuffed
    // too.
    std::string body = dotStuff(bodyLines(), settings.smtpServerBug);

    OutgoingMessage message;
    message.recipients = std::move(recipients.addresses);
    message.subject = utf8(subjectField_->text());
    message.body = std::move(body);
    message.answeredMessageId = answeredMessageId_;

    // One reading of the clock serves the message record, its Message-ID and a new spool file's
    // name, so they cannot disagree when a second passes in between.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string record = messageRecord(message, settings, local, newMessageId(now, settings.fromEmail));
    // Checked on the finished record, headers and stuffing included, not on the typed text. The
    // write below can still report TooLarge for the spool file built around the record, and the
    // user gets the same notice.
    if (record.size() >= kMaxMessageRecord) {
        questions_->inform(kTitle, kTooLong);
        return false;
    }
    const std::string folder = host_.outboxFolder();
    // A message that was opened from the outbox keeps its file name, so the write replaces the old
    // file instead of queueing a second copy.
    const std::string name = spoolName_.empty() ? freeSpoolName(folder, local) : spoolName_;
    switch (writeSpoolFile(folder, name, spoolFileFor(message, settings, std::move(record)))) {
    case SpoolWrite::Written:
        break;
    case SpoolWrite::TooLarge:
        questions_->inform(kTitle, kTooLong);
        return false;
    case SpoolWrite::Failed:
        questions_->inform(kTitle, kCannotQueue);
        return false;
    }
    // Set before close(): the fields still carry their modified flags, so hasUnsentChanges alone
    // would still report a message about to be lost.
    sent_ = true;
    host_.queueChanged();
    // The queue is sent only after the file is written and the host has counted it, so this
    // message is part of what goes out.
    if (settings.sendImmediately)
        host_.runMainCommand(id::CmdSendQueued);
    unregister();
    close();
    return true;
}

void ComposeWindow::saveWindowText(bool append)
{
    const std::optional<SaveTarget> target =
        chooseSaveTarget(append ? SaveKind::AppendWindowText : SaveKind::WindowText, *questions_,
                         [this, append] { return host_.chooseSaveFile(append); });
    if (!target)
        return;
    // A message window saves the bytes it shows; a compose window what was
    // typed, in UTF-8.
    const std::string text = isCompose_ ? utf8(editor_->toPlainText()) : editor_->bytes();
    // Looked at only after the file has been chosen, because forgetEntry may clear shownEntry_
    // while a dialog is open. Without an entry the text is saved with no header.
    if (shownEntry_ == nullptr) {
        writeSaveTarget(*target, windowText(nullptr, text), *questions_);
        return;
    }
    const ShownEntry shown = host_.shownEntry(shownEntry_);
    // `date` is a view that lives only as long as the entry, so the header takes its own copy.
    const WindowHeader header{std::string(shown.date), shown.zone, std::string(shown.from),
                              std::string(shown.subject)};
    writeSaveTarget(*target, windowText(&header, text), *questions_);
}

void ComposeWindow::pasteQuoted()
{
    const QString clipboard = QApplication::clipboard()->text();
    if (clipboard.isEmpty())
        return;
    // quoteReply is given CR LF line ends, while the editor wants "\n", so the text is converted
    // on the way in and back on the way out.
    const std::string quoted = lfLineEnds(quoteReply(crlfLineEnds(utf8(clipboard))));
    editor_->textCursor().insertText(QString::fromUtf8(quoted.data(), static_cast<qsizetype>(quoted.size())));
}

// `change` gets UTF-8 with "\n" line ends and must return the same. Both branches edit through a
// cursor, which keeps the undo history; setPlainText would clear it.
void ComposeWindow::replaceSelectionOrAll(const std::function<std::string(std::string_view)> &change)
{
    QTextCursor cursor = editor_->textCursor();
    if (cursor.hasSelection()) {
        const QString selected = plainSelection(cursor);
        QApplication::clipboard()->setText(selected);
        const std::string changed = change(utf8(selected));
        cursor.insertText(QString::fromUtf8(changed.data(), static_cast<qsizetype>(changed.size())));
        // textCursor() returns a copy, so the editor's own cursor has to be set to follow the one
        // that made the edit.
        editor_->setTextCursor(cursor);
        return;
    }
    const std::string changed = change(utf8(editor_->toPlainText()));
    cursor.select(QTextCursor::Document);
    cursor.insertText(QString::fromUtf8(changed.data(), static_cast<qsizetype>(changed.size())));
}

void ComposeWindow::reflowEditorText()
{
    const int width = host_.settings().reflowWidth();
    replaceSelectionOrAll(
        [width](std::string_view text) { return lfLineEnds(reflowText(crlfLineEnds(text), width)); });
}

// Edits that arrive while a check is pending share that check. The queued call is bound to this
// window, so Qt drops it if the window is destroyed first.
void ComposeWindow::enforceEditorLimit()
{
    // Checked once the edit is complete: an edit that would pass the limit
    // is taken back whole, as a typed character beyond it would not go in.
    if (limitCheckPending_)
        return;
    limitCheckPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before anything else, so that a change made by the undo or the cut below can
            // ask for a check of its own.
            limitCheckPending_ = false;
            QTextDocument *document = editor_->document();
            // characterCount includes the document's final block separator, which the user never
            // typed, hence the minus one: a text of exactly 65536 characters passes.
            if (document->characterCount() - 1 <= kEditorLimit)
                return;
            QApplication::beep();
            if (document->isUndoAvailable()) {
                editor_->undo();
                if (document->characterCount() - 1 <= kEditorLimit)
                    return;
            }
            // Reached when there is nothing to undo or one undo was not enough. The end is cut
            // off: of 65540 characters the last 4 go.
            QTextCursor cursor(document);
            cursor.setPosition(kEditorLimit);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        },
        Qt::QueuedConnection);
}

} // namespace qm
