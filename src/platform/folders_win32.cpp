// Drive space through GetDiskFreeSpaceExW and Explorer through ShellExecuteW
// on Windows (see folders.h).
#include "platform/folders.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/owner_window_win32.h"
#include "platform/utf16_win32.h"

bool system_drive_space(const std::string& folder, uint64_t& available, uint64_t& total) {
    ULARGE_INTEGER free_to_user{}, size{};
    // free_to_user counts only bytes this user may use (quotas apply); the null fourth argument
    // skips total free bytes.
    if (!GetDiskFreeSpaceExW(utf16(folder).c_str(), &free_to_user, &size, nullptr)) return false;
    available = free_to_user.QuadPart;
    total = size.QuadPart;
    return true;
}

bool system_show_folder(const std::string& folder) {
    HINSTANCE r = ShellExecuteW(owner_window(), L"open", utf16(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a value above 32 on success; 32 or less is an error code.
    return reinterpret_cast<INT_PTR>(r) > 32;
}
