// quillmere-dump: one load as the reader would make it at start-up, printed
// as JSON (store_json.h) or as a count line.
//
// It runs with the settings of a first start and no profile: no saved
// filters, so a run without words loads the default patterns of the current
// folder; a folder load without a file part (-d DIR -f "") goes through the
// first-start filters; -d DIR alone loads DIR's "*.*". It writes nothing
// beside the program: read state lives in a database of its own, a
// temporary one unless --db names one, which is created when missing, kept,
// and never deleted or recreated. A named database's folder is locked as a
// reader locks its program folder (folder_lock.h), for the whole run.
//
// Standard error gets the reader's error-stream lines in the reader's
// order, each status report of level 1 or more as "level N: TEXT", and each
// warning box as "warning: TEXT". process.txt is appended in the current
// folder, as by the reader.
//
// Exit status: 0 after a load; 1 when a reader holds the database's folder,
// when the database cannot be made, is not a message database, is damaged or
// fails during the load (nothing is printed then), or when standard output
// cannot be written; 2 for a usage error of the dump's own options.
#pragma once

#include <string>
#include <vector>

namespace qm::dump {

inline constexpr int kExitLoaded = 0;
inline constexpr int kExitDatabase = 1;
inline constexpr int kExitUsage = 2;

// `programName` prefixes the reader's words and the dump's own messages;
// `arguments` is the rest of the command line.
int runDump(const std::string &programName, const std::vector<std::string> &arguments);

} // namespace qm::dump
