// Recovery copies of unsaved edits.
//
// While the open map has unsaved edits, a copy of the edit document is kept
// as a normal map-edit file in <data folder>/recovery, written at most every
// 30 seconds and only when the document changed since the last copy. The
// text is made on the GUI thread (fast); the file is written by a
// background job through a temporary file renamed over the copy, so a slow
// disk never stalls a frame and a crash never leaves half a copy.
//
// The copy is removed when the edits are saved, discarded at the
// unsaved-edits prompt, or the map is closed cleanly. At the next
// interactive start the copies are listed (recovery dialog) and can be
// restored as unsaved edits, kept for later, or discarded. A copy whose map
// is not in the library is listed with its reason and never removed unless
// the user discards it.
//
// Batch runs never write or read recovery copies. GUI thread only, except
// the writer job, which touches nothing but its files.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct App;
struct MapEdit;

inline constexpr double kRecoveryInterval = 30.0;  // seconds between copies

// One copy found at start-up.
struct RecoveryCopy {
    std::string path;          // the copy's file
    std::string map_path;      // the map it edits, as the file names it
    std::string map_name;      // display name of the map
    size_t edit_count = 0;
    int64_t written = 0;       // seconds since 1970 (the file's write time)
    bool readable = false;     // the file read as a map edit
    bool map_found = false;    // its map is in the library
    std::string reason;        // why it cannot be restored (empty when it can)
};

// The writer's state for the open map; lives in the App for the whole run.
struct RecoveryWriter {
    bool enabled = false;         // interactive runs only
    std::string folder;           // <data folder>/recovery
    std::string map_path;         // the map whose copy is current
    std::string copy_path;        // the current copy's file (may not exist yet)
    std::string last_text;        // the text last handed to the job
    double last_write = -1e300;   // clock seconds of the last copy

    // The background job: one write at a time.
    std::thread job;
    std::atomic<bool> job_running{false};
    std::mutex mutex;             // guards job_error
    std::string job_error;        // the last write's failure, empty when fine

    // Copies listed at start-up (filled by recovery_scan).
    std::vector<RecoveryCopy> found;
    bool scanned = false;         // the list was made after the library loaded
    bool dialog_open = false;

    RecoveryWriter() = default;
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;
    ~RecoveryWriter();
};

// The copy's file for a map path: <folder>/<map file stem>-<16 hex digits
// of a hash of the normalised path>.kst.
std::string recovery_copy_path(const std::string& folder, const std::string& map_path);

// Turns copies on for an interactive run (folder <data folder>/recovery).
void recovery_start(RecoveryWriter& w, const std::string& folder, bool batch);

// Once per frame with the GUI clock: writes a copy when the open map has
// unsaved edits, `kRecoveryInterval` has passed since the last copy, and
// the document's text differs from the last copy's.
void recovery_tick(App& app, double now);

// The edits were saved or discarded, or the map closed cleanly: the copy
// goes (after any write in flight has finished).
void recovery_forget(App& app);

// Waits for a write in flight (tests, shutdown).
void recovery_wait(RecoveryWriter& w);

// Lists the copies in the folder, reading each and looking for its map in
// the app's library (call once the library is loaded).
std::vector<RecoveryCopy> recovery_list(const App& app, const std::string& folder);

// The open map's copy is now `copy_path` (a restored copy keeps its file).
void recovery_adopt(App& app, const std::string& copy_path);
// Removes a copy's file.
void recovery_discard(const RecoveryCopy& copy);
