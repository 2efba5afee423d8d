/*
 * Keeps the paths dropped on the window in a queue and, between frames, sends each one on
 * according to what it is. A folder fills the copy dialog's source field, a .kst file opens as a
 * map edit, and, with a map ready, a .obj is embedded as a user model and a .png goes on the
 * selected piece's first texture. The queue is emptied before its paths are handled, so paths
 * dropped during handling wait for the next call. Anything else is reported with kDropHint.
 */
#include "app/drops.h"

#include <filesystem>
#include <vector>

#include "app/app_state.h"
#include "app/edit_flows.h"
#include "app/user_assets.h"
#include "base/log.h"
#include "formats/ascii.h"
#include "library/copy_jobs.h"
#include "platform/files.h"
#include "app/picker_requests.h"

namespace fs = std::filesystem;

const char* const kDropHint =
    "Drop a map edit (.kst) to open it; with a map open, a model (.obj) to place it or a picture (.png) for the "
    "selected surface. A folder goes on the game files dialog.";

namespace {

// A function-local static, created on first use and kept for the whole run.
std::vector<std::string>& queue() {
    static std::vector<std::string> q;
    return q;
}

std::string extension_of(const std::string& path) {
    // The extension is lowercased, so "Map.PNG" gives ".png" and matches like a lowercase name.
    return ascii::lower(utf8_text(utf8_path(path).extension()));
}

}  // namespace

void queue_dropped_path(const std::string& path) {
    if (!path.empty()) queue().push_back(path);
}

void handle_dropped_paths(App& app) {
    // Taken first: opening a file may pump the window again (a message box).
    std::vector<std::string> paths;
    // The swap empties the shared queue before any path is handled, so paths queued while a
    // message box pumps the window go into the new queue instead of growing the vector being
    // looped over.
    paths.swap(queue());
    for (const std::string& path : paths) drop_path(app, path);
}

bool drop_path(App& app, const std::string& path) {
    std::error_code ec;
    const fs::path p = utf8_path(path);
    // The error code keeps a failed check from throwing; such a path counts as not being a folder
    // and goes on to the extension tests.
    if (fs::is_directory(p, ec)) {
        CopyDialogState& copy = app.ui.dialogs.copy;
        // A folder is only accepted on the setup page; on the copying or done pages it gets the
        // hint instead.
        if (copy.open && copy.page == 0) {
            copy.source = path;
            copy.error.clear();
            start_estimate(copy.estimate, copy.source, copy.destination);
            return true;
        }
        report(log_warning, kDropHint);
        return false;
    }
    const std::string ext = extension_of(path);
    if (ext == ".kst") return open_map_edit(app, path);
    const bool map = app.map.open && app.map.scene.ready;
    if (map && ext == ".obj") return embed_user_model(app, path);
    if (map && ext == ".png") {
        if (app.selection.kind == selection_piece) {
            const std::string texture = piece_first_texture(app, app.selection.index);
            if (!texture.empty()) return embed_user_picture(app, texture, path);
        }
        report(log_warning, "A picture goes on a surface of the map: select one, then drop the picture again.");
        return false;
    }
    report(log_warning, kDropHint);
    return false;
}
