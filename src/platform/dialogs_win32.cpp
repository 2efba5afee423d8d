// The file dialogs and the Yes / No / Cancel question on Windows: the common
// item dialogs (IFileOpenDialog, IFileSaveDialog) and MessageBoxW, owned by
// the main window. See dialogs.h.
#include <windows.h>
#include <shobjidl.h>

#include <filesystem>

#include "app/settings.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/utf16_win32.h"

namespace {

HWND owner_window() {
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

}  // namespace

std::string choose_file(bool save, const FileFilter& filter, const std::string& default_ext,
                        const std::string& title, const std::string& suggested_name) {
    if (batch_run()) return {};
    IFileDialog* dialog = nullptr;
    HRESULT hr = save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                         reinterpret_cast<void**>(&dialog))
                      : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                         reinterpret_cast<void**>(&dialog));
    if (FAILED(hr) || !dialog) return {};

    // The filter texts must live until Show returns.
    std::vector<std::wstring> labels, patterns;
    for (const auto& f : filter) {
        labels.push_back(utf16(f.first));
        patterns.push_back(utf16(f.second));
    }
    std::vector<COMDLG_FILTERSPEC> specs;
    for (size_t i = 0; i < labels.size(); ++i) specs.push_back({labels[i].c_str(), patterns[i].c_str()});
    if (!specs.empty()) dialog->SetFileTypes(UINT(specs.size()), specs.data());
    if (!default_ext.empty()) dialog->SetDefaultExtension(utf16(default_ext).c_str());
    dialog->SetTitle(utf16(title).c_str());
    if (save && !suggested_name.empty()) dialog->SetFileName(utf16(suggested_name).c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    options |= save ? (FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST) : (FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    dialog->SetOptions(options);

    std::string result;
    if (SUCCEEDED(dialog->Show(owner_window()))) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item))) {
            wchar_t* path = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
                result = utf8(path, wcslen(path));
                CoTaskMemFree(path);
            }
            item->Release();
        }
    }
    dialog->Release();
    if (save && !result.empty() && !default_ext.empty() && !utf8_path(result).has_extension())
        result += "." + default_ext;
    return result;
}

MessageAnswer system_yes_no_cancel(const std::string& title, const std::string& text) {
    int pressed = MessageBoxW(owner_window(), utf16(text).c_str(), utf16(title).c_str(),
                              MB_YESNOCANCEL | MB_ICONQUESTION);
    return pressed == IDYES ? MessageAnswer::yes : pressed == IDNO ? MessageAnswer::no : MessageAnswer::cancel;
}
