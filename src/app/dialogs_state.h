// The state of the welcome card and the dialogs — owned by the dialogs'
// code (dialogs.cpp, copy_dialog.cpp, storage_dialog.cpp, welcome.cpp).
// A plain record kept in UiState (ui_state.h) for the whole run; GUI thread
// only. The copy and folder-size jobs inside run their own worker threads;
// the GUI reads their atomic fields each frame and writes nothing of a
// running job except a copy's cancel flag.
#pragma once

#include <cstdint>
#include <string>

#include "library/copy_jobs.h"

// The copy dialog "Game files" (one for the whole run).
struct CopyDialogState {
    bool open = false;     // wanted: opens itself as a modal popup while set
    bool update = false;   // bring an existing copy up to date after a game patch
    int page = 0;          // 0 setup, 1 copying, 2 done
    std::string source;    // the CrossFire folder to copy from
    std::string destination;  // the folder to copy into
    std::string error;     // the last failure, shown on page 0
    CopyEstimate estimate; // always made for (source, destination)
    CopyJob job;           // the running or last copy
};

// The storage dialog "Storage".
struct StorageDialogState {
    bool open = false;
    bool measured = false;  // the counts for this opening have been started
    FolderSize copy_size;   // of the game files copy's folder (setting data)
    FolderSize own_size;    // of the data folder
    uint64_t free_bytes = 0, drive_bytes = 0;  // both 0 when the query failed
};

struct DialogsState {
    CopyDialogState copy;
    StorageDialogState storage;
    // Set by the commands "Keyboard shortcuts" and "About Kestrome"; the
    // window opens on the next frame and the flag is cleared.
    bool shortcuts_requested = false;
    bool about_requested = false;
    bool shortcuts_shown = false;  // the keyboard shortcuts window is open
    bool about_shown = false;
    // guess_install, worked out once per run on first use by the welcome card.
    bool guess_known = false;
    std::string guess;
};
