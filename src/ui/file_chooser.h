// The in-program file chooser: a small modal drawn by the program itself for
// a machine with neither zenity nor kdialog. choose_file (platform/dialogs.h)
// hands it a request through open_file_chooser, which the frame loop
// installs with set_in_program_chooser; draw_file_chooser shows it each frame
// (draw_dialogs calls it) and, once the user confirms a path that passes
// checked_chosen_path, calls the request's continuation with it.
//
// GUI thread only; draw_file_chooser inside a GUI frame.
#pragma once

#include <string>
#include <vector>

#include "platform/dialogs.h"

void open_file_chooser(const FileRequest& request, FileChosen then);
// Draws the chooser once per frame: the first call of a frame draws, later
// ones do nothing. A modal dialog that asks for a file or folder calls it
// inside its own pop-up, so the chooser opens over it instead of closing it;
// draw_dialogs calls it for the rest.
void draw_file_chooser();
bool file_chooser_open();

// The chooser's folder listing (exposed for tests): the sub-folders, then the
// files that match one of the filter's patterns ("*.obj", case-insensitive;
// "*" or "*.*" match all), each sorted by name; hidden names skipped. A
// folder request (FileRequest::folder) lists the sub-folders only.
struct ChooserItem {
    std::string name;
    bool folder = false;
};
std::vector<ChooserItem> list_chooser_folder(const std::string& folder, const FileFilter& filter,
                                            bool folders_only = false);

// What the chooser would do with the name field `typed` in `folder` (for
// tests): the continuation runs with the checked path; false when the path
// does not pass (the chooser stays open). For a folder request an empty
// field chooses `folder` itself.
bool file_chooser_confirm(const std::string& folder, const std::string& typed);
