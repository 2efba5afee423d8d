// [SECTION] Copy names
// [SECTION] Writing
// [SECTION] Listing and restoring
#include "app/recovery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/app_state.h"
#include "base/log.h"
#include "edit/map_edit_file.h"
#include "library/asset_library.h"
#include "platform/files.h"
#include "scene/map_scene.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// [SECTION] Copy names
// ---------------------------------------------------------------------------
std::string recovery_copy_path(const std::string& folder, const std::string& map_path) {
    // The name comes from the normalised map path, and the hash of the whole path tells apart maps
    // that share a stem.
    const std::string norm = normalise_path(map_path);
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
    for (unsigned char c : norm) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    // The stem of the map's file name, kept to characters every file system
    // takes.
    std::string stem(file_name_of(norm));
    // The stem is cut at its first dot; only lower-case letters, digits, '_' and '-' survive, at
    // most 48 of them, so "my map!.dat" gives "mymap" and a stem with none of them gives "map".
    if (size_t dot = stem.find('.'); dot != std::string::npos) stem.resize(dot);
    std::string safe;
    for (char c : stem)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') safe += c;
    if (safe.size() > 48) safe.resize(48);
    if (safe.empty()) safe = "map";
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return utf8_text(utf8_path(folder) / (safe + "-" + hex + ".kst"));
}

// Joining here keeps the background write from outliving the writer it refers to.
RecoveryWriter::~RecoveryWriter() { recovery_wait(*this); }

void recovery_start(RecoveryWriter& w, const std::string& folder, bool batch) {
    // Batch runs or an empty folder leave the writer disabled, and then every call below returns
    // at once.
    w.enabled = !batch && !folder.empty();
    w.folder = folder;
}

// ---------------------------------------------------------------------------
// [SECTION] Writing
// ---------------------------------------------------------------------------
void recovery_wait(RecoveryWriter& w) {
    if (w.job.joinable()) w.job.join();
    w.job_running = false;
}

namespace {

// Reports a failed background write once, on the GUI thread.
void take_job_error(RecoveryWriter& w) {
    std::string error;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        // Swapping empties job_error under the lock, so each failure is logged only once.
        error.swap(w.job_error);
    }
    if (!error.empty()) log_message(log_warning, "Recovery copy not written: %s", error.c_str());
}

void remove_copy(const std::string& path) {
    if (!path.empty()) remove_file(path);
}

}  // namespace

void recovery_tick(App& app, double now) {
    RecoveryWriter& w = app.recovery;
    if (!w.enabled) return;
    // The thread clears job_running when done; the finished thread is joined and its error
    // reported before any new write.
    if (!w.job_running && w.job.joinable()) {
        w.job.join();
        take_job_error(w);
    }
    if (!app.map.open || !app.edit.dirty) return;
    // Writes at most once per kRecoveryInterval; recovery_forget and recovery_adopt set last_write
    // to -1e300 so the next dirty tick writes at once.
    if (now - w.last_write < kRecoveryInterval) return;
    if (w.job_running) return;  // the disk is slow: try again next frame

    const std::string& map_path = app.edit.document.map.path;
    // A document without a map path gets no copy.
    if (map_path.empty()) return;
    if (w.map_path != map_path || w.copy_path.empty()) {
        // Another map: a copy left from the previous one is stale only when
        // its edits were saved or discarded, which removed it already.
        // A copy kept for later from an earlier run may sit under the same
        // name: never write over it.
        w.map_path = map_path;
        w.copy_path = recovery_copy_path(w.folder, map_path);
        std::error_code ec;
        // Strips ".kst" and tries "-2", "-3" and so on: if "mine-<hash>.kst" exists, the copy
        // becomes "mine-<hash>-2.kst".
        const std::string base = w.copy_path.substr(0, w.copy_path.size() - 4);
        for (int n = 2; fs::exists(utf8_path(w.copy_path), ec) && n < 1000; ++n)
            w.copy_path = base + "-" + std::to_string(n) + ".kst";
        // Clearing last_text makes the first copy under a new name always written.
        w.last_text.clear();
    }
    std::string text;
    try {
        text = write_map_edit(app.edit.document, kMapEditApp);
    } catch (const std::bad_alloc&) {
        w.last_write = now;
        return;
    }
    w.last_write = now;
    // Comparing the whole text avoids writing an identical copy again.
    if (text == w.last_text) return;  // nothing changed since the last copy
    w.last_text = text;

    // The old thread has finished here, but it must be joined before the std::thread is assigned,
    // since assigning over a joinable thread terminates the program.
    if (w.job.joinable()) w.job.join();
    w.job_running = true;
    // Path, folder and text are captured by value, so the GUI thread may change the writer's
    // fields meanwhile; only the mutex, job_error and job_running are reached through the
    // reference.
    w.job = std::thread([&w, path = w.copy_path, folder = w.folder, body = std::move(text)]() {
        std::error_code ec;
        // A failure to create the folder is ignored here; the write that follows reports the
        // error.
        fs::create_directories(utf8_path(folder), ec);
        std::string message;
        if (!write_map_edit_text(path, body, message)) {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.job_error = message;
        }
        w.job_running = false;
    });
}

// Called once the edits are saved or discarded: it waits, reports, deletes the copy and resets the
// state, so the next write chooses a fresh name.
void recovery_forget(App& app) {
    RecoveryWriter& w = app.recovery;
    if (!w.enabled) return;
    recovery_wait(w);
    take_job_error(w);
    remove_copy(w.copy_path);
    w.copy_path.clear();
    w.map_path.clear();
    w.last_text.clear();
    w.last_write = -1e300;
}

// A restored copy becomes the current one; with map_path matching and copy_path set, later writes
// go to it instead of a new name.
void recovery_adopt(App& app, const std::string& copy_path) {
    RecoveryWriter& w = app.recovery;
    if (!w.enabled) return;
    recovery_wait(w);
    w.map_path = app.edit.document.map.path;
    w.copy_path = copy_path;
    w.last_text.clear();
    w.last_write = -1e300;
}

// ---------------------------------------------------------------------------
// [SECTION] Listing and restoring
// ---------------------------------------------------------------------------
std::vector<RecoveryCopy> recovery_list(const App& app, const std::string& folder) {
    std::vector<RecoveryCopy> out;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(utf8_path(folder), ec)) return out;
    std::vector<std::string> world_paths;
    // The DAT entries of the asset library are the maps each copy's map path is looked up among.
    for (const AssetRef& e : app.assets.entries)
        if (e.ext == "DAT") world_paths.push_back(e.path);
    std::vector<fs::path> files;
    for (fs::directory_iterator it(utf8_path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".kst" && it->is_regular_file(ec)) files.push_back(p);
    }
    // Sorting by path keeps the listing order stable between calls.
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        RecoveryCopy c;
        c.path = utf8_text(p);
        auto t = fs::last_write_time(p, ec);
        if (!ec) {
            // The file clock is moved to the system clock by the difference of the two clocks'
            // now; when the time cannot be read, written keeps its default.
            auto sys = std::chrono::time_point_cast<std::chrono::seconds>(
                t - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
            c.written = sys.time_since_epoch().count();
        }
        MapEdit doc;
        std::string message;
        // Copies that cannot be read are still listed, under their file name with the reason, so
        // they can be discarded.
        if (!load_map_edit_file(c.path, doc, message)) {
            c.reason = message;
            c.map_name = utf8_text(p.filename());
            out.push_back(std::move(c));
            continue;
        }
        c.readable = true;
        c.map_path = doc.map.path;
        c.map_name = map_display_name(doc.map.path);
        // Falls back to the map's file name when it has no display name.
        if (c.map_name.empty()) c.map_name = std::string(file_name_of(doc.map.path));
        c.edit_count = edit_count(doc.edits);
        c.map_found = find_map_entry(doc.map.path, world_paths) >= 0;
        // A readable copy whose map is absent is listed with a reason.
        if (!c.map_found) c.reason = "its map (" + doc.map.path + ") is not in this CrossFire folder";
        out.push_back(std::move(c));
    }
    return out;
}

// Deletes the copy's file.
void recovery_discard(const RecoveryCopy& copy) { remove_copy(copy.path); }
