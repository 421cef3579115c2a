// The save and append commands' questions: which boxes each kind shows for
// an existing or a missing file, where an answer leads (the file, another
// choice, the end), and the reports when the write fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "fakes/recording_questions.h"
#include "support/temp_dir.h"
#include "tools/save_flow.h"

namespace qm {
namespace {

// The texts are compared in full, so the two blanks between the sentences must match too.
const std::string kOverwrite = "The file already exists.  Do you want to overwrite it?";
const std::string kSorry = "Sorry, the file already exists.";
const std::string kContinue = "The file doesn't exist.  Do you want to continue?";

// Which file a choice names: "old" exists, "new" and "new2" do not; "" is an
// empty answer, and a chooser that runs out of names answers cancelled.
struct Outcome {
    std::optional<std::string> path; // the target's file name; nullopt: the command ended
    bool append = false;
    std::vector<std::string> boxes; // texts of the boxes shown, in order
    int choices = 0;                // times the file dialog was shown
};

// Sets up a new folder holding "old", plays the names and answers into chooseSaveTarget, and packs
// the target, boxes and dialog count into one Outcome. The checks inside it apply to each row: the
// box title, no unused answer, and no file touched.
Outcome run(SaveKind kind, const std::vector<std::string> &names, const std::vector<Answer> &answers)
{
    test::TempDir tmp;
    test::writeFile(tmp.file("old"), "existing\n");
    test::RecordingQuestions questions;
    questions.answers = answers;
    Outcome outcome;
    std::size_t next = 0;
    // Counts before it looks for a name, so a cancelled dialog counts as well: one name and a No
    // answer make two choices.
    const auto choose = [&]() -> std::optional<std::string> {
        ++outcome.choices;
        if (next == names.size())
            return std::nullopt;
        const std::string &name = names[next++];
        // An empty name is passed on as it is; joined to the folder it would no longer be an empty
        // answer.
        return name.empty() ? name : tmp.file(name);
    };
    const std::optional<SaveTarget> target = chooseSaveTarget(kind, questions, choose);
    if (target) {
        // Cut to the file name, because the rows of the table do not know the folder's path.
        outcome.path = std::filesystem::path(target->path).filename().string();
        outcome.append = target->append;
    }
    for (const test::RecordingQuestions::Box &box : questions.boxes()) {
        EXPECT_EQ(box.title, "Quillmere") << box.text;
        outcome.boxes.push_back(box.text);
    }
    // Answers left over mean fewer boxes than the row planned for, which the outcome alone might
    // not explain.
    EXPECT_EQ(questions.answers.size(), 0u) << "an answer prepared for a box that was not shown";
    // Choosing never writes.
    EXPECT_EQ(test::readFile(tmp.file("old")), "existing\n");
    // Holds even when "new" is the chosen target: creating the file is left to writeSaveTarget.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("new")));
    return outcome;
}

using Y = std::vector<Answer>;
constexpr Answer Yes = Answer::Yes, No = Answer::No, Cancel = Answer::Cancel;

TEST(ChooseSaveTarget, EveryPathOfEveryKind)
{
    struct Row {
        const char *name;
        SaveKind kind;
        std::vector<std::string> names;
        std::vector<Answer> answers;
        std::optional<std::string> path;
        // True when an existing file is to be extended, which brings a separator in the write. A
        // file that an append command is about to create gets false.
        bool append;
        std::vector<std::string> boxes;
        int choices;
    };
    const std::vector<std::string> none;
    // A digest asks before replacing, a message or window text is refused outright, and an append
    // asks before creating. No leads back to the dialog, Cancel ends the command. In the refused
    // rows the second name must stay unused, which choices = 1 proves. In "No twice, then Yes" the
    // file "old" is offered three times, giving three boxes and three choices.
    const Row rows[] = {
        // Save Digest as
        {"digest: new file, no question", SaveKind::Digest, {"new"}, {}, "new", false, none, 1},
        {"digest: existing, Yes replaces", SaveKind::Digest, {"old"}, Y{Yes}, "old", false, {kOverwrite}, 1},
        {"digest: existing, No chooses again", SaveKind::Digest, {"old", "new"}, Y{No}, "new", false, {kOverwrite}, 2},
        {"digest: No twice, then Yes", SaveKind::Digest, {"old", "old", "old"}, Y{No, No, Yes}, "old", false,
         {kOverwrite, kOverwrite, kOverwrite}, 3},
        {"digest: existing, Cancel ends", SaveKind::Digest, {"old", "new"}, Y{Cancel}, std::nullopt, false,
         {kOverwrite}, 1},
        {"digest: No, then the dialog cancelled", SaveKind::Digest, {"old"}, Y{No}, std::nullopt, false,
         {kOverwrite}, 2},
        {"digest: dialog cancelled", SaveKind::Digest, {}, {}, std::nullopt, false, none, 1},
        {"digest: empty answer", SaveKind::Digest, {""}, {}, std::nullopt, false, none, 1},
        // Save to file, and a window's Save
        {"message: new file", SaveKind::Message, {"new"}, {}, "new", false, none, 1},
        {"message: existing refused, no second choice", SaveKind::Message, {"old", "new"}, {}, std::nullopt, false,
         {kSorry}, 1},
        {"message: dialog cancelled", SaveKind::Message, {}, {}, std::nullopt, false, none, 1},
        {"window: new file", SaveKind::WindowText, {"new"}, {}, "new", false, none, 1},
        {"window: existing refused, no second choice", SaveKind::WindowText, {"old", "new"}, {}, std::nullopt, false,
         {kSorry}, 1},
        {"window: empty answer", SaveKind::WindowText, {""}, {}, std::nullopt, false, none, 1},
        // Append to file, and a window's Append
        {"append: existing file, separator", SaveKind::AppendMessage, {"old"}, {}, "old", true, none, 1},
        {"append: missing, Yes creates without separator", SaveKind::AppendMessage, {"new"}, Y{Yes}, "new", false,
         {kContinue}, 1},
        {"append: missing, No chooses again", SaveKind::AppendMessage, {"new", "old"}, Y{No}, "old", true,
         {kContinue}, 2},
        {"append: No, then another missing one, Yes", SaveKind::AppendMessage, {"new", "new2"}, Y{No, Yes}, "new2",
         false, {kContinue, kContinue}, 2},
        {"append: missing, Cancel ends", SaveKind::AppendMessage, {"new", "old"}, Y{Cancel}, std::nullopt, false,
         {kContinue}, 1},
        {"append: dialog cancelled", SaveKind::AppendMessage, {}, {}, std::nullopt, false, none, 1},
        {"window append: existing file", SaveKind::AppendWindowText, {"old"}, {}, "old", true, none, 1},
        {"window append: missing, Yes", SaveKind::AppendWindowText, {"new"}, Y{Yes}, "new", false, {kContinue}, 1},
        {"window append: missing, No, then cancelled", SaveKind::AppendWindowText, {"new"}, Y{No}, std::nullopt,
         false, {kContinue}, 2},
        {"window append: missing, Cancel", SaveKind::AppendWindowText, {"new"}, Y{Cancel}, std::nullopt, false,
         {kContinue}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run(row.kind, row.names, row.answers);
        EXPECT_EQ(outcome.path, row.path);
        EXPECT_EQ(outcome.append, row.append);
        EXPECT_EQ(outcome.boxes, row.boxes);
        EXPECT_EQ(outcome.choices, row.choices);
    }
}

TEST(WriteSaveTarget, WritesOrReportsWhyNot)
{
    test::TempDir tmp;
    // A folder as target: it exists but cannot be opened for writing.
    std::filesystem::create_directory(tmp.file("folder"));
    test::writeFile(tmp.file("old"), "first\n");
    // Longer than "block\n", so a write that failed to truncate the file would leave old text
    // behind.
    test::writeFile(tmp.file("replaced"), "a longer old text\n");
    struct Row {
        const char *name;
        SaveTarget target;
        bool written;
        std::vector<std::string> boxes;
        std::string after; // the file's content afterwards, when it is a file of the folder
    };
    const std::vector<std::string> none;
    // The separator is a blank line, three hyphens and a blank line: "first\n" becomes
    // "first\n\n---\n\nblock\n". The missing folder is tried with both modes, since neither may
    // create it.
    const Row rows[] = {
        {"new file", {tmp.file("new"), false}, true, none, "block\n"},
        {"replace", {tmp.file("replaced"), false}, true, none, "block\n"},
        {"append with separator", {tmp.file("old"), true}, true, none, "first\n\n---\n\nblock\n"},
        {"missing folder", {tmp.file("missing/new"), false}, false, {"I am unable to open the file."}, ""},
        {"append into a missing folder", {tmp.file("missing/new"), true}, false, {"I am unable to open the file."},
         ""},
        {"a folder", {tmp.file("folder"), false}, false, {"I am unable to open the file."}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::RecordingQuestions questions;
        EXPECT_EQ(writeSaveTarget(row.target, "block\n", questions), row.written);
        std::vector<std::string> boxes;
        for (const test::RecordingQuestions::Box &box : questions.boxes()) {
            EXPECT_EQ(box.title, "Quillmere");
            boxes.push_back(box.text);
        }
        EXPECT_EQ(boxes, row.boxes);
        // A failed row has no file to read back; its empty text is not compared.
        if (row.written) {
            EXPECT_EQ(test::readFile(row.target.path), row.after);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.file("missing")));
}

TEST(WriteSaveTarget, FullDeviceIsAWriteFailure)
{
    // On Linux /dev/full opens normally and fails writes with no space left, which reaches the
    // write report instead of the open report. Systems without it skip the test.
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full";
    test::RecordingQuestions questions;
    // Buffered output may not meet the error until it is flushed or closed, so the result must be
    // taken after that.
    EXPECT_FALSE(writeSaveTarget({"/dev/full", true}, "block\n", questions));
    ASSERT_EQ(questions.boxes().size(), 1u);
    EXPECT_EQ(questions.boxes()[0].title, "Quillmere");
    EXPECT_EQ(questions.boxes()[0].text, "I am unable to write the file.");
}

} // namespace
} // namespace qm
