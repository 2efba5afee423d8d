// Captures of the open map: pictures of the map alone at any size
// (--render, File > "Save picture of the view..."), and flythroughs along the
// camera path into numbered PNG frames or a video (--flythrough), plus the
// picture file writer that --shot shares.
//
// Everything here draws through render_offscreen (scene/offscreen_render.h)
// after every texture of the map is loaded, so a picture never shows a
// half-streamed map, and a flythrough steps its time by exact fractions of a
// second, so the same command gives the same frames on every run.
//
// GUI thread only (it draws and reads the open map).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "edit/edit_document.h"
#include "formats/image.h"
#include "scene/camera.h"

struct App;

// The tile side forced by the KESTROME_MAX_TILE environment variable (a
// test aid: small tiles on a device that could draw the whole picture at
// once); 0 when unset or not a whole number above 0.
int capture_max_tile();

// Writes `picture` to `path`: a PNG when the name ends with ".png" (case
// ignored), else a 24-bit BMP. The file is replaced in one step. False with
// `error` on failure.
bool write_picture_file(const std::string& path, const Image& picture, std::string& error);

// A picture of the map alone (pieces, sky, lighting and textures as the view
// options say, and the props; no dots, markers, hover or selection
// outlines) from the fly camera, at width x height with 1, 4 or 16 samples.
// Loads every texture first. False with `error` when no map is open or the
// render fails (`progress` as render_offscreen's).
bool render_map_picture(App& app, int width, int height, int samples, Image& out, std::string& error,
                        const std::function<bool(int, int)>& progress = {});

// The same from any camera pose (a flythrough's frames).
bool render_map_picture_from(App& app, const FlyCamera& camera, int width, int height, int samples, Image& out,
                             std::string& error, const std::function<bool(int, int)>& progress = {});

// Rows y0 .. y0 + rows - 1 of the picture render_map_picture_from would give
// at width x height (the projection cropped to the band): a large picture
// drawn a band at a time, with the interface answering in between. Loads
// every texture first.
bool render_map_picture_rows(App& app, const FlyCamera& camera, int width, int height, int samples, int y0, int rows,
                             Image& out, std::string& error);

// File > "Save picture of the view...": the flow its dialog
// (app.ui.picture_dialog) drives, a band of rows a frame so the interface
// answers while a large picture is drawn.
// Starts drawing a width x height picture (clamped to 1 .. the largest side
// render_offscreen takes) with 1, 4 or 16 samples from the fly camera as it is
// now: bands of about a million samples each.
void start_view_picture(App& app, int width, int height, int samples);
// Draws the next band. True once the last band is in; on a failure the
// drawing stops, the picture goes and the dialog's error says why.
bool draw_view_picture_band(App& app);
// Stops drawing and drops the picture.
void cancel_view_picture(App& app);
// Takes the finished picture out of the dialog's state, asks for a PNG file
// (named after the .kst file or the map) and writes it, logging the result.
void save_view_picture(App& app);

// The stage's size in pixels (the default of --size), at least 1 x 1.
void stage_picture_size(const App& app, int& width, int& height);

// What a flythrough flies: the edit's camera path, or without one the map's
// default flight (camera spots, then spawn points).
std::vector<PathKey> flythrough_path(const App& app);

// A flythrough's frames: `frames` = round(seconds x fps); frame k shows
// time k / fps, the path's flight stretched over `seconds`.
struct FlythroughPlan {
    std::vector<PathKey> path;
    double path_seconds = 0;  // the flight's own length
    double seconds = 0;       // the flythrough's length
    int fps = 30;
    int frames = 0;
};
// `seconds` 0 takes the path's length. False with `error` when there is
// nothing to fly (no keyframes; one keyframe without seconds; no frames).
bool plan_flythrough(const App& app, double seconds, int fps, FlythroughPlan& plan, std::string& error);
// The camera of frame k (`base` gives the field of view and speed).
FlyCamera flythrough_camera(const FlythroughPlan& plan, const FlyCamera& base, int frame);

// Renders the frames (every texture loaded first) and writes them: into
// the folder `target` (made if missing, old frame_*.png removed first) as
// frame_00001.png, ...; or, for an .mp4 or .webm name, through ffmpeg (found
// on PATH) into a temporary file beside it that is renamed over it when
// ffmpeg succeeds. PNG encoding or the pipe runs on a second thread.
// `progress(done, total)` between frames; returning false cancels. False
// with `error` on any failure, leaving nothing under a video's name.
bool run_flythrough(App& app, const std::string& target, int width, int height, int samples, double seconds, int fps,
                    std::string& error, const std::function<bool(int, int)>& progress = {});

// The batch capture steps, run with the other batch steps once the map is
// open: --render, then --flythrough. A failure prints a line on standard
// error and sets result_capture_failed.
void run_capture_steps(App& app);
