// Baked lighting for the exports.
//
// [SECTION] Names
// [SECTION] Atlas packing
// [SECTION] Sampling as the renderer does
// [SECTION] Lightmap pages (uv2)
// [SECTION] Baked charts
// [SECTION] Entry

#include "export/export_lighting.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>
#include <unordered_map>

namespace {

constexpr int32_t kPad = 1;  // texels of padding on every side of a rectangle

// The renderer's colour for geometry without a texture (texture factor).
constexpr uint8_t kUntextured[4] = {0x9A, 0x9A, 0xA2, 0xFF};
constexpr int32_t kUntexturedSize = 64;

bool lightmap_usable(const std::vector<Lightmap>& lightmaps, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= lightmaps.size()) return false;
    const Lightmap& l = lightmaps[static_cast<size_t>(index)];
    return l.width > 0 && l.height > 0 &&
           l.pixels.size() == static_cast<size_t>(l.width) * static_cast<size_t>(l.height) * 4u;
}

// Triangle t of a mesh is lit when it names a usable lightmap and every
// coordinate it needs is a finite number.
bool triangle_lit(const ExportMesh& mesh, size_t t, const std::vector<Lightmap>& lightmaps) {
    if (t >= mesh.lightmap_of_triangle.size() || !lightmap_usable(lightmaps, mesh.lightmap_of_triangle[t]))
        return false;
    for (size_t k = 0; k < 3; ++k) {
        const size_t i = mesh.indices[t * 3 + k];
        if (i * 2 + 1 >= mesh.uvs.size() || i * 2 + 1 >= mesh.lightmap_uvs.size()) return false;
        if (!std::isfinite(mesh.uvs[i * 2]) || !std::isfinite(mesh.uvs[i * 2 + 1]) ||
            !std::isfinite(mesh.lightmap_uvs[i * 2]) || !std::isfinite(mesh.lightmap_uvs[i * 2 + 1]))
            return false;
    }
    return true;
}

void append_corner(ExportMesh& to, const ExportMesh& from, uint32_t i) {
    to.positions.insert(to.positions.end(), {from.positions[i * 3], from.positions[i * 3 + 1], from.positions[i * 3 + 2]});
    const float u = i * 2 + 1 < from.uvs.size() ? from.uvs[i * 2] : 0.0f;
    const float v = i * 2 + 1 < from.uvs.size() ? from.uvs[i * 2 + 1] : 0.0f;
    to.uvs.insert(to.uvs.end(), {u, v});
    to.indices.push_back(static_cast<uint32_t>(to.indices.size()));
}

std::string page_sizes_text(const std::vector<std::pair<int32_t, int32_t>>& pages) {
    std::string s;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(pages[i].first) + " x " + std::to_string(pages[i].second);
    }
    return s;
}

uint64_t pages_area(const std::vector<std::pair<int32_t, int32_t>>& pages) {
    uint64_t a = 0;
    for (const auto& [w, h] : pages) a += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    return a;
}

// Drops textures no mesh refers to (keeping a shared picture with the first
// texture still using it) and renumbers the meshes' references.
void drop_unused_textures(ExportModel& model) {
    const size_t n = model.textures.size();
    std::vector<uint8_t> used(n, 0);
    for (const ExportMesh& m : model.meshes)
        if (export_texture_valid(model, m)) used[static_cast<size_t>(m.texture)] = 1;
    // A used texture whose picture lives in an unused one takes the picture.
    for (size_t i = 0; i < n; ++i) {
        ExportTexture& t = model.textures[i];
        if (!used[i] || t.picture_of < 0 || static_cast<size_t>(t.picture_of) >= n) continue;
        const auto owner = static_cast<size_t>(t.picture_of);
        if (used[owner]) continue;
        t.image = std::move(model.textures[owner].image);
        t.picture_of = -1;
        for (size_t j = i + 1; j < n; ++j)
            if (model.textures[j].picture_of == static_cast<int32_t>(owner)) model.textures[j].picture_of = static_cast<int32_t>(i);
        model.textures[owner].picture_of = static_cast<int32_t>(i);  // unused from here on
    }
    std::vector<int32_t> remap(n, -1);
    std::vector<ExportTexture> kept;
    for (size_t i = 0; i < n; ++i)
        if (used[i]) {
            remap[i] = static_cast<int32_t>(kept.size());
            kept.push_back(std::move(model.textures[i]));
        }
    for (ExportTexture& t : kept)
        if (t.picture_of >= 0) t.picture_of = static_cast<size_t>(t.picture_of) < n ? remap[static_cast<size_t>(t.picture_of)] : -1;
    for (ExportMesh& m : model.meshes)
        if (m.texture >= 0 && static_cast<size_t>(m.texture) < n) m.texture = remap[static_cast<size_t>(m.texture)];
    model.textures = std::move(kept);
}

void drop_source_data(ExportModel& model) {
    for (ExportMesh& m : model.meshes) {
        std::vector<float>().swap(m.lightmap_uvs);
        std::vector<int32_t>().swap(m.lightmap_of_triangle);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Names
// ---------------------------------------------------------------------------

const char* export_lighting_name(ExportLightingMode mode) {
    switch (mode) {
    case ExportLightingMode::uv2: return "uv2";
    case ExportLightingMode::baked: return "baked";
    default: return "none";
    }
}

bool parse_export_lighting(std::string_view text, ExportLightingMode& out) {
    for (ExportLightingMode m : {ExportLightingMode::none, ExportLightingMode::uv2, ExportLightingMode::baked})
        if (text == export_lighting_name(m)) {
            out = m;
            return true;
        }
    return false;
}

const char* export_lighting_label(ExportLightingMode mode) {
    switch (mode) {
    case ExportLightingMode::uv2: return "glTF lightmaps";
    case ExportLightingMode::baked: return "baked into textures";
    default: return "none";
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Atlas packing
// ---------------------------------------------------------------------------

std::vector<std::pair<int32_t, int32_t>> pack_atlas(std::vector<AtlasItem>& items, int32_t max_side) {
    std::vector<std::pair<int32_t, int32_t>> pages;
    if (items.empty()) return pages;
    uint64_t area = 0;
    int32_t widest = 1;
    for (const AtlasItem& it : items) {
        area += static_cast<uint64_t>(it.w) * static_cast<uint64_t>(it.h);
        widest = std::max(widest, it.w);
    }
    const auto side = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(area))));
    int32_t width = static_cast<int32_t>(std::min<uint64_t>(std::bit_ceil(std::max<uint64_t>(side, 1)),
                                                            static_cast<uint64_t>(max_side)));
    width = std::max(width, widest);

    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (items[a].h != items[b].h) return items[a].h > items[b].h;
        return items[a].w > items[b].w;
    });

    // Skyline, bottom-left: the top edge of what is placed, as runs
    // (x, y, width) from left to right; each item goes where its bottom is
    // lowest (then leftmost), and a page is full when it would pass max_side.
    struct Run {
        int32_t x, y, w;
    };
    std::vector<Run> skyline;
    auto new_page = [&] {
        pages.push_back({width, 0});
        skyline.assign(1, Run{0, 0, width});
    };
    new_page();
    for (size_t k : order) {
        AtlasItem& it = items[k];
        for (int attempt = 0; attempt < 2; ++attempt) {
            int32_t best_y = INT32_MAX, best_x = 0;
            size_t best = skyline.size();
            for (size_t r = 0; r < skyline.size(); ++r) {
                const int32_t x = skyline[r].x;
                if (x + it.w > width) break;
                int32_t y = 0;
                for (size_t q = r; q < skyline.size() && skyline[q].x < x + it.w; ++q) y = std::max(y, skyline[q].y);
                if (y + it.h <= max_side && y < best_y) {
                    best_y = y;
                    best_x = x;
                    best = r;
                }
            }
            if (best == skyline.size()) {
                new_page();  // nothing fits on this page any more
                continue;
            }
            it.page = static_cast<int32_t>(pages.size() - 1);
            it.x = best_x;
            it.y = best_y;
            pages.back().second = std::max(pages.back().second, best_y + it.h);
            // The new run replaces what it covers.
            const int32_t end = best_x + it.w;
            std::vector<Run> next(skyline.begin(), skyline.begin() + static_cast<ptrdiff_t>(best));
            next.push_back({best_x, best_y + it.h, it.w});
            for (size_t q = best; q < skyline.size(); ++q) {
                const Run& run = skyline[q];
                if (run.x + run.w <= end) continue;
                if (run.x < end) next.push_back({end, run.y, run.x + run.w - end});
                else next.push_back(run);
            }
            // Neighbouring runs at one height become one.
            skyline.clear();
            for (const Run& run : next) {
                if (!skyline.empty() && skyline.back().y == run.y) skyline.back().w += run.w;
                else skyline.push_back(run);
            }
            break;
        }
    }
    return pages;
}

// ---------------------------------------------------------------------------
// [SECTION] Sampling as the renderer does
// ---------------------------------------------------------------------------

namespace {

// Bilinear sample of an RGBA picture at (u, v); texel centres at
// (i + 0.5) / size. `wrap` repeats, otherwise the edge texels extend.
void sample_bilinear(const uint8_t* px, int32_t w, int32_t h, double u, double v, bool wrap, float out[4]) {
    const double x = u * w - 0.5, y = v * h - 0.5;
    const double fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = static_cast<float>(x - fx0), fy = static_cast<float>(y - fy0);
    auto index = [wrap](double i, int32_t n) -> int64_t {
        if (wrap) {
            if (i >= 0 && i < n) return static_cast<int64_t>(i);
            const double m = i - std::floor(i / n) * n;  // i is a whole number
            return std::clamp(static_cast<int64_t>(m), int64_t{0}, static_cast<int64_t>(n - 1));
        }
        return static_cast<int64_t>(std::clamp(i, 0.0, static_cast<double>(n - 1)));
    };
    const int64_t x0 = index(fx0, w), x1 = index(fx0 + 1, w), y0 = index(fy0, h), y1 = index(fy0 + 1, h);
    const uint8_t* a = px + (y0 * w + x0) * 4;
    const uint8_t* b = px + (y0 * w + x1) * 4;
    const uint8_t* c = px + (y1 * w + x0) * 4;
    const uint8_t* d = px + (y1 * w + x1) * 4;
    for (int k = 0; k < 4; ++k) {
        const float top = a[k] + (b[k] - a[k]) * fx;
        const float bottom = c[k] + (d[k] - c[k]) * fx;
        out[k] = top + (bottom - top) * fy;
    }
}

// What the renderer draws for a texel: stage 0 takes the texture (or the
// grey factor), stage 1 multiplies by the lightmap, twice when overbright,
// clamped; alpha is the texture's.
void blend_texel(const float tex[4], const float light[3], bool overbright, uint8_t out[4]) {
    const float gain = overbright ? 2.0f : 1.0f;
    for (int k = 0; k < 3; ++k) {
        const float value = tex[k] * light[k] / 255.0f * gain;
        out[k] = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }
    out[3] = static_cast<uint8_t>(std::clamp(std::lround(tex[3]), 0L, 255L));
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Lightmap pages (uv2)
// ---------------------------------------------------------------------------

namespace {

ExportLightingSummary lay_lightmap_pages(ExportModel& model, const std::vector<Lightmap>& lightmaps,
                                         const ExportLightingOptions& options) {
    ExportLightingSummary summary;
    const int32_t page_side = std::max(options.page_size, 4);

    // The lightmaps lit triangles use, each placed once.
    std::vector<int32_t> item_of_lightmap(lightmaps.size(), -1);
    std::vector<AtlasItem> items;
    std::vector<int32_t> lightmap_of_item;
    for (const ExportMesh& mesh : model.meshes)
        for (size_t t = 0; t < mesh.lightmap_of_triangle.size() && t * 3 + 2 < mesh.indices.size(); ++t) {
            if (!triangle_lit(mesh, t, lightmaps)) continue;
            const auto l = static_cast<size_t>(mesh.lightmap_of_triangle[t]);
            if (item_of_lightmap[l] != -1) continue;
            const Lightmap& lm = lightmaps[l];
            if (lm.width + 2 * kPad > page_side || lm.height + 2 * kPad > page_side) {
                item_of_lightmap[l] = -2;  // larger than a page: left unlit
                continue;
            }
            item_of_lightmap[l] = static_cast<int32_t>(items.size());
            items.push_back({lm.width + 2 * kPad, lm.height + 2 * kPad});
            lightmap_of_item.push_back(static_cast<int32_t>(l));
        }
    const auto pages = pack_atlas(items, page_side);

    for (const auto& [w, h] : pages) {
        Image page;
        page.resize(w, h);
        for (size_t i = 3; i < page.pixels.size(); i += 4) page.pixels[i] = 255;
        model.lightmap_pages.push_back(std::move(page));
    }
    // Each lightmap with its edge texels repeated into the padding ring.
    for (size_t k = 0; k < items.size(); ++k) {
        const AtlasItem& it = items[k];
        const Lightmap& lm = lightmaps[static_cast<size_t>(lightmap_of_item[k])];
        Image& page = model.lightmap_pages[static_cast<size_t>(it.page)];
        for (int32_t y = 0; y < it.h; ++y) {
            const int32_t sy = std::clamp(y - kPad, 0, lm.height - 1);
            for (int32_t x = 0; x < it.w; ++x) {
                const int32_t sx = std::clamp(x - kPad, 0, lm.width - 1);
                const uint8_t* s = &lm.pixels[(static_cast<size_t>(sy) * lm.width + sx) * 4];
                uint8_t* d = &page.pixels[(static_cast<size_t>(it.y + y) * page.width + (it.x + x)) * 4];
                d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
            }
        }
    }

    // Split every mesh by page: unlit triangles stay; lit ones go to one mesh
    // per (texture, page), whose material shows the same picture with the page.
    std::vector<ExportMesh> out;
    const size_t source_meshes = model.meshes.size();
    for (size_t mi = 0; mi < source_meshes; ++mi) {
        ExportMesh& mesh = model.meshes[mi];
        if (mesh.lightmap_of_triangle.empty()) {
            out.push_back(std::move(mesh));
            continue;
        }
        ExportMesh unlit;
        unlit.name = mesh.name;
        unlit.texture = mesh.texture;
        std::vector<int32_t> mesh_of_page(pages.size(), -1);
        std::vector<ExportMesh> lit;
        const size_t triangles = mesh.indices.size() / 3;
        for (size_t t = 0; t < triangles; ++t) {
            int32_t item = -1;
            if (triangle_lit(mesh, t, lightmaps)) item = item_of_lightmap[static_cast<size_t>(mesh.lightmap_of_triangle[t])];
            if (item < 0) {
                for (size_t k = 0; k < 3; ++k) append_corner(unlit, mesh, mesh.indices[t * 3 + k]);
                continue;
            }
            const AtlasItem& it = items[static_cast<size_t>(item)];
            const Lightmap& lm = lightmaps[static_cast<size_t>(lightmap_of_item[static_cast<size_t>(item)])];
            int32_t& target = mesh_of_page[static_cast<size_t>(it.page)];
            if (target < 0) {
                target = static_cast<int32_t>(lit.size());
                ExportMesh m;
                m.name = mesh.name + "_lightmap" + std::to_string(it.page);
                m.texture = mesh.texture;
                lit.push_back(std::move(m));
            }
            ExportMesh& dst = lit[static_cast<size_t>(target)];
            const auto& page = pages[static_cast<size_t>(it.page)];
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t i = mesh.indices[t * 3 + k];
                append_corner(dst, mesh, i);
                const double lu = mesh.lightmap_uvs[i * 2], lv = mesh.lightmap_uvs[i * 2 + 1];
                dst.uvs2.push_back(static_cast<float>((it.x + kPad + lu * lm.width) / page.first));
                dst.uvs2.push_back(static_cast<float>((it.y + kPad + lv * lm.height) / page.second));
            }
            ++summary.lit_triangles;
        }
        // Give each lit part a texture of its own naming its page; the first
        // one takes over the source texture itself when nothing stays unlit.
        const int32_t source = mesh.texture;
        const bool source_valid = source >= 0 && static_cast<size_t>(source) < model.textures.size();
        bool source_taken = !unlit.indices.empty();
        if (!unlit.indices.empty()) out.push_back(std::move(unlit));
        for (size_t p = 0; p < pages.size(); ++p) {
            if (mesh_of_page[p] < 0) continue;
            ExportMesh& m = lit[static_cast<size_t>(mesh_of_page[p])];
            if (source_valid) {
                if (!source_taken) {
                    model.textures[static_cast<size_t>(source)].lightmap_page = static_cast<int32_t>(p);
                    source_taken = true;
                } else {
                    ExportTexture copy;
                    const ExportTexture& from = model.textures[static_cast<size_t>(source)];
                    copy.name = from.name;
                    copy.alpha_masked = from.alpha_masked;
                    copy.picture_of = from.picture_of >= 0 ? from.picture_of : source;
                    copy.lightmap_page = static_cast<int32_t>(p);
                    model.textures.push_back(std::move(copy));
                    m.texture = static_cast<int32_t>(model.textures.size() - 1);
                }
            }
            out.push_back(std::move(m));
        }
    }
    model.meshes = std::move(out);
    drop_source_data(model);

    summary.pages = pages.size();
    summary.texels = pages_area(pages);
    char line[160];
    std::snprintf(line, sizeof line, "Lighting: glTF lightmaps, %zu lightmaps in %zu page%s (", items.size(),
                  pages.size(), pages.size() == 1 ? "" : "s");
    summary.text = line + page_sizes_text(pages) + "), " + std::to_string(summary.lit_triangles) + " lit triangles";
    return summary;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Baked charts
// ---------------------------------------------------------------------------

namespace {

struct Chart {
    uint32_t mesh = 0;
    std::vector<uint32_t> triangles;  // within the mesh
    double u0 = 1e300, v0 = 1e300, u1 = -1e300, v1 = -1e300;  // texture coordinate range
    int32_t tex_w = kUntexturedSize, tex_h = kUntexturedSize;  // texels per unit of u, v
    double scale = 1.0;               // texels per texture texel
    int64_t x0 = 0, y0 = 0;           // first texel, in scaled texture texels
    int32_t w = 1, h = 1;             // texels, without padding
};

// The texel rectangle of a chart at `scale` (texels per texture texel).
void size_chart(Chart& c, double scale) {
    c.scale = scale;
    const double sx = c.tex_w * scale, sy = c.tex_h * scale;
    const double fx0 = std::floor(c.u0 * sx), fy0 = std::floor(c.v0 * sy);
    const double fx1 = std::ceil(c.u1 * sx), fy1 = std::ceil(c.v1 * sy);
    c.x0 = static_cast<int64_t>(std::clamp(fx0, -9e15, 9e15));
    c.y0 = static_cast<int64_t>(std::clamp(fy0, -9e15, 9e15));
    c.w = static_cast<int32_t>(std::clamp(fx1 - fx0, 1.0, 1e9));
    c.h = static_cast<int32_t>(std::clamp(fy1 - fy0, 1.0, 1e9));
}

uint64_t padded_area(const Chart& c) {
    return static_cast<uint64_t>(c.w + 2 * kPad) * static_cast<uint64_t>(c.h + 2 * kPad);
}

// Scales `c` down (from its current scale) until it fits a page.
void fit_page(Chart& c, int32_t page_side) {
    for (int i = 0; i < 64 && (c.w + 2 * kPad > page_side || c.h + 2 * kPad > page_side); ++i) {
        const double f = std::min(static_cast<double>(page_side - 2 * kPad - 1) / c.w,
                                  static_cast<double>(page_side - 2 * kPad - 1) / c.h);
        size_chart(c, c.scale * std::min(f, 0.99));
    }
}

struct Corner {
    float x, y, z, u, v;
    bool operator==(const Corner& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
struct CornerHash {
    size_t operator()(const Corner& c) const {
        uint32_t w[5];
        std::memcpy(w, &c, sizeof w);
        uint64_t h = 1469598103934665603ull;
        for (uint32_t x : w) h = (h ^ x) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

// An edge as its two corners, the lesser (by bytes) first.
struct Edge {
    Corner a, b;
    bool operator==(const Edge& o) const { return a == o.a && b == o.b; }
};
Edge make_edge(const Corner& p, const Corner& q) {
    return std::memcmp(&p, &q, sizeof p) < 0 ? Edge{p, q} : Edge{q, p};
}
struct EdgeHash {
    size_t operator()(const Edge& e) const { return CornerHash{}(e.a) * 31 + CornerHash{}(e.b); }
};

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// The lit triangles of one mesh grouped into charts: triangles sharing an
// edge (same positions and texture coordinates at both ends) belong together.
void charts_of_mesh(const ExportModel& model, uint32_t mesh_index, const std::vector<Lightmap>& lightmaps,
                    std::vector<Chart>& charts) {
    const ExportMesh& mesh = model.meshes[mesh_index];
    const size_t triangles = std::min(mesh.indices.size() / 3, mesh.lightmap_of_triangle.size());
    std::vector<uint32_t> lit;
    for (size_t t = 0; t < triangles; ++t)
        if (triangle_lit(mesh, t, lightmaps)) lit.push_back(static_cast<uint32_t>(t));
    if (lit.empty()) return;

    std::vector<uint32_t> parent(lit.size());
    std::iota(parent.begin(), parent.end(), 0u);
    // Two triangles belong together when they share an edge whose two
    // corners match in position and texture coordinates: the texture runs on
    // across that edge. (A single shared corner is not enough: the faces of a
    // box meet at corners where their coordinates may agree by chance, and
    // would then lie on each other in texture space.)
    std::unordered_map<Edge, uint32_t, EdgeHash> first;
    first.reserve(lit.size() * 3);
    for (uint32_t k = 0; k < lit.size(); ++k) {
        Corner c[3];
        for (size_t j = 0; j < 3; ++j) {
            const uint32_t i = mesh.indices[lit[k] * 3 + j];
            c[j] = Corner{mesh.positions[i * 3], mesh.positions[i * 3 + 1], mesh.positions[i * 3 + 2], mesh.uvs[i * 2],
                          mesh.uvs[i * 2 + 1]};
        }
        for (size_t j = 0; j < 3; ++j) {
            auto [it, added] = first.emplace(make_edge(c[j], c[(j + 1) % 3]), k);
            if (!added) {
                const uint32_t a = find_root(parent, it->second), b = find_root(parent, k);
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }

    int32_t tw = kUntexturedSize, th = kUntexturedSize;
    if (export_texture_valid(model, mesh)) {
        const Image& img = export_picture(model, static_cast<size_t>(mesh.texture));
        if (img.width > 0 && img.height > 0) tw = img.width, th = img.height;
    }
    std::vector<int32_t> chart_of_root(lit.size(), -1);
    for (uint32_t k = 0; k < lit.size(); ++k) {
        const uint32_t r = find_root(parent, k);
        if (chart_of_root[r] < 0) {
            chart_of_root[r] = static_cast<int32_t>(charts.size());
            Chart c;
            c.mesh = mesh_index;
            c.tex_w = tw;
            c.tex_h = th;
            charts.push_back(std::move(c));
        }
        Chart& c = charts[static_cast<size_t>(chart_of_root[r])];
        c.triangles.push_back(lit[k]);
        for (size_t j = 0; j < 3; ++j) {
            const uint32_t i = mesh.indices[lit[k] * 3 + j];
            c.u0 = std::min(c.u0, static_cast<double>(mesh.uvs[i * 2]));
            c.u1 = std::max(c.u1, static_cast<double>(mesh.uvs[i * 2]));
            c.v0 = std::min(c.v0, static_cast<double>(mesh.uvs[i * 2 + 1]));
            c.v1 = std::max(c.v1, static_cast<double>(mesh.uvs[i * 2 + 1]));
        }
    }
}

// The texture coordinate range of a chart's triangles.
void chart_range(const ExportMesh& mesh, Chart& c) {
    c.u0 = c.v0 = 1e300;
    c.u1 = c.v1 = -1e300;
    for (uint32_t t : c.triangles)
        for (size_t j = 0; j < 3; ++j) {
            const uint32_t i = mesh.indices[t * 3 + j];
            c.u0 = std::min(c.u0, static_cast<double>(mesh.uvs[i * 2]));
            c.u1 = std::max(c.u1, static_cast<double>(mesh.uvs[i * 2]));
            c.v0 = std::min(c.v0, static_cast<double>(mesh.uvs[i * 2 + 1]));
            c.v1 = std::max(c.v1, static_cast<double>(mesh.uvs[i * 2 + 1]));
        }
}

// Triangles of one chart can still lie on each other in texture space (a
// face folded back over its neighbour along an edge with the same texture
// coordinates). Each chart is drawn on a coarse grid over its range; a
// triangle whose cells are mostly taken by earlier triangles moves to a new
// chart, which is examined in its turn.
void split_overlaps(const ExportModel& model, std::vector<Chart>& charts) {
    for (size_t k = 0; k < charts.size(); ++k) {
        if (charts[k].triangles.size() < 2) continue;
        const ExportMesh& mesh = model.meshes[charts[k].mesh];
        const Chart& c = charts[k];
        const int32_t gu = static_cast<int32_t>(std::clamp(std::ceil((c.u1 - c.u0) * c.tex_w), 1.0, 128.0));
        const int32_t gv = static_cast<int32_t>(std::clamp(std::ceil((c.v1 - c.v0) * c.tex_h), 1.0, 128.0));
        const double su = (c.u1 - c.u0) > 0 ? gu / (c.u1 - c.u0) : 0, sv = (c.v1 - c.v0) > 0 ? gv / (c.v1 - c.v0) : 0;
        std::vector<uint8_t> taken(static_cast<size_t>(gu) * static_cast<size_t>(gv), 0);
        std::vector<uint32_t> kept, moved;
        std::vector<size_t> cells;
        for (uint32_t t : c.triangles) {
            double px[3], py[3];
            for (size_t j = 0; j < 3; ++j) {
                const uint32_t i = mesh.indices[t * 3 + j];
                px[j] = (mesh.uvs[i * 2] - c.u0) * su;
                py[j] = (mesh.uvs[i * 2 + 1] - c.v0) * sv;
            }
            const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
            cells.clear();
            if (std::fabs(area) > 1e-12) {
                const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(std::min({px[0], px[1], px[2]}))));
                const int32_t x1 = std::min(gu - 1, static_cast<int32_t>(std::ceil(std::max({px[0], px[1], px[2]}))));
                const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(std::min({py[0], py[1], py[2]}))));
                const int32_t y1 = std::min(gv - 1, static_cast<int32_t>(std::ceil(std::max({py[0], py[1], py[2]}))));
                for (int32_t y = y0; y <= y1; ++y)
                    for (int32_t x = x0; x <= x1; ++x) {
                        const double cx = x + 0.5, cy = y + 0.5;
                        const double b1 = ((cx - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (cy - py[0])) / area;
                        const double b2 = ((px[1] - px[0]) * (cy - py[0]) - (cx - px[0]) * (py[1] - py[0])) / area;
                        if (b1 >= 0 && b2 >= 0 && b1 + b2 <= 1) cells.push_back(static_cast<size_t>(y) * gu + x);
                    }
            }
            size_t clash = 0;
            for (size_t cell : cells) clash += taken[cell];
            if (!kept.empty() && clash * 2 > cells.size()) {
                moved.push_back(t);
                continue;
            }
            for (size_t cell : cells) taken[cell] = 1;
            kept.push_back(t);
        }
        if (moved.empty()) continue;
        Chart second = charts[k];
        second.triangles = std::move(moved);
        charts[k].triangles = std::move(kept);
        chart_range(mesh, charts[k]);
        chart_range(mesh, second);
        charts.push_back(std::move(second));
    }
}

// A chart whose triangles cover less than half of its rectangle (a frame
// round a courtyard, an L of walls) is cut in two across its longer side at
// the middle triangle, again and again, so that its empty inside takes no
// room in the pages.
void split_sparse_charts(const ExportModel& model, std::vector<Chart>& charts) {
    for (size_t k = 0; k < charts.size(); ++k) {
        for (int depth = 0; depth < 12; ++depth) {
            Chart& c = charts[k];
            if (c.triangles.size() < 2) break;
            const ExportMesh& mesh = model.meshes[c.mesh];
            const double du = (c.u1 - c.u0) * c.tex_w, dv = (c.v1 - c.v0) * c.tex_h;
            double covered = 0;
            for (uint32_t t : c.triangles) {
                const uint32_t a = mesh.indices[t * 3], b = mesh.indices[t * 3 + 1], d = mesh.indices[t * 3 + 2];
                const double ux = (mesh.uvs[b * 2] - mesh.uvs[a * 2]) * c.tex_w, uy = (mesh.uvs[b * 2 + 1] - mesh.uvs[a * 2 + 1]) * c.tex_h;
                const double vx = (mesh.uvs[d * 2] - mesh.uvs[a * 2]) * c.tex_w, vy = (mesh.uvs[d * 2 + 1] - mesh.uvs[a * 2 + 1]) * c.tex_h;
                covered += std::fabs(ux * vy - uy * vx) * 0.5;
            }
            // Small rectangles are not worth the seams.
            if (du * dv < 64.0 * 64.0 || covered >= 0.5 * du * dv) break;
            const bool along_u = du >= dv;
            auto centre = [&](uint32_t t) {
                double sum = 0;
                for (size_t j = 0; j < 3; ++j) sum += mesh.uvs[mesh.indices[t * 3 + j] * 2 + (along_u ? 0 : 1)];
                return sum;
            };
            std::vector<uint32_t> tris = std::move(c.triangles);
            const auto mid = tris.begin() + static_cast<ptrdiff_t>(tris.size() / 2);
            std::nth_element(tris.begin(), mid, tris.end(), [&](uint32_t a, uint32_t b) { return centre(a) < centre(b); });
            Chart second = c;
            second.triangles.assign(mid, tris.end());
            c.triangles.assign(tris.begin(), mid);
            chart_range(mesh, c);
            chart_range(mesh, second);
            charts.push_back(std::move(second));  // examined in its turn
        }
    }
}

// Draws one chart into its page: every texel whose centre lies in one of
// its triangles (the first triangle wins) gets texture x lighting; then the
// padding and the gaps next to drawn texels are filled from their neighbours.
void draw_chart(const ExportModel& model, const Chart& c, const AtlasItem& it, const std::vector<Lightmap>& lightmaps,
                bool overbright, Image& page, std::vector<uint8_t>& claimed) {
    const ExportMesh& mesh = model.meshes[c.mesh];
    const Image* tex = nullptr;
    if (export_texture_valid(model, mesh)) {
        const Image& img = export_picture(model, static_cast<size_t>(mesh.texture));
        if (img.width > 0 && img.height > 0) tex = &img;
    }
    const double sx = c.tex_w * c.scale, sy = c.tex_h * c.scale;
    // Page position of texture coordinates: scaled texels from the chart's origin.
    const double ox = static_cast<double>(it.x + kPad) - static_cast<double>(c.x0);
    const double oy = static_cast<double>(it.y + kPad) - static_cast<double>(c.y0);
    const int32_t rx0 = it.x + kPad, ry0 = it.y + kPad, rx1 = rx0 + c.w, ry1 = ry0 + c.h;

    for (uint32_t t : c.triangles) {
        double px[3], py[3], tu[3], tv[3], lu[3], lv[3];
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t i = mesh.indices[t * 3 + k];
            tu[k] = mesh.uvs[i * 2], tv[k] = mesh.uvs[i * 2 + 1];
            lu[k] = mesh.lightmap_uvs[i * 2], lv[k] = mesh.lightmap_uvs[i * 2 + 1];
            px[k] = tu[k] * sx + ox, py[k] = tv[k] * sy + oy;
        }
        const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
        if (std::fabs(area) < 1e-12) continue;  // no texture area: nothing to bake
        const Lightmap& lm = lightmaps[static_cast<size_t>(mesh.lightmap_of_triangle[t])];
        const int32_t bx0 = std::max(rx0, static_cast<int32_t>(std::floor(std::min({px[0], px[1], px[2]}))));
        const int32_t bx1 = std::min(rx1 - 1, static_cast<int32_t>(std::ceil(std::max({px[0], px[1], px[2]}))));
        const int32_t by0 = std::max(ry0, static_cast<int32_t>(std::floor(std::min({py[0], py[1], py[2]}))));
        const int32_t by1 = std::min(ry1 - 1, static_cast<int32_t>(std::ceil(std::max({py[0], py[1], py[2]}))));
        const double eps = -1e-7;
        for (int32_t y = by0; y <= by1; ++y)
            for (int32_t x = bx0; x <= bx1; ++x) {
                const size_t at = static_cast<size_t>(y) * static_cast<size_t>(page.width) + static_cast<size_t>(x);
                if (claimed[at]) continue;
                const double cx = x + 0.5, cy = y + 0.5;
                const double b1 = ((cx - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (cy - py[0])) / area;
                const double b2 = ((px[1] - px[0]) * (cy - py[0]) - (cx - px[0]) * (py[1] - py[0])) / area;
                const double b0 = 1.0 - b1 - b2;
                if (b0 < eps || b1 < eps || b2 < eps) continue;
                // Texture coordinates straight from the texel centre, so a
                // texel at the texture's own density lands on a texel centre.
                const double u = (cx - ox) / sx, v = (cy - oy) / sy;
                const double l_u = b0 * lu[0] + b1 * lu[1] + b2 * lu[2];
                const double l_v = b0 * lv[0] + b1 * lv[1] + b2 * lv[2];
                float texel[4] = {kUntextured[0], kUntextured[1], kUntextured[2], kUntextured[3]};
                if (tex) sample_bilinear(tex->pixels.data(), tex->width, tex->height, u, v, true, texel);
                float light[4];
                sample_bilinear(lm.pixels.data(), lm.width, lm.height, l_u, l_v, false, light);
                blend_texel(texel, light, overbright, &page.pixels[at * 4]);
                claimed[at] = 1;
            }
    }

    // Fill texels around the drawn ones (inside the chart's padded rectangle)
    // so that bilinear filtering at a triangle's edge reads baked colour.
    const int32_t fx0 = it.x, fy0 = it.y, fx1 = it.x + it.w, fy1 = it.y + it.h;
    std::vector<std::pair<size_t, size_t>> fills;  // texel, from texel
    for (int pass = 0; pass < 2; ++pass) {
        fills.clear();
        for (int32_t y = fy0; y < fy1; ++y)
            for (int32_t x = fx0; x < fx1; ++x) {
                const size_t at = static_cast<size_t>(y) * static_cast<size_t>(page.width) + static_cast<size_t>(x);
                if (claimed[at]) continue;
                static constexpr int kDx[8] = {1, -1, 0, 0, 1, -1, 1, -1}, kDy[8] = {0, 0, 1, -1, 1, 1, -1, -1};
                for (int d = 0; d < 8; ++d) {
                    const int32_t nx = x + kDx[d], ny = y + kDy[d];
                    if (nx < fx0 || nx >= fx1 || ny < fy0 || ny >= fy1) continue;
                    const size_t from = static_cast<size_t>(ny) * static_cast<size_t>(page.width) + static_cast<size_t>(nx);
                    if (claimed[from] == 1) {
                        fills.push_back({at, from});
                        break;
                    }
                }
            }
        for (const auto& [at, from] : fills) std::memcpy(&page.pixels[at * 4], &page.pixels[from * 4], 4);
        for (const auto& [at, from] : fills) claimed[at] = 1;
    }
}

ExportLightingSummary bake_into_textures(ExportModel& model, const std::vector<Lightmap>& lightmaps,
                                         const ExportLightingOptions& options) {
    ExportLightingSummary summary;
    const int32_t page_side = std::max(options.page_size, 8);

    std::vector<Chart> charts;
    for (uint32_t m = 0; m < model.meshes.size(); ++m)
        if (!model.meshes[m].lightmap_of_triangle.empty()) charts_of_mesh(model, m, lightmaps, charts);
    split_overlaps(model, charts);
    split_sparse_charts(model, charts);

    // Density: the asked scale, lowered for all charts alike until their
    // area fits the cap; then any chart still larger than a page shrinks alone.
    double scale = options.texel_scale > 0 && std::isfinite(options.texel_scale) ? options.texel_scale : 1.0;
    auto total_at = [&](double s) {
        uint64_t a = 0;
        for (Chart& c : charts) {
            size_chart(c, s);
            fit_page(c, page_side);
            a += padded_area(c);
        }
        return a;
    };
    uint64_t total = total_at(scale);
    for (int i = 0; i < 40 && total > options.max_texels; ++i) {
        scale *= std::clamp(std::sqrt(static_cast<double>(options.max_texels) / static_cast<double>(total)), 0.5, 0.97);
        total = total_at(scale);
    }
    summary.scale = static_cast<float>(scale);

    std::vector<AtlasItem> items(charts.size());
    for (size_t i = 0; i < charts.size(); ++i) items[i] = {charts[i].w + 2 * kPad, charts[i].h + 2 * kPad};
    const auto pages = pack_atlas(items, page_side);

    std::vector<Image> images(pages.size());
    std::vector<std::vector<uint8_t>> claimed(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        images[p].resize(pages[p].first, pages[p].second);
        for (size_t i = 3; i < images[p].pixels.size(); i += 4) images[p].pixels[i] = 255;
        claimed[p].assign(static_cast<size_t>(pages[p].first) * static_cast<size_t>(pages[p].second), 0);
    }
    // Charts own disjoint rectangles of their pages (padding included), so
    // they are drawn on several threads at once.
    std::atomic<size_t> next_chart{0};
    auto worker = [&] {
        for (size_t i = next_chart++; i < charts.size(); i = next_chart++) {
            const auto p = static_cast<size_t>(items[i].page);
            draw_chart(model, charts[i], items[i], lightmaps, options.overbright, images[p], claimed[p]);
        }
    };
    const size_t workers = std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u), charts.size());
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();

    // One texture and one mesh per page, holding the lit triangles with
    // their page coordinates; the unlit ones stay where they were.
    const size_t first_page_texture = model.textures.size();
    for (size_t p = 0; p < pages.size(); ++p) {
        ExportTexture t;
        t.name = "baked_" + std::to_string(p);
        const std::vector<uint8_t>& px = images[p].pixels;
        for (size_t i = 3; i < px.size() && !t.alpha_masked; i += 4) t.alpha_masked = px[i] < 128;
        t.image = std::move(images[p]);
        model.textures.push_back(std::move(t));
    }
    std::vector<ExportMesh> page_meshes(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        page_meshes[p].name = "baked_" + std::to_string(p);
        page_meshes[p].texture = static_cast<int32_t>(first_page_texture + p);
    }
    std::vector<std::vector<uint8_t>> moved(model.meshes.size());
    for (size_t i = 0; i < charts.size(); ++i) {
        const Chart& c = charts[i];
        const AtlasItem& it = items[i];
        const ExportMesh& mesh = model.meshes[c.mesh];
        if (moved[c.mesh].empty()) moved[c.mesh].assign(mesh.indices.size() / 3, 0);
        ExportMesh& dst = page_meshes[static_cast<size_t>(it.page)];
        const double pw = pages[static_cast<size_t>(it.page)].first, ph = pages[static_cast<size_t>(it.page)].second;
        const double sx = c.tex_w * c.scale, sy = c.tex_h * c.scale;
        const double ox = static_cast<double>(it.x + kPad) - static_cast<double>(c.x0);
        const double oy = static_cast<double>(it.y + kPad) - static_cast<double>(c.y0);
        for (uint32_t t : c.triangles) {
            moved[c.mesh][t] = 1;
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t idx = mesh.indices[t * 3 + k];
                append_corner(dst, mesh, idx);
                dst.uvs[dst.uvs.size() - 2] = static_cast<float>((mesh.uvs[idx * 2] * sx + ox) / pw);
                dst.uvs[dst.uvs.size() - 1] = static_cast<float>((mesh.uvs[idx * 2 + 1] * sy + oy) / ph);
            }
            ++summary.lit_triangles;
        }
    }
    std::vector<ExportMesh> out;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        ExportMesh& mesh = model.meshes[m];
        if (moved[m].empty()) {
            out.push_back(std::move(mesh));
            continue;
        }
        ExportMesh rest;
        rest.name = mesh.name;
        rest.texture = mesh.texture;
        for (size_t t = 0; t < moved[m].size(); ++t)
            if (!moved[m][t])
                for (size_t k = 0; k < 3; ++k) append_corner(rest, mesh, mesh.indices[t * 3 + k]);
        if (!rest.indices.empty()) out.push_back(std::move(rest));
    }
    for (ExportMesh& m : page_meshes)
        if (!m.indices.empty()) out.push_back(std::move(m));
    model.meshes = std::move(out);
    drop_source_data(model);
    drop_unused_textures(model);

    summary.pages = pages.size();
    summary.texels = pages_area(pages);
    char line[200];
    std::snprintf(line, sizeof line, "Lighting: baked into textures, %zu page%s (", pages.size(),
                  pages.size() == 1 ? "" : "s");
    char tail[200];
    std::snprintf(tail, sizeof tail, "), %.1f Mtexels at %.3g x the textures' own density, %zu lit triangles",
                  static_cast<double>(summary.texels) / 1e6, scale, summary.lit_triangles);
    summary.text = line + page_sizes_text(pages) + tail;
    return summary;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Entry
// ---------------------------------------------------------------------------

ExportLightingSummary apply_export_lighting(ExportModel& model, const std::vector<Lightmap>& lightmaps,
                                            const ExportLightingOptions& options) {
    switch (options.mode) {
    case ExportLightingMode::uv2: return lay_lightmap_pages(model, lightmaps, options);
    case ExportLightingMode::baked: return bake_into_textures(model, lightmaps, options);
    default: break;
    }
    drop_source_data(model);
    ExportLightingSummary none;
    none.text = "Lighting: none";
    return none;
}
