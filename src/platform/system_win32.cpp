// Windows implementation of the process-wide services (see system.h).
#include "platform/system.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <io.h>

#include "platform/file_dialog_win32.h"
#include "platform/utf16_win32.h"

namespace {
// Set only when CoInitializeEx succeeded, so process_end calls CoUninitialize only to balance a
// successful start.
bool g_com_started = false;

// Standard handle `which` (STD_OUTPUT_HANDLE...) is usable when it names a
// file, a pipe or a console.
bool handle_usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    // FILE_TYPE_UNKNOWN means no real stream stands behind the handle.
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}
}  // namespace

void process_start() {
    // An apartment-threaded COM start, which the shell's folder dialog in choose_folder needs.
    g_com_started = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    // Per-monitor DPI awareness (v2 where the system has it).
    using SetContext = BOOL(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // Looked up at run time because older systems lack the function; without it, or when it fails,
    // system-wide DPI awareness is used.
    auto set_context =
        user32 ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext"))) : nullptr;
    if (!set_context || !set_context(reinterpret_cast<HANDLE>(-4) /* PER_MONITOR_AWARE_V2 */))
        SetProcessDPIAware();
}

void process_end() {
    if (g_com_started) CoUninitialize();
    g_com_started = false;
}

std::vector<std::string> process_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    // argv is ignored in favour of the wide command line, so characters outside the ANSI code page
    // survive as UTF-8; narrow argv is used only if parsing fails.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
        return args;
    }
    for (int i = 0; i < count; ++i) args.push_back(utf8(wide[i], wcslen(wide[i])));
    LocalFree(wide);
    return args;
}

void attach_parent_console() {
    // Started with redirected handles (a pipe or a file): keep them.
    if (handle_usable(STD_OUTPUT_HANDLE) && handle_usable(STD_ERROR_HANDLE)) return;
    // Without a parent console, for example when started from Explorer, nothing changes.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // Only the streams that lack a usable handle are reopened on the console.
    if (!handle_usable(STD_OUTPUT_HANDLE)) std::freopen("CONOUT$", "w", stdout);
    if (!handle_usable(STD_ERROR_HANDLE)) std::freopen("CONOUT$", "w", stderr);
    // Lines are printed as UTF-8.
    SetConsoleOutputCP(CP_UTF8);
}

void ignore_file_size_signal() {}

bool environment_value(const char* name, std::string& value) {
    std::wstring wide_name = utf16(name);
    // Asked with no buffer, the call returns the size including the terminating null: "abc" gives
    // n = 4, and the second call then returns got = 3.
    DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (n == 0) return false;
    std::wstring buffer(n, L'\0');
    DWORD got = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), n);
    // got >= n means the value grew between the two calls and counts as absent; got == 0 with any
    // error other than not-found counts as present but empty.
    if (got == 0 || got >= n) {
        value.clear();
        return got == 0 ? GetLastError() != ERROR_ENVVAR_NOT_FOUND : false;
    }
    buffer.resize(got);
    value = utf8(buffer);
    return true;
}

std::string user_data_base() {
    std::string v;
    if (environment_value("LOCALAPPDATA", v)) return v;
    return ".";
}

std::string executable_path() {
    // Starts at MAX_PATH and doubles (260, 520, 1040, and so on) while the name fills the whole
    // buffer, which means it was cut short; past 32768 characters the result is empty.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return utf8(buffer);
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string choose_folder(const std::string& title, const std::string& start, bool* shown) {
    if (shown) *shown = false;
    IFileOpenDialog* dialog = nullptr;
    // When COM is not started or the dialog cannot be created, *shown stays false.
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return {};
    if (shown) *shown = true;
    FILEOPENDIALOGOPTIONS options = 0;
    // The dialog's default options are kept and folder picking is added to them.
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(utf16(title).c_str());
    (void)start;  // the dialog starts where the user last was
    return show_file_dialog(dialog);
}

bool local_time(int64_t seconds, std::tm& out) {
    const __time64_t t = seconds;
    return _localtime64_s(&out, &t) == 0;
}

// A fixed below-normal level; the POSIX counterpart uses nice value 10.
void lower_thread_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

std::vector<std::string> label_font_files() {
    // The same folder the interface's fonts come from (ui/theme.cpp).
    return {"C:\\Windows\\Fonts\\segoeuib.ttf", "C:\\Windows\\Fonts\\arialbd.ttf",
            "C:\\Windows\\Fonts\\tahomabd.ttf"};
}
