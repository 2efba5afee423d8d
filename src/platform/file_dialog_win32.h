// Showing a common item dialog (IFileOpenDialog, IFileSaveDialog, the folder
// picker) on Windows: owned by the main window, the chosen item read back as
// a file-system path in UTF-8.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <cwchar>
#include <string>

#include "platform/owner_window_win32.h"
#include "platform/utf16_win32.h"

// Shows `dialog` (set up by the caller) and releases it. Returns the chosen
// path, or "" when the user cancelled or the item has no file-system path.
inline std::string show_file_dialog(IFileDialog* dialog) {
    std::string result;
    if (SUCCEEDED(dialog->Show(owner_window()))) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item))) {
            wchar_t* path = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
                result = utf8(path, std::wcslen(path));
                CoTaskMemFree(path);
            }
            item->Release();
        }
    }
    dialog->Release();
    return result;
}
