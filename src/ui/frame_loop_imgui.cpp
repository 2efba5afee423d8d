// Window start-up, the frame loop and the shutdown order: run_app is
// start_run, run_frames and stop_run.
//
// [SECTION] Start-up
// [SECTION] Frame loop
// [SECTION] Shutdown
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "base/log.h"
#include "app/run_app.h"
#include "ui/frame_loop.h"
#include "app/stage_layout.h"
#include "app/stage_frame.h"
#include "scene/decode_pool.h"
#include "scene/texture_stream.h"
#include "scene/map_open.h"
#include "platform/gpu.h"
#include "platform/window.h"
#include "platform/dialogs.h"
#include "app/browse_flows.h"
#include "app/drops.h"
#include "app/edit_flows.h"
#include "scene/picking.h"
#include "scene/renderer.h"
#include "ui/export_dialog.h"
#include "ui/picture_dialog.h"
#include "ui/overview_dialog.h"
#include "ui/recovery_dialog.h"
#include "ui/commands.h"
#include "ui/inspector.h"
#include "ui/stage_input.h"
#include "ui/file_chooser.h"
#include "ui/dialogs.h"
#include "ui/shell.h"
#include "ui/stage_keys.h"
#include "ui/theme.h"
#include "toolkit/notify.h"

namespace {

double gui_clock() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }

// One frame of GUI: the camera update with dt, then the shell (panels,
// dialogs, the command palette and the notifications) once it exists.
void draw_gui(App& app, double dt) {
    window_gui_new_frame();
    // A batch run takes no input (see run_app): the pointer, wherever it is
    // on the screen, is nowhere for the GUI.
    if (app.batch) ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    ImGui::NewFrame();
    draw_shell(app, window_dpi() / 96.0f);
    draw_recovery_dialog(app);
    draw_export_dialog(app);
    draw_picture_dialog(app);
    draw_overview_dialog(app);
    // The gizmo is asked first; the camera and click-to-select follow it.
    stage_interaction(app, app_stage_mode(app), app.batch ? CameraInput{} : gui_camera_input(app, app.ui.stage_keys), float(dt));
    ImGui::EndFrame();
}

// Closing the window: the unsaved-edits prompt answers (Cancel keeps the
// window open).
App* g_running_app = nullptr;
bool may_close() { return !g_running_app || confirm_discard(*g_running_app); }

// What a run that ends in start-up undoes, in reverse order of start_run.
void undo_start(App& app, bool gui_started, bool gui_backends) {
    if (gui_started) {
        release_logo_texture(app.logo);
        remove_interface_hooks();
    }
    if (gui_backends) window_gui_shutdown();
    ImGui::DestroyContext();
    gpu_shutdown();
    window_destroy();
    g_running_app = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Start-up
// ---------------------------------------------------------------------------
int start_run(App& app, const CommandLineOptions& options) {
    app_init(app, options);
    g_running_app = &app;
    set_message_box_hook(system_yes_no_cancel);
    set_in_program_chooser(open_file_chooser);
    // A system dialog takes the keyboard and mouse: what was held is let go,
    // and what arrived for the window while it was open is dropped.
    install_system_dialog_input_hooks();

    WindowRequest request;
    request.batch = app.batch;
    request.multisample = app_wants_multisample(app);
    request.show = !app.batch              ? WindowShow::maximised
                   : !options.shot.empty() ? WindowShow::normal
                                           : WindowShow::minimised;
    std::string error;
    if (!window_create(request, error)) {
        g_running_app = nullptr;
        window_show_error("Kestrome", window_start_failure_text());
        return result_no_device;
    }
    // The window and the GPU are joined here, as the GUI's platform and
    // renderer backends are below.
    if (!gpu_init_window(window_gpu_surface())) {
        window_destroy();
        g_running_app = nullptr;
        window_show_error("Kestrome", window_start_failure_text());
        return result_no_device;
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    // A batch run takes no input: where its window is visible (a screenshot
    // run on a desktop), the pointer or a key press must not change what it
    // draws or does.
    if (app.batch) ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoKeyboard;
    if (!window_gui_init()) {
        undo_start(app, false, false);
        window_show_error("Kestrome", window_start_failure_text());
        return result_no_device;
    }
    set_log_clock(gui_clock);
    set_dialog_parent_window(window_native_id());
    app.logo = load_logo_texture();
    app_load_settings(app);
    // Fonts, theme and the command table are set up here, before the first
    // log entry.
    install_interface_hooks();
    load_fonts();
    update_theme(std::clamp(window_dpi() / 96.0f * app.settings.layout.ui_scale, 0.6f, 3.0f),
                 app.settings.layout.accent);
    fill_command_palette(app);
    set_max_visible_toasts(4);
    int early = app_start(app);
    if (early >= 0) {
        undo_start(app, true, true);
        return early;
    }
    log_fonts_chosen();

    window_set_close_hook(may_close);
    window_set_caption_test(deck_is_caption_now);
    window_set_drop_hook(queue_dropped_path);
    return -1;
}

// ---------------------------------------------------------------------------
// [SECTION] Frame loop
// ---------------------------------------------------------------------------
void run_frames(App& app) {
    double last = window_seconds();
    std::string shown_title = "Kestrome";  // the title the window was created with
    while (!app.quit) {
        if (!window_pump_events()) break;
        if (!app.batch) handle_dropped_paths(app);
        if (!app.batch && window_minimised()) {
            window_sleep_ms(30);
            last = window_seconds();
            continue;
        }
        double now = window_seconds();
        double dt = std::min(now - last, 0.1);
        last = now;
        app_record_frame_time(app, dt);

        int w = 0, h = 0;
        window_drawable_size(w, h);
        gpu_set_back_buffer(w, h);
        app_update_stage(app, w, h, window_dpi() / 96.0f);

        app_frame_hooks(app);
        recovery_tick(app, now);
        // Map texture streaming: the decode pool reads and decodes; each frame
        // makes the textures of what it finished, never waiting for it.
        if (app.map.open && app.library == LibraryState::loaded)
            stream_textures(app.map.scene, app.assets, kStreamFrameBudgetMs, StreamWait::frame);

        path_advance(app, dt);
        app.path_player.section_open = false;  // the Path section sets it again while drawn
        draw_gui(app, dt);
        // "Exit" asks the window to close; its close hook asks about unsaved
        // edits on the next pump.
        if (app.ui.shell.close_requested) {
            app.ui.shell.close_requested = false;
            window_request_close();
        }
        // The system's title follows what is open and whether it is saved.
        if (std::string title = window_title(app); title != shown_title) {
            window_set_title(title);
            shown_title = title;
        }
        process_thumbnails(app.thumbnails, app_model_sources(app), kThumbnailBudgetMs);

        gpu_viewport(0, 0, w, h);
        gpu_clear(10, 10, 12, 1.0f, 0);
        draw_stage(app_stage_frame(app, ImGui::GetTime()));
        ImGui::Render();
        window_gui_render();

        bool textures_settled = !app.map.open || ::textures_settled(app.map.scene);
        bool thumbnails_pending = ::thumbnails_pending(app.thumbnails);
        bool copy_dialog_busy = ::copy_dialog_busy(app);  // the copy dialog is open and estimating
        if (screenshot_frame(app, thumbnails_pending, copy_dialog_busy, textures_settled)) {
            Image picture;
            bool captured = gpu_read_back(picture);
            finish_screenshot(app, picture, captured);
        }
        gpu_present();
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Shutdown
// ---------------------------------------------------------------------------
void stop_run(App& app) {
    // Settings (interactive runs only), the hooks into the window, what the
    // run holds on the GPU, the logo, the GUI backends and context, the GPU
    // backend and the window.
    app_finish(app);
    window_set_caption_test(nullptr);
    window_set_drop_hook(nullptr);
    window_set_close_hook(nullptr);
    app_release(app);
    decode_pool_shutdown();  // the map and the thumbnails let go of their decodes above
    release_logo_texture(app.logo);
    g_running_app = nullptr;
    remove_interface_hooks();
    window_gui_shutdown();
    ImGui::DestroyContext();
    gpu_shutdown();
    set_dialog_parent_window(0);
    window_destroy();
}

int run_app(const CommandLineOptions& options) {
    App app;
    const int early = start_run(app, options);
    if (early >= 0) return early;
    run_frames(app);
    stop_run(app);
    return app.result;
}
