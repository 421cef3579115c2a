/*
 * Turns a save or append command into a finished file in two steps that run in order.
 * chooseSaveTarget loops over paths and answers until it has a SaveTarget or the user gives up,
 * and writeSaveTarget then carries that target out. The `append` flag decided in the first step is
 * all the second needs to pick its way of writing. No state is kept between calls.
 */
#include "tools/save_flow.h"

#include <sys/stat.h>

#include "store/saved_mail.h"

namespace qm {
namespace {

// Anything that stat reaches counts, a folder too: writing to it then fails
// with kCannotOpen. A path that cannot be looked at counts as missing, and
// its open fails later in the same way.
bool fileExists(const std::string &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

} // namespace

std::optional<SaveTarget> chooseSaveTarget(SaveKind kind, Questions &questions,
                                           const std::function<std::optional<std::string>()> &choose)
{
    for (;;) {
        const std::optional<std::string> chosen = choose();
        if (!chosen || chosen->empty())
            return std::nullopt;
        const std::string &path = *chosen;
        const bool exists = fileExists(path);
        switch (kind) {
        case SaveKind::Digest:
            if (!exists)
                return SaveTarget{path, false};
            switch (questions.ask(kSaveTitle, kOverwriteQuestion)) {
            case Answer::Yes:
                return SaveTarget{path, false};
            case Answer::No:
                // `continue` leaves both switches and restarts the for loop, so the next path gets
                // its own existence check.
                continue;
            case Answer::Cancel:
                return std::nullopt;
            }
            return std::nullopt;
        case SaveKind::Message:
        case SaveKind::WindowText:
            if (!exists)
                return SaveTarget{path, false};
            questions.inform(kSaveTitle, kAlreadyExists);
            return std::nullopt;
        case SaveKind::AppendMessage:
        case SaveKind::AppendWindowText:
            if (exists)
                return SaveTarget{path, true};
            switch (questions.ask(kSaveTitle, kMissingQuestion)) {
            case Answer::Yes:
                // An append kind still gets append = false here: with no earlier text in the file
                // there is nothing to separate the new text from.
                return SaveTarget{path, false};
            case Answer::No:
                continue;
            case Answer::Cancel:
                return std::nullopt;
            }
            return std::nullopt;
        }
        return std::nullopt;
    }
}

bool writeSaveTarget(const SaveTarget &target, std::string_view bytes, Questions &questions)
{
    // Both branches give a FileWrite, so one switch reports failures for either way of writing.
    const FileWrite result = target.append ? appendFile(target.path, bytes, true) : replaceFile(target.path, bytes);
    switch (result) {
    case FileWrite::Written:
        return true;
    case FileWrite::CannotOpen:
        questions.inform(kSaveTitle, kCannotOpen);
        return false;
    case FileWrite::WriteFailed:
        questions.inform(kSaveTitle, kCannotWrite);
        return false;
    }
    return false;
}

} // namespace qm
