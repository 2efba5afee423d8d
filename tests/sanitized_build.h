// Whether this test program was built with AddressSanitizer or
// ThreadSanitizer (GCC says so with a macro, Clang with __has_feature):
// tests of the process's real memory figures skip there, because the
// sanitizer's own allocator and shadow memory decide them.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif
