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

// The argument vectors choose_file tries, in order (zenity, kdialog).
std::vector<std::vector<std::string>> file_chooser_commands(bool save, const FileFilter& filter,
                                                            const std::string& title,
                                                            const std::string& suggested_name);

enum class MessageAnswer { yes, no, cancel };
using MessageBoxHook = MessageAnswer (*)(const std::string& title, const std::string& text);
void set_message_box_hook(MessageBoxHook hook);
MessageAnswer ask_yes_no_cancel(const std::string& title, const std::string& text);

// The system's message box (message_box_sdl.cpp on Linux, MessageBoxW in
// message_box_win32.cpp on Windows), owned by the main window. The frame loop
// installs it with set_message_box_hook once the window exists.
MessageAnswer system_yes_no_cancel(const std::string& title, const std::string& text);
