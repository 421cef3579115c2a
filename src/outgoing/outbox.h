// The outbox folder of queued messages: one NAME.spl spool file per message.
#pragma once

#include <string>

namespace qm {

// The number of files in `folder` whose names end in ".spl" (any case);
// 0 when there are none or the folder cannot be read.
int countQueued(const std::string &folder);

} // namespace qm
