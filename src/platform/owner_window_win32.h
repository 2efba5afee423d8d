// The window that owns the program's system dialogs on Windows: the active
// window, else this process's visible top-level window, else none (a dialog
// of a batch run or of a test has no owner).
#pragma once

#include <windows.h>

inline HWND owner_window() {
    HWND active = GetActiveWindow();
    if (active) return active;
    struct Search {
        DWORD pid;
        HWND found;
    } search{GetCurrentProcessId(), nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == s->pid && IsWindowVisible(hwnd) && !GetWindow(hwnd, GW_OWNER)) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}
