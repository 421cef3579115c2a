// Process-wide flags that other windows look at: a print job or a send is
// running. Set and cleared by the print job and the send driver.
#pragma once

#include <atomic>

namespace qm {

inline std::atomic<bool> &printInProgress()
{
    static std::atomic<bool> flag{false};
    return flag;
}

inline std::atomic<bool> &sendInProgress()
{
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace qm
