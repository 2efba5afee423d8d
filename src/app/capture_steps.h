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

#include "formats/image.h"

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

// The stage's size in pixels (the default of --size), at least 1 x 1.
void stage_picture_size(const App& app, int& width, int& height);

// The batch capture steps, run with the other batch steps once the map is
// open: --render, then --flythrough. A failure prints a line on standard
// error and sets result_capture_failed.
void run_capture_steps(App& app);
