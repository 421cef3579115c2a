/*
 * Keeps three forms of one text in step: the bytes, the decoded string and the Qt document.
 * Loading decodes bytes into the string and then fills the document; typing only sets a flag, and
 * the next read or command rebuilds string and bytes from the document. Commands therefore sync
 * first, and they raise updating_ around their own document changes so that these don't count as
 * typing.
 */
#include "outgoing/windows/message_text_view.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "outgoing/windows/shown_text.h"
#include "store/html_text.h"

namespace qm {

namespace {

char16_t rot13Char(char16_t c)
{
    // For example 'n' is 13 letters after 'a', and (13 + 13) % 26 is 0, so it becomes 'a'; a
    // second pass gives 'n' again.
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(u'a' + (c - u'a' + 13) % 26);
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(u'A' + (c - u'A' + 13) % 26);
    return c;
}

char rot13Byte(char c)
{
    // Going through unsigned char keeps bytes from 0x80 up positive, so they match neither letter
    // range and come back unchanged.
    return static_cast<char>(rot13Char(static_cast<char16_t>(static_cast<unsigned char>(c))));
}

// The indexes in `text` of the document positions `from` <= `to`, for a
// document made from `text` by setPlainText: each "\r\n" is one line break
// there, every other character one position.
std::pair<qsizetype, qsizetype> textRange(const QString &text, int from, int to)
{
    qsizetype i = 0;
    int position = 0;
    qsizetype start = -1;
    const qsizetype size = text.size();
    while (i < size && position < to) {
        if (position == from)
            start = i;
        i += (text[i] == u'\r' && i + 1 < size && text[i + 1] == u'\n') ? 2 : 1;
        ++position;
    }
    // An empty range, or one starting at the end of the text, never sets start in the loop.
    // Otherwise, for "a\r\nb" with from 2 and to 3, the loop steps over "\r\n" as one position and
    // the result is {3, 4}.
    if (start < 0)
        start = i;
    return {start, i};
}

} // namespace

MessageTextView::MessageTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    verticalScrollBar()->setTracking(true);
    // An empty text still counts as one line, so it needs one flag, as displayText would give.
    lineIsUtf8_.push_back(true);
    connect(document(), &QTextDocument::contentsChange, this, [this] {
        if (!updating_)
            typedSinceSync_ = true;
    });
}

void MessageTextView::setBytes(std::string_view bytes)
{
    bytes_.assign(bytes);
    shown_ = displayText(bytes, &lineIsUtf8_);
    typedSinceSync_ = false;
    showText();
}

const std::string &MessageTextView::bytes() const
{
    syncFromDocument();
    return bytes_;
}

const QString &MessageTextView::shownText() const
{
    syncFromDocument();
    return shown_;
}

void MessageTextView::showText()
{
    updating_ = true;
    setPlainText(shown_);
    updating_ = false;
}

void MessageTextView::syncFromDocument() const
{
    if (!typedSinceSync_)
        return;
    typedSinceSync_ = false;
    shown_ = document()->toRawText();
    // The raw text separates paragraphs with U+2029; shownBytes splits lines at "\n" only.
    shown_.replace(QChar::ParagraphSeparator, u'\n');
    // With no flags left, shownBytes writes each line as UTF-8.
    lineIsUtf8_.clear();
    bytes_ = shownBytes(shown_, lineIsUtf8_);
}

void MessageTextView::copySelection()
{
    if (textCursor().hasSelection())
        copy();
}

void MessageTextView::selectAllText()
{
    setFocus(Qt::OtherFocusReason);
    selectAll();
}

void MessageTextView::rot13()
{
    syncFromDocument();
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        // Bytes and string can be converted separately because ASCII letters are single units in
        // both; neither needs encoding again.
        for (char &c : bytes_)
            c = rot13Byte(c);
        for (QChar &c : shown_)
            c = QChar(rot13Char(c.unicode()));
        const int scrolled = verticalScrollBar()->value();
        showText();
        verticalScrollBar()->setValue(scrolled);
        return;
    }
    copy(); // the selection as it was
    const auto [start, end] = textRange(shown_, cursor.selectionStart(), cursor.selectionEnd());
    for (qsizetype i = start; i < end; ++i)
        shown_[i] = QChar(rot13Char(shown_[i].unicode()));
    // ROT 13 changes ASCII letters only, which are the same bytes in UTF-8
    // and in ISO-8859-1: every line keeps its encoding.
    bytes_ = shownBytes(shown_, lineIsUtf8_);
    // Without the flag this insertion would pass for typing, and the next sync would drop the
    // per-line encodings.
    updating_ = true;
    cursor.insertText(shown_.mid(start, end - start));
    updating_ = false;
    setTextCursor(cursor);
}

bool MessageTextView::deHtml()
{
    syncFromDocument();
    std::optional<std::string> text = htmlToText(bytes_);
    if (!text)
        return false;
    setBytes(*text);
    return true;
}

} // namespace qm
