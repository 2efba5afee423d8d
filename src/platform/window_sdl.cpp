// SDL2 implementation of the window layer (see window.h).
//
// [SECTION] Video start-up and display detection
// [SECTION] Window and context
// [SECTION] GUI backends
// [SECTION] Events, time, messages
#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/gpu.h"
#include "platform/hit_test.h"
#include "platform/window.h"

namespace {

SDL_Window* g_window = nullptr;
SDL_GLContext g_context = nullptr;
bool g_offscreen = false;
bool g_gui_ready = false;
bool (*g_may_close)() = nullptr;
bool (*g_on_caption)(int, int) = nullptr;
void (*g_on_drop)(const std::string&) = nullptr;

// Maximising. A window manager carries out SDL_MaximizeWindow; without one
// (a bare X server) nothing happens although SDL reports the window as
// maximised, so after a short wait the window is moved and sized over the
// display's usable area here ("emulated"), and restoring puts back the
// place and size it had before.
struct MaximiseState {
    bool emulated = false;
    bool pending = false;       // asked of the window manager, not yet seen done
    double pending_since = 0;   // window_seconds() when asked
    bool have_normal = false;
    SDL_Rect normal{};          // place and size before maximising
};
MaximiseState g_max;
constexpr double kMaximiseWait = 0.25;  // seconds a window manager gets to answer

// The last press on the caption area, for the double-click. Times are the
// X server's button-press times where the window system gives them (so a
// slow frame between the two presses does not stretch the interval), else
// SDL's ticks when the press was handled.
struct CaptionClicks {
    Uint32 hit_ticks = 0;       // when the hit test last answered "caption"
    int hit_x = 0, hit_y = 0;
    bool have_server_press = false;
    Uint32 server_time = 0;     // the last left-button press as the X server stamped it
    int server_x = 0, server_y = 0;
    bool have_last = false;     // the previous caption press
    Uint32 last_press = 0;
    int last_x = 0, last_y = 0;
};
CaptionClicks g_clicks;
constexpr Uint32 kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 4;

// ---------------------------------------------------------------------------
// [SECTION] Video start-up and display detection
// ---------------------------------------------------------------------------
bool display_present() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

bool start_video(bool batch, std::string& error) {
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    bool use_offscreen = batch && !display_present() && !(forced && *forced);
    if (use_offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // A click that brings the window into focus also acts (a menu title or
    // a button answers the first click), as on Windows.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        g_offscreen = driver && std::string(driver) == "offscreen";
        return true;
    }
    error = SDL_GetError();
    if (batch && !use_offscreen) {
        SDL_Quit();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 0) {
            g_offscreen = true;
            return true;
        }
        error = SDL_GetError();
    }
    SDL_Quit();
    return false;
}

// ---------------------------------------------------------------------------
// [SECTION] Window and context
// ---------------------------------------------------------------------------
SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* p, void*) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    bool maximised = window_maximised();
    bool caption = g_on_caption && g_on_caption(p->x, p->y);
    WindowArea area = window_area(p->x, p->y, w, h, resize_border(window_dpi()), maximised, caption);
    if (area == WindowArea::caption) {
        g_clicks.hit_ticks = SDL_GetTicks();
        g_clicks.hit_x = p->x;
        g_clicks.hit_y = p->y;
    }
    switch (area) {
    case WindowArea::caption: return SDL_HITTEST_DRAGGABLE;
    case WindowArea::left: return SDL_HITTEST_RESIZE_LEFT;
    case WindowArea::right: return SDL_HITTEST_RESIZE_RIGHT;
    case WindowArea::top: return SDL_HITTEST_RESIZE_TOP;
    case WindowArea::bottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case WindowArea::top_left: return SDL_HITTEST_RESIZE_TOPLEFT;
    case WindowArea::top_right: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case WindowArea::bottom_left: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case WindowArea::bottom_right: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case WindowArea::client: break;
    }
    return SDL_HITTEST_NORMAL;
}

// The usable area (without panels and docks) of the display that holds the
// point, or of the first display; no size when none is known.
WindowRect usable_area_at(int x, int y) {
    int count = SDL_GetNumVideoDisplays();
    int display = 0;
    for (int i = 0; i < count; ++i) {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(i, &b) == 0 && x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) {
            display = i;
            break;
        }
    }
    SDL_Rect usable{};
    if (count <= 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return {};
    return {usable.x, usable.y, usable.w, usable.h};
}

bool open_window(const WindowRequest& request, bool multisample, std::string& error) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisample ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisample ? 4 : 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE |
                   SDL_WINDOW_ALLOW_HIGHDPI;
    switch (request.show) {
    case WindowShow::maximised: flags |= SDL_WINDOW_MAXIMIZED; break;
    case WindowShow::normal: break;
    case WindowShow::minimised:
        flags |= SDL_WINDOW_MINIMIZED;
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
        break;
    }
    WindowRect place{80, 60, 1600, 940};
    if (request.show == WindowShow::maximised && !g_offscreen) place = fit_window_rect(place, usable_area_at(80, 60));
    g_window = SDL_CreateWindow("Kestrome", place.x, place.y, place.w, place.h, flags);
    if (!g_window) {
        error = SDL_GetError();
        return false;
    }
    g_context = SDL_GL_CreateContext(g_window);
    if (!g_context) {
        error = SDL_GetError();
        SDL_DestroyWindow(g_window);
        g_window = nullptr;
        return false;
    }
    return true;
}

void swap_window() {
    if (g_window) SDL_GL_SwapWindow(g_window);
}

}  // namespace

bool window_create(const WindowRequest& request, std::string& error) {
    if (!request.batch && !display_present()) {
        const char* forced = std::getenv("SDL_VIDEODRIVER");
        if (!(forced && *forced)) {
            error = "no display";
            return false;
        }
    }
    if (!start_video(request.batch, error)) return false;
    bool ok = open_window(request, request.multisample, error);
    if (!ok && request.multisample) ok = open_window(request, false, error);
    if (!ok) {
        SDL_Quit();
        return false;
    }
    SDL_GL_MakeCurrent(g_window, g_context);
    SDL_GL_SetSwapInterval(1);
    // The minimum size, unless the window had to be made smaller to fit.
    int w = 0, h = 0;
    SDL_GetWindowSize(g_window, &w, &h);
    SDL_SetWindowMinimumSize(g_window, w < 1100 ? w : 1100, h < 680 ? h : 680);
    SDL_SetWindowHitTest(g_window, hit_test, nullptr);
    // The X server's button-press times, for the caption's double-click.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

GpuSurface window_gpu_surface() {
    GpuSurface surface;
    surface.present = swap_window;
    return surface;
}

void window_destroy() {
    if (g_context) SDL_GL_DeleteContext(g_context);
    if (g_window) SDL_DestroyWindow(g_window);
    g_context = nullptr;
    g_window = nullptr;
    SDL_Quit();
}

// ---------------------------------------------------------------------------
// [SECTION] GUI backends
// ---------------------------------------------------------------------------
bool window_gui_init() {
    if (!ImGui_ImplSDL2_InitForOpenGL(g_window, g_context)) return false;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        ImGui_ImplSDL2_Shutdown();
        return false;
    }
    g_gui_ready = true;
    return true;
}

void window_gui_new_frame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The backend may take the pointer from SDL's global mouse state, which
    // some X servers (Xvfb driven through XTEST) leave stale; the position
    // within our window from SDL's own motion tracking wins.
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    if (g_window && SDL_GetMouseFocus() == g_window) ImGui::GetIO().AddMousePosEvent(float(mx), float(my));
}

void window_gui_render() { ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData()); }

void window_gui_shutdown() {
    if (!g_gui_ready) return;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    g_gui_ready = false;
}

// ---------------------------------------------------------------------------
// [SECTION] Events, time, messages
// ---------------------------------------------------------------------------
namespace {

// The window covers the usable area of its display.
bool covers_display() {
    int display = SDL_GetWindowDisplayIndex(g_window);
    SDL_Rect usable{};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(g_window, &w, &h);
    return w >= usable.w - 2 && h >= usable.h - 2;
}

bool wm_maximised() {
    return g_window && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_MAXIMIZED) != 0 && covers_display();
}

void emulate_maximise() {
    int display = SDL_GetWindowDisplayIndex(g_window);
    SDL_Rect usable{};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
    SDL_SetWindowPosition(g_window, usable.x, usable.y);
    SDL_SetWindowSize(g_window, usable.w, usable.h);
    g_max.emulated = true;
}

// A press the hit test answered as the caption: the second within the
// double-click time and distance toggles maximise.
void caption_press(Uint32 ticks) {
    if (ticks - g_clicks.hit_ticks > 100) return;  // not this press
    int x = g_clicks.hit_x, y = g_clicks.hit_y;
    if (g_clicks.have_server_press) {
        ticks = g_clicks.server_time;
        x = g_clicks.server_x;
        y = g_clicks.server_y;
        g_clicks.have_server_press = false;
    }
    bool twice = g_clicks.have_last && ticks - g_clicks.last_press <= kDoubleClickMs &&
                 std::abs(x - g_clicks.last_x) <= kDoubleClickSlop &&
                 std::abs(y - g_clicks.last_y) <= kDoubleClickSlop;
    if (twice) {
        g_clicks.have_last = false;
        if (window_maximised())
            window_restore();
        else
            window_maximise();
        return;
    }
    g_clicks.have_last = true;
    g_clicks.last_press = ticks;
    g_clicks.last_x = x;
    g_clicks.last_y = y;
}

}  // namespace

void window_minimise() {
    if (g_window) SDL_MinimizeWindow(g_window);
}

void window_maximise() {
    if (!g_window || window_maximised()) return;
    SDL_GetWindowPosition(g_window, &g_max.normal.x, &g_max.normal.y);
    SDL_GetWindowSize(g_window, &g_max.normal.w, &g_max.normal.h);
    g_max.have_normal = true;
    SDL_MaximizeWindow(g_window);
    g_max.pending = true;
    g_max.pending_since = window_seconds();
}

void window_restore() {
    if (!g_window) return;
    g_max.pending = false;
    if (g_max.emulated) {
        g_max.emulated = false;
        SDL_RestoreWindow(g_window);
        if (g_max.have_normal) {
            SDL_SetWindowSize(g_window, g_max.normal.w, g_max.normal.h);
            SDL_SetWindowPosition(g_window, g_max.normal.x, g_max.normal.y);
        }
        return;
    }
    SDL_RestoreWindow(g_window);
}

bool window_maximised() { return g_window && (g_max.emulated || wm_maximised()); }

void window_set_title(const std::string& title) {
    if (!g_window) return;
    SDL_SetWindowTitle(g_window, title.c_str());
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL converts the title through the C library's locale, which stays
    // "C" in this program: past ASCII the old name comes out as Latin-1
    // and the window manager's UTF-8 name is not set at all. Both are set
    // here as UTF-8 text, which window managers, task bars and switchers read.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(g_window, &info) && info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
        const int length = int(title.size());
        XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                        PropModeReplace, bytes, length);
        XChangeProperty(display, info.info.x11.window, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
        XFlush(display);
    }
#endif
}

void window_request_close() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

void window_drop_queued_input() {
    // Fetch what the window system holds, then drop the input kinds: keys,
    // text, mouse, touch and gestures (SDL_KEYDOWN up to the last gesture
    // event). Window, drop and quit events stay.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MULTIGESTURE);
}

uint64_t window_native_id() {
    if (!g_window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(g_window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<uint64_t>(info.info.x11.window);
#endif
    return 0;
}

bool window_pump_events() {
    bool keep = true;
    if (g_max.pending && g_window) {
        if (wm_maximised())
            g_max.pending = false;
        else if (window_seconds() - g_max.pending_since >= kMaximiseWait) {
            g_max.pending = false;
            emulate_maximise();
        }
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (g_gui_ready) ImGui_ImplSDL2_ProcessEvent(&e);
#if defined(SDL_VIDEO_DRIVER_X11)
        if (e.type == SDL_SYSWMEVENT && e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
            const XEvent& xe = e.syswm.msg->msg.x11.event;
            if (xe.type == ButtonPress && xe.xbutton.button == Button1) {
                g_clicks.have_server_press = true;
                g_clicks.server_time = Uint32(xe.xbutton.time);
                g_clicks.server_x = xe.xbutton.x;
                g_clicks.server_y = xe.xbutton.y;
            }
            continue;
        }
#endif
        if (e.type == SDL_DROPFILE) {
            if (e.drop.file) {
                if (g_on_drop) g_on_drop(std::string(e.drop.file));
                SDL_free(e.drop.file);
            }
            continue;
        }
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_HIT_TEST && g_window &&
            e.window.windowID == SDL_GetWindowID(g_window))
            caption_press(e.window.timestamp);
        bool close = e.type == SDL_QUIT ||
                     (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                      g_window && e.window.windowID == SDL_GetWindowID(g_window));
        if (close && (!g_may_close || g_may_close())) keep = false;
    }
    return keep;
}

bool window_minimised() {
    return g_window && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_MINIMIZED) != 0;
}

void window_drawable_size(int& width, int& height) {
    width = height = 0;
    if (g_window) SDL_GL_GetDrawableSize(g_window, &width, &height);
}

float window_dpi() {
    float dpi = 0;
    int display = g_window ? SDL_GetWindowDisplayIndex(g_window) : 0;
    if (display < 0 || SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0 || dpi <= 0) return 96.0f;
    return dpi;
}

bool window_using_offscreen_driver() { return g_offscreen; }

double window_seconds() {
    using clock = std::chrono::steady_clock;
    static const clock::time_point start = clock::now();
    return std::chrono::duration<double>(clock::now() - start).count();
}

void window_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void window_set_close_hook(bool (*may_close)()) { g_may_close = may_close; }
void window_set_drop_hook(void (*on_drop)(const std::string& path)) { g_on_drop = on_drop; }
void window_set_caption_test(bool (*on_caption)(int, int)) { g_on_caption = on_caption; }

const char* window_start_failure_text() { return "OpenGL 3.3 could not start on this PC."; }

void window_show_error(const char* caption, const char* text) {
    if (display_present() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0)
        return;
    std::fprintf(stderr, "%s\n", text);
}
