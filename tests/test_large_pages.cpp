// Large-page storage: a LargeVector holds and returns its contents whatever
// memory it got, and blocks taken on large pages are given back through the
// matching call (a large-page block freed as plain memory would corrupt the
// heap, and a plain block released as a large one would leak).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/large_pages.h"

TEST(LargePages, VectorsOfEverySizeKeepTheirContentsAndGiveBlocksBack) {
    const size_t before = large_page_blocks();
    for (size_t count : {size_t(0), size_t(100), size_t(3) << 20, (size_t(5) << 20) + 123}) {
        SCOPED_TRACE(count);
        {
            LargeVector<uint32_t> v;
            v.reserve(count);
            if (count * sizeof(uint32_t) >= (size_t(2) << 20) && large_pages_available()) {
                EXPECT_EQ(large_page_blocks(), before + 1);
            } else {
                EXPECT_EQ(large_page_blocks(), before);
            }
            for (size_t i = 0; i < count; ++i) v.push_back(uint32_t(i * 2654435761u));
            LargeVector<uint32_t> grown = v;  // a second block of the same size
            grown.push_back(7);
            for (size_t i = 0; i < count; i += 4099) ASSERT_EQ(grown[i], uint32_t(i * 2654435761u));
            EXPECT_EQ(grown.back(), 7u);
        }
        EXPECT_EQ(large_page_blocks(), before);
    }
}
