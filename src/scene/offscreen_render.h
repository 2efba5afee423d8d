// Off-screen pictures at any size: the caller's drawing rendered in tiles
// into an off-screen target, read back, box-filtered down from a grid of
// samples per pixel and put together into one picture of up to 16384 x 16384
// pixels, whatever the window's size.
//
// Each tile is drawn with the picture's own view and a projection cropped to
// the tile (an off-centre sub-frustum in clip space, which holds for
// perspective and orthographic projections alike), so the tiles meet without
// seams: put together they give the picture one big target would give.
//
// GUI thread only (it draws through the gpu module). The caller owns the
// output picture; the target made here is released before returning.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "formats/image.h"
#include "formats/math_types.h"

// The tile side used when the job leaves it to the device: large enough
// that a 16K picture takes few tiles, small enough that a software renderer's
// colour and depth buffers stay at 128 MiB.
inline constexpr int kDefaultMaxTile = 4096;
inline constexpr int kMaxOffscreenSide = 16384;

struct OffscreenJob {
    int width = 0, height = 0;  // the final picture, 1..16384 each
    int samples = 1;            // 1, 4 or 16: a 1x1, 2x2 or 4x4 grid per pixel, box-filtered down
    // 0: tiles of the device's largest target side, at most kDefaultMaxTile;
    // > 0: tiles of at most this many rendered pixels a side (tests, and the
    // KESTROME_MAX_TILE test aid of batch runs).
    int max_tile = 0;
    // Pixels no draw covers come out with alpha 0 (their colour black), the
    // covered ones 255 (edges in between with samples). Needs a device that
    // reads coverage back (OpenGL and Direct3D 9 do; without it the job
    // fails with a message saying so).
    bool transparent = false;
    uint32_t background = 0xFF0A0A0C;  // the clear colour (ARGB; alpha ignored)
    Mat4 view, projection;             // any projection, perspective or orthographic
};

// Called once per tile with the tile's matrices (the projection already
// cropped to the tile) and the tile's rendered size. The target is bound,
// cleared and its viewport set to (0, 0, tile_width, tile_height): the caller
// only draws (the map alone, or the map and its own overlays) and must not
// change the viewport or the bound target.
using TileDraw = std::function<void(const Mat4& view, const Mat4& projection, int tile_width, int tile_height)>;

// Renders every tile, reads it back, downsamples its samples and assembles
// `out` (RGBA, top row first). `progress(done, total)` is called before the
// first tile (done 0) and after each one; returning false cancels, and the
// call returns false with error "cancelled". On failure `error` says why
// (a bad size or sample count, no off-screen targets, not enough memory) and
// `out` is left empty. Leaves the back buffer bound, its whole viewport set.
bool render_offscreen(const OffscreenJob& job, const TileDraw& draw, Image& out, std::string& error,
                      const std::function<bool(int, int)>& progress = {});

// The projection of the tile (x0, y0, tile_w, tile_h) of a width x height
// picture (pixels, origin at the top left): `projection` followed by the
// clip-space scale and offset that stretch the tile's part of the picture
// over the whole clip square. Tiles drawn with it and put side by side give
// the picture drawn with `projection`.
Mat4 crop_projection(const Mat4& projection, int x0, int y0, int tile_w, int tile_h, int width, int height);

// The grid side of a sample count (1 -> 1, 4 -> 2, 16 -> 4); 0 for any other.
int sample_grid(int samples);
