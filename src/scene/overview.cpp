// [SECTION] Floors and bands
// [SECTION] Transform and items
// [SECTION] Label text (stb_truetype)
// [SECTION] Drawing over the picture
// [SECTION] Rendering
#include "scene/overview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/gpu.h"
#include "scene/map_objects.h"
#include "scene/offscreen_render.h"
#include "scene/renderer.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#endif
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Calls `each(p0, p1, p2)` for every triangle the stage draws: sky ranges
// and blank materials without a swap are left out.
template <typename Each>
void for_each_drawn_triangle(const MapView& view, Each each) {
    // Yields nothing without a scene or an edited vertex list. Vertices come from the edited list,
    // grouped as three consecutive vertices per triangle.
    if (!view.scene || !view.edited_vertices) return;
    const MapScene& scene = *view.scene;
    const std::vector<SceneVertex>& v = *view.edited_vertices;
    for (const DrawRange& range : scene.ranges) {
        if (range.sky) continue;
        if (range.world_model && !scene.options.world_models) continue;
        std::size_t m = std::size_t(range.material);
        bool blank = m < scene.materials.size() && scene.materials[m].blank;
        // A blank material is drawn only when an override applies to it, and never in the original
        // view.
        if (blank && (view.original || !material_override(scene, m))) continue;
        // The end is clamped to the vertex list, so a range reaching past it stops early; leftover
        // vertices that do not make a whole triangle are ignored.
        uint64_t end = std::min<uint64_t>(uint64_t(range.first_vertex) + range.vertex_count, v.size());
        for (uint64_t i = range.first_vertex; i + 2 < end; i += 3)
            each(v[i].position, v[i + 1].position, v[i + 2].position);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Floors and bands
// ---------------------------------------------------------------------------
std::vector<FloorLevel> find_floors(const MapView& view) {
    // Floors come from an area-weighted histogram of up-facing triangle heights in bins of 8
    // units. Each bin is smoothed over a five-bin window, and the heaviest windows are taken one
    // by one as floors, each at least kFloorSpacing from the others, until a window falls below
    // kFloorShare of the total area.
    std::vector<FloorLevel> floors;
    constexpr float bin = 8.0f;
    constexpr int half_window = 2;  // bins on each side
    float lo = 1e30f, hi = -1e30f;
    std::vector<std::pair<float, double>> up;  // height, area
    for_each_drawn_triangle(view, [&](Vec3 a, Vec3 b, Vec3 c) {
        // The length of the cross product is twice the triangle's area, hence the halving when the
        // area is stored.
        Vec3 n = cross(b - a, c - a);
        float len = length(n);
        // A triangle too large for a float's area (corners far out) says
        // nothing about floors and would make every sum infinite.
        if (!(len > 1e-6f) || !std::isfinite(len)) return;
        // n.y / len is the cosine of the angle between the face normal and +Y.
        if (n.y / len < kFloorUpY) return;  // facing up (ceilings face down)
        float h = (a.y + b.y + c.y) / 3.0f;
        if (!std::isfinite(h)) return;
        up.emplace_back(h, double(len) * 0.5);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    });
    if (up.empty()) return floors;
    // Example: heights from 0 to 100 give 12.5, truncated to 12, plus one: 13 bins. The count is
    // capped near a million.
    const std::size_t bins = std::size_t(std::min(1e6f, (hi - lo) / bin)) + 1;
    std::vector<double> area(bins, 0.0), moment(bins, 0.0);
    double total = 0;
    for (const auto& [h, a] : up) {
        // In double and clamped before the conversion: a map spanning more
        // heights than the bins cover (or more than a float holds) puts its
        // top heights into the last bin instead of an index out of range.
        const double offset = (double(h) - double(lo)) / bin;
        // Example: with lo 0 and 13 bins, height 100 gives offset 12.5 and lands in bin 12, the
        // last one.
        std::size_t i = offset < double(bins - 1) ? std::size_t(offset) : bins - 1;
        area[i] += a;
        moment[i] += a * double(h);
        total += a;
    }
    // window[i] sums the area of bins i-2 to i+2, truncated at both ends of the histogram.
    std::vector<double> window(bins, 0.0);
    for (std::size_t i = 0; i < bins; ++i)
        for (std::ptrdiff_t k = -half_window; k <= half_window; ++k) {
            std::ptrdiff_t j = std::ptrdiff_t(i) + k;
            if (j >= 0 && std::size_t(j) < bins) window[i] += area[std::size_t(j)];
        }
    // On a strictly greater comparison, ties keep the lowest bin. The nearness test here uses the
    // bin's centre; the test below uses the weighted mean height.
    while (true) {
        std::size_t best = bins;
        for (std::size_t i = 0; i < bins; ++i) {
            float centre = lo + (float(i) + 0.5f) * bin;
            bool near = false;
            for (const FloorLevel& f : floors) near = near || std::fabs(f.height - centre) < kFloorSpacing;
            if (near || window[i] <= 0) continue;
            if (best == bins || window[i] > window[best]) best = i;
        }
        if (best == bins || window[best] < kFloorShare * total) break;
        // The window's area a equals window[best], which is positive, so the division below cannot
        // be by zero.
        double a = 0, m = 0;
        for (std::ptrdiff_t k = -half_window; k <= half_window; ++k) {
            std::ptrdiff_t j = std::ptrdiff_t(best) + k;
            if (j >= 0 && std::size_t(j) < bins) a += area[std::size_t(j)], m += moment[std::size_t(j)];
        }
        FloorLevel f;
        // The floor's height is the area-weighted mean of the heights in the five bins, not the
        // bin centre.
        f.height = float(m / a);
        f.area = a;
        // A mean pulled towards a neighbour could come within the spacing of
        // a floor already found; such a window is not a floor of its own.
        bool near = false;
        for (const FloorLevel& g : floors) near = near || std::fabs(g.height - f.height) < kFloorSpacing;
        // Every pass zeroes one positive window, so the loop ends after at most `bins` passes,
        // even when the floor is rejected.
        window[best] = 0;
        if (!near) floors.push_back(f);
    }
    std::sort(floors.begin(), floors.end(), [](const FloorLevel& a, const FloorLevel& b) { return a.height < b.height; });
    // The lowest band reaches down to the lower of the scene's bounds and the lowest up-facing
    // height, so nothing below the first floor falls outside every band.
    const float map_bottom = view.scene ? std::min(view.scene->bounds_min.y, lo) : lo;
    for (std::size_t i = 0; i < floors.size(); ++i) {
        FloorLevel& f = floors[i];
        // Every band but the lowest starts kFloorBelow under its floor. Each ends kCeilingAbove
        // over it, cut to stop kNextFloorGap short of the next floor.
        f.band_min = i == 0 ? map_bottom : f.height - kFloorBelow;
        f.band_max = f.height + kCeilingAbove;
        if (i + 1 < floors.size()) f.band_max = std::min(f.band_max, floors[i + 1].height - kNextFloorGap);
    }
    return floors;
}

// Returns a slice that is off when there is no scene or no floor. Otherwise it spans from the
// map's bottom to kCeilingAbove above the highest floor.
HeightSlice default_overview_slice(const MapView& view, const std::vector<FloorLevel>& floors) {
    HeightSlice s;
    if (!view.scene || floors.empty()) return s;
    s.on = true;
    s.min_y = std::min(view.scene->bounds_min.y, floors.front().band_min);
    s.max_y = floors.back().height + kCeilingAbove;
    return s;
}

// ---------------------------------------------------------------------------
// [SECTION] Transform and items
// ---------------------------------------------------------------------------
OverviewTransform overview_transform(Vec3 mn, Vec3 mx, int size) {
    // The longer of the x and z extents maps to `size` pixels, and the shorter side is scaled to
    // match. Example: extents 1000 by 500 at size 1000 become 1080 by 540 with the margin, 1.08
    // units per pixel, and a picture of 1000 by 500.
    OverviewTransform t;
    // Each extent is at least one unit, so a flat or degenerate box never divides by zero.
    double w = std::max(1.0, double(mx.x) - double(mn.x));
    double h = std::max(1.0, double(mx.z) - double(mn.z));
    w *= 1.08, h *= 1.08;  // 4% margin on each side
    double longer = std::max(w, h);
    t.units_per_pixel = longer / double(size);
    t.width = w >= h ? size : std::max(1, int(std::ceil(w / t.units_per_pixel)));
    t.height = h >= w ? size : std::max(1, int(std::ceil(h / t.units_per_pixel)));
    double cx = (double(mn.x) + double(mx.x)) * 0.5, cz = (double(mn.z) + double(mx.z)) * 0.5;
    t.left = cx - double(t.width) * t.units_per_pixel * 0.5;
    // The picture is centred on the bounds. Its top edge is the largest z, because e is negative
    // and rows grow as z shrinks.
    t.top = cz + double(t.height) * t.units_per_pixel * 0.5;
    // These coefficients give px = (x - left) / upp - 0.5 and py = (top - z) / upp - 0.5, so each
    // pixel's centre falls on a whole number.
    t.a = 1.0 / t.units_per_pixel;
    t.c = -t.left / t.units_per_pixel - 0.5;
    t.e = -1.0 / t.units_per_pixel;
    t.f = t.top / t.units_per_pixel - 0.5;
    return t;
}

Mat4 overview_projection(const OverviewTransform& t, float y_bottom, float y_top) {
    Mat4 p;
    for (float& v : p.m) v = 0;
    const double ww = double(t.width) * t.units_per_pixel, hh = double(t.height) * t.units_per_pixel;
    const double bottom = t.top - hh;
    // The floor of 1e-3 keeps the depth scale finite when the two heights coincide.
    const double depth = std::max(1e-3, double(y_top) - double(y_bottom));
    p.m[0] = float(2.0 / ww);
    p.m[12] = float(-2.0 * t.left / ww - 1.0);
    p.m[9] = float(2.0 / hh);
    p.m[13] = float(-2.0 * bottom / hh - 1.0);
    p.m[6] = float(-1.0 / depth);
    p.m[14] = float(double(y_top) / depth);
    p.m[15] = 1;
    return p;
}

std::vector<OverviewItem> overview_items(const MapView& view, const HeightSlice& slice, unsigned layers,
                                         const OverviewTransform& t) {
    std::vector<OverviewItem> items;
    // An item outside the slice's heights is dropped. Its pixel position comes from the transform.
    auto add = [&](std::string name, const char* kind, const char* team, Vec3 p, uint32_t colour, bool label) {
        if (!slice.holds(p.y)) return;
        OverviewItem it;
        it.name = std::move(name);
        it.kind = kind;
        it.team = team;
        it.world = p;
        t.pixel(p.x, p.z, it.px, it.py);
        it.colour = colour;
        it.label = label;
        items.push_back(std::move(it));
    };
    if (view.objects)
        for (const MapObject& o : *view.objects) {
            // Only spawns and cameras are kept, each behind its layer bit. Positions come from
            // object_position, which applies the edits, and objects the edits hide are dropped.
            ObjectClass c = classify_object(o.name);
            if (c == ObjectClass::other) continue;
            if (c == ObjectClass::spawn && !(layers & overview_spawns)) continue;
            if (c == ObjectClass::camera && !(layers & overview_cameras)) continue;
            bool hidden = false;
            Vec3 p = object_position(o, view.edits, &hidden);
            if (hidden) continue;
            if (c == ObjectClass::camera) {
                add(o.name, "camera", "", p, kCameraColour, false);
                continue;
            }
            SpawnTeam team = spawn_team(o.name);
            add(o.name, "spawn", team == SpawnTeam::bl ? "BL" : team == SpawnTeam::gr ? "GR" : "", p,
                spawn_colour(team), false);
        }
    // Markers need both the edits and the marker layer. They are the only items with label true,
    // so only their names get text. An unnamed marker shows its kind's label.
    if (view.edits && (layers & overview_markers))
        for (const Marker& m : view.edits->markers) {
            const char* team = m.kind == "spawn_bl" ? "BL" : m.kind == "spawn_gr" ? "GR" : "";
            add(m.name.empty() ? std::string(marker_kind_label(m.kind)) : m.name, "marker", team, m.pos,
                marker_colour(m.kind), true);
        }
    return items;
}

// ---------------------------------------------------------------------------
// [SECTION] Label text (stb_truetype)
// ---------------------------------------------------------------------------
namespace {

struct LabelFont {
    std::vector<uint8_t> bytes;
    stbtt_fontinfo info{};
    bool ok = false;
};

// Reads the file in 64 KiB chunks and stops once 64 MiB have been collected, so it can overshoot
// by one chunk. Files under 12 bytes are refused. The first font of a collection is used.
// stbtt_InitFont keeps a pointer into font.bytes, so the bytes must outlive the font info.
bool load_label_font(const std::string& path, LabelFont& font) {
    if (path.empty()) return false;
    std::FILE* f = open_file(path, "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && font.bytes.size() < (64u << 20))
        font.bytes.insert(font.bytes.end(), buffer, buffer + n);
    std::fclose(f);
    if (font.bytes.size() < 12) return false;
    int offset = stbtt_GetFontOffsetForIndex(font.bytes.data(), 0);
    if (offset < 0) return false;
    font.ok = stbtt_InitFont(&font.info, font.bytes.data(), offset) != 0;
    return font.ok;
}

// Next code point of UTF-8 text; bad bytes read as U+FFFD, one byte each.
uint32_t next_code_point(const std::string& s, std::size_t& i) {
    // Example: the bytes C3 A9 give extra 1, then 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9. A
    // stray continuation byte, or a lead byte from F8 up, costs one byte.
    unsigned char c = (unsigned char)s[i++];
    if (c < 0x80) return c;
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // A cut-short sequence leaves i on the offending byte, so that byte is read again as the
        // start of the next code point.
        if (i >= s.size() || ((unsigned char)s[i] & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | ((unsigned char)s[i++] & 0x3F);
    }
    return cp;
}

// The label as coverage (0..255), `w` x `h`, with `pad` pixels of room on
// every side for the outline. Control characters are left out; at most 64
// code points are drawn.
std::vector<uint8_t> rasterise_label(const LabelFont& font, const std::string& text, float pixel_height, int pad,
                                     int& w, int& h) {
    // Lays the label out twice: first it measures the total advance with kerning to size the
    // buffer, then it draws each glyph at the same advances.
    const float scale = stbtt_ScaleForPixelHeight(&font.info, pixel_height);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &gap);
    std::vector<uint32_t> cps;
    for (std::size_t i = 0; i < text.size() && cps.size() < 64;) {
        uint32_t cp = next_code_point(text, i);
        // Skips the C0 controls, DEL and the C1 controls. Skipped code points do not count towards
        // the 64.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;
        cps.push_back(cp);
    }
    float advance = 0;
    for (std::size_t k = 0; k < cps.size(); ++k) {
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&font.info, int(cps[k]), &adv, &lsb);
        advance += float(adv) * scale;
        if (k + 1 < cps.size())
            advance += float(stbtt_GetCodepointKernAdvance(&font.info, int(cps[k]), int(cps[k + 1]))) * scale;
    }
    const int baseline = int(std::ceil(float(ascent) * scale));
    // The width adds the outline padding on both sides plus two pixels of slack for glyphs that
    // overhang their advance.
    w = int(std::ceil(advance)) + 2 * pad + 2;
    h = baseline + int(std::ceil(float(-descent) * scale)) + 2 * pad;
    std::vector<uint8_t> cov(std::size_t(w) * std::size_t(h), 0);
    float x = float(pad);
    for (std::size_t k = 0; k < cps.size(); ++k) {
        int gw = 0, gh = 0, xo = 0, yo = 0;
        // The glyph is rendered with the fractional part of the pen position as a subpixel shift,
        // so fractional advances are honoured.
        unsigned char* g = stbtt_GetCodepointBitmapSubpixel(&font.info, scale, scale, x - std::floor(x), 0,
                                                            int(cps[k]), &gw, &gh, &xo, &yo);
        if (g) {
            int ox = int(std::floor(x)) + xo, oy = pad + baseline + yo;
            for (int yy = 0; yy < gh; ++yy)
                for (int xx = 0; xx < gw; ++xx) {
                    int px = ox + xx, py = oy + yy;
                    if (px < 0 || py < 0 || px >= w || py >= h) continue;
                    uint8_t& d = cov[std::size_t(py) * std::size_t(w) + std::size_t(px)];
                    // Where glyphs overlap, the stronger coverage wins rather than adding up.
                    d = std::max(d, g[yy * gw + xx]);
                }
            stbtt_FreeBitmap(g, nullptr);
        }
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&font.info, int(cps[k]), &adv, &lsb);
        x += float(adv) * scale;
        if (k + 1 < cps.size())
            x += float(stbtt_GetCodepointKernAdvance(&font.info, int(cps[k]), int(cps[k + 1]))) * scale;
    }
    return cov;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Drawing over the picture
// ---------------------------------------------------------------------------
namespace {

// Blends colour (ARGB, its alpha ignored) at coverage `a` (0..1) over the pixel.
void blend(Image& img, int x, int y, uint32_t colour, float a) {
    // Performs the "over" operation on straight, non-premultiplied colour. Example: over a fully
    // transparent pixel (da 0) at a 0.5, oa is 0.5 and the colour is the source unchanged, not
    // darkened.
    if (x < 0 || y < 0 || x >= img.width || y >= img.height || a <= 0) return;
    a = std::min(a, 1.0f);
    uint8_t* p = &img.pixels[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
    const float src[3] = {float((colour >> 16) & 0xFF), float((colour >> 8) & 0xFF), float(colour & 0xFF)};
    const float da = float(p[3]) / 255.0f;
    const float oa = a + da * (1 - a);
    for (int c = 0; c < 3; ++c) {
        float v = oa > 0 ? (src[c] * a + float(p[c]) * da * (1 - a)) / oa : 0;
        p[c] = uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
    }
    p[3] = uint8_t(std::clamp(oa * 255.0f + 0.5f, 0.0f, 255.0f));
}

// A filled disc (or square) with an outline, anti-aliased on the edge.
void draw_dot(Image& img, double cx, double cy, float radius, float outline, uint32_t fill, bool square) {
    // The loop box reaches one pixel past the outline. Each pixel gets the dark outline disc of
    // radius r_out first, then the fill disc. The 0.5 - d ramp gives each edge a one-pixel soft
    // border; square uses the larger axis distance.
    const float r_out = radius + outline;
    const int x0 = int(std::floor(cx - r_out - 1)), x1 = int(std::ceil(cx + r_out + 1));
    const int y0 = int(std::floor(cy - r_out - 1)), y1 = int(std::ceil(cy + r_out + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float dx = float(double(x) - cx), dy = float(double(y) - cy);
            const float d = square ? std::max(std::fabs(dx), std::fabs(dy)) : std::sqrt(dx * dx + dy * dy);
            blend(img, x, y, 0xFF101014, std::clamp(r_out + 0.5f - d, 0.0f, 1.0f));
            blend(img, x, y, fill, std::clamp(radius + 0.5f - d, 0.0f, 1.0f));
        }
}

// Covers the half-open rectangle [x0, x1) x [y0, y1), clipped to the image.
void fill_rect(Image& img, int x0, int y0, int x1, int y1, uint32_t colour, float a) {
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) blend(img, x, y, colour, a);
}

struct Rect {
    int x0, y0, x1, y1;
    // Half-open: rectangles that only touch along an edge do not overlap.
    bool overlaps(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Draws a rasterised label with a dark outline `pad` pixels wide.
void draw_label(Image& img, const std::vector<uint8_t>& cov, int w, int h, int pad, int x, int y, uint32_t colour) {
    // The outline at each pixel is the strongest coverage within about `pad` pixels, with pad*pad
    // + 1 rounding out the disc, drawn at 90% before the text goes on top. It stays inside the
    // label's box, which the padding leaves room for.
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            int best = 0;
            for (int oy = -pad; oy <= pad; ++oy)
                for (int ox = -pad; ox <= pad; ++ox) {
                    if (ox * ox + oy * oy > pad * pad + 1) continue;
                    int sx = xx + ox, sy = yy + oy;
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                    best = std::max(best, int(cov[std::size_t(sy) * std::size_t(w) + std::size_t(sx)]));
                }
            blend(img, x + xx, y + yy, 0xFF08080A, float(best) / 255.0f * 0.9f);
            blend(img, x + xx, y + yy, colour, float(cov[std::size_t(yy) * std::size_t(w) + std::size_t(xx)]) / 255.0f);
        }
}

// A "nice" length (1, 2 or 5 times a power of ten) near `target`.
double nice_length(double target) {
    // Returns the largest of 5, 2 and 1 times the power of ten that does not exceed the target.
    // Example: 37 gives p 10; 50 is too large, so the answer is 20.
    double p = std::pow(10.0, std::floor(std::log10(std::max(target, 1e-9))));
    for (double m : {5.0, 2.0, 1.0})
        if (m * p <= target) return m * p;
    return p;
}

}  // namespace

void draw_overview_items(Image& img, const OverviewTransform& t, const std::vector<OverviewItem>& items,
                         unsigned layers, const std::string& font_file, bool& labels_drawn) {
    labels_drawn = true;
    // k is 1 when the longer side is 2048 pixels; sizes scale with it, and the minimums keep small
    // pictures legible.
    const float k = float(std::max(img.width, img.height)) / 2048.0f;
    const float radius = std::max(4.0f, 9.0f * k), outline = std::max(1.5f, 2.5f * k);
    const float text_px = std::max(14.0f, 28.0f * k);  // cap height about 20 px at 2048
    // The scale bar's and the arrow's labels: smaller, but never so small
    // that the "+" of "+Z" drowns in its outline.
    const float small_px = std::max(15.0f, text_px * 0.8f);
    const int pad = std::max(2, int(std::lround(2.5f * k)));
    LabelFont font;
    bool want_text = (layers & overview_scale) != 0;
    for (const OverviewItem& it : items) want_text = want_text || it.label;
    // The font is read only when the scale bar or some label needs text; a failed read clears
    // labels_drawn and draws no text at all.
    if (want_text && !load_label_font(font_file, font)) labels_drawn = false;

    for (const OverviewItem& it : items) draw_dot(img, it.px, it.py, radius, outline, it.colour, it.kind == "camera");

    // Labels: right of the dot, else left, above, below; the first place that
    // covers no earlier label (nor a dot) and stays inside the picture wins,
    // else the first place.
    std::vector<Rect> taken;
    // The dot boxes are pushed in item order, so entry q below items.size() is the dot of
    // items[q]; the own-dot test relies on that.
    for (const OverviewItem& it : items) {
        int r = int(std::ceil(radius + outline));
        taken.push_back({int(it.px) - r, int(it.py) - r, int(it.px) + r + 1, int(it.py) + r + 1});
    }
    if (font.ok)
        for (const OverviewItem& it : items) {
            if (!it.label) continue;
            int w = 0, h = 0;
            std::vector<uint8_t> cov = rasterise_label(font, it.name, text_px, pad, w, h);
            const int gap = int(radius + outline) + 2;
            const int cx = int(std::lround(it.px)), cy = int(std::lround(it.py));
            const Rect places[4] = {{cx + gap, cy - h / 2, cx + gap + w, cy - h / 2 + h},
                                    {cx - gap - w, cy - h / 2, cx - gap, cy - h / 2 + h},
                                    {cx - w / 2, cy - gap - h, cx - w / 2 + w, cy - gap},
                                    {cx - w / 2, cy + gap, cx - w / 2 + w, cy + gap + h}};
            const Rect* chosen = &places[0];
            for (const Rect& p : places) {
                bool inside = p.x0 >= 0 && p.y0 >= 0 && p.x1 <= img.width && p.y1 <= img.height;
                bool free = inside;
                for (std::size_t q = 0; free && q < taken.size(); ++q) {
                    // The item's own dot does not count against it.
                    const Rect& o = taken[q];
                    bool own = q < items.size() && &items[q] == &it;
                    free = own || !p.overlaps(o);
                }
                if (free) {
                    chosen = &p;
                    break;
                }
            }
            // When no place is free, the label still goes to the right of its dot, even if it
            // overlaps or leaves the picture. Each drawn label then blocks later ones.
            draw_label(img, cov, w, h, pad, chosen->x0, chosen->y0, 0xFFF4F4F8);
            taken.push_back(*chosen);
        }

    if (!(layers & overview_scale)) return;
    // Scale bar, bottom left: a nice number of metres about a fifth of the width.
    const double m_per_px = t.units_per_pixel * kOverviewMetresPerUnit;
    // Example: 2048 pixels at 0.1 m per pixel aim at 40.96 m, which gives 20 m and a bar of 200
    // pixels.
    const double metres = nice_length(double(img.width) * 0.2 * m_per_px);
    const int bar = std::max(1, int(std::lround(metres / m_per_px)));
    const int margin = std::max(8, int(24 * k)), thick = std::max(3, int(std::lround(6 * k)));
    const int bx = margin, by = img.height - margin - thick;
    // A dark backing two pixels larger, the light bar over it, and the right half in grey to mark
    // the midpoint.
    fill_rect(img, bx - 2, by - 2, bx + bar + 2, by + thick + 2, 0xFF08080A, 0.9f);
    fill_rect(img, bx, by, bx + bar, by + thick, 0xFFF4F4F8, 1.0f);
    fill_rect(img, bx + bar / 2, by, bx + bar, by + thick, 0xFF606068, 1.0f);
    if (font.ok) {
        char text[96];
        std::snprintf(text, sizeof text, "%g m = %g units", metres, metres / kOverviewMetresPerUnit);
        int w = 0, h = 0;
        std::vector<uint8_t> cov = rasterise_label(font, text, small_px, pad, w, h);
        // Shifted left by pad, so the text itself, not its outline, starts at the bar's left edge.
        draw_label(img, cov, w, h, pad, bx - pad, by - h - 2, 0xFFF4F4F8);
    }
    // +Z arrow, top right, with its label under it: the label is measured
    // first so the arrow stands far enough from the right edge for the label
    // (with its outline) to fit inside the margin at every size.
    std::vector<uint8_t> zcov;
    int zw = 0, zh = 0;
    if (font.ok) zcov = rasterise_label(font, "+Z", small_px, pad, zw, zh);
    const int len = std::max(16, int(60 * k));
    const int head = len / 4 + 2;  // the arrow head's half width with its outline
    // The arrow's x is kept at least the larger of the head's half width and half the label's
    // width from the margin.
    const int ax = img.width - margin - std::max(head, (zw + 1) / 2), ay = margin;
    const int shaft = std::max(2, int(std::lround(4 * k)));
    // The first pass draws the shape two pixels larger in the dark colour, as an outline; the
    // second draws the light shape over it.
    for (int pass = 0; pass < 2; ++pass) {
        const int o = pass == 0 ? 2 : 0;
        const uint32_t c = pass == 0 ? 0xFF08080A : 0xFFF4F4F8;
        fill_rect(img, ax - shaft / 2 - o, ay + len / 3 - o, ax + shaft - shaft / 2 + o, ay + len + o, c, 1.0f);
        for (int y = 0; y <= len / 3 + o; ++y) {
            // The head is a triangle whose half width grows linearly from o at the tip to about
            // len/4 + o where it meets the shaft, a third of the way down.
            int half = (y * len / 4) / std::max(1, len / 3) + o;
            fill_rect(img, ax - half, ay + y - o, ax + half + 1, ay + y - o + 1, c, 1.0f);
        }
    }
    if (font.ok) draw_label(img, zcov, zw, zh, pad, ax - zw / 2, ay + len + 3, 0xFFF4F4F8);  // under the arrow
}

// ---------------------------------------------------------------------------
// [SECTION] Rendering
// ---------------------------------------------------------------------------
namespace {

uint32_t height_colour(float y, float lo, float hi) {
    // Maps height linearly from the dark colour at lo to the light one at hi; an empty range gives
    // the midpoint. Example: y at lo gives 0xFF2A3444.
    float s = hi > lo ? std::clamp((y - lo) / (hi - lo), 0.0f, 1.0f) : 0.5f;
    auto mix = [&](float a, float b) { return uint32_t(std::lround(a + (b - a) * s)); };
    return 0xFF000000u | (mix(0x2A, 0xB8) << 16) | (mix(0x34, 0xC4) << 8) | mix(0x44, 0xD2);
}

// The plan style's geometry: level faces in a height ramp, wall triangles as
// their edges (seen from above a wall is a line).
void build_plan(const MapView& view, float lo, float hi, std::vector<LineVertex>& faces,
                std::vector<LineVertex>& edges) {
    for_each_drawn_triangle(view, [&](Vec3 a, Vec3 b, Vec3 c) {
        Vec3 n = cross(b - a, c - a);
        float len = length(n);
        if (!(len > 1e-6f)) return;
        // Uses |n.y|, so both floors and ceilings count as level faces, unlike find_floors. Each
        // other triangle becomes three line segments of six vertices.
        if (std::fabs(n.y) / len >= kFloorUpY) {
            uint32_t col = height_colour((a.y + b.y + c.y) / 3.0f, lo, hi);
            faces.push_back({a, col});
            faces.push_back({b, col});
            faces.push_back({c, col});
        } else {
            const uint32_t col = 0xFFF2F4F8;
            for (auto [p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
                edges.push_back({p, col});
                edges.push_back({q, col});
            }
        }
    });
}

}  // namespace

bool begin_overview_picture(const MapView& view_in, const OverviewRequest& rq, OverviewPicturePlan& plan,
                            std::string& error) {
    // The plan is reset first, so a failure leaves it empty; the scene must be ready.
    plan = OverviewPicturePlan{};
    if (!view_in.scene || !view_in.scene->ready) {
        error = "no map is open";
        return false;
    }
    const MapScene& scene = *view_in.scene;
    MapView view = view_in;
    view.slice = rq.slice;
    OverviewTransform t = overview_transform(scene.bounds_min, scene.bounds_max, rq.size);
    t.slice = rq.slice;
    plan.transform = t;

    // Whether anything drawable reaches into the slice.
    bool any = false;
    for_each_drawn_triangle(view, [&](Vec3 a, Vec3 b, Vec3 c) {
        // After the first triangle that reaches the slice, the rest are skipped. With the slice
        // off, any drawn triangle makes it non-empty.
        if (any) return;
        float lo = std::min({a.y, b.y, c.y}), hi = std::max({a.y, b.y, c.y});
        any = !rq.slice.on || (lo <= rq.slice.max_y && hi >= rq.slice.min_y);
    });
    plan.empty_slice = !any;

    // The near plane sits 16 units above the slice top, capped at the map's top, and the far plane
    // 16 units below the map. The std::max below keeps the depth at least one unit.
    const float y_top = rq.slice.on ? std::min(rq.slice.max_y, scene.bounds_max.y) + 16.0f : scene.bounds_max.y + 16.0f;
    const float y_bottom = scene.bounds_min.y - 16.0f;
    plan.projection = overview_projection(t, y_bottom, std::max(y_top, y_bottom + 1.0f));
    if (rq.style == OverviewStyle::plan) {
        // The plan's colour ramp spans the slice clipped to the map's heights, so the full ramp
        // covers what can be seen.
        float lo = rq.slice.on ? std::max(rq.slice.min_y, scene.bounds_min.y) : scene.bounds_min.y;
        float hi = rq.slice.on ? std::min(rq.slice.max_y, scene.bounds_max.y) : scene.bounds_max.y;
        build_plan(view, lo, hi, plan.faces, plan.edges);
    }
    return true;
}

bool render_overview_rows(const MapView& view_in, bool props, const OverviewRequest& rq,
                          const OverviewPicturePlan& plan, int y0, int rows, Image& out, std::string& error,
                          const std::function<bool(int, int)>& progress) {
    out = Image{};
    const OverviewTransform& t = plan.transform;
    if (!view_in.scene || !view_in.scene->ready) {
        error = "no map is open";
        return false;
    }
    // Written as rows > t.height - y0 rather than y0 + rows > t.height, so the sum cannot
    // overflow.
    if (y0 < 0 || rows < 1 || rows > t.height - y0) {
        error = "no such rows in the picture";
        return false;
    }
    MapView view = view_in;
    view.slice = rq.slice;
    OffscreenJob job;
    job.width = t.width;
    // Only the asked rows are rendered, with one sample per pixel. The background is transparent,
    // so pixels nothing covers get alpha 0.
    job.height = rows;
    job.samples = 1;
    job.max_tile = rq.max_tile;
    job.transparent = true;
    job.projection = plan.projection;
    // A band of rows gets the plan's projection cropped to those rows, so bands rendered one by
    // one stack into the full picture.
    if (y0 != 0 || rows != t.height) job.projection = crop_projection(plan.projection, 0, y0, t.width, rows, t.width, t.height);

    StageFrame frame;
    frame.mode = StageMode::map;
    frame.map = view;
    frame.overlay.props = props;
    // The textured style draws the map picture as is. The plan style draws the prepared faces and
    // edges in their vertex colours, then only the props' overlay.
    TileDraw draw = [&](const Mat4& v, const Mat4& p, int, int) {
        if (rq.style == OverviewStyle::textured) {
            draw_map_picture(frame, v, p);
            return;
        }
        GpuDrawState s;
        s.view = v;
        s.projection = p;
        apply_height_slice(s, view.slice);
        s.stage[0].colour_op = GpuOp::select_arg2;
        s.stage[0].colour_arg2 = GpuArg::diffuse;
        s.stage[0].alpha_op = GpuOp::disable;
        s.stage[1].colour_op = GpuOp::disable;
        gpu_set_state(s);
        // Each draw takes at most kMaxTrianglesPerDraw * 3 vertices; a whole number of triangles,
        // so none is split between draws.
        const std::size_t chunk = std::size_t(kMaxTrianglesPerDraw) * 3;
        const std::vector<LineVertex>& faces = plan.faces;
        const std::vector<LineVertex>& edges = plan.edges;
        for (std::size_t i = 0; i < faces.size(); i += chunk)
            gpu_draw_memory(faces.data() + i, uint32_t(std::min(chunk, faces.size() - i)), GpuVertexFormat::coloured,
                            GpuPrimitive::triangles);
        for (std::size_t i = 0; i < edges.size(); i += chunk)
            gpu_draw_memory(edges.data() + i, uint32_t(std::min(chunk, edges.size() - i)), GpuVertexFormat::coloured,
                            GpuPrimitive::lines);
        // Every overlay is turned off except props, which follows the caller's choice.
        StageFrame props_only = frame;
        props_only.overlay = OverlayOptions{};
        props_only.overlay.props = props;
        props_only.overlay.markers = props_only.overlay.spawns_cameras = props_only.overlay.other_objects = false;
        GpuDrawState base;
        base.view = v;
        base.projection = p;
        draw_map_overlays(props_only, base);
    };
    if (!render_offscreen(job, draw, out, error, progress)) {
        // render_offscreen already empties out on failure; this repeats it for this caller.
        out = Image{};
        return false;
    }
    return true;
}

void finish_overview_picture(const MapView& view_in, const OverviewRequest& rq, const OverviewPicturePlan& plan,
                             Image& picture, OverviewResult& result) {
    // Items are gathered within the slice and drawn over the picture; then each extra layer is
    // called in order, with empty ones skipped.
    result = OverviewResult{};
    result.transform = plan.transform;
    result.empty_slice = plan.empty_slice;
    MapView view = view_in;
    view.slice = rq.slice;
    result.items = overview_items(view, rq.slice, rq.layers, plan.transform);
    draw_overview_items(picture, plan.transform, result.items, rq.layers, rq.font_file, result.labels_drawn);
    for (const OverviewLayer& layer : rq.extra_layers)
        if (layer) layer(picture, plan.transform);
}

// Runs the three steps in one call over the whole height. The transform is copied into the result
// before rendering, so it is filled in even if rendering fails.
bool render_overview_picture(const MapView& view, bool props, const OverviewRequest& rq, Image& out,
                             OverviewResult& result, std::string& error,
                             const std::function<bool(int, int)>& progress) {
    out = Image{};
    result = OverviewResult{};
    OverviewPicturePlan plan;
    if (!begin_overview_picture(view, rq, plan, error)) return false;
    result.transform = plan.transform;
    if (!render_overview_rows(view, props, rq, plan, 0, plan.transform.height, out, error, progress)) return false;
    finish_overview_picture(view, rq, plan, out, result);
    return true;
}
