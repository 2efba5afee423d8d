// The allocator's free memory on Linux (glibc); see memory.h. Elsewhere
// (another C library) both calls do nothing.
#include "platform/memory.h"

#include <cstdlib>  // brings the C library's own macros (__GLIBC__)
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
// The size from which a block gets its own mapping: the size from which
// buffers are also advised to take large pages (large_pages.h), so that
// advice covers only mappings of their own and leaves with them.
constexpr int kOwnMappingBytes = 2 << 20;
}  // namespace

void tune_allocator() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
