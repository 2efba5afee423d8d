// File dialogs and the save-first message box.
//
// choose_file shows an open or save dialog through an external chooser
// (zenity, else kdialog), started with an argument vector and never through a
// shell; the chosen path comes back as UTF-8, or empty when cancelled, when no
// chooser is installed, or in a batch run (nothing is shown then).
//
// ask_yes_no_cancel shows a modal question through the hook the window layer
// installs (message_box_sdl.cpp: SDL_ShowMessageBox). Without a hook, and in a
// batch run, it answers "no" without showing anything, so a caller never
// blocks on a dialog that cannot appear.
//
// GUI thread only; both block until the user answers.
#pragma once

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

// The in-program chooser, for a machine with neither zenity nor kdialog. The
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
};
using InProgramChooser = void (*)(const FileRequest& request, FileChosen then);
void set_in_program_chooser(InProgramChooser chooser);
std::string choose_file(bool save, const FileFilter& filter, const std::string& default_ext,
                        const std::string& title, const std::string& suggested_name, FileChosen then);
// Checks a path the in-program chooser was given as choose_file checks the
// external choosers' answers: a save adds `default_ext` to a name without
// one and needs an existing folder; an open needs an existing file. Empty
// when the path does not pass.
std::string checked_chosen_path(const FileRequest& request, std::string path);

// The argument vectors choose_file tries, in order (zenity, kdialog).
std::vector<std::vector<std::string>> file_chooser_commands(bool save, const FileFilter& filter,
                                                            const std::string& title,
                                                            const std::string& suggested_name);

enum class MessageAnswer { yes, no, cancel };
using MessageBoxHook = MessageAnswer (*)(const std::string& title, const std::string& text);
void set_message_box_hook(MessageBoxHook hook);
MessageAnswer ask_yes_no_cancel(const std::string& title, const std::string& text);

// The SDL message box (message_box_sdl.cpp, GUI library). The window layer
// installs it with set_message_box_hook once the window exists.
MessageAnswer sdl_yes_no_cancel(const std::string& title, const std::string& text);
