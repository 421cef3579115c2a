// The questions of the save and append commands, without the dialogs: which
// file a save goes to and how, and the reports when writing it fails.
//
// Kinds and their rules, after the user has chosen a path:
//   Digest            new file: written; existing: "overwrite?" Yes replaces
//                     it, No chooses again, Cancel ends.
//   Message,          new file: written; existing: "Sorry, the file already
//   WindowText        exists." and the command ends (no second choice).
//   AppendMessage,    existing file: the separator and the text are appended;
//   AppendWindowText  new file: "continue?" Yes creates it without the
//                     separator, No chooses again, Cancel ends.
// A cancelled choice ends the command at any point. Every box is titled
// kSaveTitle. Window thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/questions.h"

namespace qm {

inline constexpr std::string_view kSaveTitle = "Quillmere";
inline constexpr std::string_view kOverwriteQuestion = "The file already exists.  Do you want to overwrite it?";
inline constexpr std::string_view kAlreadyExists = "Sorry, the file already exists.";
inline constexpr std::string_view kMissingQuestion = "The file doesn't exist.  Do you want to continue?";
inline constexpr std::string_view kCannotOpen = "I am unable to open the file.";
inline constexpr std::string_view kCannotWrite = "I am unable to write the file.";
// For the caller of the Message kinds when no message is selected.
inline constexpr std::string_view kNoMessageSelected = "You need to select a message to save.";

enum class SaveKind { Digest, Message, AppendMessage, WindowText, AppendWindowText };

struct SaveTarget {
    std::string path;
    bool append = false; // write the separator and append; else create or replace the file whole
};

// Asks `choose` for a path (nullopt or empty: the user cancelled) and
// applies the questions of `kind`, asking `choose` again where the user
// answers No. nullopt: the command ends without writing.
std::optional<SaveTarget> chooseSaveTarget(SaveKind kind, Questions &questions,
                                           const std::function<std::optional<std::string>()> &choose);

// Writes `bytes` to the target (replaceFile, or appendFile with the
// separator) and reports a failure with kCannotOpen or kCannotWrite. True
// when written.
bool writeSaveTarget(const SaveTarget &target, std::string_view bytes, Questions &questions);

} // namespace qm
