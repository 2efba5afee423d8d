// The program's one window, its OpenGL context and the GUI library's
// platform and renderer backends.
//
// The window has no system frame: it is borderless and resizable, and a
// hit-test callback answers the resize borders and the caption (hit_test.h)
// so the system still moves and resizes it. 1600 x 940 at (80, 60), at least
// 1100 x 680. A window that asks to open maximised first takes that place cut
// to the display's usable area (fit_window_rect), so that where maximising
// cannot happen (an X server without a window manager) or the window is
// restored later, it still lies on the screen, status line and all; the
// minimum size then gives way to a smaller display. The context is OpenGL 3.3 core, swap interval 1, 24-bit depth,
// 8-bit stencil, and 4 samples when asked and available.
//
// Without a display (no DISPLAY or WAYLAND_DISPLAY, or the video system
// cannot start) a batch run uses SDL's offscreen driver, which renders with
// EGL and Mesa's software renderer; an interactive run fails.
//
// GUI thread only. Implemented in window_sdl.cpp (GUI library) and, on
// Windows, in window_win32.cpp: a Win32 window without system frame
// (WM_NCCALCSIZE, WM_NCHITTEST, DwmExtendFrameIntoClientArea) and a Direct3D 9
// device (X8R8G8B8, D24S8, interval one, 4 samples when asked and supported).
#pragma once

#include <cstdint>
#include <string>

#include "platform/gpu.h"

enum class WindowShow {
    maximised,  // interactive runs
    normal,     // batch runs that take a screenshot
    minimised,  // other batch runs: minimised, not activated
};

struct WindowRequest {
    WindowShow show = WindowShow::maximised;
    bool multisample = false;  // ask for 4 samples, fall back to none
    bool batch = false;        // may use the offscreen driver
};

// Creates the window and the context and makes it current (on Windows, the
// window and its Direct3D 9 device). On failure `error` says why and nothing
// is left open. The GPU backend is not started here: the frame loop joins
// the two, gpu_init_window(window_gpu_surface()) after this and
// gpu_shutdown before window_destroy.
bool window_create(const WindowRequest& request, std::string& error);
// What the GPU backend needs of the window (valid between window_create and
// window_destroy).
GpuSurface window_gpu_surface();
// Initialises the GUI library's SDL2 and OpenGL3 backends; needs a GUI
// context (ImGui::CreateContext) and a window.
bool window_gui_init();
void window_gui_new_frame();
void window_gui_render();  // draws ImGui::GetDrawData()
void window_gui_shutdown();
// Destroys the context and the window and shuts the video system down
// (after gpu_shutdown).
void window_destroy();

// Drains pending events, handing each to the GUI backend. Returns false once
// the window is to close (a close request the close hook allowed, or quit).
bool window_pump_events();
// Drops every keyboard, mouse and touch event waiting for the window: what
// was typed or clicked while a system dialog held the program is not queued
// for later (the stage would fly off with the letters of a file name).
void window_drop_queued_input();
// The window system's id of the main window, for a dialog program to attach
// to (zenity --attach, kdialog --attach): the X11 window; 0 when there is no
// window or it is not an X11 one.
uint64_t window_native_id();
bool window_minimised();
void window_drawable_size(int& width, int& height);
// Dots per inch of the display the window is on (96 when unknown).
float window_dpi();
bool window_using_offscreen_driver();

// Seconds since an arbitrary start, from a steady high-resolution clock.
double window_seconds();
void window_sleep_ms(int ms);

// The deck's window buttons. Each does nothing without a window.
// window_maximise fills the display's usable area: through the window
// manager, or, when none carries the request out within a moment (a bare X
// server), by moving and sizing the window itself; window_restore puts back
// the size and place it had before. window_maximised tells which of the two
// the window is in now.
void window_minimise();
void window_maximise();
void window_restore();
bool window_maximised();
// The title the system shows for the window (task bar, window switcher),
// UTF-8. The window starts with "Kestrome".
void window_set_title(const std::string& title);

// A close request, as the system's close button would send it: it goes
// through the close hook (the unsaved-edits prompt) on the next pump.
void window_request_close();

// A double-click on the caption area (the deck's free area) maximises the
// window or, when maximised, restores it, as a system title bar does; the
// window layer detects it from the caption test itself.

// Asked when the user closes the window; returning false keeps it open (the
// unsaved-edits prompt installs this). Null: always close.
void window_set_close_hook(bool (*may_close)());
// The title bar's test for the caption area, in window pixels. Null: no
// caption area.
void window_set_caption_test(bool (*on_caption)(int x, int y));

// Files and folders dropped on the window: one call per path (UTF-8), from
// inside window_pump_events (SDL_DROPFILE here; WM_DROPFILES, with the
// window accepting drops, on Windows). Null: drops are ignored.
void window_set_drop_hook(void (*on_drop)(const std::string& path));

// Shows an error to the user: a message box when a display exists, else a
// line on standard error.
void window_show_error(const char* caption, const char* text);

// The text shown when the window or its device cannot start ("OpenGL 3.3
// could not start on this PC." here, the Direct3D 9 text on Windows).
const char* window_start_failure_text();
