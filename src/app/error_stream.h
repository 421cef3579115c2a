// The error stream: every diagnostic line of the program goes to standard
// error, which start-up points at a file: in the current folder for a build
// or portable program, in the program folder for an installed one (started
// from a launcher, its current folder is the home folder).
#pragma once

#include <optional>
#include <string>

#include "app/program_dir.h"

namespace qm {

inline constexpr const char *kErrorStreamName = "quillmere.err";

// Where the error stream goes for a program with the program folder `dir`:
// quillmere.err in it when it is the user's data folder, else quillmere.err
// in the current folder.
std::string errorStreamPath(const std::optional<ProgramDir> &dir);

// Points standard error at `name` (created or truncated) and makes it line
// buffered, so a line is in the file as soon as it is written. When the file
// cannot be opened, standard error stays where it was and false is returned.
bool reopenErrorStream(const char *name = kErrorStreamName);

} // namespace qm
