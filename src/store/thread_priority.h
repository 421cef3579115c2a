// Background work (loading, sorting, expiry) runs below the window thread.
#pragma once

namespace qm {

// Lowers the calling thread's scheduling priority by `steps` nice levels;
// nothing when the system refuses.
void lowerThreadPriority(int steps);

} // namespace qm
