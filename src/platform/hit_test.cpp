/*
 * Answers the system's hit test for the frameless window. resize_border scales the border width
 * with the display's DPI. window_area sorts a point into a corner, a side, the caption or the
 * client area. fit_window_rect clamps a window rectangle into the usable screen area.
 */
#include "platform/hit_test.h"

#include <cmath>

int resize_border(float dpi) {
    // At 96 dpi this gives 6 px and at 144 dpi lround(9.0) gives 9; at 48 dpi the result of 3 is
    // raised to 4.
    int b = int(std::lround(dpi * 6.0f / 96.0f));
    return b > 4 ? b : 4;
}

WindowArea window_area(int x, int y, int w, int h, int b, bool maximised, bool on_caption) {
    if (!maximised) {
        // Corners are tested before sides, so a point in two border bands resizes diagonally.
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

WindowRect fit_window_rect(WindowRect wanted, WindowRect usable) {
    if (usable.w <= 0 || usable.h <= 0) return wanted;
    WindowRect r = wanted;
    if (r.w > usable.w) r.w = usable.w;
    if (r.h > usable.h) r.h = usable.h;
    // Size is cut first, so moving left never pushes r.x below usable.x. With usable x 0..1920 and
    // wanted x 1800, w 400, x becomes 1520.
    if (r.x + r.w > usable.x + usable.w) r.x = usable.x + usable.w - r.w;
    if (r.y + r.h > usable.y + usable.h) r.y = usable.y + usable.h - r.h;
    if (r.x < usable.x) r.x = usable.x;
    if (r.y < usable.y) r.y = usable.y;
    return r;
}
