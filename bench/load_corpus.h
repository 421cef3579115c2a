// The load benchmark's corpus: mail files made by a deterministic generator
// (mailboxes of single messages, MIME digests and plain-text digests, and
// with `layouts` today's digest layouts too), the same bytes for the same
// seed on every platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace loadbench {

struct Corpus {
    uint64_t files = 0, bytes = 0, messages = 0;
};

// What a file holds. The first three make the corpus without `layouts`.
enum Layout : int {
    kMailbox,
    kFlatMime,        // multipart/digest with message/rfc822 parts
    kDatePlain,       // Date/From/Subject groups between dashed lines
    kMailman21Mime,   // multipart/mixed around a multipart/digest
    kMailman3Mime,    // the same with Received and DKIM-Signature kept
    kMessageN,        // "Message: N" plain digest
    kMessageNBare,    // the same saved without its mail header
    kMessageNBase64,  // the same with a base64 body
    kMessageNQp,      // the same with a quoted-printable body
    kRfc934,          // "------- Message N" encapsulation
    kYahoo,           // "Posted by:" heads
    kGoogle,          // "== n of m ==" heads under "TOPIC:" lines
    kLayoutCount
};

// The word a layout goes by in the file list, and its name in the report.
inline constexpr const char *kLayoutWords[kLayoutCount] = {
    "mailbox", "mime",       "plain",        "mailman21-mime", "mailman3-mime", "message-n",
    "bare",    "base64",     "qp",           "rfc934",         "yahoo",         "google"};
inline constexpr const char *kLayoutNames[kLayoutCount] = {
    "mailboxes",          "flat MIME digests",     "Date/From/Subject",   "nested MIME, Mailman 2.1",
    "nested MIME, Mailman 3", "\"Message: N\"",    "\"Message: N\", bare", "\"Message: N\", base64",
    "\"Message: N\", QP", "RFC 934",               "Yahoo Groups",        "Google Groups"};

// Writes files into `folder` until `bytes` are written, from `seed`; with
// `layouts`, half of the digest files are written in the layouts after
// kDatePlain, and without, every byte is what it always was. `files` gets
// a line a file: its name, its layout's word and the messages written into
// it.
Corpus writeCorpus(const std::filesystem::path &folder, uint64_t seed, bool layouts, uint64_t bytes,
                   std::string &files);

} // namespace loadbench
