// The program's string table: window titles and the fly-over text of every
// control, by resource identifier (see ids.h).
#pragma once

namespace qm {

// The text with identifier `id`, or nullptr when the table has none (a
// control without a fly-over text).
const char *stringResource(int id);

} // namespace qm
