// Map scene, CPU side (see map_scene.h).
//
// Sections:
//   [helpers]     upper-casing, sky and world-model name rules
//   [lightmaps]   run-length decoding
//   [grid]        lightmap triangles, the 512-unit grid and the lookup
//   [build]       build_map_scene: nodes, ranges, bounds
//   [pieces]      group_pieces and the derived per-triangle lists
//   [names]       map_display_name
#include "scene/map_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace {

// [helpers] ------------------------------------------------------------------

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ends_with(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// World models that hold no drawable map geometry: the sky, helpers, volumes.
bool skipped_world_model(const std::string& name) {
    const std::string up = upper_ascii(name);
    return (up.size() >= 3 && contains(up, "SKY")) || contains(up, "HELPER") || contains(up, "VOLUME");
}

bool is_sky_texture(const std::string& upper_name) {
    std::string s = upper_name;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s.size() >= 5 && contains(s, "\\SKY\\");
}

void grow(Vec3& lo, Vec3& hi, Vec3 p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

Vec3 unit_normal(Vec3 a, Vec3 b, Vec3 c) {
    Vec3 n = cross(b - a, c - a);
    float len = length(n);
    if (len > 1e-12f) n = n * (1.0f / len);
    return n;
}

}  // namespace

// [lightmaps] ----------------------------------------------------------------

std::vector<uint8_t> decode_lightmap(const RenderSection& section) {
    const std::vector<uint8_t>& data = section.lightmap_data;
    const uint64_t w = section.lightmap_width, h = section.lightmap_height;
    if (data.empty() || w == 0 || h == 0) return {};
    if (w > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        h > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return {};
    const uint64_t expected = w * h * 4;  // below 2^64: each factor is below 2^31
    // The output can never exceed 128 pixels per 4 input bytes, so a size far
    // beyond the data fails without a large reservation.
    const uint64_t reachable = static_cast<uint64_t>(data.size()) * 128;
    if (expected > reachable) return {};

    std::vector<uint8_t> out(static_cast<size_t>(expected));
    size_t produced = 0, i = 0;
    const size_t n = data.size();
    while (i < n) {
        const uint8_t c = data[i++];
        const size_t count = static_cast<size_t>(c & 0x7F) + 1;
        if (count * 4 > out.size() - produced) return {};  // more than the expected size
        if (c & 0x80) {
            if (n - i < 3) return {};
            const uint8_t r = data[i], g = data[i + 1], b = data[i + 2];
            i += 3;
            for (size_t k = 0; k < count; ++k) {
                uint8_t* px = &out[produced + k * 4];
                px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
            }
        } else {
            if (n - i < 3 * count) return {};
            for (size_t k = 0; k < count; ++k) {
                uint8_t* px = &out[produced + k * 4];
                px[0] = data[i], px[1] = data[i + 1], px[2] = data[i + 2], px[3] = 255;
                i += 3;
            }
        }
        produced += count * 4;
    }
    if (produced != out.size()) return {};
    return out;
}

namespace {

// [grid] ---------------------------------------------------------------------

struct LightmapTriangle {
    Vec3 p[3];
    float uv[3][2];
    Vec3 n;
    float d;
    int32_t lightmap;
    // Kept to speed up the lookup; the weights come out exactly as if
    // computed from p each time.
    Vec3 e1, e2;
    float d11, d12, d22, D;
    // A point whose weights could all exceed -0.05 (even off the plane by the
    // 1.5 units allowed) lies inside this box.
    Vec3 reach_min, reach_max;
};

constexpr float kCell = 512.0f;
constexpr int32_t kCellLimit = 4095;  // cells are clamped to [-4096, 4095] per axis
// A triangle that spans more cells than this is kept in a list of its own
// instead of being registered cell by cell (only absurd geometry does).
constexpr int64_t kMaxCellsPerTriangle = 64;

int32_t cell_of(float x) {
    const float c = std::floor(x / kCell);
    if (!(c >= -4096.0f)) return -4096;  // also NaN
    if (c > static_cast<float>(kCellLimit)) return kCellLimit;
    return static_cast<int32_t>(c);
}

uint64_t cell_key(int32_t cx, int32_t cy, int32_t cz) {
    return ((static_cast<uint64_t>(cx + 4096) * 8192 | static_cast<uint64_t>(cy + 4096)) << 13) |
           static_cast<uint64_t>(cz + 4096);
}

struct LargeEntry {
    uint32_t triangle;
    int32_t lo[3], hi[3];
};

struct LightmapGrid {
    std::vector<LightmapTriangle> triangles;
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
    std::vector<LargeEntry> large;

    void clear() {
        triangles.clear();
        cells.clear();
        large.clear();
    }

    void add(const LightmapTriangle& t) {
        const uint32_t index = static_cast<uint32_t>(triangles.size());
        triangles.push_back(t);
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (const Vec3& p : t.p) grow(lo, hi, p);
        int32_t a[3] = {cell_of(lo.x - 1), cell_of(lo.y - 1), cell_of(lo.z - 1)};
        int32_t b[3] = {cell_of(hi.x + 1), cell_of(hi.y + 1), cell_of(hi.z + 1)};
        const int64_t cells_spanned = static_cast<int64_t>(b[0] - a[0] + 1) * (b[1] - a[1] + 1) * (b[2] - a[2] + 1);
        if (cells_spanned > kMaxCellsPerTriangle) {
            large.push_back({index, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}});
            return;
        }
        for (int32_t x = a[0]; x <= b[0]; ++x)
            for (int32_t y = a[1]; y <= b[1]; ++y)
                for (int32_t z = a[2]; z <= b[2]; ++z) cells[cell_key(x, y, z)].push_back(index);
    }
};

// Barycentric weights of p in triangle q; false when the triangle is too thin.
bool barycentric(const Vec3 q[3], Vec3 p, float& b0, float& b1, float& b2) {
    const Vec3 e1 = q[1] - q[0], e2 = q[2] - q[0], w = p - q[0];
    const float d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
    const float D = d11 * d22 - d12 * d12;
    if (std::fabs(D) < 1e-6f) return false;
    const float e1w = dot(e1, w), e2w = dot(e2, w);
    b1 = (d22 * e1w - d12 * e2w) / D;
    b2 = (d11 * e2w - d12 * e1w) / D;
    b0 = 1.0f - b1 - b2;
    return true;
}

void prepare(LightmapTriangle& t) {
    t.e1 = t.p[1] - t.p[0];
    t.e2 = t.p[2] - t.p[0];
    t.d11 = dot(t.e1, t.e1);
    t.d12 = dot(t.e1, t.e2);
    t.d22 = dot(t.e2, t.e2);
    t.D = t.d11 * t.d22 - t.d12 * t.d12;
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const Vec3& p : t.p) grow(lo, hi, p);
    const float extent = std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
    // Weights >= -0.05 keep a point within 0.1 of the extent of the box;
    // the rest is room for the plane distance and rounding.
    const float margin = extent * 0.15f + 2.0f;
    t.reach_min = {lo.x - margin, lo.y - margin, lo.z - margin};
    t.reach_max = {hi.x + margin, hi.y + margin, hi.z + margin};
}

bool within(Vec3 p, Vec3 lo, Vec3 hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// Smallest barycentric weight of p in a prepared triangle; false when too thin.
bool smallest_weight(const LightmapTriangle& q, Vec3 p, float& smallest) {
    if (std::fabs(q.D) < 1e-6f) return false;
    const Vec3 w = p - q.p[0];
    const float e1w = dot(q.e1, w), e2w = dot(q.e2, w);
    const float b1 = (q.d22 * e1w - q.d12 * e2w) / q.D;
    const float b2 = (q.d11 * e2w - q.d12 * e1w) / q.D;
    const float b0 = 1.0f - b1 - b2;
    smallest = std::min(b0, std::min(b1, b2));
    return true;
}

// Finds the lightmap triangle for a textured triangle, or -1.
int32_t lookup_lightmap_triangle(const LightmapGrid& grid, Vec3 t0, Vec3 t1, Vec3 t2) {
    const Vec3 n = unit_normal(t0, t1, t2);
    const Vec3 c = (t0 + t1 + t2) * 0.33333334f;
    const int32_t cx = cell_of(c.x), cy = cell_of(c.y), cz = cell_of(c.z);

    auto it = grid.cells.find(cell_key(cx, cy, cz));
    const uint32_t* listed = it == grid.cells.end() ? nullptr : it->second.data();
    const size_t listed_count = it == grid.cells.end() ? 0 : it->second.size();

    int32_t best = -1;
    float best_weight = 0;
    auto consider = [&](uint32_t index) {
        const LightmapTriangle& q = grid.triangles[index];
        // Out of reach: its smallest weight is below -0.05, so it can never be the answer.
        if (!within(c, q.reach_min, q.reach_max)) return;
        if (std::fabs(dot(n, q.n)) < 0.97f || std::fabs(dot(q.n, c) - q.d) > 1.5f) return;
        float smallest;
        if (!smallest_weight(q, c, smallest)) return;
        if (best < 0 || smallest > best_weight) {
            best = static_cast<int32_t>(index);
            best_weight = smallest;
        }
    };
    // Candidates in registration order: the cell's list merged with the large
    // triangles that cover this cell.
    size_t li = 0;
    for (size_t k = 0; k < listed_count; ++k) {
        const uint32_t index = listed[k];
        while (li < grid.large.size() && grid.large[li].triangle < index) {
            const LargeEntry& e = grid.large[li++];
            if (cx >= e.lo[0] && cx <= e.hi[0] && cy >= e.lo[1] && cy <= e.hi[1] && cz >= e.lo[2] && cz <= e.hi[2])
                consider(e.triangle);
        }
        consider(index);
    }
    for (; li < grid.large.size(); ++li) {
        const LargeEntry& e = grid.large[li];
        if (cx >= e.lo[0] && cx <= e.hi[0] && cy >= e.lo[1] && cy <= e.hi[1] && cz >= e.lo[2] && cz <= e.hi[2])
            consider(e.triangle);
    }
    if (best >= 0 && best_weight > -0.05f) return best;
    return -1;
}

// [build] --------------------------------------------------------------------

struct Builder {
    Builder(MapScene& s, bool lightmaps) : scene(s), with_lightmaps(lightmaps) {}
    MapScene& scene;
    bool with_lightmaps;
    std::unordered_map<std::string, int32_t> material_of;  // upper-cased name -> index
    std::vector<uint8_t> sky_material;                     // per material
    LightmapGrid grid;
    // One node's triangles before they are grouped: three vertices each, and
    // per triangle its (material, lightmap) order key and its number.
    std::vector<SceneVertex> staged;
    std::vector<std::pair<uint64_t, uint32_t>> order;

    static uint64_t order_key(int32_t material, int32_t lightmap) {
        // Signed order of both: lightmap -1 sorts first.
        return (static_cast<uint64_t>(static_cast<uint32_t>(material) ^ 0x80000000u) << 32) |
               (static_cast<uint32_t>(lightmap) ^ 0x80000000u);
    }

    int32_t material_for(const std::string& name, const std::string& upper) {
        auto [it, added] = material_of.try_emplace(upper, static_cast<int32_t>(scene.materials.size()));
        if (added) {
            Material& material = scene.materials.emplace_back();
            material.texture_name = name;
            sky_material.push_back(is_sky_texture(upper) ? 1 : 0);
        }
        return it->second;
    }

    void register_lightmap_section(const RenderNode& node, const RenderSection& s, size_t first_triangle) {
        std::vector<uint8_t> pixels = decode_lightmap(s);
        if (pixels.empty()) return;
        const int32_t lightmap = static_cast<int32_t>(scene.lightmaps.size());
        scene.lightmaps.push_back(
            Lightmap{static_cast<int32_t>(s.lightmap_width), static_cast<int32_t>(s.lightmap_height), std::move(pixels)});
        for (size_t t = first_triangle; t < first_triangle + s.triangle_count; ++t) {
            const WorldTriangle& tri = node.triangles[t];
            LightmapTriangle lt;
            for (int k = 0; k < 3; ++k) {
                const WorldVertex& v = node.vertices[tri.index[k]];
                lt.p[k] = v.position;
                lt.uv[k][0] = v.u;
                lt.uv[k][1] = v.v;
            }
            lt.n = unit_normal(lt.p[0], lt.p[1], lt.p[2]);
            if (dot(lt.n, lt.n) < 0.5f) continue;  // degenerate
            lt.d = dot(lt.n, lt.p[0]);
            lt.lightmap = lightmap;
            prepare(lt);
            grid.add(lt);
        }
    }

    void process_node(const RenderNode& node, uint8_t world_model) {
        grid.clear();
        staged.clear();
        order.clear();

        if (with_lightmaps) {
            size_t first = 0;
            for (const RenderSection& s : node.sections) {
                if (s.shader == 2 && !s.lightmap_data.empty()) register_lightmap_section(node, s, first);
                first += s.triangle_count;
            }
        }

        size_t first = 0;
        for (const RenderSection& s : node.sections) {
            const size_t section_first = first;
            first += s.triangle_count;
            if (s.shader == 2 || s.texture.empty()) continue;
            const std::string upper = upper_ascii(s.texture);
            if (!ends_with(upper, ".DTX")) continue;
            const int32_t material = material_for(s.texture, upper);

            for (size_t t = section_first; t < section_first + s.triangle_count; ++t) {
                const WorldTriangle& tri = node.triangles[t];
                const WorldVertex* v[3] = {&node.vertices[tri.index[0]], &node.vertices[tri.index[1]],
                                           &node.vertices[tri.index[2]]};
                const Vec3 p0 = v[0]->position, p1 = v[1]->position, p2 = v[2]->position;
                const Vec3 area = cross(p2 - p0, p1 - p0);
                if (dot(area, area) < 1e-6f) continue;

                int32_t lt_index = s.shader == 4 && !grid.triangles.empty() ? lookup_lightmap_triangle(grid, p0, p1, p2) : -1;
                const LightmapTriangle* lt = lt_index >= 0 ? &grid.triangles[lt_index] : nullptr;
                const int32_t lightmap = lt ? lt->lightmap : -1;

                order.emplace_back(order_key(material, lightmap), static_cast<uint32_t>(staged.size() / 3));
                for (int k = 0; k < 3; ++k) {
                    SceneVertex sv;
                    sv.position = v[k]->position;
                    sv.colour = v[k]->colour | 0xFF000000u;
                    sv.u = v[k]->u;
                    sv.v = v[k]->v;
                    if (lt) {
                        float b0, b1, b2;
                        if (barycentric(lt->p, sv.position, b0, b1, b2)) {
                            sv.lu = b0 * lt->uv[0][0] + b1 * lt->uv[1][0] + b2 * lt->uv[2][0];
                            sv.lv = b0 * lt->uv[0][1] + b1 * lt->uv[1][1] + b2 * lt->uv[2][1];
                        }
                    }
                    grow(scene.bounds_min, scene.bounds_max, sv.position);
                    staged.push_back(sv);
                }
            }
        }

        // One range per (material, lightmap), ascending, lightmap -1 first;
        // within a range the triangles keep their file order.
        std::sort(order.begin(), order.end());
        for (size_t i = 0; i < order.size();) {
            const uint64_t key = order[i].first;
            DrawRange r;
            r.material = static_cast<int32_t>(static_cast<uint32_t>(key >> 32) ^ 0x80000000u);
            r.lightmap = static_cast<int32_t>(static_cast<uint32_t>(key) ^ 0x80000000u);
            r.first_vertex = static_cast<uint32_t>(scene.vertices.size());
            r.world_model = world_model;
            r.sky = sky_material[r.material];
            for (; i < order.size() && order[i].first == key; ++i) {
                const SceneVertex* tri = &staged[static_cast<size_t>(order[i].second) * 3];
                scene.vertices.insert(scene.vertices.end(), tri, tri + 3);
            }
            r.vertex_count = static_cast<uint32_t>(scene.vertices.size() - r.first_vertex);
            scene.triangle_count += r.vertex_count / 3;
            scene.ranges.push_back(r);
        }
    }
};

}  // namespace

MapScene build_map_scene(const World& world, bool include_world_models, bool with_lightmaps) {
    MapScene scene;
    Builder b(scene, with_lightmaps);

    size_t expected_vertices = 0;
    for (const RenderNode& node : world.render_nodes) expected_vertices += node.triangles.size() * 3;
    scene.vertices.reserve(expected_vertices);

    for (const RenderNode& node : world.render_nodes) b.process_node(node, 0);
    if (include_world_models) {
        for (const WorldModel& model : world.world_models) {
            if (skipped_world_model(model.name)) continue;
            for (const RenderNode& node : model.render_nodes) b.process_node(node, 1);
        }
    }

    // Frame on what is not sky, when there is any.
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    bool any = false;
    for (const DrawRange& r : scene.ranges) {
        if (r.sky) continue;
        for (uint32_t i = r.first_vertex; i < r.first_vertex + r.vertex_count; ++i) {
            grow(lo, hi, scene.vertices[i].position);
            any = true;
        }
    }
    if (any) {
        scene.bounds_min = lo;
        scene.bounds_max = hi;
    }
    return scene;
}

// [pieces] -------------------------------------------------------------------

namespace {

// A corner position on the quarter-unit lattice, hashed by its float bits.
struct QuantKey {
    uint32_t x, y, z;
    bool operator==(const QuantKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

uint32_t quantise(float v) {
    float q = std::nearbyint(v * 4.0f) + 0.0f;  // ties to even; -0 becomes +0
    uint32_t bits;
    std::memcpy(&bits, &q, 4);
    return bits;
}

uint64_t hash_key(const QuantKey& k) {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.y * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k.z * 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

// Open-addressing map from a quantised position to the first triangle that
// had it; key and value share one 16-byte slot so a probe touches one line.
struct CornerTable {
    struct Slot {
        QuantKey key;
        uint32_t value;  // UINT32_MAX marks an empty slot
    };
    std::vector<Slot> slots;
    size_t mask = 0;

    explicit CornerTable(size_t expected) {
        size_t cap = 16;
        while (cap < expected * 2) cap <<= 1;
        slots.assign(cap, Slot{{0, 0, 0}, UINT32_MAX});
        mask = cap - 1;
    }
    // Returns the stored triangle, or stores `t` and returns it.
    uint32_t find_or_add(const QuantKey& k, uint32_t t) {
        size_t i = hash_key(k) & mask;
        while (slots[i].value != UINT32_MAX) {
            if (slots[i].key == k) return slots[i].value;
            i = (i + 1) & mask;
        }
        slots[i] = {k, t};
        return t;
    }
};

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t a) {
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

}  // namespace

PieceGrouping group_pieces(const MapScene& scene) {
    PieceGrouping g;
    const size_t triangles = scene.vertices.size() / 3;
    g.piece_of_triangle.assign(triangles, -1);

    std::vector<uint8_t> sky(triangles, 0);
    for (const DrawRange& r : scene.ranges)
        if (r.sky)
            std::fill(sky.begin() + r.first_vertex / 3, sky.begin() + (r.first_vertex + r.vertex_count) / 3, 1);

    std::vector<uint32_t> parent(triangles);
    for (size_t t = 0; t < triangles; ++t) parent[t] = static_cast<uint32_t>(t);

    // At least four slots per triangle: even when no corner is shared (three
    // per triangle) the table stays at most three quarters full.
    CornerTable corners(triangles * 2 + 16);
    for (uint32_t t = 0; t < triangles; ++t) {
        if (sky[t]) continue;
        for (int k = 0; k < 3; ++k) {
            const Vec3 p = scene.vertices[t * 3 + k].position;
            const uint32_t other = corners.find_or_add({quantise(p.x), quantise(p.y), quantise(p.z)}, t);
            if (other == t) continue;
            const uint32_t ra = find_root(parent, t), rb = find_root(parent, other);
            if (ra < rb)
                parent[rb] = ra;
            else if (rb < ra)
                parent[ra] = rb;
        }
    }

    std::vector<int32_t> piece_of_root(triangles, -1);
    for (uint32_t t = 0; t < triangles; ++t) {
        if (sky[t]) continue;
        const uint32_t root = find_root(parent, t);
        int32_t& piece = piece_of_root[root];
        if (piece < 0) {
            piece = static_cast<int32_t>(g.pieces.size());
            g.pieces.emplace_back();
        }
        g.piece_of_triangle[t] = piece;
        Piece& pc = g.pieces[piece];
        pc.triangle_count += 1;
        for (int k = 0; k < 3; ++k) grow(pc.min, pc.max, scene.vertices[t * 3 + k].position);
    }
    return g;
}

std::vector<std::vector<uint32_t>> piece_triangle_lists(const std::vector<int32_t>& piece_of_triangle,
                                                        size_t piece_count) {
    std::vector<uint32_t> counts(piece_count, 0);
    for (int32_t p : piece_of_triangle)
        if (p >= 0 && static_cast<size_t>(p) < piece_count) ++counts[p];
    std::vector<std::vector<uint32_t>> lists(piece_count);
    for (size_t p = 0; p < piece_count; ++p) lists[p].reserve(counts[p]);
    for (size_t t = 0; t < piece_of_triangle.size(); ++t) {
        const int32_t p = piece_of_triangle[t];
        if (p >= 0 && static_cast<size_t>(p) < piece_count) lists[p].push_back(static_cast<uint32_t>(t));
    }
    return lists;
}

std::vector<int32_t> range_of_triangles(const MapScene& scene) {
    std::vector<int32_t> out(scene.vertices.size() / 3, -1);
    for (size_t r = 0; r < scene.ranges.size(); ++r) {
        const DrawRange& range = scene.ranges[r];
        const size_t first = range.first_vertex / 3, count = range.vertex_count / 3;
        for (size_t t = first; t < first + count && t < out.size(); ++t) out[t] = static_cast<int32_t>(r);
    }
    return out;
}

MapSceneLists derive_map_lists(const MapScene& scene) {
    MapSceneLists lists;
    PieceGrouping g = group_pieces(scene);
    lists.piece_triangles = piece_triangle_lists(g.piece_of_triangle, g.pieces.size());
    lists.piece_of_triangle = std::move(g.piece_of_triangle);
    lists.pieces = std::move(g.pieces);
    lists.range_of_triangle = range_of_triangles(scene);
    lists.edited_vertices = scene.vertices;
    return lists;
}

// [names] --------------------------------------------------------------------

std::string map_display_name(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = file.find('.');
    if (dot != std::string_view::npos) file = file.substr(0, dot);
    std::string name(file);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view prefix : {"tm_", "td_", "tmdm_", "tdem_", "em_", "esc_", "gm_", "cfs_", "dm_"}) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            name.erase(0, prefix.size());
            break;
        }
    }
    bool word_start = true;
    for (char& c : name) {
        if (c == '_') c = ' ';
        if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        word_start = c == ' ';
    }
    return name;
}
