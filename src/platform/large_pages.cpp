// Large pages for large buffers (see large_pages.h).
#include "platform/large_pages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fstream>
#include <string>
#endif

namespace {

// Requests under 2 MiB never take large pages and are never counted. large_free uses the same
// bound to pick its path, so it must be given the size that large_alloc got.
constexpr size_t kLargeThreshold = size_t(2) << 20;  // smaller buffers gain nothing
// Live large-page blocks: raised by large_alloc, lowered by large_free, read by large_page_blocks.
std::atomic<size_t> g_large_blocks{0};

#if defined(_WIN32)
// Switches the "Lock pages in memory" privilege on for this process; true
// when the user holds it. Asked once.
bool enable_lock_memory_privilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges can report success without granting the privilege, so the last error
    // is checked as well.
    bool ok = LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &tp.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) &&
              GetLastError() == ERROR_SUCCESS;  // not ERROR_NOT_ALL_ASSIGNED
    CloseHandle(token);
    return ok;
}

size_t large_page_size() {
    // Worked out once on first use. Zero means no large pages, either because the system reports
    // no minimum or because the privilege could not be switched on.
    static const size_t size = [] {
        size_t minimum = GetLargePageMinimum();
        return minimum && enable_lock_memory_privilege() ? minimum : size_t(0);
    }();
    return size;
}

// Blocks from VirtualAlloc, told apart from plain ones on free (a large
// request falls back to plain memory when no run of large pages is free).
std::mutex g_mutex;
// Addresses of live VirtualAlloc blocks, guarded by g_mutex. large_free looks a pointer up here to
// choose VirtualFree over operator delete.
std::vector<void*>& large_blocks() {
    static std::vector<void*> blocks;
    return blocks;
}
#endif

}  // namespace

bool large_pages_available() {
#if defined(_WIN32)
    return large_page_size() != 0;
#elif defined(__linux__) && defined(MADV_HUGEPAGE)
    // Read once. The kernel brackets the active mode, as in "always [madvise] never", and madvise
    // takes effect in both the always and madvise modes.
    static const bool available = [] {
        std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string line;
        std::getline(in, line);
        return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
    }();
    return available;
#else
    return false;
#endif
}

void advise_large_pages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kPage = 4096;
    if (!p || bytes < kLargeThreshold) return;
    // Rounds begin up and end down to 4096-byte pages, so only whole pages inside the buffer are
    // advised. For p = 4100 and 8200 bytes this gives begin 8192 and end 12288: one page.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~uintptr_t(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // a hint; failure is harmless
#else
    (void)p;
    (void)bytes;
#endif
}

void* large_alloc(size_t bytes) {
#if defined(_WIN32)
    if (bytes >= kLargeThreshold) {
        if (size_t page = large_page_size()) {
            // Rounds up to whole large pages; with 2 MiB pages, 3 MiB becomes 4 MiB. The rounded
            // >= bytes test rejects sizes whose rounding wrapped past the top of size_t.
            size_t rounded = (bytes + page - 1) / page * page;
            if (rounded >= bytes) {
                void* p = VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
                if (p) {
                    std::lock_guard<std::mutex> lock(g_mutex);
                    large_blocks().push_back(p);
                    g_large_blocks.fetch_add(1);
                    return p;
                }
            }
        }
    }
    // Small requests, a missing privilege and a failed large allocation all end here. Such blocks
    // are not recorded, so large_free deletes them.
    return ::operator new(bytes == 0 ? 1 : bytes);
#else
    void* p = ::operator new(bytes == 0 ? 1 : bytes);
    // On Linux the block is plain memory, and it is counted only when advised. large_free repeats
    // this test to undo the count.
    if (bytes >= kLargeThreshold && large_pages_available()) {
        advise_large_pages(p, bytes);
        g_large_blocks.fetch_add(1);
    }
    return p;
#endif
}

void large_free(void* p, size_t bytes) {
    if (!p) return;
#if defined(_WIN32)
    // A large-size pointer missing from the list came from the plain fallback and falls through to
    // operator delete.
    if (bytes >= kLargeThreshold) {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::vector<void*>& blocks = large_blocks();
        auto it = std::find(blocks.begin(), blocks.end(), p);
        if (it != blocks.end()) {
            blocks.erase(it);
            g_large_blocks.fetch_sub(1);
            VirtualFree(p, 0, MEM_RELEASE);
            return;
        }
    }
#else
    if (bytes >= kLargeThreshold && large_pages_available()) g_large_blocks.fetch_sub(1);
#endif
    ::operator delete(p);
}

void return_free_memory() {
#if defined(__GLIBC__)
    // A padding of 0 asks glibc to keep no spare memory at the top of its heap.
    malloc_trim(0);
#endif
}

size_t large_page_blocks() { return g_large_blocks.load(); }
