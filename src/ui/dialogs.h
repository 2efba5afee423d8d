// The welcome card, the copy dialog "Game files", the storage dialog
// "Storage", and the "Keyboard shortcuts" and "About Kestrome" windows.
//
// The entry points the commands use (open_copy_dialog, open_storage_dialog,
// show_shortcuts_window, show_about_window) and draw_dialogs are declared in
// ui/panels.h. Everything here runs on the GUI thread; the draw functions
// inside a GUI frame. The dialogs start and stop the copy jobs
// (library/copy_jobs.h) and the library loader through app/library_flow.h,
// and read their atomic fields every frame without waiting for them. A
// window that only reads the program takes it const and its own record
// writable.
//
// Files: dialogs.cpp (draw_dialogs, the shortcuts and about windows, the
// shared pieces below), copy_dialog.cpp, storage_dialog.cpp, welcome.cpp.
#pragma once

#include "app/library_flow.h"

#include <imgui.h>

#include <cstdint>
#include <string>

struct App;
struct CopyDialogState;
struct DialogsState;

// The welcome card over the stage, drawn by the stage view while nothing is
// open (view_state 0).
void draw_welcome_card(App& app);

// The three dialogs' frames, each a modal popup (called by draw_dialogs in
// the order copy, texture picker, storage, shortcuts, about).
void draw_copy_dialog(App& app);
void draw_storage_dialog(App& app);
void draw_shortcuts_window(DialogsState& dialogs);
void draw_about_window(const App& app, DialogsState& dialogs);

// --- rules of the copy dialog (pure; read the estimate only once done) ----
// The source is valid: estimate done and not running, server.dll found
// directly in it, a plan with at least one file, and not the program's own
// storage.
bool copy_source_valid(const CopyDialogState& copy);
// to_copy + to_copy / 50: what a copy needs, with a 2 % margin.
uint64_t copy_bytes_needed(uint64_t to_copy_bytes);
// The free bytes on the drive of the destination's nearest existing folder
// (0 when the query fails).
uint64_t copy_free_bytes(const std::string& destination);
// "Choose D:\Data" as the destination makes it D:\Data/Kestrome Data/game.
std::string copy_destination_for(const std::string& chosen_folder);
// True while the copy dialog is open and its estimate has not finished (a
// screenshot waits for it).
bool copy_dialog_busy(const App& app);

// The folder chooser the dialogs use (pick_game_folder, library/install.h);
// tests put their own in its place (null puts the real one back).
using GameFolderPicker = std::string (*)();
void set_game_folder_picker(GameFolderPicker picker);

// The bytes the storage dialog shows for "Index, prop library, settings":
// the data folder's count, less the copy's count when the copy's folder
// `data` lies inside the data folder (and the data folder's count is not
// below the copy's), so that a copy kept there is counted once.
uint64_t storage_own_bytes(const std::string& data, const std::string& data_folder_path, uint64_t own_total,
                           uint64_t copy_total);

// Creates `path` with all missing parents (errors ignored) and shows it with
// the desktop's opener (platform/folders.h).
void open_folder(const std::string& path);

// --- shared drawing pieces -------------------------------------------------
// One row: a box showing the path (shortened, monospace 11; hint colour when
// empty) and, 8 to its right, a plain 110 × 30 button with `button_label`.
// The cursor then moves 38 below the row's top. True when clicked.
bool path_field(const char* id, const std::string& path, const char* button_label);

// Where the dialogs' buttons were drawn in the last frame
// (screen pixels), by their id ("##setGo", "##stAgain", ...); false when
// none was drawn. Interface tests click them through ImGui's input events.
bool dialog_item_rect(const char* id, ImVec2& min, ImVec2& max);
// Whether that item was drawn enabled (false when it was not drawn).
bool dialog_item_enabled(const char* id);
// Records a rectangle for dialog_item_rect (the dialogs' own code).
void note_dialog_item(const char* id, ImVec2 min, ImVec2 max, bool enabled = true);
// The same, for the last item submitted.
void note_last_dialog_item(const char* id, bool enabled = true);
