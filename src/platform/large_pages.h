// Large pages for large, freshly allocated buffers.
//
// A buffer of tens of megabytes that is filled once (a map's vertex list, the
// piece grouping's tables) costs one page fault per 4 KiB page on first
// touch. On virtual machines a fault is expensive, and a big table read at
// random misses the TLB on nearly every access. Large pages (2 MiB) fault 512
// times less often and need far fewer TLB entries. They are a speed-up only:
// the contents and the program's results never depend on them, and where
// they are unavailable plain memory is used.
//
// - Linux: transparent huge pages. advise_large_pages asks for them over a
//   buffer already allocated (madvise), so plain std::vector storage can take
//   them.
// - Windows: large pages exist only as memory allocated for them
//   (VirtualAlloc with MEM_LARGE_PAGES), and only for a process whose user
//   holds the "Lock pages in memory" privilege (SeLockMemoryPrivilege),
//   which is switched on here at the first large request. LargePageAllocator
//   gets them for a LargeVector; without the privilege, or when the system
//   has no run of free large pages, it allocates plain memory.
//   advise_large_pages does nothing there.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Asks for large pages over the whole pages inside [p, p + bytes). Call it
// before the memory is first written. Buffers under 2 MiB are left alone.
void advise_large_pages(void* p, size_t bytes);

// Reserves room for `count` elements in an empty vector and advises large
// pages over the new storage. The vector's size is unchanged.
template <typename T, typename A>
void reserve_large(std::vector<T, A>& v, size_t count) {
    v.reserve(count);
    advise_large_pages(v.data(), v.capacity() * sizeof(T));
}

// Hands the free memory the allocator still holds back to the system, after
// a large short-lived structure was freed: glibc keeps freed blocks that lie
// inside its heap resident (they count towards the process's peak when the
// next large buffer is allocated elsewhere); malloc_trim returns their
// pages. Windows returns large freed blocks by itself: nothing to do there.
void return_free_memory();

// Memory for `bytes`, aligned for any object: large pages where the system
// gives them (see above), else plain memory. Throws std::bad_alloc when
// there is no memory at all. Free it with large_free and the same size.
void* large_alloc(size_t bytes);
void large_free(void* p, size_t bytes);
// True when large_alloc can hand out large pages in this process (Windows
// with the privilege; Linux with transparent huge pages switched on).
bool large_pages_available();
// How many blocks large_alloc handed out for large pages (on Windows
// allocated on them, on Linux advised) that are not freed yet (tests).
size_t large_page_blocks();

template <typename T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(large_alloc(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { large_free(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const LargePageAllocator<U>&) const noexcept { return true; }
};

// A vector whose storage comes from large_alloc.
template <typename T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;
