// File dialogs and the save-first question: the parts every system shares
// (see dialogs.h). The system's own chooser is in dialogs_posix.cpp (zenity,
// kdialog) and dialogs_win32.cpp (the common item dialogs).
#include "platform/dialogs.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace {
// The installed hooks and settings, all null or 0 until the interface sets them, so every dialog
// has a fallback: a null system chooser means the platform's own system_choose_file (or
// choose_folder for folders), and a null message box hook means ask_yes_no_cancel answers no.
MessageBoxHook g_message_box = nullptr;
InProgramChooser g_in_program = nullptr;
SystemChooser g_system = nullptr;
void (*g_native_dialog)() = nullptr;
void (*g_native_dialog_closed)() = nullptr;
uint64_t g_parent_window = 0;

// Brackets a system dialog: the hooks run before it opens and after it
// closes, however the caller leaves.
struct NativeDialogScope {
    // Goes through the wrappers rather than the pointers, so an uninstalled hook is simply
    // skipped; the destructor also runs when the chooser call leaves by an exception.
    NativeDialogScope() { native_dialog_opening(); }
    ~NativeDialogScope() { native_dialog_closed(); }
};
DialogWarning g_warning = nullptr;

// Only the exact pattern "*.*" is changed, to "*", for the Linux choosers: {"All files", "*.*"}
// becomes the zenity argument "--file-filter=All files | *" and the kdialog line "*|All files".
std::string patterns_of(const std::pair<std::string, std::string>& f) {
    std::string p = f.second;
    return p == "*.*" ? std::string("*") : p;
}
}  // namespace

void set_native_dialog_hook(void (*hook)()) { g_native_dialog = hook; }
void native_dialog_opening() {
    if (g_native_dialog) g_native_dialog();
}
void set_native_dialog_closed_hook(void (*hook)()) { g_native_dialog_closed = hook; }
void native_dialog_closed() {
    if (g_native_dialog_closed) g_native_dialog_closed();
}
void set_dialog_parent_window(uint64_t id) { g_parent_window = id; }
uint64_t dialog_parent_window() { return g_parent_window; }

// zenity takes one --file-filter argument per filter entry, while kdialog takes a single argument
// whose newline-separated lines read "patterns|label". Both get the attach option only when a
// parent window id was set.
std::vector<std::vector<std::string>> file_chooser_commands(bool save, const FileFilter& filter,
                                                            const std::string& title,
                                                            const std::string& suggested_name) {
    std::vector<std::string> zenity = {"zenity", "--file-selection", "--title=" + title};
    const uint64_t parent = dialog_parent_window();
    if (parent) zenity.push_back("--attach=" + std::to_string(parent));
    if (save) {
        zenity.push_back("--save");
        zenity.push_back("--confirm-overwrite");
    }
    if (!suggested_name.empty()) zenity.push_back("--filename=" + suggested_name);
    for (const auto& f : filter) zenity.push_back("--file-filter=" + f.first + " | " + patterns_of(f));

    std::string kfilter;
    for (const auto& f : filter) {
        if (!kfilter.empty()) kfilter += "\n";
        kfilter += patterns_of(f) + "|" + f.first;
    }
    // kdialog expects a start path before the filter argument, so "." (the current folder) stands
    // in when no name is suggested.
    std::vector<std::string> kdialog = {"kdialog", "--title", title, save ? "--getsavefilename" : "--getopenfilename",
                                        suggested_name.empty() ? std::string(".") : suggested_name};
    if (!kfilter.empty()) kdialog.push_back(kfilter);
    if (parent) {
        kdialog.push_back("--attach");
        kdialog.push_back(std::to_string(parent));
    }
    return {zenity, kdialog};
}

std::string checked_chosen_path(const FileRequest& request, std::string output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (output.empty()) return {};
    std::error_code ec;
    // The error_code overloads make an unreadable path test false instead of throwing; a folder
    // request passes only an existing folder.
    if (request.folder) return fs::is_directory(utf8_path(output), ec) ? output : std::string();
    if (request.save) {
        // For example "maps/a" with default_ext "kst" becomes "maps/a.kst", while "maps/a.txt"
        // stays as it is. A bare name has an empty parent folder and passes.
        if (!utf8_path(output).has_extension() && !request.default_ext.empty()) output += "." + request.default_ext;
        fs::path folder = utf8_path(output).parent_path();
        if (!folder.empty() && !fs::is_directory(folder, ec)) return {};
    } else if (!fs::is_regular_file(utf8_path(output), ec)) {
        return {};
    }
    return output;
}

std::string choose_file(bool save, const FileFilter& filter, const std::string& default_ext,
                        const std::string& title, const std::string& suggested_name) {
    return choose_file(save, filter, default_ext, title, suggested_name, nullptr);
}

std::string choose_file(bool save, const FileFilter& filter, const std::string& default_ext,
                        const std::string& title, const std::string& suggested_name, FileChosen then) {
    // A batch run shows nothing and calls neither the in-program chooser nor the warning.
    if (batch_run()) return {};
    FileRequest request{save, filter, default_ext, title, suggested_name};
    std::string chosen;
    bool shown = false;
    {
        // The scope ends before the fallback below, so the closed hook runs as soon as the system
        // chooser returns. shown is false only when no chooser exists; a cancel gives true with
        // chosen empty.
        NativeDialogScope dialog;
        shown = (g_system ? g_system : system_choose_file)(request, chosen);
    }
    if (shown) return chosen;
    // The system has no chooser to show.
    if (g_in_program && then) {
        g_in_program(request, std::move(then));
    } else {
        if (g_warning) g_warning("No file chooser is installed (zenity or kdialog)");
    }
    return {};
}

void set_in_program_chooser(InProgramChooser chooser) { g_in_program = chooser; }

void set_system_chooser(SystemChooser chooser) { g_system = chooser; }

void set_dialog_warning(DialogWarning warning) { g_warning = warning; }

void set_message_box_hook(MessageBoxHook hook) { g_message_box = hook; }

std::string choose_folder_then(const std::string& title, const std::string& start, FileChosen then) {
    if (batch_run()) return {};
    FileRequest request;
    request.folder = true;
    request.title = title;
    request.suggested_name = start;
    std::string chosen;
    bool shown = false;
    {
        NativeDialogScope dialog;
        // An installed override gets the request with folder set; otherwise choose_folder reports
        // through its out parameter whether it could show anything.
        if (g_system)
            shown = g_system(request, chosen);
        else
            chosen = choose_folder(title, start, &shown);
    }
    if (shown) return chosen;
    // The system has no chooser to show.
    if (g_in_program && then) {
        g_in_program(request, std::move(then));
    } else {
        if (g_warning) g_warning("No folder chooser is installed (zenity or kdialog)");
    }
    return {};
}

MessageAnswer ask_yes_no_cancel(const std::string& title, const std::string& text) {
    // Skipping the dialog scope here means the opening and closed hooks run only when a box is
    // really shown.
    if (batch_run() || !g_message_box) return MessageAnswer::no;
    NativeDialogScope dialog;
    return g_message_box(title, text);
}
