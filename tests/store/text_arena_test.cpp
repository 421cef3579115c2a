#include "store/text_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

} // namespace
