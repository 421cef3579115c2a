/*
 * Saves in three steps: find the entry, let chooseSaveTarget() settle where the text goes, then
 * build the text and pass it to writeSaveTarget(). Both save methods get an empty optional when no
 * target was settled, and then nothing is built or written. run() returns true for its own ids
 * even when its preconditions kept it from saving.
 */
#include "browser/save_commands.h"

#include "browser/main_window.h"
#include "browser/tree/tree_entry.h"
#include "ids.h"
#include "store/records.h"
#include "store/saved_mail.h"
#include "tools/save_flow.h"

namespace qm {

bool SaveCommands::run(int id)
{
    MainWindow &w = window_;
    switch (id) {
    case id::CmdSaveDigestAs:
        if (!w.tree_.empty())
            saveDigest();
        return true;
    case id::CmdSaveToFile:
        // Only a message entry selected in the tree is saved.
        if (TreeEntry *entry = w.selectedTreeEntry(); entry != nullptr && entry->isMessage())
            saveMessage(false);
        return true;
    case id::CmdAppendToFile:
        if (!w.tree_.empty())
            saveMessage(true);
        return true;
    default:
        return false;
    }
}

TreeEntry *SaveCommands::messageToSave()
{
    MainWindow &w = window_;
    // With several rows selected in the detail pane, only the first is used.
    const std::vector<TreeEntry *> rows = w.selectedDetailEntries();
    if (!rows.empty())
        return rows.front();
    TreeEntry *entry = w.selectedTreeEntry();
    return entry != nullptr && entry->isMessage() ? entry : nullptr;
}

void SaveCommands::saveDigest()
{
    MainWindow &w = window_;
    TreeEntry *entry = w.selectedTreeEntry();
    if (entry == nullptr)
        entry = w.currentEntry_;
    // Thread and message entries carry their digest's pointer too, so any entry inside a digest
    // saves the whole digest. The current entry stands in when the tree has no selection.
    if (entry == nullptr || entry->digest == nullptr)
        return;
    const DigestFile *digest = entry->digest;
    const std::optional<SaveTarget> target =
        chooseSaveTarget(SaveKind::Digest, *w.questions_, [&w] { return w.chooseSaveFile(false); });
    if (target)
        writeSaveTarget(*target, savedDigestText(*digest), *w.questions_);
}

void SaveCommands::saveMessage(bool append)
{
    MainWindow &w = window_;
    const TreeEntry *entry = messageToSave();
    if (entry == nullptr || entry->message == nullptr) {
        w.questions_->inform(kSaveTitle, kNoMessageSelected);
        return;
    }
    const MessageRecord *message = entry->message;
    // The append flag has to reach both the save kind and the file chooser, so that the question
    // asked and the file picked agree.
    const std::optional<SaveTarget> target =
        chooseSaveTarget(append ? SaveKind::AppendMessage : SaveKind::Message, *w.questions_,
                         [&w, append] { return w.chooseSaveFile(append); });
    if (target)
        writeSaveTarget(*target, messageBlock(*message), *w.questions_);
}

} // namespace qm
