// Opening the library: the one flow that starts, rescans or replaces the
// CrossFire folder the program reads, and the game files copy that hands the
// program a new folder. GUI thread only.
//
// Every open that replaces a library runs the same steps in this order: a
// loader still reading (the old folder) is stopped after its current archive
// and replaced; the open map, the viewers and the browser's selection go;
// the prop library stops, and the prop models and thumbnails are released
// (entry numbers are about to change); the root is stored and the settings
// written; the loader starts, with the status line and log saying so.
#pragma once

#include <string>

struct App;

// Start-up: the loader starts on app.root (chosen by choose_root) with the
// index cache in the program's data folder. Nothing is closed or stored.
void start_library(App& app);

// Opens `root` as the library (the copy dialog's folder, or the copy again
// after a stopped copy). The root becomes the stored one, also in a run
// whose root came from --root. Nothing happens for an empty root.
void open_library_root(App& app, const std::string& root);

// "Rescan the CrossFire folder": once the unsaved-edits prompt agrees, the
// stored root's index cache goes and the root is indexed again from
// scratch, with the same steps as open_library_root. False when the prompt
// said Cancel or there is no root.
bool rescan_library(App& app);

// The copy dialog's "Copy": once the unsaved-edits prompt agrees, the prop
// library stops, the open map and viewers close, and the copy job starts on
// the dialog's plan (the dialog shows its copying page). False when the
// prompt said Cancel.
bool start_game_files_copy(App& app);

// The copy dialog's folders: a CrossFire folder chosen as the source, or the
// folder to copy into (already in its "Kestrome Data/game" form). The
// dialog's error goes with a new source, and the estimate starts over on the
// new pair (not for a destination while there is no source).
void set_copy_source(App& app, const std::string& source);
void set_copy_destination(App& app, const std::string& destination);

// Once the copy job has stopped: a finished copy is adopted (adopt_copy) and
// the dialog shows its done page; a failed or stopped one goes back to the
// set-up page with the reason, a new estimate, and the copy the program read
// before (when there was one) opened again.
void finish_game_files_copy(App& app);

// The storage dialog's figures for this opening, once: the sizes of the
// game files copy's folder and of the data folder, each counted on its own
// thread, and the drive's free space. Nothing when already started.
void measure_storage(App& app);

// Makes the copy dialog's destination the program's game files copy: the
// copy is marked set up, the settings' source and data are the dialog's
// source and destination, the storage dialog counts again on its next
// opening, what happened is logged at level success ("Game files copied to
// %s (from %s)" after a copy, `copied`; "Using the existing copy in %s (from
// %s): it is already up to date" when an up-to-date copy is taken as it is),
// and the library is opened on the copy (which writes the settings).
void adopt_copy(App& app, bool copied);
