/*
 * Checks the text format_size gives for byte counts: plain bytes up to 1023, then 1024-based units
 * with one decimal below 100 and none from 100 on, with TB as the last unit.
 */
#include "app/format_size.h"

#include <gtest/gtest.h>

TEST(FormatSize, UnitsAndDecimals) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {100 * 1024, "100 KB"},
        {150ull * 1048576, "150 MB"},
        {99ull * 1048576 + 512 * 1024, "99.5 MB"},
        {3ull * 1073741824, "3.0 GB"},
        {5ull << 40, "5.0 TB"},
        // TB is the largest unit: no "PB" however big the count.
        {2048ull << 40, "2048 TB"},
        {UINT64_MAX, "16777216 TB"},
    };
    // Streaming the byte count names the failing case, since the table itself has no labels.
    for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}
