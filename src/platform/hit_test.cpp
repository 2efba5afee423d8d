#include "platform/hit_test.h"

#include <cmath>

int resize_border(float dpi) {
    int b = int(std::lround(dpi * 6.0f / 96.0f));
    return b > 4 ? b : 4;
}

WindowArea window_area(int x, int y, int w, int h, int b, bool maximised, bool on_caption) {
    if (!maximised) {
        if (y < b && x < b) return WindowArea::top_left;
        if (y < b && x >= w - b) return WindowArea::top_right;
        if (y >= h - b) {
            if (x < b) return WindowArea::bottom_left;
            if (x >= w - b) return WindowArea::bottom_right;
            return WindowArea::bottom;
        }
        if (x < b) return WindowArea::left;
        if (x >= w - b) return WindowArea::right;
        if (y < b) return WindowArea::top;
    }
    return on_caption ? WindowArea::caption : WindowArea::client;
}
