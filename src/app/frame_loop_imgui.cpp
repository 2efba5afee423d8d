// Window start-up, the frame loop and the shutdown order.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/log.h"
#include "app/run_app.h"
#include "library/texture_stream.h"
#include "scene/map_open.h"
#include "platform/gpu.h"
#include "platform/window.h"

namespace {

double gui_clock() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }

// One frame of GUI. The shell (panels, dialogs, the command palette and the
// notifications) draws here once it exists, followed by the camera update
// with dt.
void draw_gui(App& app, double dt) {
    window_gui_new_frame();
    ImGui::NewFrame();
    ImGui::EndFrame();
}

}  // namespace

int run_app(const CommandLineOptions& options) {
    App app;
    app_init(app, options);

    WindowRequest request;
    request.batch = app.batch;
    request.multisample = app_wants_multisample(app);
    request.show = !app.batch              ? WindowShow::maximised
                   : !options.shot.empty() ? WindowShow::normal
                                           : WindowShow::minimised;
    std::string error;
    if (!window_create(request, error)) {
        window_show_error("Kestrome", "OpenGL 3.3 could not start on this PC.");
        return result_no_device;
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    if (!window_gui_init()) {
        ImGui::DestroyContext();
        window_destroy();
        window_show_error("Kestrome", "OpenGL 3.3 could not start on this PC.");
        return result_no_device;
    }
    set_log_clock(gui_clock);
    // The logo texture is loaded here once the image codec is wired in.
    app_load_settings(app);
    choose_root(app);
    // Fonts, theme and the command table are set up here, before the first
    // log entry.
    int early = app_begin(app);
    if (early >= 0) {
        set_log_clock(nullptr);
        window_gui_shutdown();
        ImGui::DestroyContext();
        window_destroy();
        return early;
    }

    double last = window_seconds();
    bool running = true;
    while (running && !app.quit) {
        if (!window_pump_events()) {
            running = false;
            break;
        }
        if (!app.batch && window_minimised()) {
            window_sleep_ms(30);
            last = window_seconds();
            continue;
        }
        double now = window_seconds();
        double dt = std::min(now - last, 0.1);
        last = now;
        app_record_frame_time(app, dt);

        app_frame_hooks(app);
        // Map texture streaming: a few textures per frame while the map is drawn.
        if (app.map.open && app.library == LibraryState::loaded)
            stream_textures(app.map.scene, app.assets, kStreamFrameBudgetMs);

        draw_gui(app, dt);
        // Thumbnail work (6 ms budget) runs here.

        int w = 0, h = 0;
        window_drawable_size(w, h);
        gpu_viewport(0, 0, w, h);
        gpu_clear(10, 10, 12, 1.0f, 0);
        // The scene is drawn here, under the GUI.
        ImGui::Render();
        window_gui_render();

        bool textures_settled = !app.map.open || ::textures_settled(app.map.scene);
        bool thumbnails_pending = false;
        bool copy_dialog_busy = false;   // the copy dialog is open and estimating
        if (screenshot_frame(app, thumbnails_pending, copy_dialog_busy, textures_settled)) {
            Image picture;
            bool captured = gpu_read_back(picture);
            finish_screenshot(app, picture, captured);
        }
        gpu_present();
    }

    // Shutdown: settings (interactive runs only), the open map and the
    // renderer's resources, the logo, the GUI backends and context, the
    // device and the window.
    app_finish(app);
    close_open_map(app.map);
    set_log_clock(nullptr);
    window_gui_shutdown();
    ImGui::DestroyContext();
    window_destroy();
    return app.result;
}
