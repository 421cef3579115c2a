/*
 * Puts notices and questions into Qt message boxes over one owner window, with title and text both
 * passed through displayText so that stored bytes become readable text.
 */
#include "outgoing/windows/message_boxes.h"

#include <QMessageBox>

#include "outgoing/windows/shown_text.h"

namespace qm {

void MessageBoxes::inform(std::string_view title, std::string_view text)
{
    QMessageBox::information(owner_, displayText(title), displayText(text));
}

bool MessageBoxes::confirm(std::string_view title, std::string_view text)
{
    // Any result other than Yes counts as a no, including the box being dismissed with Escape.
    return QMessageBox::question(owner_, displayText(title), displayText(text), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

Answer MessageBoxes::ask(std::string_view title, std::string_view text)
{
    const auto button = QMessageBox::question(owner_, displayText(title), displayText(text),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                              QMessageBox::Yes);
    return button == QMessageBox::Yes ? Answer::Yes : button == QMessageBox::No ? Answer::No : Answer::Cancel;
}

} // namespace qm
