// [SECTION] Picture files
// [SECTION] Pictures of the map
// [SECTION] Batch steps
#include "app/capture_steps.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>

#include "app/app.h"
#include "app/stage_frame.h"
#include "formats/ascii.h"
#include "formats/image_codec.h"
#include "platform/files.h"
#include "platform/system.h"
#include "scene/offscreen_render.h"
#include "scene/renderer.h"
#include "scene/texture_stream.h"

// ---------------------------------------------------------------------------
// [SECTION] Picture files
// ---------------------------------------------------------------------------
int capture_max_tile() {
    std::string value;
    int n = 0;
    if (!environment_value("KESTROME_MAX_TILE", value) || !parse_decimal_int(value, n) || n < 1) return 0;
    return n;
}

bool write_picture_file(const std::string& path, const Image& picture, std::string& error) {
    if (picture.empty()) {
        error = "there is no picture to write";
        return false;
    }
    const std::string lowered = ascii::lower(path);
    const bool png_name = lowered.size() >= 4 && lowered.compare(lowered.size() - 4, 4, ".png") == 0;
    if (!png_name) {
        if (write_bmp(path, picture)) return true;
        error = "could not write " + path;
        return false;
    }
    std::vector<uint8_t> png = encode_png(picture);
    if (png.empty()) {
        error = "could not encode the picture as PNG";
        return false;
    }
    std::string why;
    if (write_file_atomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), why) !=
        FileWriteResult::ok) {
        error = "could not write " + path + ": " + why;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Pictures of the map
// ---------------------------------------------------------------------------
void stage_picture_size(const App& app, int& width, int& height) {
    width = std::clamp(int(app.stage.right - app.stage.left + 0.5f), 1, kMaxOffscreenSide);
    height = std::clamp(int(app.stage.bottom - app.stage.top + 0.5f), 1, kMaxOffscreenSide);
}

bool render_map_picture(App& app, int width, int height, int samples, Image& out, std::string& error,
                        const std::function<bool(int, int)>& progress) {
    if (!app.map.open || !app.map.scene.ready) {
        error = "no map is open";
        return false;
    }
    load_every_texture(app.map.scene, app.assets);
    const StageFrame frame = app_stage_frame(app, 0.0);
    OffscreenJob job;
    job.width = width;
    job.height = height;
    job.samples = samples;
    job.max_tile = capture_max_tile();
    job.background = kClearColour;
    job.view = fly_view(app.fly);
    job.projection = perspective_lh(app.fly.fov, float(width) / float(height), kMapNear, kMapFar);
    return render_offscreen(
        job, [&](const Mat4& view, const Mat4& projection, int, int) { draw_map_picture(frame, view, projection); },
        out, error, progress);
}

// ---------------------------------------------------------------------------
// [SECTION] Batch steps
// ---------------------------------------------------------------------------
namespace {

// A progress line on standard error about every tenth of a long job.
struct ProgressLine {
    const char* what;
    const char* unit;
    int last_tenth = -1;
    bool operator()(int done, int total) {
        if (total < 8) return true;
        int tenth = done * 10 / total;
        if (tenth != last_tenth) {
            last_tenth = tenth;
            std::fprintf(stderr, "%s: %d of %d %s\n", what, done, total, unit);
        }
        return true;
    }
};

void picture_size(const App& app, int& width, int& height) {
    const CommandLineOptions& o = app.options;
    if (o.size_width > 0) {
        width = o.size_width;
        height = o.size_height;
    } else {
        stage_picture_size(app, width, height);
    }
}

bool run_render(App& app) {
    int width = 0, height = 0;
    picture_size(app, width, height);
    Image picture;
    std::string error;
    ProgressLine line{"render", "tiles"};
    if (!render_map_picture(app, width, height, app.options.samples, picture, error, std::ref(line)) ||
        !write_picture_file(app.options.render, picture, error)) {
        std::fprintf(stderr, "--render: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "render: wrote %s (%d x %d, %d samples)\n", app.options.render.c_str(), width, height,
                 app.options.samples);
    return true;
}

}  // namespace

void run_capture_steps(App& app) {
    const CommandLineOptions& o = app.options;
    if (!o.render.empty() && !run_render(app)) app.result = result_capture_failed;
}
