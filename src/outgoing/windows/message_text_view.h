// The text control of the message pane and of the message and compose
// windows. It holds the bytes it shows (each line shown by the rule of
// shown_text.h) and carries the text commands the panes share: copy, select
// all, ROT 13 and De-Html. The commands change only what is shown; the
// record the bytes came from is never touched.
//
// Lines of any length show in full: long lines wrap at the window's width,
// inside a word when there is no blank. The text has no length limit of its
// own. The vertical scroll bar moves the text while its box is dragged.
#pragma once

#include <QPlainTextEdit>

#include <string>
#include <string_view>
#include <vector>

namespace qm {

class MessageTextView : public QPlainTextEdit {
    Q_OBJECT

public:
    // Read-only until setReadOnly(false): the reading panes only select.
    explicit MessageTextView(QWidget *parent = nullptr);

    // Replaces the whole text; resets the selection, the scroll position and
    // the undo history.
    void setBytes(std::string_view bytes);
    // The text as bytes: what setBytes was given, with the changes of the
    // text commands. Once the user has typed in it (an editable view), the
    // whole shown text in UTF-8 with "\n" line ends.
    const std::string &bytes() const;
    // The shown text, line ends as in bytes() (a "\r" before "\n" kept,
    // where the document shows one line break).
    const QString &shownText() const;

    // Copies the selection to the clipboard; nothing without one.
    void copySelection();
    // Gives the text the keyboard focus and selects all of it.
    void selectAllText();
    // With a selection: the clipboard receives the selected text as it is and
    // the selection is replaced by its ROT 13 form, the cursor after it.
    // Without: the whole text becomes its ROT 13 form.
    void rot13();
    // Replaces the whole text by its conversion from HTML (store/html_text.h).
    // False, leaving the text as it was, when the converter gives up on a
    // tag or reference that is too long (it says so on standard error).
    bool deHtml();

private:
    // Shows shown_ as the document's whole text.
    void showText();
    // Brings shown_, lineIsUtf8_ and bytes_ up to date after typing.
    void syncFromDocument() const;

    mutable std::string bytes_;
    mutable QString shown_;
    mutable std::vector<bool> lineIsUtf8_;
    mutable bool typedSinceSync_ = false;
    bool updating_ = false; // the document changes by our hand, not by typing
};

} // namespace qm
