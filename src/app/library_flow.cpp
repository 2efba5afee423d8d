/*
 * Starts, replaces and rescans the game library through the one loader kept in the App, and drives
 * the copy and storage dialogs. Opening or rescanning a root closes the open map and viewers first
 * and passes hooks that clear prop data, store the root and report status. A game-files copy
 * closes the library; finishing it either adopts the destination or reopens the copy read before.
 */
#include "app/library_flow.h"

#include <memory>

#include "app/app_state.h"
#include "app/browse_flows.h"
#include "app/edit_flows.h"
#include "app/view_requests.h"
#include "base/data_folder.h"
#include "base/log.h"
#include "base/settings.h"
#include "library/copy_jobs.h"
#include "library/install.h"
#include "platform/folders.h"
#include "platform/memory.h"

namespace {

// The loader, made on first use; a loader still reading is stopped (after
// its current archive) and replaced, since it would ignore a new start.
LibraryLoader& fresh_loader(App& app) {
    if (app.loader && app.loader->busy.load()) app.loader.reset();
    if (!app.loader) app.loader = std::make_unique<LibraryLoader>(LoaderConfig{data_folder(), builtin_archive_cipher()});
    return *app.loader;
}

// What goes before a library is replaced: the open map, the viewers and the
// browser's selection.
void close_for_new_library(App& app) {
    close_everything(app);
    browser_clear_selection(app);
    release_free_memory();
}

enum class OpenKind { open, rescan };

void open_or_rescan(App& app, const std::string& root, OpenKind kind) {
    // An empty root changes nothing: no loader is made or stopped and the open map stays open.
    if (root.empty()) return;
    LibraryLoader& loader = fresh_loader(app);
    close_for_new_library(app);
    LibraryOpenHooks hooks;
    // Everything the old library fed is dropped: the prop library stops and is marked not ready,
    // and its models and thumbnails are cleared.
    hooks.release_dependents = [&app] {
        stop_prop_library(app.props);
        app.prop_library_ready = false;
        clear_prop_models(app.prop_models);
        clear_thumbnails(app.thumbnails);
    };
    hooks.store_root = [&app, kind](const std::string& r) {
        app.root = r;
        app.settings.library_root = r;
        // A rescan reads the same folder again: a root given with --root
        // stays this run's own and is not stored.
        if (kind == OpenKind::open) app.settings.root_from_command_line = false;
        save_settings(app.settings);
    };
    hooks.set_status = [](const std::string& text) { set_status_line(text); };
    hooks.log_info = [](const std::string& text) { log_message(log_info, "%s", text.c_str()); };
    const bool started = kind == OpenKind::rescan ? rescan(loader, root, hooks) : open_library(loader, root, hooks);
    // Both calls report whether reading started; only then does the state become loading,
    // otherwise it keeps its previous value.
    if (started) app.library = LibraryState::loading;
}

}  // namespace

void start_library(App& app) {
    // Unlike open_library_root, this closes nothing, runs no hooks and sets the state to loading
    // without checking a result.
    start(fresh_loader(app), app.root);
    app.library = LibraryState::loading;
}

void open_library_root(App& app, const std::string& root) { open_or_rescan(app, root, OpenKind::open); }

bool rescan_library(App& app) {
    // The save-first prompt comes first; a refusal or an empty stored root returns false before
    // anything is closed.
    if (!confirm_discard(app)) return false;
    const std::string root = app.settings.library_root;
    if (root.empty()) return false;
    open_or_rescan(app, root, OpenKind::rescan);
    return true;
}

bool start_game_files_copy(App& app) {
    CopyDialogState& c = app.ui.dialogs.copy;
    if (!confirm_discard(app)) return false;
    // The prop library stops before the close. Pages: 1 while copying, 2 after a successful
    // finish_game_files_copy, 0 otherwise.
    stop_prop_library(app.props);
    app.prop_library_ready = false;
    close_for_new_library(app);
    c.page = 1;
    c.error.clear();
    start_copy(c.job, c.source, c.destination, c.estimate.plan);
    return true;
}

void set_copy_source(App& app, const std::string& source) {
    CopyDialogState& c = app.ui.dialogs.copy;
    // A new source always clears the error and restarts the estimate; a new destination restarts
    // it only once a source is set.
    c.source = source;
    c.error.clear();
    start_estimate(c.estimate, c.source, c.destination);
}

void set_copy_destination(App& app, const std::string& destination) {
    CopyDialogState& c = app.ui.dialogs.copy;
    c.destination = destination;
    if (!c.source.empty()) start_estimate(c.estimate, c.source, c.destination);
}

void finish_game_files_copy(App& app) {
    CopyDialogState& c = app.ui.dialogs.copy;
    CopyJob& job = c.job;
    wait_copy(job);
    if (job.ok.load()) {
        adopt_copy(app, true);
        c.page = 2;
        return;
    }
    c.page = 0;
    // A failed job shows its own error; a job that is neither ok nor failed counts as stopped.
    c.error = job.failed.load() ? job.error
                                : std::string("Stopped. Files already copied are kept; copying again picks up from there.");
    // The estimate restarts for the same source and destination; after a completed setup the
    // library then reopens from the stored data folder.
    start_estimate(c.estimate, c.source, c.destination);
    // The copy the program read before comes back.
    if (app.settings.setup_done) open_library_root(app, app.settings.data);
}

void measure_storage(App& app) {
    StorageDialogState& st = app.ui.dialogs.storage;
    // Measures once; adopt_copy clears the flag so the next call measures the new copy.
    if (st.measured) return;
    st.measured = true;
    const std::string& data = app.settings.data;
    const std::string own = data_folder();
    if (!data.empty()) start_folder_size(st.copy_size, data);
    start_folder_size(st.own_size, own);
    drive_space(data.empty() ? own : data, st.free_bytes, st.drive_bytes);
}

void adopt_copy(App& app, bool copied) {
    CopyDialogState& c = app.ui.dialogs.copy;
    Settings& s = app.settings;
    s.setup_done = true;
    s.source = c.source;
    s.data = c.destination;
    app.ui.dialogs.storage.measured = false;
    if (copied)
        log_message(log_success, "Game files copied to %s (from %s)", s.data.c_str(), s.source.c_str());
    else
        log_message(log_success, "Using the existing copy in %s (from %s): it is already up to date",
                    s.data.c_str(), s.source.c_str());
    open_library_root(app, s.data);
}
