// Thread identity within one sender: two subjects name one thread when they
// are equal byte for byte once every run of white space (spaces, tabs, and
// the CR or LF a fold left behind) is read as one space, so that a subject
// folded with a tab and the same subject folded with a space meet. Case
// counts. The threads keep their subjects as read; only the look-up key is
// collapsed.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/ascii_text.h"
#include "store/records.h"

namespace qm {

class ThreadIndex {
public:
    // The thread whose subject names the same thread as `subject`, or null.
    ThreadRecord *find(std::string_view subject) const
    {
        if (!ascii::hasWhiteRun(subject)) {
            const auto found = threads_.find(subject);
            return found != threads_.end() ? found->second : nullptr;
        }
        const std::string key = ascii::collapseWhite(subject);
        const auto found = threads_.find(std::string_view(key));
        return found != threads_.end() ? found->second : nullptr;
    }

    // Files `thread` under `subject`, which must stay valid while the index
    // is used (it views the thread's own subject). The first thread of a
    // key keeps it.
    void add(std::string_view subject, ThreadRecord *thread)
    {
        if (!ascii::hasWhiteRun(subject)) {
            threads_.emplace(subject, thread);
            return;
        }
        std::string key = ascii::collapseWhite(subject);
        if (threads_.contains(std::string_view(key)))
            return;
        threads_.emplace(std::string_view(keys_.emplace_back(std::move(key))), thread);
    }

    void clear()
    {
        threads_.clear();
        keys_.clear();
    }

private:
    std::unordered_map<std::string_view, ThreadRecord *> threads_; // keys view subjects or keys_
    std::deque<std::string> keys_; // collapsed keys of subjects with white runs; a deque keeps them in place
};

} // namespace qm
