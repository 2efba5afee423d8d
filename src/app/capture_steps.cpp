// [SECTION] Picture files
// [SECTION] Pictures of the map
// [SECTION] Flythroughs: the plan, the frame sinks (folder, video)
// [SECTION] Batch steps
#include "app/capture_steps.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/app_state.h"
#include "app/screenshot.h"
#include "app/stage_access.h"
#include "app/stage_frame.h"
#include "formats/ascii.h"
#include "formats/image_codec.h"
#include "library/asset_library.h"
#include "base/log.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/piped_process.h"
#include "platform/system.h"
#include "scene/camera_path.h"
#include "scene/offscreen_render.h"
#include "scene/renderer.h"
#include "scene/texture_stream.h"
#include "util/file_stem.h"

// ---------------------------------------------------------------------------
// [SECTION] Picture files
// ---------------------------------------------------------------------------
int capture_max_tile() {
    // A missing value, one that does not parse as a decimal, or one below 1 gives 0. That value
    // goes into each offscreen job's max_tile.
    std::string value;
    int n = 0;
    if (!environment_value("KESTROME_MAX_TILE", value) || !parse_decimal_int(value, n) || n < 1) return 0;
    return n;
}

// The format follows the name. Only a name ending in ".png", in any case, is encoded as PNG and
// written through write_file_atomically. Every other name goes to write_bmp. For example,
// "shot.PNG" is written as PNG and "shot.jpg" is written as BMP.
bool write_picture_file(const std::string& path, const Image& picture, std::string& error) {
    if (picture.empty()) {
        error = "there is no picture to write";
        return false;
    }
    const std::string lowered = ascii::lower(path);
    const bool png_name = lowered.size() >= 4 && lowered.compare(lowered.size() - 4, 4, ".png") == 0;
    if (!png_name) {
        std::string why;
        if (write_bmp(path, picture, &why)) return true;
        error = "could not write " + path + ": " + why;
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
void start_view_picture(App& app, int width, int height, int samples) {
    PictureDialogState& d = app.ui.picture_dialog;
    d.drawing = true;
    d.width = std::clamp(width, 1, kMaxOffscreenSide);
    d.height = std::clamp(height, 1, kMaxOffscreenSide);
    // The sample count is rounded down to 16, 4 or 1: 32 gives 16, 8 gives 4, and 3 gives 1.
    d.sample_count = samples >= 16 ? 16 : samples >= 4 ? 4 : 1;
    // The camera is copied, so moving the view while bands are drawn does not change the picture.
    d.camera = app.fly;
    d.next_row = 0;
    // Each band holds about 1048576 pixel-samples. At width 1920 with 4 samples, 1048576 / 7680
    // gives 136 rows. The result is kept between 1 and the height.
    d.band_rows = std::clamp(int(1048576 / (int64_t(d.width) * d.sample_count)), 1, d.height);
    d.error.clear();
    d.picture = Image{};
    // The whole picture is allocated up front, and each band is copied into it at its row offset.
    d.picture.resize(d.width, d.height);
}

// Draws one band per call. It returns true only on the call that finishes the last row. It returns
// false while rows remain, and also on failure, which stops drawing, drops the picture and leaves
// the reason in d.error.
bool draw_view_picture_band(App& app) {
    PictureDialogState& d = app.ui.picture_dialog;
    if (!d.drawing) return false;
    Image band;
    // The last band is cut to the rows left. Height 300 with 136-row bands gives 136, 136, then
    // 28.
    const int rows = std::min(d.band_rows, d.height - d.next_row);
    if (!render_map_picture_rows(app, d.camera, d.width, d.height, d.sample_count, d.next_row, rows, band, d.error)) {
        d.drawing = false;
        d.picture = Image{};
        return false;
    }
    // 4 bytes per pixel. The band's bytes start at width * 4 * next_row in the picture.
    const std::size_t stride = std::size_t(d.width) * 4;
    std::copy(band.pixels.begin(), band.pixels.end(),
              d.picture.pixels.begin() + std::ptrdiff_t(stride * std::size_t(d.next_row)));
    d.next_row += rows;
    return d.next_row >= d.height;
}

void cancel_view_picture(App& app) {
    PictureDialogState& d = app.ui.picture_dialog;
    d.drawing = false;
    d.picture = Image{};
}

void save_view_picture(App& app) {
    PictureDialogState& d = app.ui.picture_dialog;
    // The picture moves into a shared pointer that the chooser's callback also holds, and the
    // dialog's own copy is emptied at once.
    auto kept = std::make_shared<Image>(std::move(d.picture));
    d.picture = Image{};
    // The suggested name comes from the saved file's path, or from the map's asset path when the
    // edit has no file.
    const std::string stem = file_stem(app.edit.file_path.empty() ? app.map.asset_path : app.edit.file_path);
    auto write = [](const std::string& path, const Image& image) {
        std::string error;
        if (write_picture_file(path, image, error))
            log_message(log_success, "Saved picture %s (%d x %d)", file_name(path).c_str(), image.width, image.height);
        else
            log_message(log_error, "The picture was not saved: %s", error.c_str());
    };
    std::string path = choose_file(true, FileFilter{{"PNG picture (*.png)", "*.png"}}, "png",
                                   "Save picture of the view", stem + ".png",
                                   [write, kept](const std::string& chosen) { write(chosen, *kept); });
    // A non-empty returned path is written here straight away. Otherwise writing is left to the
    // callback.
    if (!path.empty()) write(path, *kept);
}

void stage_picture_size(const App& app, int& width, int& height) {
    // The stage's size is rounded to the nearest pixel, so a stage 799.6 wide gives 800. Each side
    // is kept between 1 and kMaxOffscreenSide.
    width = std::clamp(int(app.stage.right - app.stage.left + 0.5f), 1, kMaxOffscreenSide);
    height = std::clamp(int(app.stage.bottom - app.stage.top + 0.5f), 1, kMaxOffscreenSide);
}

// The rows y0 .. y0 + rows - 1 of a width x height picture from `camera`.
static bool render_map_part(App& app, const FlyCamera& camera, int width, int height, int samples, int y0, int rows,
                            Image& out, std::string& error, const std::function<bool(int, int)>& progress);

bool render_map_picture(App& app, int width, int height, int samples, Image& out, std::string& error,
                        const std::function<bool(int, int)>& progress) {
    return render_map_picture_from(app, app.fly, width, height, samples, out, error, progress);
}

bool render_map_picture_from(App& app, const FlyCamera& camera, int width, int height, int samples, Image& out,
                             std::string& error, const std::function<bool(int, int)>& progress) {
    return render_map_part(app, camera, width, height, samples, 0, height, out, error, progress);
}

bool render_map_picture_rows(App& app, const FlyCamera& camera, int width, int height, int samples, int y0, int rows,
                             Image& out, std::string& error) {
    // The rows must lie inside the picture. For example, y0 = 100 with rows = 50 needs a height of
    // at least 150.
    if (y0 < 0 || rows < 1 || height < 1 || rows > height - y0) {
        error = "no such rows in the picture";
        return false;
    }
    return render_map_part(app, camera, width, height, samples, y0, rows, out, error, {});
}

static bool render_map_part(App& app, const FlyCamera& camera, int width, int height, int samples, int y0, int rows,
                            Image& out, std::string& error, const std::function<bool(int, int)>& progress) {
    if (!app.map.open || !app.map.scene.ready) {
        error = "no map is open";
        return false;
    }
    // Every texture of the scene is loaded before drawing, and the frame is built at time 0.0.
    load_every_texture(app.map.scene, app.assets);
    const StageFrame frame = app_stage_frame(app, 0.0);
    OffscreenJob job;
    job.width = width;
    // The job renders only the requested rows, but the aspect ratio below still comes from the
    // full width x height.
    job.height = rows;
    job.samples = samples;
    job.max_tile = capture_max_tile();
    job.background = kClearColour;
    job.view = fly_view(camera);
    job.projection = perspective_lh(camera.fov, float(width) / float(height), kMapNear, kMapFar);
    // For a partial band the projection is cropped to that row range, so bands drawn one after
    // another join into the full picture.
    if (y0 != 0 || rows != height) job.projection = crop_projection(job.projection, 0, y0, width, rows, width, height);
    return render_offscreen(
        job, [&](const Mat4& view, const Mat4& projection, int, int) { draw_map_picture(frame, view, projection); },
        out, error, progress);
}

// ---------------------------------------------------------------------------
// [SECTION] Flythroughs: the plan, the frame sinks (folder, video)
// ---------------------------------------------------------------------------
std::vector<PathKey> flythrough_path(const App& app) {
    const MapEdit& doc = app.edit.document;
    // The edit's own camera path is used when it has one. Otherwise a default path is built from
    // the map's objects, the edits and the scene bounds. With no map open the path is empty.
    if (!doc.edits.path.empty()) return doc.edits.path;
    if (!app.map.open) return {};
    const MapScene& scene = app.map.scene;
    return default_camera_path(app.map.objects, &doc.edits, scene.bounds_min, scene.bounds_max);
}

bool plan_flythrough(const App& app, double seconds, int fps, FlythroughPlan& plan, std::string& error) {
    plan = FlythroughPlan{};
    plan.path = flythrough_path(app);
    plan.path_seconds = path_seconds(plan.path);
    if (plan.path.empty()) {
        error = "the map has no camera path, camera spots or spawn points to fly through";
        return false;
    }
    // A seconds value of 0 or less means the path's own length. A path whose length is 0 then
    // fails.
    plan.seconds = seconds > 0 ? seconds : plan.path_seconds;
    if (plan.seconds <= 0) {
        error = "the camera path has one keyframe; give --seconds for how long to hold it";
        return false;
    }
    plan.fps = fps;
    // For example, 12.5 s at 30 fps gives 375 frames, while 0.01 s at 30 fps rounds to 0 and
    // fails. The 10 million limit keeps the count within int.
    double frames = std::round(plan.seconds * fps);  // halves away from zero
    if (frames < 1 || frames > 10000000) {
        error = "the flythrough would take " + std::to_string(int64_t(frames)) + " frames";
        return false;
    }
    plan.frames = int(frames);
    return true;
}

FlyCamera flythrough_camera(const FlythroughPlan& plan, const FlyCamera& base, int frame) {
    // Frame k shows time k / fps of the flythrough; the flight is stretched
    // over the flythrough's seconds. Exact fractions, no clock.
    const double t = double(frame) / double(plan.fps);
    // For example, with a 10 s path stretched over 20 s at 30 fps, frame 90 is t = 3 s, which is
    // path time 1.5 s.
    const double path_t = plan.seconds > 0 ? t * plan.path_seconds / plan.seconds : 0;
    PathPose pose = path_pose(plan.path, path_t);
    FlyCamera c = base;
    c.position = pose.position;
    c.yaw = pose.yaw;
    // The path's pitch is clamped to ±kPitchLimit. The field of view and other settings come from
    // base.
    c.pitch = std::clamp(pose.pitch, -kPitchLimit, kPitchLimit);
    return c;
}

namespace {

// Frames go to a sink on a second thread (PNG encoding and file writes, or
// the pipe to the video encoder) while the GUI thread draws the next one; at
// most two frames wait, so memory stays bounded at any size.
class FrameQueue {
public:
    using Sink = std::function<bool(int index, const Image& frame, std::string& error)>;
    // The worker starts in the member initialisers. worker_ is declared last, so the mutex, queue
    // and flags exist before run() first uses them.
    explicit FrameQueue(Sink sink) : sink_(std::move(sink)), worker_([this] { run(); }) {}
    ~FrameQueue() { finish(); }
    // False once the sink has failed (its error is kept).
    bool push(int index, Image&& frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Blocks while two frames wait, unless the sink has failed. run() signals space_ after
        // each frame and after a failure, which wakes this wait.
        space_.wait(lock, [&] { return queue_.size() < 2 || !error_.empty(); });
        if (!error_.empty()) return false;
        queue_.emplace_back(index, std::move(frame));
        ready_.notify_one();
        return true;
    }
    // Waits for every queued frame; the sink's error, empty on success.
    std::string finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // closing_ lets run() return, but only once the queue is empty, so frames already
            // queued are still written.
            closing_ = true;
            ready_.notify_one();
        }
        // finish is called once by the caller and again by the destructor. After the first join,
        // joinable() is false, so the second call only returns the error.
        if (worker_.joinable()) worker_.join();
        return error_;
    }

private:
    void run() {
        for (;;) {
            std::pair<int, Image> item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
                // Reached only when closing with nothing queued, so every queued frame drains
                // before the worker exits.
                if (queue_.empty()) return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            std::string error;
            // The sink runs outside the lock, so push can queue the next frame while this one is
            // written.
            bool ok = sink_(item.first, item.second, error);
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the first error is kept. The frames still queued are dropped and the worker
            // stops, so every later push returns false.
            if (!ok && error_.empty()) {
                error_ = error.empty() ? "could not write a frame" : error;
                queue_.clear();
            }
            space_.notify_one();
            if (!error_.empty()) return;
        }
    }
    Sink sink_;
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<std::pair<int, Image>> queue_;
    bool closing_ = false;
    std::string error_;
    std::thread worker_;  // last: starts once the rest is built
};

void remove_quietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(utf8_path(path), ignored);
}

std::string frame_name(int index) {
    char name[32];
    // Names are 1-based and zero-padded: index 0 gives frame_00001.png and index 41 gives
    // frame_00042.png.
    std::snprintf(name, sizeof name, "frame_%05d.png", index + 1);
    return name;
}

// The folder made if missing, and its old frame_*.png files removed.
bool prepare_frame_folder(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = utf8_path(folder);
    // An error from create_directories is ignored here; is_directory decides whether the folder is
    // usable.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        error = "could not make the folder " + folder;
        return false;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string name = utf8_text(e.path().filename());
        // Only non-folders named "frame_…png" are removed (at least 10 characters: "frame_" plus
        // ".png"). Every other file in the folder stays.
        if (name.size() >= 10 && name.compare(0, 6, "frame_") == 0 && name.compare(name.size() - 4, 4, ".png") == 0 &&
            !e.is_directory(ec)) {
            if (!fs::remove(e.path(), ec)) {
                error = "could not remove the old frame " + name;
                return false;
            }
        }
    }
    // ec also carries a failure of the directory iteration itself, which ends the loop early.
    if (ec) {
        error = "could not read the folder " + folder + ": " + ec.message();
        return false;
    }
    return true;
}

bool write_frame_file(const std::string& folder, int index, const Image& frame, std::string& error) {
    std::vector<uint8_t> png = encode_png(frame);
    const std::string path = utf8_text(utf8_path(folder) / frame_name(index));
    if (png.empty()) {
        error = "could not encode " + path;
        return false;
    }
    std::FILE* f = open_file(path, "wb");
    // Both the write and the close must succeed. Otherwise the partial file is removed so that no
    // broken frame is left behind.
    bool ok = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(utf8_path(path), ignored);
        error = "could not write " + path;
    }
    return ok;
}

// The encoder's arguments for a raw RGBA stream of w x h at fps into `temp`
// (passed as "file:" so that no name is taken for an option or a protocol).
std::vector<std::string> video_arguments(const std::string& ffmpeg, const std::string& target, int w, int h, int fps,
                                         const std::string& temp) {
    // The container follows the target's extension: ".webm" in any case gives VP9 in WebM, and any
    // other name gives H.264 in MP4.
    const bool webm = ascii::lower(target).size() >= 5 &&
                      ascii::lower(target).compare(target.size() - 5, 5, ".webm") == 0;
    // Raw RGBA frames arrive on standard input at w x h and the given frame rate. There is no
    // audio, and the output is converted to yuv420p.
    std::vector<std::string> a = {ffmpeg, "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba",
                                  "-s", std::to_string(w) + "x" + std::to_string(h), "-framerate",
                                  std::to_string(fps), "-i", "pipe:0", "-an", "-pix_fmt", "yuv420p"};
    if (webm) {
        for (const char* s : {"-c:v", "libvpx-vp9", "-crf", "31", "-b:v", "0", "-row-mt", "1", "-deadline", "good",
                              "-cpu-used", "4", "-f", "webm"})
            a.emplace_back(s);
    } else {
        for (const char* s : {"-c:v", "libx264", "-crf", "18", "-preset", "medium", "-f", "mp4"}) a.emplace_back(s);
    }
    // -y lets the encoder overwrite the temp file, which already exists because it was created
    // beside the target.
    a.emplace_back("-y");
    a.push_back("file:" + temp);
    return a;
}

}  // namespace

bool run_flythrough(App& app, const std::string& target, int width, int height, int samples, double seconds, int fps,
                    std::string& error, const std::function<bool(int, int)>& progress) {
    if (!app.map.open || !app.map.scene.ready) {
        error = "no map is open";
        return false;
    }
    FlythroughPlan plan;
    if (!plan_flythrough(app, seconds, fps, plan, error)) return false;
    load_every_texture(app.map.scene, app.assets);

    const bool video = flythrough_is_video(target);
    std::string temp;
    PipedProcess encoder;
    FrameQueue::Sink sink;
    if (video) {
        // yuv420p halves the colour resolution in both directions, which is why both sides must be
        // even.
        if (width % 2 != 0 || height % 2 != 0) {
            error = "a video's width and height must be even";
            return false;
        }
        const std::string ffmpeg = find_program_on_path("ffmpeg");
        if (ffmpeg.empty()) {
            error = "ffmpeg was not found on PATH; install it (Debian: apt-get install ffmpeg) to make videos, or "
                    "give a folder for PNG frames";
            return false;
        }
        // The video goes to a temp file beside the target. The target is replaced only after every
        // step has succeeded.
        std::FILE* f = create_file_beside(target, temp, error);
        if (!f) {
            error = "could not write beside " + target + ": " + error;
            return false;
        }
        std::fclose(f);
        if (!start_piped_process(video_arguments(ffmpeg, target, width, height, fps, temp), encoder, error)) {
            remove_quietly(temp);
            return false;
        }
        // The sink holds the encoder by reference. It is only called inside the queue's scope
        // below, which ends before the encoder is finished.
        sink = [&encoder](int, const Image& frame, std::string& why) {
            if (write_piped_process(encoder, frame.pixels.data(), frame.pixels.size())) return true;
            why = "ffmpeg stopped reading frames";
            return false;
        };
    } else {
        if (!prepare_frame_folder(target, error)) return false;
        sink = [&target](int index, const Image& frame, std::string& why) {
            return write_frame_file(target, index, frame, why);
        };
    }

    bool ok = true;
    {
        // The queue's scope ends before the encoder is finished, so every frame has reached the
        // sink by then.
        FrameQueue queue(sink);
        for (int k = 0; ok && k < plan.frames; ++k) {
            // progress is told how many frames are done before each frame is drawn. If it returns
            // false, the run is cancelled.
            if (progress && !progress(k, plan.frames)) {
                ok = false;
                error = "cancelled";
                break;
            }
            Image frame;
            // Each frame's camera starts from the current view (app.fly), with the position, yaw
            // and pitch taken from the path.
            FlyCamera camera = flythrough_camera(plan, app.fly, k);
            if (!render_map_picture_from(app, camera, width, height, samples, frame, error)) {
                ok = false;
                break;
            }
            // A false push means the sink has failed. Its error is taken from finish() below.
            if (!queue.push(k, std::move(frame))) ok = false;
        }
        std::string sink_error = queue.finish();
        if (!sink_error.empty()) {
            ok = false;
            error = sink_error;
        }
    }
    // The final progress call, reporting all frames done, happens only on success.
    if (progress && ok) progress(plan.frames, plan.frames);
    if (video) {
        int code = finish_piped_process(encoder);
        // The encoder's exit code counts only when everything before it succeeded, so the first
        // error is the one reported.
        if (ok && code != 0) {
            ok = false;
            error = "ffmpeg failed (exit code " + std::to_string(code) + ")";
        }
        std::string why;
        if (ok && !replace_file(temp, target, why)) {
            ok = false;
            error = "could not put the video at " + target + ": " + why;
        }
        // On any failure the temp file is removed, and the target is left as it was.
        if (!ok) remove_quietly(temp);
    }
    return ok;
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
        // Jobs under 8 units print nothing. With a total of 40, the tenth changes at done 0, 4, 8
        // and so on, giving about ten lines.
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
    // A given --size sets both sides. Without one, the stage's size is used.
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

bool run_batch_flythrough(App& app) {
    const CommandLineOptions& o = app.options;
    int width = 0, height = 0;
    picture_size(app, width, height);
    // Only a size taken from the stage is made even, so 801 x 601 becomes 800 x 600 and 1 becomes
    // 2. A given --size is passed on unchanged, and an odd side then fails in run_flythrough.
    if (flythrough_is_video(o.flythrough) && o.size_width == 0) {
        // The stage's own size, made even for the video.
        width = std::max(width - width % 2, 2);
        height = std::max(height - height % 2, 2);
    }
    std::string error;
    ProgressLine line{"flythrough", "frames"};
    if (!run_flythrough(app, o.flythrough, width, height, o.samples, o.seconds, o.fps, error, std::ref(line))) {
        std::fprintf(stderr, "--flythrough: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "flythrough: wrote %s (%d x %d, %d fps)\n", o.flythrough.c_str(), width, height, o.fps);
    return true;
}

}  // namespace

void run_capture_steps(App& app) {
    const CommandLineOptions& o = app.options;
    // The two steps run independently: a failed render does not stop the flythrough, and either
    // failure sets result_capture_failed.
    if (!o.render.empty() && !run_render(app)) app.result = result_capture_failed;
    if (!o.flythrough.empty() && !run_batch_flythrough(app)) app.result = result_capture_failed;
}
