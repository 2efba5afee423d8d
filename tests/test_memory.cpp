// The allocator set-up and the release of free memory, on glibc: after
// tune_allocator a block of 2 MiB or more gets a mapping of its own even once
// a larger block was freed (which would otherwise move the threshold up to
// that size), and release_free_memory takes the pages of free blocks trapped
// between live ones out of the resident set. Either call doing nothing fails
// here. Other C libraries and the sanitizers' allocators skip.
#include <gtest/gtest.h>

#include "sanitized_build.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/memory.h"

#if defined(__GLIBC__) && !defined(_WIN32)
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace {

#if defined(__GLIBC__) && !defined(_WIN32)
double resident_mb() {
    long total = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &total, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
#endif

}  // namespace

TEST(Memory, LargeBlocksGetTheirOwnMappingAndFreePagesLeaveTheResidentSet) {
#if defined(__GLIBC__) && !defined(_WIN32)
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
    tune_allocator();

    // A 24 MiB block freed: the C library's own rule would now keep every
    // block up to 24 MiB in its heaps.
    void* big = std::malloc(24u << 20);
    ASSERT_NE(big, nullptr);
    std::memset(big, 1, 24u << 20);
    std::free(big);
    const size_t mapped_before = mallinfo2().hblks;
    void* block = std::malloc(4u << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mapped_before + 1) << "a 4 MiB block went into a heap";
    std::free(block);
    EXPECT_EQ(mallinfo2().hblks, mapped_before);

    // 96 MiB in 256 KiB blocks (under the threshold: in the heap), every
    // other one freed: 48 MiB of free blocks between live ones, which the
    // heap cannot give back by shrinking.
    std::vector<void*> blocks(384);
    for (void*& p : blocks) {
        p = std::malloc(256u << 10);
        ASSERT_NE(p, nullptr);
        std::memset(p, 2, 256u << 10);
    }
    for (size_t i = 0; i < blocks.size(); i += 2) {
        std::free(blocks[i]);
        blocks[i] = nullptr;
    }
    const double before = resident_mb();
    release_free_memory();
    const double after = resident_mb();
    EXPECT_GT(before - after, 40.0) << "resident " << before << " MB before, " << after << " MB after";
    for (void* p : blocks) std::free(p);
#else
    tune_allocator();
    release_free_memory();
    GTEST_SKIP() << "the figures checked here are glibc's";
#endif
}
