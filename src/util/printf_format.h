// KESTROME_PRINTF(format, first): lets the compiler check the arguments of a
// printf-style function. Under mingw-w64 the program formats with mingw's
// own C99 printf (libstdc++ switches it on), so the check follows GNU's
// formats there, not the Microsoft runtime's ("printf" would reject %zu).
#pragma once

#if defined(__MINGW32__)
#define KESTROME_PRINTF(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#elif defined(__GNUC__)
#define KESTROME_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define KESTROME_PRINTF(fmt, first)
#endif
