// Large pages for large, freshly allocated buffers.
//
// A buffer of tens of megabytes that is filled once (a map's vertex list, the
// piece grouping's tables) costs one page fault per 4 KiB page on first
// touch. On virtual machines a fault is expensive, and a big table read at
// random misses the TLB on nearly every access. Where the system offers
// transparent huge pages (Linux), advise_large_pages asks for 2 MiB pages
// over the buffer, so it faults 512 times less often and needs far fewer TLB
// entries. It is a hint only: the contents and the program's results never
// depend on it, and where large pages are unavailable it does nothing.
#pragma once

#include <cstddef>
#include <vector>

// Asks for large pages over the whole pages inside [p, p + bytes). Call it
// before the memory is first written. Buffers under 2 MiB are left alone.
void advise_large_pages(void* p, size_t bytes);

// Reserves room for `count` elements in an empty vector and advises large
// pages over the new storage. The vector's size is unchanged.
template <typename T>
void reserve_large(std::vector<T>& v, size_t count) {
    v.reserve(count);
    advise_large_pages(v.data(), v.capacity() * sizeof(T));
}
