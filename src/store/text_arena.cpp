#include "store/text_arena.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <sys/mman.h>
#include <thread>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#define QM_TEXT_ARENA 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_TEXT_ARENA 0
#endif
#endif
#ifndef QM_TEXT_ARENA
#define QM_TEXT_ARENA 1
#endif

namespace qm {
namespace {

// Each text on its own; on failure none stays taken.
void allocateOneByOne(const std::size_t *sizes, std::size_t count, char **texts)
{
    std::size_t i = 0;
    try {
        for (; i < count; ++i)
            texts[i] = allocateText(sizes[i]);
    } catch (...) {
        while (i > 0)
            releaseBlock(texts[--i]);
        throw;
    }
}

} // namespace

#if QM_TEXT_ARENA

namespace {

// Chunks are aligned to their size, so a text's chunk is its address with
// the low bits cleared.
constexpr std::size_t kChunkSize = std::size_t{8} << 20;
// Larger blocks come from the general allocator.
constexpr std::size_t kLargestArenaBlock = std::size_t{1} << 20;
constexpr std::size_t kAlign = alignof(std::max_align_t);

struct Chunk {
    std::size_t used = 0; // bytes handed out from the chunk's start
    std::size_t live = 0; // texts not yet released
};

class Arena {
public:
    // align: 1 or kAlign. Null when there is no memory. With `texts` above
    // one the room holds that many texts, each released on its own: it
    // never comes from the general allocator (null instead).
    void *allocate(std::size_t size, std::size_t align, std::size_t texts = 1)
    {
        if (size > kLargestArenaBlock)
            return texts == 1 ? std::malloc(size) : nullptr;
        std::lock_guard lock(mutex_);
        std::size_t at = current_ == 0 ? 0 : (currentChunk_->used + align - 1) & ~(align - 1);
        if (current_ == 0 || at + size > kChunkSize) {
            const bool growing = current_ != 0;
            const std::uintptr_t fresh = takeSpare();
            if (fresh == 0)
                return texts == 1 ? std::malloc(size) : nullptr;
            retireCurrent();
            current_ = fresh;
            currentChunk_ = &chunks_[fresh];
            at = 0;
            // A store that outgrows one chunk is a large load: the next
            // chunk is mapped and its pages faulted in (the kernel zeroes
            // them) on another thread while this one fills.
            if (growing)
                prepareSpare();
        }
        Chunk &chunk = *currentChunk_;
        chunk.used = at + size;
        chunk.live += texts;
        return reinterpret_cast<void *>(current_ + at);
    }

    void release(void *text)
    {
        if (text == nullptr)
            return;
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(text) & ~(kChunkSize - 1);
        {
            std::lock_guard lock(mutex_);
            auto found = chunks_.find(base);
            if (found != chunks_.end()) {
                Chunk &chunk = found->second;
                if (--chunk.live == 0) {
                    if (base == current_) {
                        chunk.used = 0; // start the chunk over
                        if (chunks_.size() == 1)
                            dropSpare(); // the store is empty
                    } else {
                        ::munmap(reinterpret_cast<void *>(base), kChunkSize);
                        chunks_.erase(found);
                    }
                }
                return;
            }
        }
        std::free(text);
    }

private:
    // The prepared chunk, or a fresh one; 0 when the system has none.
    std::uintptr_t takeSpare()
    {
        if (preparer_.joinable())
            preparer_.join();
        std::uintptr_t chunk = spare_;
        spare_ = 0;
        if (chunk == 0)
            chunk = mapChunk();
        if (chunk != 0)
            chunks_.emplace(chunk, Chunk{});
        return chunk;
    }

    void prepareSpare()
    {
        try {
            preparer_ = std::thread([this] {
                const std::uintptr_t chunk = mapChunk();
#ifdef MADV_POPULATE_WRITE
                // Fails harmlessly on kernels without it: the pages are then
                // faulted in as they are written.
                if (chunk != 0)
                    ::madvise(reinterpret_cast<void *>(chunk), kChunkSize, MADV_POPULATE_WRITE);
#endif
                spare_ = chunk; // read only after join
            });
        } catch (const std::system_error &) {
            // No thread: the next chunk is mapped when it is needed.
        }
    }

    void dropSpare()
    {
        if (preparer_.joinable())
            preparer_.join();
        if (spare_ != 0)
            ::munmap(reinterpret_cast<void *>(spare_), kChunkSize);
        spare_ = 0;
    }

    // A fresh chunk aligned to kChunkSize, or 0 when the system has none.
    static std::uintptr_t mapChunk()
    {
        void *raw = ::mmap(nullptr, 2 * kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return 0;
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t base = (start + kChunkSize - 1) & ~(kChunkSize - 1);
        if (base > start)
            ::munmap(raw, base - start);
        const std::uintptr_t end = start + 2 * kChunkSize;
        if (end > base + kChunkSize)
            ::munmap(reinterpret_cast<void *>(base + kChunkSize), end - base - kChunkSize);
        ::madvise(reinterpret_cast<void *>(base), kChunkSize, MADV_HUGEPAGE);
        return base;
    }

    // The chunk being filled is replaced: when nothing in it is alive any
    // more it goes back at once.
    void retireCurrent()
    {
        if (current_ == 0)
            return;
        auto found = chunks_.find(current_);
        if (found != chunks_.end() && found->second.live == 0) {
            ::munmap(reinterpret_cast<void *>(current_), kChunkSize);
            chunks_.erase(found);
        }
        current_ = 0;
        currentChunk_ = nullptr;
    }

    std::mutex mutex_;
    std::unordered_map<std::uintptr_t, Chunk> chunks_; // guarded by mutex_
    std::uintptr_t current_ = 0;                        // chunk being filled; guarded by mutex_
    Chunk *currentChunk_ = nullptr;                     // chunks_[current_] (nodes stay put)
    std::thread preparer_;                              // maps spare_; guarded by mutex_
    std::uintptr_t spare_ = 0;                          // next chunk, 0 if none; written by preparer_
};

Arena &arena()
{
    static Arena *instance = new Arena; // never destroyed: texts may outlive static destructors
    return *instance;
}

} // namespace

char *allocateText(std::size_t size)
{
    if (void *text = arena().allocate(size, 1))
        return static_cast<char *>(text);
    throw std::bad_alloc();
}
void allocateTexts(const std::size_t *sizes, std::size_t count, char **texts)
{
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += sizes[i];
    char *run = count > 0 ? static_cast<char *>(arena().allocate(total, 1, count)) : nullptr;
    if (run == nullptr) {
        allocateOneByOne(sizes, count, texts);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        texts[i] = run;
        run += sizes[i];
    }
}
void *allocateBlock(std::size_t size) { return arena().allocate(size, kAlign); }
void releaseBlock(void *block) { arena().release(block); }

#else

// Under the address sanitizer every block is an allocation of its own, so
// that overruns are caught.
char *allocateText(std::size_t size)
{
    if (void *text = std::malloc(size))
        return static_cast<char *>(text);
    throw std::bad_alloc();
}
void allocateTexts(const std::size_t *sizes, std::size_t count, char **texts)
{
    allocateOneByOne(sizes, count, texts);
}
void *allocateBlock(std::size_t size) { return std::malloc(size); }
void releaseBlock(void *block) { std::free(block); }

#endif

} // namespace qm
