#include "store/text_arena.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Fills several chunks (the later ones prepared on another thread), checks
// that no two texts overlap and every byte survives, then gives everything
// back and fills again: the store of a large load, closed and loaded anew.
TEST(TextArena, TextsSpanningManyChunksKeepTheirBytesAndAreReusable)
{
    constexpr std::size_t kTextSize = 4000; // not a divisor of the chunk size
    constexpr std::size_t kTexts = (std::size_t{100} << 20) / kTextSize;
    for (int round = 0; round < 2; ++round) {
        std::vector<char *> texts;
        texts.reserve(kTexts);
        for (std::size_t i = 0; i < kTexts; ++i) {
            char *text = qm::allocateText(kTextSize);
            std::memset(text, static_cast<int>(i % 251), kTextSize);
            texts.push_back(text);
        }
        void *block = qm::allocateBlock(48);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        for (std::size_t i = 0; i < kTexts; ++i) {
            const char expected = static_cast<char>(i % 251);
            ASSERT_EQ(texts[i][0], expected) << "text " << i;
            ASSERT_EQ(texts[i][kTextSize - 1], expected) << "text " << i;
        }
        // Release out of order: the middle first, then the rest.
        for (std::size_t i = kTexts / 3; i < 2 * kTexts / 3; ++i)
            qm::releaseBlock(texts[i]);
        for (std::size_t i = 0; i < kTexts; ++i)
            if (i < kTexts / 3 || i >= 2 * kTexts / 3)
                qm::releaseBlock(texts[i]);
        qm::releaseBlock(block);
    }
    // A text larger than a chunk's share comes from the general allocator.
    char *large = qm::allocateText(std::size_t{3} << 20);
    large[0] = 'a';
    large[(std::size_t{3} << 20) - 1] = 'z';
    qm::releaseBlock(large);
    qm::releaseBlock(nullptr);
}

// Texts taken together are released one by one, on other threads, while
// other threads take theirs: every byte survives until its own release and
// the store fills again afterwards. A batch too large for a chunk's share
// is taken text by text.
TEST(TextArena, TextsTakenTogetherAreReleasedOneByOne)
{
    constexpr int kThreads = 4;
    constexpr std::size_t kBatches = 20000;
    std::array<std::vector<char *>, kThreads> taken;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mine = taken[t]] {
            for (std::size_t b = 0; b < kBatches; ++b) {
                const std::array<std::size_t, 3> sizes = {1, 17 + b % 50, 300 + b % 700};
                std::array<char *, 3> texts{};
                qm::allocateTexts(sizes.data(), sizes.size(), texts.data());
                for (std::size_t i = 0; i < sizes.size(); ++i) {
                    std::memset(texts[i], 'a' + t * 3 + static_cast<int>(i), sizes[i]);
                    mine.push_back(texts[i]);
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        // Each thread releases another's texts, checking each first.
        threads.emplace_back([t, &theirs = taken[(t + 1) % kThreads], owner = (t + 1) % kThreads] {
            for (std::size_t n = 0; n < theirs.size(); ++n) {
                const std::size_t b = n / 3, i = n % 3;
                const std::size_t size = i == 0 ? 1 : i == 1 ? 17 + b % 50 : 300 + b % 700;
                const char expected = static_cast<char>('a' + owner * 3 + static_cast<int>(i));
                if (theirs[n][0] != expected || theirs[n][size - 1] != expected)
                    ADD_FAILURE() << "thread " << t << ": text " << n << " was overwritten";
                qm::releaseBlock(theirs[n]);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    const std::array<std::size_t, 2> large = {std::size_t{600} << 10, std::size_t{700} << 10};
    std::array<char *, 2> texts{};
    qm::allocateTexts(large.data(), large.size(), texts.data());
    std::memset(texts[0], 'x', large[0]);
    std::memset(texts[1], 'y', large[1]);
    EXPECT_EQ(texts[0][large[0] - 1], 'x');
    EXPECT_EQ(texts[1][0], 'y');
    qm::releaseBlock(texts[1]);
    qm::releaseBlock(texts[0]);
}

} // namespace
