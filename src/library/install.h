// Where the game is and where the program keeps its own files.
//
// - data_folder: the program's data folder (index caches, prop library
//   caches, settings.ini): $LOCALAPPDATA/Kestrome when LOCALAPPDATA is set,
//   else $XDG_DATA_HOME/Kestrome, else ~/.local/share/Kestrome (./Kestrome
//   when there is no home either). Created with its parents when named;
//   creation errors are ignored.
// - default_storage_folder: where the copy of the game files goes by default:
//   "<executable folder>/Kestrome Data/game" when it can be created and
//   written, else "<data folder>/game" (not created here).
// - guess_install: the first well-known install folder holding server.dll.
// - is_own_storage: tells the program's own storage folders from a real
//   installation.
// - pick_game_folder: asks the user for a folder with an external chooser.
//
// None of these report errors: failures lead to the fallback or to an empty
// text. All paths are UTF-8.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/data_folder.h"  // data_folder()

std::string default_storage_folder();
// The same rule for a given executable folder (used by default_storage_folder
// with the folder of /proc/self/exe).
std::string default_storage_folder_for(const std::string& executable_folder);

// The folder holding the running executable, empty when unknown.
std::string executable_folder();

// True when `folder` directly holds an entry named server.dll, compared
// without ASCII case (Wine and copied installs keep whatever case the
// installer used). Any file type counts.
bool has_server_dll(const std::string& folder);

// Install folders tried by guess_install, in order: on Windows the eight
// well-known Windows folders and nothing else; elsewhere the same folders inside the Wine prefix
// ($WINEPREFIX, else ~/.wine: C: is drive_c, D: is dosdevices/d:), then
// CrossFire in the Steam libraries under the home folder (the default
// libraries and those listed in their libraryfolders.vdf).
std::vector<std::string> install_candidates();

// The first install candidate that holds server.dll; empty when none does.
std::string guess_install();

// False for an empty path. Otherwise true when a component of the absolute
// path is, ignoring ASCII case, "kestrome data" or "krom data", or when the
// whole absolute path equals the absolute default storage folder (ignoring
// ASCII case).
bool is_own_storage(const std::string& path);

// Shows a folder chooser titled "Choose your CrossFire folder (the one with
// crossfire.exe and server.dll)": zenity, or kdialog when zenity is not
// installed, started directly with an argument vector (no shell). Blocks
// until the chooser closes. Returns the chosen folder, or empty text when it
// was cancelled or no chooser is installed; in that last case the in-program
// chooser opens in folder mode and calls `then` with the folder the user
// confirms (choose_folder_then, platform/dialogs.h).
std::string pick_game_folder(std::function<void(const std::string&)> then = nullptr);
