// Mail written back to disk: one message as a text block, a whole sender as
// one MIME multipart digest that the reader splits again at its boundary,
// and a message window's text; and the two ways these reach a file.
//
// Saved digest file (every "\n" is one LF byte; files are plain LF text):
//
//   Reply-to: <replyTo>\n                 only when the sender has one
//   Sender: <sender>\n                    only when the sender has one
//   From: <from>\n                        always; empty text when none
//   Subject: <subject>\n                  always; empty text when none
//   To: <to>\n                            only when the sender has one
//   content-type: multipart/ boundary="<kSavedDigestBoundary>"\n
//   \n
//   then for each message of each thread, in list order:
//   --<kSavedDigestBoundary>\n\n<message block>
//   with an empty line before the first boundary line.
//
// In the file a body that ends with a line end is not followed by one more:
// the reader takes every line up to the next boundary line (or the end of
// the file) as body, so the file opens again to the same messages. There is
// no closing delimiter line: the file ends with the last block.
// The content-type line has a blank and no subtype after "multipart/"; the
// reader needs only "multipart/" and the quoted boundary.
//
// Message block:
//
//   Date: <dateText>[  <timeText>][ <zoneText>]\n   only when dateText is not empty
//   From: <from>\n                                  only when there is a from
//   Subject: <subject>\n                            only when there is a subject
//   \n<body>\n                                      only when there is a body
//
// Bodies are written as stored. The reader drops the CR of every CR LF and
// keeps the LF, so a stored body has LF line ends and a saved file is an LF
// text file whatever the line ends of the file it came from. A lone CR (not
// followed by LF) is ordinary text to the reader and is written back as it
// was read, so that reading the saved file gives the same body.
#pragma once

#include <string>
#include <string_view>

#include "store/records.h"

namespace qm {

inline constexpr std::string_view kSavedDigestBoundary = "dWCRPeeLQGUVSQuillmereIRDJRTVQSGFVJORdI";
// Written before a message appended to an existing file.
inline constexpr std::string_view kAppendSeparator = "\n---\n\n";

// The block of one message (format above).
std::string messageBlock(const MessageRecord &message);

// The whole saved digest file of `digest` (format above).
std::string savedDigestText(const DigestFile &digest);

// What a message window shows of its entry: its date and zone columns, its
// from column and its thread's subject.
struct WindowHeader {
    std::string date, zone, from, subject;
};

// A message window's text as saved: with a header, the lines
// "Date: <date>  <zone>\n", "From: <from>\n" and "Subject: <subject>\n";
// then "\n", the editor text as given, and "\n". Without a header (a new
// message being written) only the editor text between two line ends.
std::string windowText(const WindowHeader *header, std::string_view editorText);

enum class FileWrite {
    Written,     // all bytes are on disk
    CannotOpen,  // the file (or its temporary neighbour) could not be made or opened
    WriteFailed, // opened, but a write, flush, sync, close or rename failed
};

// Creates `path` or replaces it whole. A regular file is written to a
// temporary file in the same folder, synced and renamed over `path`, so a
// reader sees either the old file or the new one; on any failure the old
// file is untouched and the temporary file removed. A new file gets mode
// 0666 less the umask, a replaced one keeps its mode. A path that names
// something other than a regular file (a device, a pipe) is opened and
// written in place; a folder cannot be opened.
FileWrite replaceFile(const std::string &path, std::string_view bytes);

// Appends `bytes` to `path`, creating it (mode 0666 less the umask) when
// missing, with kAppendSeparator first when `separator` is set. Short
// writes, a full disk and a failed sync or close are reported as
// WriteFailed; a regular file is then cut back to its length before the
// append, so it never keeps half a message, and one this call made is
// removed.
FileWrite appendFile(const std::string &path, std::string_view bytes, bool separator);

} // namespace qm
