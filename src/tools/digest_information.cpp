/*
 * Turns a digest into rows for display and thins out its file list by date. A filter goes through
 * in steps: checkFilter makes a FilterRequest or a refusal from the typed texts,
 * filterConfirmation words the question from that request, filterFiles applies it and
 * removedCountMessage words the count. Dates are compared as YYYYMMDD integers, so plain less-than
 * and greater-than follow the calendar. Nothing is kept between calls, and only filterFiles
 * changes the digest it is given.
 */
#include "tools/digest_information.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "base/status.h"
#include "store/dates.h"
#include "store/file_removal.h"
#include "store/list_view.h"
#include "store/readable_text.h"

namespace qm {

namespace {

constexpr int kFileDateCode = 2343;     // "05/03/1999"
constexpr int kQuestionDateCode = 5341; // "MAY 03, 1999"

void addLine(std::vector<DigestInfoLine> &lines, const char *label, const char *value)
{
    if (value != nullptr && *value != '\0')
        lines.push_back({label, readableHeader(value)});
}

// Both bounds count as inside. With Between, 19990503 to 19990510, a file dated 19990502 or
// 19990511 is outside, while 19990503 and 19990510 are not.
bool outsideRange(int32_t date, const FilterRequest &request)
{
    switch (request.keep) {
    case FilterKeep::Before:
        return date > request.startDate;
    case FilterKeep::Between:
        return date < request.startDate || date > request.endDate;
    case FilterKeep::After:
        return date < request.startDate;
    case FilterKeep::None:
        break;
    }
    return false;
}

} // namespace

std::vector<DigestInfoLine> digestInformationLines(const DigestFile &digest)
{
    std::vector<DigestInfoLine> lines;
    addLine(lines, "Sender:", digest.sender);
    addLine(lines, "Reply-to:", digest.replyTo);
    addLine(lines, "From:", digest.from);
    addLine(lines, "To:", digest.to);
    const std::size_t files = digest.files != nullptr ? CountLL(digest.files) : 0;
    lines.push_back({"Number of files:", std::to_string(files)});
    return lines;
}

std::vector<DigestFileRow> digestFileRows(const DigestFile &digest)
{
    std::vector<DigestFileRow> rows;
    if (digest.files == nullptr)
        return rows;
    // A null path becomes an empty string, because a std::string must not be built from null.
    for (const FileEntry &file : ListView<FileEntry>(digest.files))
        rows.push_back({formatDate(file.date, kFileDateCode), file.path != nullptr ? file.path : ""});
    return rows;
}

std::optional<int32_t> readFilterDate(std::string_view text)
{
    int32_t date = kNoDate;
    if (readDateAnyOrder(text, date) != kDateOk)
        return std::nullopt;
    return date;
}

FilterCheck checkFilter(FilterKeep keep, std::string_view startText, std::string_view endText)
{
    if (keep == FilterKeep::None)
        return {std::nullopt, "You must specify how you want to filter the files."};
    // The start date is read first, so when neither text reads as a date the refusal names the
    // start date.
    const std::optional<int32_t> start = readFilterDate(startText);
    if (!start)
        return {std::nullopt, "You must specify a valid date for the start date"};
    // The end date stays 0 unless the choice is Between, the one case in which outsideRange and
    // filterConfirmation read it.
    FilterRequest request{keep, *start, 0};
    if (keep == FilterKeep::Between) {
        const std::optional<int32_t> end = readFilterDate(endText);
        if (!end)
            return {std::nullopt, "You must specify a valid date for the end date"};
        if (*end < *start)
            return {std::nullopt, "The end date must be later than the begin date."};
        request.endDate = *end;
    }
    return {request, {}};
}

std::string confirmationDate(int32_t date)
{
    std::string text = formatDate(date, kQuestionDateCode);
    // Lowers the second and third letters of the month, so "MAY 03, 1999" becomes "May 03, 1999".
    // The size check covers a text shorter than three characters, and the cast keeps std::tolower
    // from getting a negative value.
    for (std::size_t i = 1; i < 3 && i < text.size(); ++i)
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    return text;
}

std::string filterConfirmation(const FilterRequest &request)
{
    std::string text;
    // The question names the files that go, not those that stay, so Before asks about files
    // "after" the date. It has to agree with outsideRange.
    switch (request.keep) {
    case FilterKeep::Before:
        text = "You are about to remove all files after " + confirmationDate(request.startDate);
        break;
    case FilterKeep::Between:
        text = "You are about to remove all files before " + confirmationDate(request.startDate) + " and after "
            + confirmationDate(request.endDate);
        break;
    case FilterKeep::After:
        text = "You are about to remove all files before " + confirmationDate(request.startDate);
        break;
    case FilterKeep::None:
        return {};
    }
    return text + ".  Do you wish to continue?";
}

FilterOutcome filterFiles(DigestFile &digest, const FilterRequest &request)
{
    FilterOutcome outcome;
    if (digest.files == nullptr)
        return outcome;
    // The paths first: each take-out removes a FileEntry from the list walked.
    std::vector<std::string> outside;
    // The copies own their characters, so they stay readable whatever takeFileOut does to the
    // entries. Entries without a path are passed over, since a file is taken out by its path.
    for (const FileEntry &file : ListView<FileEntry>(digest.files))
        if (file.path != nullptr && outsideRange(file.date, request))
            outside.emplace_back(file.path);
    for (const std::string &path : outside) {
        // Once set, the flag stays set for the rest of the loop.
        if (takeFileOut(digest, path))
            outcome.digestEmpty = true;
        ++outcome.removed;
    }
    return outcome;
}

std::string removedCountMessage(int count)
{
    return std::to_string(count) + (count < 2 ? " file was removed." : " files were removed.");
}

bool deleteFileOnDisk(const std::string &path)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    // Saved at once, because building the message or reporting it may change errno.
    const int error = errno;
    reportStatus(1, "Unable to delete file: " + path + ": " + std::strerror(error));
    return false;
}

} // namespace qm
