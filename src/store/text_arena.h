// Where the store's owned texts and list nodes live. A load keeps every body it reads, as
// much memory as the files it reads, in many small texts; taking them from
// large chunks backed by huge pages spares the allocator's bookkeeping and
// most of the page faults. A chunk goes back to the system when its last
// text is released (texts are never reused one by one).
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstddef>

namespace qm {

// Room for `size` bytes; throws std::bad_alloc when there is none.
char *allocateText(std::size_t size);
// Room for `count` texts of sizes[i] bytes each into texts[i], taken
// together (a message's texts cost one trip); each is released on its own.
// Throws std::bad_alloc when there is no room, having taken none.
void allocateTexts(const std::size_t *sizes, std::size_t count, char **texts);
// Room for `size` bytes aligned for any type, or null when there is none.
void *allocateBlock(std::size_t size);
// Gives back what allocateText or allocateBlock returned; null is allowed.
void releaseBlock(void *block);

} // namespace qm
