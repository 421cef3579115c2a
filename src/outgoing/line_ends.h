// Conversion between the line ends of mail (CR LF) and those of the
// editor and of text files (LF).
#pragma once

#include <string>
#include <string_view>

namespace qm {

// Every line end written as CR LF: a CR LF stays, a lone LF and a lone CR
// each become CR LF. An LF CR pair is two line ends (LF, then a lone CR).
std::string crlfLineEnds(std::string_view text);

// Every line end written as LF: a CR LF and a lone CR each become LF, an LF
// stays. An LF CR pair is two line ends and gives two LFs.
std::string lfLineEnds(std::string_view text);

} // namespace qm
