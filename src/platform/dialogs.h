// File dialogs and the save-first message box.
//
// choose_file shows an open or save dialog: on Windows the common file
// dialog (IFileOpenDialog / IFileSaveDialog, dialogs_win32.cpp); on Linux an
// external chooser (zenity, else kdialog, dialogs_posix.cpp), started with an
// argument vector and never through a shell; the chosen path comes back as UTF-8, or empty when cancelled, when no
// chooser is installed, or in a batch run (nothing is shown then).
//
// ask_yes_no_cancel shows a modal question through the hook the frame loop
// installs (system_yes_no_cancel). Without a hook, and in a
// batch run, it answers "no" without showing anything, so a caller never
// blocks on a dialog that cannot appear.
//
// GUI thread only; both block until the user answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// (label, pattern) pairs, for example {"Kestrome map edit (*.kst)", "*.kst"}.
using FileFilter = std::vector<std::pair<std::string, std::string>>;

// save: a save dialog (asks before overwriting; the folder must exist);
// otherwise an open dialog (the file must exist). `default_ext` (without the
// point) is added to a saved name that has no extension.
std::string choose_file(bool save, const FileFilter& filter, const std::string& default_ext,
                        const std::string& title, const std::string& suggested_name);

// The in-program chooser, for a machine without a system chooser (Linux with
// neither zenity nor kdialog; Windows without the common dialogs). The
// interface installs it (set_in_program_chooser); choose_file then hands it
// the request and answers empty at once, and the chooser, drawn over the
// next frames, calls `then` with the path once the user confirms one (never
// on cancel). A call without `then` has nowhere to deliver the answer: it
// reports that no file chooser is installed instead.
using FileChosen = std::function<void(const std::string& path)>;
struct FileRequest {
    bool save = false;
    FileFilter filter;
    std::string default_ext;
    std::string title;
    std::string suggested_name;
    bool folder = false;  // a folder, not a file (the filter and extension do not apply)
};
using InProgramChooser = void (*)(const FileRequest& request, FileChosen then);
void set_in_program_chooser(InProgramChooser chooser);
std::string choose_file(bool save, const FileFilter& filter, const std::string& default_ext,
                        const std::string& title, const std::string& suggested_name, FileChosen then);
// A folder: the system's folder chooser (choose_folder, platform/system.h)
// titled `title` and started at `start`, and when the system has none, the
// in-program chooser in folder mode, which calls `then` with the folder the
// user confirms. Returns the folder the system's chooser gave, else empty.
// Nothing in a batch run.
std::string choose_folder_then(const std::string& title, const std::string& start, FileChosen then);

// Checks a path the in-program chooser was given as choose_file checks the
// external choosers' answers: a save adds `default_ext` to a name without
// one and needs an existing folder; an open needs an existing file; a
// folder request needs an existing folder. Empty when the path does not
// pass.
std::string checked_chosen_path(const FileRequest& request, std::string path);

// The system's own chooser, one body per system: the common item dialogs on
// Windows (dialogs_win32.cpp), zenity then kdialog on Linux
// (dialogs_posix.cpp). False when the system has none to show; otherwise
// true, with `chosen` the checked path (checked_chosen_path), or empty when
// the user cancelled.
bool system_choose_file(const FileRequest& request, std::string& chosen);
// Tests put another in its place (a machine without one), for folder
// requests (choose_folder_then) too; null puts the system's back.
using SystemChooser = bool (*)(const FileRequest& request, std::string& chosen);
void set_system_chooser(SystemChooser chooser);

// Where choose_file says that no chooser could be shown: the program hands
// in its warning report at start-up (app_init). Null says nothing.
using DialogWarning = void (*)(const std::string& text);
void set_dialog_warning(DialogWarning warning);

// The argument vectors the Linux chooser tries, in order (zenity, kdialog).
std::vector<std::vector<std::string>> file_chooser_commands(bool save, const FileFilter& filter,
                                                            const std::string& title,
                                                            const std::string& suggested_name);

// Called just before a system dialog (a file or folder chooser, a message
// box) takes the keyboard and mouse; the interface installs a hook that
// releases every key and button it holds, since their releases go to the
// dialog. Null: nothing.
void set_native_dialog_hook(void (*hook)());
void native_dialog_opening();
// Called just after a system dialog closed: the interface installs a hook
// that drops the input that arrived for the main window meanwhile (a
// window manager may not keep the dialog modal) and releases held keys
// again, so none of it reaches the stage or the panels. Null: nothing.
void set_native_dialog_closed_hook(void (*hook)());
void native_dialog_closed();
// The main window's id for an external chooser to attach to (zenity and
// kdialog --attach; see window_native_id), so window managers keep the
// dialog above the window and modal. 0 (the default): not attached.
void set_dialog_parent_window(uint64_t id);
uint64_t dialog_parent_window();

enum class MessageAnswer { yes, no, cancel };
using MessageBoxHook = MessageAnswer (*)(const std::string& title, const std::string& text);
void set_message_box_hook(MessageBoxHook hook);
MessageAnswer ask_yes_no_cancel(const std::string& title, const std::string& text);

// The system's message box (message_box_sdl.cpp on Linux, MessageBoxW in
// message_box_win32.cpp on Windows), owned by the main window. The frame loop
// installs it with set_message_box_hook once the window exists.
MessageAnswer system_yes_no_cancel(const std::string& title, const std::string& text);
