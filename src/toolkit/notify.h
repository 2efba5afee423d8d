// Notifications: small timed cards (toasts) stacked in the bottom-right
// corner of the window, newest lowest. A live toast counts down (paused while
// the mouse is over it), then fades out over 0.26 s and is removed.
// GUI thread only; draw_toasts inside a GUI frame.
#pragma once

#include "util/printf_format.h"
#include <cstdint>

enum class ToastType : int {
    success = 2,  // #34A853, circle with a check mark
    warning = 3,  // #FBBC04, triangle with "!"
    error = 4,    // #EA4335, circle with a cross
};

constexpr int toast_queue_capacity = 64;
constexpr int toast_text_capacity = 256;

struct Toast {
    int32_t id = 0;
    int32_t type = 2;
    char text[toast_text_capacity] = {};
    float elapsed_ms = 0;
    float duration_ms = 0;
    float height = 0;  // last measured height (0 before the first draw)
    bool dismissed = false;
    bool hovered = false;
};

struct ToastQueue {
    Toast toasts[toast_queue_capacity];  // oldest first
    int count = 0;
    int max_visible = 8;
    int32_t next_id = 1;
    int last_frame = -1;
};

// Adds a toast; a duration ≤ 0 becomes 3000 ms; the text is cut to 255
// bytes. The oldest live toasts beyond max_visible − 1 are dismissed; a full
// queue drops its oldest at once. Returns the toast's id (never 0).
int notify(ToastType type, int duration_ms, const char* format, ...)
    KESTROME_PRINTF(3, 4)
    ;
// Stores n clamped to 1 ... 64 and returns it.
int set_max_visible_toasts(int n);
// Updates and draws the toasts; once per GUI frame (a second call in the
// same frame does nothing).
void draw_toasts();

// Read access for tests and the shell.
const ToastQueue& toast_queue();
bool toast_is_live(const Toast& toast);
// Marks the toast dismissed (as its close button does); false when unknown.
bool dismiss_toast(int32_t id);
// Empties the queue and resets the counter and max_visible (tests).
void reset_toasts();
// The colour (opaque) of a toast type.
unsigned int toast_colour(ToastType type);
