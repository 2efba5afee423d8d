// [SECTION] Start-up
// [SECTION] Calls into the rest of the program
// [SECTION] Per-frame hooks
#include "app/app.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/batch_steps.h"
#include "app/library_flow.h"
#include "app/picker_requests.h"
#include "app/stage_tools.h"
#include "scene/map_open.h"
#include "base/data_folder.h"
#include "base/log.h"
#include "library/install.h"
#include "platform/dialogs.h"
#include "platform/files.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// [SECTION] Start-up
// ---------------------------------------------------------------------------
namespace {
// A batch run has no window to show a failure in: every error logged goes to
// standard error as well, so each failed step says what failed and why.
void echo_errors(int level, const char* text) {
    if (level >= log_error) std::fprintf(stderr, "%s\n", text);
}
}  // namespace

void app_init(App& app, const CommandLineOptions& options) {
    app.options = options;
    app.batch = is_batch_run(options);
    set_batch_run(app.batch);
    set_log_echo(app.batch ? echo_errors : nullptr);
    if (options.slice) app.slice = HeightSlice{true, options.slice_min, options.slice_max};
    set_dialog_warning([](const std::string& text) { report(log_warning, text); });
}

bool app_wants_multisample(const App& app) { return !app.batch; }

void app_load_settings(App& app) { load_settings(app.settings); }

void choose_root(App& app) {
    const CommandLineOptions& o = app.options;
    Settings& s = app.settings;
    std::error_code ec;
    if (!o.root.empty()) {
        app.root = o.root;
        s.root_from_command_line = true;
    } else if (s.setup_done && !s.data.empty() && fs::is_directory(utf8_path(s.data), ec)) {
        app.root = s.data;
    } else {
        app.root.clear();
    }
    s.library_root = app.root.empty() ? s.stored_root : app.root;

    if (app.root.empty() || o.first_run) {
        // The copy dialog opens only in interactive runs or with --first-run.
        if (!app.batch || o.first_run) {
            app.open_copy_dialog = true;
            if (!s.stored_root.empty() && !is_own_storage(s.stored_root) && has_server_dll(s.stored_root))
                app.copy_dialog_source = s.stored_root;
            else
                app.copy_dialog_source = guess_install();  // empty: the dialog uses the stored source
        }
    }
}

int app_begin(App& app) {
    if (app.batch) reset_layout(app.settings);
    log_message(log_info, "Kestrome started");
    if (!app.root.empty()) {
        start_library(app);
        set_status_line("Opening your CrossFire library...");
    } else if (app.batch && (!app.options.first_run || batch_steps_asked(app.options))) {
        // With --first-run and no folder only a screenshot of the copy dialog
        // can be taken: steps that need the library end the run here.
        std::fputs("No CrossFire folder: pass --root <folder>, or copy the game files once\n", stderr);
        return result_no_library;
    }
    app.pending_open = !app.options.open.empty() || !app.options.load.empty();
    // --first-run skips the steps only when a screenshot is all that was
    // asked for (a picture of the copy dialog); any other step runs as in
    // every batch run, which also ends the run once they are done.
    app.steps_done = !app.batch || (app.options.first_run && !batch_steps_asked(app.options));
    recovery_start(app.recovery, utf8_text(utf8_path(data_folder()) / "recovery"), app.batch);
    return -1;
}

void app_record_frame_time(App& app, double dt) {
    app.frame_ms[app.frame_index] = float(std::min(dt, 0.1) * 1000.0);  // a stall plots as 100 ms
    app.frame_index = (app.frame_index + 1) % App::frame_ring;
}

int app_start(App& app) {
    choose_root(app);
    return app_begin(app);
}

void app_release(App& app) {
    close_texture_picker(app);
    close_open_map(app.map);
    clear_prop_models(app.prop_models);
    clear_thumbnails(app.thumbnails);
    close_viewers(app.viewer);
    stop_prop_library(app.props);
}

void app_finish(App& app) {
    if (!app.batch) save_settings(app.settings);
    // Closing cleanly: the prompt has saved or let go of any unsaved edits,
    // so their recovery copy goes; edits still unsaved keep it.
    if (!app.edit.dirty) recovery_forget(app);
    recovery_wait(app.recovery);
}

// ---------------------------------------------------------------------------
// [SECTION] Calls into the rest of the program
// ---------------------------------------------------------------------------
// Each function below is where the run calls another part of the program:
// the library loader, the prop library, opening a map or map-edit file.
namespace {

// Library loader poll: returns true on the frame on which the loader has
// finished, with `ok` and its final message. The loader also tells whether
// it found server.dll. The caller logs what installed_messages lists: the
// summary (success or error) and the missing server.dll warning.
// Only called while the library is loading, which start_library_loader
// begins after making the loader.
bool poll_library_loader(App& app, bool& ok, std::string& message, bool& found_server_dll) {
    if (!poll(*app.loader, app.assets)) return false;
    ok = app.assets.loaded;
    message = app.assets.summary;
    found_server_dll = !app.assets.server_dll.empty();
    return true;
}

// Prop library: start the builder once the library is installed, and give
// its status text. A library read from its cache is ready at once.
std::string start_prop_library(App& app) {
    ::start_prop_library(app.props, app.assets, data_folder());
    app.prop_library_ready = app.props.ready;
    return app.props.status;
}
// Prop library poll: true on the frame on which it completes, with its status.
bool poll_prop_library(App& app, std::string& status) {
    bool done = ::poll_prop_library(app.props, app.assets);
    status = app.props.status;
    return done;
}

// The status line counts the archives while the library is indexed and the
// maps while the prop library is built. It is only written while it still
// shows the start's own texts (the indexing, the library's summary or the
// previous count): a message the user caused in between stays.
void show_start_progress(App& app) {
    std::string text;
    bool mine = status_line() == app.progress_status;
    if (app.library == LibraryState::loading && app.loader) {
        const int total = app.loader->archives_total.load(), done = app.loader->archives_done.load();
        text = total > 0 ? "Indexing archives " + std::to_string(std::min(done + 1, total)) + " of " +
                               std::to_string(total)
                         : progress_text(*app.loader);
        mine = mine || app.progress_status.empty();
    } else if (app.library == LibraryState::loaded && !app.prop_library_ready && app.props.running) {
        const int total = app.props.total_maps.load(), done = app.props.done_maps.load();
        if (total <= 0) return;
        text = "Building the prop library: " + std::to_string(done) + " of " + std::to_string(total) + " maps";
        mine = mine || status_line() == app.library_message;
    } else {
        return;
    }
    if (!mine || text.empty() || text == status_line()) return;
    set_status_line(text);
    app.progress_status = text;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Per-frame hooks
// ---------------------------------------------------------------------------
void app_frame_hooks(App& app) {
    // 1. The library loader.
    if (app.library == LibraryState::loading) {
        bool ok = false, found_server_dll = false;
        std::string message;
        if (poll_library_loader(app, ok, message, found_server_dll)) {
            app.library = ok ? LibraryState::loaded : LibraryState::failed;
            app.library_message = message;
            set_status_line(message);
            if (app.loader) {
                // The summary, then the warnings: no server.dll, archives that could not be read.
                for (const LoaderMessage& m : installed_messages(app.assets))
                    log_message(m.level, "%s", m.text.c_str());
            } else {
                log_message(ok ? log_success : log_error, "%s", message.c_str());
                if (ok && !found_server_dll)
                    log_message(log_warning, "No server.dll in this folder: encrypted archives were skipped.");
            }
            if (ok) log_message(log_info, "Prop library: %s", start_prop_library(app).c_str());
            if (!ok && app.batch) {
                // The failure was logged as an error above, which a batch
                // run prints on standard error.
                app.result = result_no_library;
                app.quit = true;
                return;
            }
        }
    }
    // Recovery copies left by an earlier run, listed once the library can
    // tell which maps are still there.
    if (app.recovery.enabled && !app.recovery.scanned && app.library == LibraryState::loaded) {
        app.recovery.scanned = true;
        app.recovery.found = recovery_list(app, app.recovery.folder);
        app.recovery.dialog_open = !app.recovery.found.empty();
        if (!app.recovery.found.empty())
            log_message(log_info, "%zu recovery cop%s of unsaved edits found", app.recovery.found.size(),
                        app.recovery.found.size() == 1 ? "y" : "ies");
    }
    // 2. What the command line asked to open.
    open_command_line_request(app);
    // 3. The prop library.
    if (app.library == LibraryState::loaded && !app.prop_library_ready) {
        std::string status;
        if (poll_prop_library(app, status)) {
            app.prop_library_ready = true;
            for (const std::string& skipped : app.props.skipped)
                log_message(log_warning, "Prop library: skipped %s", skipped.c_str());
            log_message(log_success, "Prop library: %s", status.c_str());
            if (status_line() == app.progress_status) set_status_line("Prop library: " + status);
        }
    }
    show_start_progress(app);
    poll_map_rays(app.rays);
    update_stage_tools(app);
    // 4. The batch steps, once.
    if (batch_steps_ready(app)) run_batch_steps(app);
}

