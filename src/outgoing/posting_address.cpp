/*
 * Picks the first usable candidate and returns its bare address. postingAddress passes each text
 * through plainAddressOf, which reduces an absent or malformed one to the empty string, so
 * emptiness is the signal for trying the next. The robot test applies to the digest's reply
 * address and its To only; a List-Post or masthead address is taken even if it looks like a
 * robot's.
 */
#include "outgoing/posting_address.h"

#include <algorithm>

#include "store/ascii_text.h"
#include "store/digest_filer.h"
#include "store/list_addresses.h"

namespace qm {
namespace {

// The bare address of a candidate when it is a plain one, else empty.
std::string plainAddressOf(std::string_view candidate)
{
    if (candidate.empty())
        return {};
    std::string address = addressIn(candidate);
    return isPlainAddress(address) ? address : std::string();
}

bool isOwnAddress(std::string_view address, std::span<const std::string_view> ownAddresses)
{
    const std::string lower = ascii::lowerCopy(address);
    return std::any_of(ownAddresses.begin(), ownAddresses.end(), [&lower](std::string_view own) {
        // `address` is bare already, while an own entry may carry a name, so only that side goes
        // through addressIn.
        return !own.empty() && ascii::lowerCopy(addressIn(own)) == lower;
    });
}

} // namespace

bool isRobotAddress(std::string_view address)
{
    std::string local = ascii::lowerCopy(address.substr(0, address.rfind('@')));
    // Cut before the endings are tested: "News-Request+42" becomes "news-request", which ends in
    // "-request"; with the detail left on it would not.
    local = local.substr(0, local.find('+'));
    const auto endsWith = [&local](std::string_view tail) { return local.ends_with(tail); };
    return endsWith("-request") || endsWith("-bounces") || endsWith("-owner") || endsWith("-admin")
        || local.starts_with("owner-") || local.find("noreply") != std::string::npos
        || local.find("no-reply") != std::string::npos || local.find("notify") != std::string::npos;
}

std::string postingAddress(const PostingCandidates &candidates, std::span<const std::string_view> ownAddresses)
{
    for (const std::string_view listPost : {candidates.postListPost, candidates.digestListPost})
        if (std::string address = plainAddressOf(listPost); !address.empty())
            return address;
    if (std::string address = plainAddressOf(candidates.digestReplyTo); !address.empty() && !isRobotAddress(address))
        return address;
    if (std::string address = plainAddressOf(candidates.masthead); !address.empty())
        return address;
    if (std::string address = plainAddressOf(candidates.digestTo);
        !address.empty() && !isRobotAddress(address) && !isOwnAddress(address, ownAddresses))
        return address;
    return {};
}

} // namespace qm
