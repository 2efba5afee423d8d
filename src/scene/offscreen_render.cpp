/*
 * Renders a picture of any size up to kMaxOffscreenSide a side by splitting it into tiles that fit
 * the device's largest off-screen target. render_offscreen checks the job, derives the tile side
 * from the device limit and the sample grid from sample_grid, and makes one target that every tile
 * reuses. Each tile is cleared, drawn by the caller with a projection from crop_projection, read
 * back and box-filtered by downsample_tile into its place in the output. Once the target exists,
 * coverage marking, the bound target and the viewport are put back after the tile loop, whether it
 * succeeded, failed or was cancelled.
 */
#include "scene/offscreen_render.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/gpu.h"

int sample_grid(int samples) {
    switch (samples) {
        case 1: return 1;
        case 4: return 2;
        case 16: return 4;
        default: return 0;
    }
}

Mat4 crop_projection(const Mat4& projection, int x0, int y0, int tile_w, int tile_h, int width, int height) {
    // The tile spans x in [l, r] and y in [b, t] of normalised device
    // coordinates (y up: the picture's top row is +1). x' = (x - centre) *
    // scale, written on clip coordinates as x'c = scale * xc + offset * w.
    double l = -1.0 + 2.0 * x0 / width, r = -1.0 + 2.0 * (x0 + tile_w) / width;
    // Pixel rows run downwards while clip y runs up, so the tile's top row y0 maps to the larger
    // value t.
    double t = 1.0 - 2.0 * y0 / height, b = 1.0 - 2.0 * (y0 + tile_h) / height;
    Mat4 crop;
    // Example: a 100-pixel-wide picture and a tile from x0 50, 50 wide give l 0 and r 1, so scale
    // 2 and offset -1 send the tile's span to -1..1.
    crop.m[0] = float(2.0 / (r - l));
    crop.m[5] = float(2.0 / (t - b));
    crop.m[12] = float(-(r + l) / (r - l));
    crop.m[13] = float(-(t + b) / (t - b));
    return mul(crop, projection);
}

namespace {

// Box-filters the k x k samples of each pixel of a tile read back from the
// target (`samples`, its top-left ow*k x oh*k pixels used) into `out` at
// (ox, oy). With `coverage`, alpha is the covered share and the colour the
// mean of the covered samples only, so edges carry no background fringe.
void downsample_tile(const Image& samples, const std::vector<uint8_t>* coverage, int k, int ox, int oy, int ow,
                     int oh, Image& out) {
    // Each output pixel reads a k x k block of samples; the sample buffer's row stride is its own
    // width, which can exceed ow*k.
    const std::size_t sw = std::size_t(samples.width);
    const unsigned n = unsigned(k * k);
    for (int y = 0; y < oh; ++y) {
        uint8_t* dst = &out.pixels[(std::size_t(oy + y) * std::size_t(out.width) + std::size_t(ox)) * 4];
        for (int x = 0; x < ow; ++x, dst += 4) {
            unsigned sum[3] = {0, 0, 0}, covered = 0;
            for (int sy = 0; sy < k; ++sy) {
                std::size_t row = std::size_t(y * k + sy) * sw;
                for (int sx = 0; sx < k; ++sx) {
                    std::size_t at = row + std::size_t(x * k + sx);
                    if (coverage && !(*coverage)[at]) continue;
                    const uint8_t* p = &samples.pixels[at * 4];
                    sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
                    ++covered;
                }
            }
            // Only possible with coverage: without it every sample counts, so covered is n. A
            // pixel with no covered sample becomes transparent black.
            if (covered == 0) {
                dst[0] = dst[1] = dst[2] = dst[3] = 0;
                continue;
            }
            // Adding covered/2 rounds to nearest. For coverage, 3 of 4 samples give alpha (765 +
            // 2) / 4 = 191.
            for (int c = 0; c < 3; ++c) dst[c] = uint8_t((sum[c] + covered / 2) / covered);
            dst[3] = coverage ? uint8_t((covered * 255 + n / 2) / n) : 255;
        }
    }
}

}  // namespace

bool render_offscreen(const OffscreenJob& job, const TileDraw& draw, Image& out, std::string& error,
                      const std::function<bool(int, int)>& progress) {
    out = Image{};
    const int k = sample_grid(job.samples);
    if (job.width < 1 || job.height < 1 || job.width > kMaxOffscreenSide || job.height > kMaxOffscreenSide) {
        error = "the picture's size must be 1 to 16384 pixels a side";
        return false;
    }
    if (k == 0) {
        error = "samples must be 1, 4 or 16";
        return false;
    }
    if (!draw) {
        error = "nothing to draw";
        return false;
    }
    const int device = gpu_max_target_size();
    if (device <= 0) {
        error = "this renderer cannot draw off-screen";
        return false;
    }
    // An explicit max_tile is still clamped to the device; otherwise the device side is capped at
    // kDefaultMaxTile.
    int side = job.max_tile > 0 ? std::min(job.max_tile, device) : std::min(device, kDefaultMaxTile);
    // A tile holds whole pixels: its rendered side is a multiple of the grid.
    const int tile = std::max(side / k, 1);
    if (tile * k > device) {
        error = "this renderer's off-screen targets are too small for " + std::to_string(job.samples) + " samples";
        return false;
    }
    // Rounded up, so a width of 5000 with 1024-pixel tiles takes 5 columns, the last one narrower.
    const int cols = (job.width + tile - 1) / tile, rows = (job.height + tile - 1) / tile;
    const int total = cols * rows;
    // The target is sized for the largest tile, so a picture smaller than a tile gets a target
    // just its size times k.
    const int target_w = std::min(job.width, tile) * k, target_h = std::min(job.height, tile) * k;

    try {
        out.resize(job.width, job.height);
    } catch (const std::bad_alloc&) {
        out = Image{};
        error = "not enough memory for a picture of " + std::to_string(job.width) + " x " +
                std::to_string(job.height) + " pixels";
        return false;
    }
    GpuTarget target = gpu_make_target(target_w, target_h);
    if (!gpu_valid(target)) {
        out = Image{};
        error = "could not make an off-screen target of " + std::to_string(target_w) + " x " +
                std::to_string(target_h) + " pixels";
        return false;
    }

    bool ok = true;
    // The first progress call comes before any drawing; cancelling there skips the loop but still
    // reaches the clean-up below.
    if (progress && !progress(0, total)) {
        ok = false;
        error = "cancelled";
    }
    // Only the RGB bytes of the ARGB background are used; the clear alpha is always 1.
    const uint8_t br = uint8_t(job.background >> 16), bg = uint8_t(job.background >> 8), bb = uint8_t(job.background);
    Image samples;
    std::vector<uint8_t> coverage;
    gpu_mark_coverage(job.transparent);
    for (int i = 0; ok && i < total; ++i) {
        const int ox = (i % cols) * tile, oy = (i / cols) * tile;
        // Edge tiles are clipped to the picture: with width 5000, the tile at ox 4096 is 904 wide.
        const int ow = std::min(tile, job.width - ox), oh = std::min(tile, job.height - oy);
        if (!gpu_bind_target(target)) {
            ok = false;
            error = "could not draw into the off-screen target";
            break;
        }
        // Only the tile's rendered part of the target is drawn; downsample_tile reads the same
        // top-left region back.
        gpu_viewport(0, 0, ow * k, oh * k);
        gpu_clear(br, bg, bb, 1.0f, 0);
        // The crop is computed in sample space, on a picture of width*k by height*k, so the tiles
        // line up sample for sample.
        Mat4 projection = crop_projection(job.projection, ox * k, oy * k, ow * k, oh * k, job.width * k,
                                          job.height * k);
        draw(job.view, projection, ow * k, oh * k);
        // The read-back may be larger than the tile's region, but never smaller.
        if (!gpu_read_target(target, samples) || samples.width < ow * k || samples.height < oh * k) {
            ok = false;
            error = "could not read the off-screen target back";
            break;
        }
        if (job.transparent && !gpu_read_target_coverage(target, coverage)) {
            ok = false;
            error = "this renderer cannot make a transparent background";
            break;
        }
        downsample_tile(samples, job.transparent ? &coverage : nullptr, k, ox, oy, ow, oh, out);
        // Cancelling after a tile ends the loop through ok, and the output is then emptied.
        if (progress && !progress(i + 1, total)) {
            ok = false;
            error = "cancelled";
        }
    }
    gpu_mark_coverage(false);
    gpu_bind_target(GpuTarget{});
    gpu_destroy_target(target);
    int bw = 0, bh = 0;
    gpu_back_buffer(bw, bh);
    gpu_viewport(0, 0, bw, bh);
    // A failed or cancelled render never leaves a partly assembled picture in out.
    if (!ok) out = Image{};
    return ok;
}
