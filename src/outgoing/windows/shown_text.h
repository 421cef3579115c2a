// Stored texts are bytes. On screen each line shows as UTF-8 where it is
// valid UTF-8, else as ISO-8859-1, so that nothing in the file is lost or
// mangled; the byte form of a shown text is kept so that the text commands
// (ROT 13, De-Html) work on the bytes the pane shows.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The whole text by the rule above, line by line ("\n" ends a line).
// lineIsUtf8, when given, receives one flag per line.
QString displayText(std::string_view bytes, std::vector<bool> *lineIsUtf8 = nullptr);

// The bytes of a shown text: line i as UTF-8 when its flag says so (or when
// it has no flag, or holds a character above U+00FF), else as ISO-8859-1.
std::string shownBytes(const QString &text, const std::vector<bool> &lineIsUtf8);

} // namespace qm
