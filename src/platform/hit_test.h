// Which part of the frameless window a point is on.
//
// The whole window is client area; the program answers the system's
// question "what is under this point" so that resizing and dragging still
// work: a resize border on each side and corner (not when maximised), and
// the caption wherever the title bar has no control of its own.
#pragma once

enum class WindowArea {
    client, caption, left, right, top, bottom, top_left, top_right, bottom_left, bottom_right
};

// Resize border width in pixels for a display of `dpi` dots per inch:
// the larger of 4 and the nearest integer to dpi * 6 / 96.
int resize_border(float dpi);

// (x, y) in window pixels, window size (w, h). `on_caption` is the title
// bar's answer for the point (true on its free area).
WindowArea window_area(int x, int y, int w, int h, int border, bool maximised, bool on_caption);

// A window's place and size in screen pixels.
struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The window rectangle `wanted` moved and, where it must, shrunk so that it
// lies inside `usable` (the display's area without task bars and docks):
// the size is cut to the usable size, then the place is moved the least
// distance that keeps the whole window inside. A usable area with no size
// leaves `wanted` as it is.
WindowRect fit_window_rect(WindowRect wanted, WindowRect usable);
