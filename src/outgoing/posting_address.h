// The address a followup to a list goes to, chosen from what the list's
// mail says, in this order:
//   1. the post's own List-Post address;
//   2. the digest's List-Post address;
//   3. the digest's reply address, unless it is a robot's (isRobotAddress);
//   4. the submission address of the digest's masthead;
//   5. the digest's To, unless it is one of the user's own addresses (the
//      subscriber's copy of a digest is often addressed to the subscriber)
//      or a robot's.
// Each candidate is a stored text that may carry a name ("List" <l@x>); its
// bare address is compared and given back. A candidate whose address is not
// one plain address (isPlainAddress: no line ends, NUL, blanks, other
// control bytes, 8-bit bytes, quotes or commas, and an "@") counts as
// absent, and the next one is tried. Empty when none is left.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qm {

// What the compose window says when a list answer starts without an address.
inline constexpr std::string_view kNoPostingAddress = "No posting address found for this list";

struct PostingCandidates {
    std::string_view postListPost;   // the post's own List-Post address
    std::string_view digestListPost; // the digest's List-Post address
    std::string_view digestReplyTo;  // the digest's reply address
    std::string_view masthead;       // the masthead's submission address
    std::string_view digestTo;       // the digest's To
};

// Whether the address is a list's robot rather than the list: its local
// part, ignoring case and any "+detail", ends in "-request", "-bounces",
// "-owner" or "-admin", begins with "owner-", or holds "noreply",
// "no-reply" or "notify".
bool isRobotAddress(std::string_view address);

// The followup address (see above). `ownAddresses`: the user's own
// addresses (names allowed; empty ones are ignored), compared ignoring case.
std::string postingAddress(const PostingCandidates &candidates, std::span<const std::string_view> ownAddresses);

} // namespace qm
