// The outbox folder of queued messages: one NAME.spl spool file per message.
#pragma once

#include <string>
#include <vector>

namespace qm {

// The number of files in `folder` whose names end in ".spl" (any case);
// 0 when there are none or the folder cannot be read.
int countQueued(const std::string &folder);

// The names (without the folder) of the same files countQueued counts,
// sorted by their bytes, so a send run takes them in the same order on every
// system; empty when there are none or the folder cannot be read.
std::vector<std::string> queuedSpoolNames(const std::string &folder);

} // namespace qm
