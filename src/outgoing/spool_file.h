// One queued message in the outbox: the file NAME.spl and its name.
//
// A spool file is a sequence of records with no header and no padding:
//
//   integer  4 bytes, 32-bit signed, least significant byte first
//   string   an integer n (the byte length), then n bytes; no NUL
//
//   offset  kind       content
//   0       string     SMTP server
//   ..      integer    N, the number of recipients
//   ..      N strings  the recipient addresses, in order
//   ..      string     envelope sender
//   ..      string     subject, as typed (never encoded)
//   ..      string     the message: header block and body, CR LF line ends
//
// Nothing follows the message record; a reader ignores any bytes after it.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace qm {

struct SpoolFile {
    std::string server;
    std::vector<std::string> recipients;
    std::string envelopeSender;
    std::string subject;
    std::string message;

    bool operator==(const SpoolFile &) const = default;
};

// Limits shared by writer and reader, so that nothing written is refused on
// reading. Lengths in bytes.
inline constexpr std::size_t kMaxMessageRecord = 65000;  // a message must stay below this
inline constexpr std::size_t kMaxStringRecord = 65000;   // any other string record, at most
inline constexpr std::size_t kMaxRecipientLength = 1024; // one recipient, at most
inline constexpr std::size_t kMaxRecipientCount = 10000; // recipients, at most

// NAME for a message queued at `local` (a normalised local time: tm_year,
// tm_yday, tm_hour, tm_min and tm_sec are used):
//   year     1998 "A" ... 2023 "Z"; 2024 "a" ... 2049 "z"; from 2050 one
//            more "z" in front for every further 26 years ("za" 2050, "zz"
//            2075, "zza" 2076). Years before 1998 give "A".
//   day      "A" + day of year / 26, then "A" + day of year % 26
//   seconds  since local midnight, decimal, no leading zeros (0-86399)
// The name is letters then digits, always a plain file name.
std::string spoolStem(const std::tm &local);

// "NAME.spl" for `local` that names no existing entry of `folder`: when the
// name is taken, the seconds part counts up until one is free (it may then
// pass 86399). A missing folder holds nothing.
std::string freeSpoolName(const std::string &folder, const std::tm &local);

enum class SpoolWrite {
    Written,  // NAME.spl holds the whole spool file
    TooLarge, // the message record is kMaxMessageRecord bytes or more, or
              // another field passes its limit; nothing was touched
    Failed,   // the folder or file could not be made; see *error
};

// Writes `spool` as `folder`/`name`, creating `folder` when missing (its
// parent must exist). The file is written to a temporary name in `folder`,
// flushed to disk and renamed over `name`, so `name` is either the complete
// new file or, after a failure, whatever it was before; no temporary file is
// left behind. `name` must be a plain file name. On Failed, *error (when
// given) says what went wrong.
SpoolWrite writeSpoolFile(const std::string &folder, const std::string &name, const SpoolFile &spool,
                          std::string *error = nullptr);

enum class SpoolRead {
    Read,       // `spool` holds the file's records
    CannotOpen, // no such file, or no permission
    Damaged,    // a record is cut short, negative or past a limit
};

// Reads `folder`/`name`. `spool` is changed only on Read.
SpoolRead readSpoolFile(const std::string &folder, const std::string &name, SpoolFile &spool);

} // namespace qm
