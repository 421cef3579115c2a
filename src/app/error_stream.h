// The error stream: every diagnostic line of the program goes to standard
// error, which start-up points at a file in the current folder.
#pragma once

namespace qm {

inline constexpr const char *kErrorStreamName = "quillmere.err";

// Points standard error at `name` (created or truncated) and makes it line
// buffered, so a line is in the file as soon as it is written. When the file
// cannot be opened, standard error stays where it was and false is returned.
bool reopenErrorStream(const char *name = kErrorStreamName);

} // namespace qm
