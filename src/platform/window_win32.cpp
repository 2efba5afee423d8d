// Win32 implementation of the window layer (see window.h): the frameless
// window, the Direct3D 9 device and Dear ImGui's Win32 and DX9 backends.
//
// [SECTION] Window procedure
// [SECTION] Device: creation, reset, present
// [SECTION] Window and GUI backends
// [SECTION] Events, time, keys, messages
//
// The whole window is client area: WM_NCCALCSIZE takes the system frame
// away, DwmExtendFrameIntoClientArea keeps the shadow and the snapping, and
// WM_NCHITTEST answers the resize borders and the caption with the same
// rules as every platform (hit_test.h).
#include <windows.h>
#include <shellapi.h>
#include <dwmapi.h>
#include <d3d9.h>
#include <imgui.h>
#include <imgui_impl_dx9.h>
#include <imgui_impl_win32.h>

#include <cstdio>
#include <string>

#include "platform/d3d9_device.h"
#include "platform/gpu.h"
#include "platform/hit_test.h"
#include "platform/system.h"
#include "platform/utf16_win32.h"
#include "platform/window.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {

constexpr wchar_t kClassName[] = L"Kestrome";
constexpr int kMinWidth = 1100, kMinHeight = 680;
// The minimum tracking size: kMinWidth x kMinHeight, or less where the
// window had to be made smaller to fit the monitor's work area.
int g_min_width = kMinWidth, g_min_height = kMinHeight;

HWND g_window = nullptr;
IDirect3D9* g_d3d = nullptr;
IDirect3DDevice9* g_device = nullptr;
D3DPRESENT_PARAMETERS g_params{};
bool g_gui_ready = false;
bool g_quit = false;
bool (*g_may_close)() = nullptr;
bool (*g_on_caption)(int, int) = nullptr;
void (*g_on_drop)(const std::string&) = nullptr;

void reset_device();

// ---------------------------------------------------------------------------
// [SECTION] Window procedure
// ---------------------------------------------------------------------------
UINT dpi_of(HWND hwnd) {
    float scale = ImGui_ImplWin32_GetDpiScaleForHwnd(hwnd);
    return scale > 0 ? UINT(scale * 96.0f + 0.5f) : 96;
}

int system_metric_for_dpi(int index, UINT dpi) {
    using ForDpi = int(WINAPI*)(int, UINT);
    static ForDpi for_dpi = reinterpret_cast<ForDpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    return for_dpi ? for_dpi(index, dpi) : MulDiv(GetSystemMetrics(index), int(dpi), 96);
}

LRESULT hit_test(HWND hwnd, LPARAM lparam) {
    POINT p{short(LOWORD(lparam)), short(HIWORD(lparam))};
    ScreenToClient(hwnd, &p);
    RECT rc;
    GetClientRect(hwnd, &rc);
    bool maximised = IsZoomed(hwnd) != 0;
    bool caption = g_on_caption && g_on_caption(p.x, p.y);
    switch (window_area(p.x, p.y, rc.right - rc.left, rc.bottom - rc.top, resize_border(float(dpi_of(hwnd))), maximised,
                        caption)) {
    case WindowArea::caption: return HTCAPTION;
    case WindowArea::left: return HTLEFT;
    case WindowArea::right: return HTRIGHT;
    case WindowArea::top: return HTTOP;
    case WindowArea::bottom: return HTBOTTOM;
    case WindowArea::top_left: return HTTOPLEFT;
    case WindowArea::top_right: return HTTOPRIGHT;
    case WindowArea::bottom_left: return HTBOTTOMLEFT;
    case WindowArea::bottom_right: return HTBOTTOMRIGHT;
    case WindowArea::client: break;
    }
    return HTCLIENT;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_NCCALCSIZE:
        if (wparam == TRUE) {
            // No system frame. A maximised window reaches past the screen by
            // the frame's width: take that back so nothing is cut off.
            if (IsZoomed(hwnd)) {
                auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
                UINT dpi = dpi_of(hwnd);
                int inset = system_metric_for_dpi(SM_CXPADDEDBORDER, dpi) + system_metric_for_dpi(SM_CXFRAME, dpi);
                InflateRect(&params->rgrc[0], -inset, -inset);
            }
            return 0;
        }
        break;
    case WM_NCHITTEST: return hit_test(hwnd, lparam);
    case WM_NCACTIVATE: return DefWindowProcW(hwnd, msg, wparam, -1);
    default: break;
    }
    if (g_gui_ready && ImGui_ImplWin32_WndProcHandler(hwnd, msg, wparam, lparam)) return 1;
    switch (msg) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_SIZE:
        if (g_device && wparam != SIZE_MINIMIZED) {
            g_params.BackBufferWidth = LOWORD(lparam);
            g_params.BackBufferHeight = HIWORD(lparam);
            reset_device();
        }
        return 0;
    case WM_CLOSE:
        if (g_may_close && !g_may_close()) return 0;
        break;
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(wparam);
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(size_t(length) + 1, L'\0');
            const UINT got = DragQueryFileW(drop, i, path.data(), length + 1);
            path.resize(got);
            if (g_on_drop && got > 0) g_on_drop(utf8(path));
        }
        DragFinish(drop);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = g_min_width;
        info->ptMinTrackSize.y = g_min_height;
        return 0;
    }
    case WM_DPICHANGED: {
        const RECT* r = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// ---------------------------------------------------------------------------
// [SECTION] Device: creation, reset, present
// ---------------------------------------------------------------------------
void reset_device() {
    if (!g_device) return;
    d3d9_end_scene();
    if (g_gui_ready) ImGui_ImplDX9_InvalidateDeviceObjects();
    d3d9_release_default_pool();
    g_device->Reset(&g_params);
    if (g_gui_ready) ImGui_ImplDX9_CreateDeviceObjects();
}

void present() {
    if (!g_device) return;
    HRESULT hr = g_device->Present(nullptr, nullptr, nullptr, nullptr);
    if (hr == D3DERR_DEVICELOST && g_device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) reset_device();
}

bool create_device(bool multisample) {
    g_params = D3DPRESENT_PARAMETERS{};
    g_params.Windowed = TRUE;
    g_params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    g_params.BackBufferFormat = D3DFMT_X8R8G8B8;
    g_params.EnableAutoDepthStencil = TRUE;
    g_params.AutoDepthStencilFormat = D3DFMT_D24S8;
    g_params.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    g_params.hDeviceWindow = g_window;
    if (multisample && SUCCEEDED(g_d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                                    TRUE, D3DMULTISAMPLE_4_SAMPLES, nullptr)))
        g_params.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    if (SUCCEEDED(g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                      &g_params, &g_device)))
        return true;
    g_params.MultiSampleType = D3DMULTISAMPLE_NONE;
    return SUCCEEDED(g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_window,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &g_params, &g_device));
}

void close_window() {
    if (g_window) DestroyWindow(g_window);
    g_window = nullptr;
    UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Window and GUI backends
// ---------------------------------------------------------------------------
bool window_create(const WindowRequest& request, std::string& error) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) {
        error = "the window class could not be registered";
        return false;
    }
    g_quit = false;
    // A window that opens maximised keeps a normal place for when it is
    // restored: cut to the work area of its monitor, so that it never lies
    // past the screen's edges.
    WindowRect place{80, 60, 1600, 940};
    if (request.show == WindowShow::maximised) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (GetMonitorInfoW(MonitorFromPoint(POINT{place.x, place.y}, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
            const RECT& work = monitor.rcWork;
            place = fit_window_rect(place, {work.left, work.top, work.right - work.left, work.bottom - work.top});
        }
    }
    g_min_width = place.w < kMinWidth ? place.w : kMinWidth;
    g_min_height = place.h < kMinHeight ? place.h : kMinHeight;
    g_window = CreateWindowExW(0, kClassName, L"Kestrome", WS_OVERLAPPEDWINDOW, place.x, place.y, place.w, place.h,
                               nullptr, nullptr, instance, nullptr);
    if (!g_window) {
        error = "the window could not be created";
        UnregisterClassW(kClassName, instance);
        return false;
    }
    DragAcceptFiles(g_window, TRUE);
    MARGINS margins{0, 0, 1, 0};
    DwmExtendFrameIntoClientArea(g_window, &margins);
    SetWindowPos(g_window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);

    g_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!g_d3d || !create_device(request.multisample)) {
        error = "Direct3D 9 could not start";
        if (g_d3d) g_d3d->Release();
        g_d3d = nullptr;
        close_window();
        return false;
    }

    int show = request.show == WindowShow::maximised ? SW_SHOWMAXIMIZED
               : request.show == WindowShow::normal  ? SW_SHOWDEFAULT
                                                     : SW_SHOWMINNOACTIVE;
    ShowWindow(g_window, show);
    UpdateWindow(g_window);
    // A minimised window has no client area: its back buffer keeps the
    // size of the normal window (which has no frame, so the two agree), and
    // a batch run draws its frames at that size.
    RECT rc;
    if (IsIconic(g_window)) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        GetWindowPlacement(g_window, &placement);
        rc = placement.rcNormalPosition;
    } else {
        GetClientRect(g_window, &rc);
    }
    g_params.BackBufferWidth = UINT(rc.right - rc.left);
    g_params.BackBufferHeight = UINT(rc.bottom - rc.top);
    reset_device();
    return true;
}

GpuSurface window_gpu_surface() {
    GpuSurface surface;
    surface.device = g_device;
    surface.present = present;
    return surface;
}

void window_destroy() {
    if (g_device) g_device->Release();
    if (g_d3d) g_d3d->Release();
    g_device = nullptr;
    g_d3d = nullptr;
    close_window();
}

bool window_gui_init() {
    if (!ImGui_ImplWin32_Init(g_window)) return false;
    if (!ImGui_ImplDX9_Init(g_device)) {
        ImGui_ImplWin32_Shutdown();
        return false;
    }
    g_gui_ready = true;
    return true;
}

void window_gui_new_frame() {
    ImGui_ImplDX9_NewFrame();
    ImGui_ImplWin32_NewFrame();
}

void window_gui_render() {
    d3d9_begin_scene();
    ImGui_ImplDX9_RenderDrawData(ImGui::GetDrawData());
}

void window_gui_shutdown() {
    if (!g_gui_ready) return;
    ImGui_ImplDX9_Shutdown();
    ImGui_ImplWin32_Shutdown();
    g_gui_ready = false;
}

// ---------------------------------------------------------------------------
// [SECTION] Events, time, keys, messages
// ---------------------------------------------------------------------------
void window_drop_queued_input() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
}

// The common dialogs are given their owner window directly.
uint64_t window_native_id() { return reinterpret_cast<uintptr_t>(g_window); }

bool window_pump_events() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) g_quit = true;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return !g_quit;
}

bool window_minimised() { return g_window && IsIconic(g_window); }

// The back buffer's size: the client area's, kept while the window is
// minimised (WM_SIZE then leaves the present parameters alone).
void window_drawable_size(int& width, int& height) {
    width = height = 0;
    if (!g_window) return;
    width = int(g_params.BackBufferWidth);
    height = int(g_params.BackBufferHeight);
}

float window_dpi() { return g_window ? float(dpi_of(g_window)) : 96.0f; }

bool window_using_offscreen_driver() { return false; }

double window_seconds() {
    static LARGE_INTEGER frequency{}, start{};
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

void window_sleep_ms(int ms) { Sleep(DWORD(ms > 0 ? ms : 0)); }

// The deck's window buttons go through the system, so Windows animates them
// and remembers the normal place. A double-click on the caption (HTCAPTION)
// maximises or restores through DefWindowProcW, as on any title bar.
void window_minimise() {
    if (g_window) ShowWindow(g_window, SW_MINIMIZE);
}

void window_maximise() {
    if (g_window && !IsZoomed(g_window)) ShowWindow(g_window, SW_MAXIMIZE);
}

void window_restore() {
    if (g_window) ShowWindow(g_window, SW_RESTORE);
}

bool window_maximised() { return g_window && IsZoomed(g_window); }

void window_set_title(const std::string& title) {
    if (g_window) SetWindowTextW(g_window, utf16(title).c_str());
}

// As the system's close button: WM_CLOSE, which asks the close hook.
void window_request_close() {
    if (g_window) PostMessageW(g_window, WM_CLOSE, 0, 0);
}

void window_set_close_hook(bool (*may_close)()) { g_may_close = may_close; }
void window_set_drop_hook(void (*on_drop)(const std::string& path)) { g_on_drop = on_drop; }
void window_set_caption_test(bool (*on_caption)(int, int)) { g_on_caption = on_caption; }

void window_show_error(const char* caption, const char* text) {
    // A batch run never waits on a box nobody will close: it prints instead.
    if (batch_run()) {
        std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
        return;
    }
    MessageBoxW(g_window, utf16(text).c_str(), utf16(caption).c_str(), MB_OK | MB_ICONERROR);
}

const char* window_start_failure_text() { return "Direct3D 9 could not start on this PC."; }
