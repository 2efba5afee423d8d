// The file dialogs and the Yes / No / Cancel question on Windows: the common
// item dialogs (IFileOpenDialog, IFileSaveDialog) and MessageBoxW, owned by
// the main window. See dialogs.h.
#include <windows.h>
#include <shobjidl.h>

#include <filesystem>

#include "platform/dialogs.h"
#include "platform/file_dialog_win32.h"
#include "platform/files.h"
#include "platform/owner_window_win32.h"
#include "platform/utf16_win32.h"

// Failing to create the dialog is the only way to return false, which makes choose_file fall back
// to the in-program chooser.
bool system_choose_file(const FileRequest& request, std::string& chosen) {
    chosen.clear();
    const bool save = request.save;
    IFileDialog* dialog = nullptr;
    HRESULT hr = save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                         reinterpret_cast<void**>(&dialog))
                      : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                         reinterpret_cast<void**>(&dialog));
    if (FAILED(hr) || !dialog) return false;  // no common dialogs here

    // The filter texts must live until Show returns.
    std::vector<std::wstring> labels, patterns;
    for (const auto& f : request.filter) {
        labels.push_back(utf16(f.first));
        patterns.push_back(utf16(f.second));
    }
    // Each spec points into labels and patterns, so neither vector may change after this loop.
    std::vector<COMDLG_FILTERSPEC> specs;
    for (size_t i = 0; i < labels.size(); ++i) specs.push_back({labels[i].c_str(), patterns[i].c_str()});
    if (!specs.empty()) dialog->SetFileTypes(UINT(specs.size()), specs.data());
    // The dialog appends this extension itself; checked_chosen_path still adds it to any name left
    // without one.
    if (!request.default_ext.empty()) dialog->SetDefaultExtension(utf16(request.default_ext).c_str());
    dialog->SetTitle(utf16(request.title).c_str());
    if (save && !request.suggested_name.empty()) dialog->SetFileName(utf16(request.suggested_name).c_str());
    // Starting from the dialog's own options keeps its defaults; force-file-system limits answers
    // to real paths, and no-change-dir leaves the program's current folder alone.
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    options |= save ? (FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST) : (FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
    dialog->SetOptions(options);

    // An empty result is a cancel: chosen stays empty yet true is returned, so no fallback
    // follows.
    const std::string result = show_file_dialog(dialog);
    if (!result.empty()) chosen = checked_chosen_path(request, result);
    return true;  // chosen, or cancelled
}

MessageAnswer system_yes_no_cancel(const std::string& title, const std::string& text) {
    int pressed = MessageBoxW(owner_window(), utf16(text).c_str(), utf16(title).c_str(),
                              MB_YESNOCANCEL | MB_ICONQUESTION);
    // Any result other than Yes or No, such as closing the box, counts as cancel.
    return pressed == IDYES ? MessageAnswer::yes : pressed == IDNO ? MessageAnswer::no : MessageAnswer::cancel;
}
