/*
 * Turns a byte count into short text, dividing by 1024 at most four times (B to TB); scaled values
 * below 100 get one decimal, so 1536 bytes gives "1.5 KB".
 */
#include "app/format_size.h"

#include <cstdio>

std::string format_size(uint64_t bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[64];
    if (unit == 0 || value >= 100.0)
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}
