// What the Digest Information dialog shows and does, without windows: the
// information lines of a digest (also the head of a printed thread), its file
// list, the File Filter's checks, confirmation and filter over the files'
// dates, and the deletion of a file on disk.
//
// The functions that read or change a DigestFile are as thread-safe as the
// store: the caller keeps every other reader and writer away meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace qm {

// One label/value pair: "Sender:", "Reply-to:", "From:" and "To:" when the
// digest has the value (a text that is none or empty is left out), then
// "Number of files:" always.
struct DigestInfoLine {
    std::string label;
    std::string value;
    bool operator==(const DigestInfoLine &) const = default;
};
std::vector<DigestInfoLine> digestInformationLines(const DigestFile &digest);

// One row of the file list per FileEntry, in the order of `files`: the date
// as "05/03/1999" (empty when it is no valid date) and the path.
struct DigestFileRow {
    std::string date;
    std::string path;
    bool operator==(const DigestFileRow &) const = default;
};
std::vector<DigestFileRow> digestFileRows(const DigestFile &digest);

// Which files the filter keeps; None is the File Filter before a choice.
enum class FilterKeep { None, Before, Between, After };

struct FilterRequest {
    FilterKeep keep = FilterKeep::None;
    int32_t startDate = 0; // YYYYMMDD
    int32_t endDate = 0;   // YYYYMMDD, Between only
    bool operator==(const FilterRequest &) const = default;
};

// A date the user typed, read with each of the date reader's orders (as a
// Date header is) until one reads; nothing when none does.
std::optional<int32_t> readFilterDate(std::string_view text);

// The checks of "Filter": the request, or the message that refuses it. The
// end date is read only for Between; a Between whose end date is earlier
// than its start date is refused, the same date is allowed.
struct FilterCheck {
    std::optional<FilterRequest> request;
    std::string refusal; // when there is no request
};
FilterCheck checkFilter(FilterKeep keep, std::string_view startText, std::string_view endText);

// A date as the confirmation writes it: "May 03, 1999".
std::string confirmationDate(int32_t date);
// The Yes/No question asked before the filter runs.
std::string filterConfirmation(const FilterRequest &request);

// Takes out of `digest` (takeFileOut) every file outside the range:
// Before takes out files dated after the start date, After those before it,
// Between those before the start or after the end date; a file dated on a
// bound stays. Nothing for None.
struct FilterOutcome {
    int removed = 0;          // files taken out
    bool digestEmpty = false; // the digest has no threads left
};
FilterOutcome filterFiles(DigestFile &digest, const FilterRequest &request);

// "1 file was removed." below 2 (also for 0), else "n files were removed.".
std::string removedCountMessage(int count);

// Deletes the file `path` on disk (never a folder). On failure reports
// "Unable to delete file: <path>: <reason>" at level 1 and returns false.
bool deleteFileOnDisk(const std::string &path);

} // namespace qm
