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
#include "formats/ascii.h"
#include "platform/large_pages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

// [helpers] ------------------------------------------------------------------

using ascii::contains;

// World models that hold no drawable map geometry: the sky, helpers, volumes.
bool skipped_world_model(const std::string& name) {
    const std::string up = ascii::upper(name);
    return (up.size() >= 3 && contains(up, "SKY")) || contains(up, "HELPER") || contains(up, "VOLUME");
}

bool is_sky_texture(const std::string& upper_name) {
    std::string s = upper_name;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s.size() >= 5 && contains(s, "\\SKY\\");
}

inline void grow(Vec3& lo, Vec3& hi, Vec3 p) {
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

// floor(y) clamped to [lo, hi], NaN giving lo; the bounds lie within 2^24,
// where every integer is a float. floor(y) >= lo exactly when y >= lo, and
// floor(y) > hi exactly when y >= hi + 1; in between, truncation corrected
// downwards for negative fractions is the floor, without a library call.
int32_t clamped_floor(float y, int32_t lo, int32_t hi) {
    if (!(y >= static_cast<float>(lo))) return lo;  // also NaN
    if (y >= static_cast<float>(hi) + 1.0f) return hi;
    int32_t i = static_cast<int32_t>(y);
    if (static_cast<float>(i) > y) --i;
    return i;
}

int32_t cell_of(float x) { return clamped_floor(x / kCell, -4096, kCellLimit); }


// Where a lightmap triangle can be a candidate: the 512-unit cells it is
// registered in (its box grown by one unit) and the box its weights can reach;
// then copies of what the plane and weight tests read, so that testing a
// candidate reads one record (two cache lines) and nothing else.
struct alignas(64) Candidate {
    int32_t lo[3], hi[3];
    Vec3 reach_min, reach_max;
    Vec3 n;
    float d;
    Vec3 p0;
    float D;
    Vec3 e1, e2;
    float d11, d12, d22;
};

// A finer lattice over the reach boxes, only to find quickly the few
// triangles whose box holds a point; the cells decide as before.
constexpr float kFineCell = 32.0f;
constexpr int32_t kFineLimit = (1 << 20) - 1;
// A triangle whose reach spans more fine cells than this is checked for
// every point instead (only absurd geometry does).
constexpr int64_t kMaxFineCellsPerTriangle = 128;

int32_t fine_of(float x) { return clamped_floor(x / kFineCell, -(kFineLimit + 1), kFineLimit); }

uint64_t fine_key(int32_t x, int32_t y, int32_t z) {
    const uint64_t bias = uint64_t(kFineLimit) + 1;
    return ((uint64_t(int64_t(x) + int64_t(bias)) << 42) | (uint64_t(int64_t(y) + int64_t(bias)) << 21) |
            uint64_t(int64_t(z) + int64_t(bias)));
}

struct LightmapGrid {
    std::vector<LightmapTriangle> triangles;
    std::vector<Candidate> candidates;              // per triangle
    std::vector<std::pair<uint64_t, uint32_t>> fine;  // (fine cell, triangle), registration order
    std::vector<uint32_t> everywhere;               // reach too wide for the fine cells, ascending
    int32_t fine_lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX};  // the fine cells registered, per axis
    int32_t fine_hi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    // Made by finish(): each fine cell's run of triangles in `members`
    // (ascending within a run), found through a dense array over the
    // registered cells' box when that box is small (the usual case: a render
    // node is compact), else through an open-addressing table.
    bool dense = false;
    int32_t dense_size[3] = {0, 0, 0};
    std::vector<uint32_t> dense_first;              // per cell of the box, and one past the last
    static constexpr uint64_t kNoCell = UINT64_MAX;  // above every fine_key
    std::vector<uint64_t> cell_key;
    std::vector<uint32_t> cell_first, cell_count, entry_slot, members;
    size_t cell_mask = 0;

    void clear() {
        triangles.clear();
        candidates.clear();
        fine.clear();
        everywhere.clear();
        cell_key.clear();
        members.clear();
        dense = false;
        for (int k = 0; k < 3; ++k) fine_lo[k] = INT32_MAX, fine_hi[k] = INT32_MIN;
    }

    static size_t cell_hash(uint64_t key) {
        uint64_t h = key * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    // The run of triangles registered in a fine cell (empty when none).
    std::pair<const uint32_t*, const uint32_t*> run(int32_t x, int32_t y, int32_t z) const {
        if (dense) {
            if (x < fine_lo[0] || x > fine_hi[0] || y < fine_lo[1] || y > fine_hi[1] || z < fine_lo[2] ||
                z > fine_hi[2])
                return {nullptr, nullptr};
            const size_t i = (size_t(x - fine_lo[0]) * size_t(dense_size[1]) + size_t(y - fine_lo[1])) *
                                 size_t(dense_size[2]) +
                             size_t(z - fine_lo[2]);
            return {members.data() + dense_first[i], members.data() + dense_first[i + 1]};
        }
        const size_t slot = find_cell(fine_key(x, y, z));
        if (slot == SIZE_MAX) return {nullptr, nullptr};
        const uint32_t* m = members.data() + cell_first[slot];
        return {m, m + cell_count[slot]};
    }

    // The table slot of a fine cell, or SIZE_MAX.
    size_t find_cell(uint64_t key) const {
        if (cell_key.empty()) return SIZE_MAX;
        for (size_t i = cell_hash(key) & cell_mask;; i = (i + 1) & cell_mask) {
            if (cell_key[i] == key) return i;
            if (cell_key[i] == kNoCell) return SIZE_MAX;
        }
    }

    void add(const LightmapTriangle& t) {
        const uint32_t index = static_cast<uint32_t>(triangles.size());
        triangles.push_back(t);
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (const Vec3& p : t.p) grow(lo, hi, p);
        Candidate& c = candidates.emplace_back();
        c.reach_min = t.reach_min;
        c.reach_max = t.reach_max;
        c.lo[0] = cell_of(lo.x - 1), c.lo[1] = cell_of(lo.y - 1), c.lo[2] = cell_of(lo.z - 1);
        c.hi[0] = cell_of(hi.x + 1), c.hi[1] = cell_of(hi.y + 1), c.hi[2] = cell_of(hi.z + 1);
        c.n = t.n, c.d = t.d, c.p0 = t.p[0], c.D = t.D;
        c.e1 = t.e1, c.e2 = t.e2, c.d11 = t.d11, c.d12 = t.d12, c.d22 = t.d22;

        const Vec3 a = t.reach_min, b = t.reach_max;
        if (std::isnan(a.x) || std::isnan(a.y) || std::isnan(a.z) || std::isnan(b.x) || std::isnan(b.y) ||
            std::isnan(b.z))
            return;  // no point lies within such a box
        const int32_t f0[3] = {fine_of(a.x), fine_of(a.y), fine_of(a.z)};
        const int32_t f1[3] = {fine_of(b.x), fine_of(b.y), fine_of(b.z)};
        if (f1[0] < f0[0] || f1[1] < f0[1] || f1[2] < f0[2]) return;  // empty box
        // Each span is at most 2^21 cells, so the product of three can pass
        // 2^63: test the spans one at a time before multiplying.
        const int64_t sx = int64_t(f1[0]) - f0[0] + 1, sy = int64_t(f1[1]) - f0[1] + 1,
                      sz = int64_t(f1[2]) - f0[2] + 1;
        const bool too_wide = sx > kMaxFineCellsPerTriangle || sy > kMaxFineCellsPerTriangle ||
                              sz > kMaxFineCellsPerTriangle || sx * sy * sz > kMaxFineCellsPerTriangle;
        if (too_wide) {
            everywhere.push_back(index);
            return;
        }
        for (int k = 0; k < 3; ++k) {
            fine_lo[k] = std::min(fine_lo[k], f0[k]);
            fine_hi[k] = std::max(fine_hi[k], f1[k]);
        }
        for (int32_t x = f0[0]; x <= f1[0]; ++x)
            for (int32_t y = f0[1]; y <= f1[1]; ++y)
                for (int32_t z = f0[2]; z <= f1[2]; ++z) fine.emplace_back(fine_key(x, y, z), index);
    }

    // Groups the registrations by fine cell, keeping their order.
    void finish() {
        if (fine.empty()) return;
        // A dense array when the box of registered cells has at most a few
        // cells per registration. Each span is at most 2^21 cells: test them
        // one at a time before multiplying.
        const int64_t span[3] = {int64_t(fine_hi[0]) - fine_lo[0] + 1, int64_t(fine_hi[1]) - fine_lo[1] + 1,
                                 int64_t(fine_hi[2]) - fine_lo[2] + 1};
        const int64_t dense_limit = std::max<int64_t>(4096, int64_t(fine.size()) * 4);
        if (span[0] <= dense_limit && span[1] <= dense_limit && span[2] <= dense_limit &&
            span[0] * span[1] <= dense_limit && span[0] * span[1] * span[2] <= dense_limit) {
            finish_dense(span);
            return;
        }
        size_t cap = 16;
        while (cap < fine.size() * 2) cap <<= 1;
        cell_key.assign(cap, kNoCell);
        cell_count.assign(cap, 0);
        cell_first.resize(cap);
        cell_mask = cap - 1;
        entry_slot.resize(fine.size());
        for (size_t e = 0; e < fine.size(); ++e) {
            const uint64_t key = fine[e].first;
            size_t i = cell_hash(key) & cell_mask;
            while (cell_key[i] != kNoCell && cell_key[i] != key) i = (i + 1) & cell_mask;
            cell_key[i] = key;
            ++cell_count[i];
            entry_slot[e] = static_cast<uint32_t>(i);
        }
        uint32_t at = 0;
        for (size_t i = 0; i < cap; ++i) {
            cell_first[i] = at;
            at += cell_count[i];
        }
        members.resize(fine.size());
        for (size_t e = 0; e < fine.size(); ++e) members[cell_first[entry_slot[e]]++] = fine[e].second;
        for (size_t i = 0; i < cap; ++i) cell_first[i] -= cell_count[i];  // back to each run's start
    }

    // A stable counting sort of the registrations by their cell's place in the box.
    void finish_dense(const int64_t span[3]) {
        dense = true;
        for (int k = 0; k < 3; ++k) dense_size[k] = static_cast<int32_t>(span[k]);
        const size_t cells = size_t(span[0] * span[1] * span[2]);
        const uint64_t bias = uint64_t(kFineLimit) + 1;
        auto place = [&](uint64_t key) {
            const int64_t x = int64_t(key >> 42) - int64_t(bias), y = int64_t((key >> 21) & 0x1FFFFF) - int64_t(bias),
                          z = int64_t(key & 0x1FFFFF) - int64_t(bias);
            return (size_t(x - fine_lo[0]) * size_t(span[1]) + size_t(y - fine_lo[1])) * size_t(span[2]) +
                   size_t(z - fine_lo[2]);
        };
        dense_first.assign(cells + 1, 0);
        entry_slot.resize(fine.size());
        for (size_t e = 0; e < fine.size(); ++e) {
            const size_t i = place(fine[e].first);
            entry_slot[e] = static_cast<uint32_t>(i);
            ++dense_first[i + 1];
        }
        for (size_t i = 0; i < cells; ++i) dense_first[i + 1] += dense_first[i];
        members.resize(fine.size());
        // Fill each run from its start, then shift the starts back by one cell.
        for (size_t e = 0; e < fine.size(); ++e) members[dense_first[entry_slot[e]]++] = fine[e].second;
        for (size_t i = cells; i > 0; --i) dense_first[i] = dense_first[i - 1];
        dense_first[0] = 0;
    }
};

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

// The best lightmap triangle so far for a point c (its 512-unit cell cx, cy,
// cz) on a triangle of unit normal n.
struct LookupState {
    Vec3 n, c;
    int32_t cx, cy, cz;
    int32_t best = -1;
    float best_weight = 0;

    // A candidate is a triangle registered in the point's cell whose reach
    // holds the point (any other has a smallest weight below -0.05), near
    // the point's plane and facing the same way. Every test is evaluated and
    // combined without branching (whether a candidate passes is hard to
    // predict); the weights are the same float operations either way and
    // only count when every test passed.
    [[gnu::always_inline]] inline void consider(const Candidate& e, uint32_t index) {
        const bool in_cell = (cx >= e.lo[0]) & (cx <= e.hi[0]) & (cy >= e.lo[1]) & (cy <= e.hi[1]) &
                             (cz >= e.lo[2]) & (cz <= e.hi[2]);
        const bool in_reach = (c.x >= e.reach_min.x) & (c.x <= e.reach_max.x) & (c.y >= e.reach_min.y) &
                              (c.y <= e.reach_max.y) & (c.z >= e.reach_min.z) & (c.z <= e.reach_max.z);
        const bool on_plane = !(std::fabs(dot(n, e.n)) < 0.97f) & !(std::fabs(dot(e.n, c) - e.d) > 1.5f);
        const bool thick = !(std::fabs(e.D) < 1e-6f);
        if (!(in_cell & in_reach & on_plane & thick)) return;
        const Vec3 w = c - e.p0;
        const float e1w = dot(e.e1, w), e2w = dot(e.e2, w);
        const float b1 = (e.d22 * e1w - e.d12 * e2w) / e.D;
        const float b2 = (e.d11 * e2w - e.d12 * e1w) / e.D;
        const float b0 = 1.0f - b1 - b2;
        const float smallest = std::min(b0, std::min(b1, b2));
        if (best < 0 || smallest > best_weight) {
            best = static_cast<int32_t>(index);
            best_weight = smallest;
        }
    }
};

// Finds the lightmap triangle for a textured triangle, or -1.
// `raw` is (t1 - t0) x (t2 - t0) and `raw2` its squared length.
int32_t lookup_lightmap_triangle(const LightmapGrid& grid, Vec3 raw, float raw2, Vec3 t0, Vec3 t1, Vec3 t2) {
    LookupState s;
    s.n = raw;
    const float len = std::sqrt(raw2);
    if (len > 1e-12f) s.n = s.n * (1.0f / len);
    s.c = (t0 + t1 + t2) * 0.33333334f;
    s.cx = cell_of(s.c.x), s.cy = cell_of(s.c.y), s.cz = cell_of(s.c.z);

    // Candidates in registration order, so that of equal weights the first wins.
    const Candidate* candidates = grid.candidates.data();
    const std::vector<uint32_t>& everywhere = grid.everywhere;
    const auto [first, end] = grid.run(fine_of(s.c.x), fine_of(s.c.y), fine_of(s.c.z));
    size_t wi = 0;
    if (first) {
        if (everywhere.empty()) {
            for (const uint32_t* m = first; m != end; ++m) s.consider(candidates[*m], *m);
        } else {
            for (const uint32_t* m = first; m != end; ++m) {
                while (wi < everywhere.size() && everywhere[wi] < *m) {
                    s.consider(candidates[everywhere[wi]], everywhere[wi]);
                    ++wi;
                }
                s.consider(candidates[*m], *m);
            }
        }
    }
    for (; wi < everywhere.size(); ++wi) s.consider(candidates[everywhere[wi]], everywhere[wi]);
    if (s.best >= 0 && s.best_weight > -0.05f) return s.best;
    return -1;
}

// [build] --------------------------------------------------------------------

// Runs work(i, worker) for i in [0, count) on `threads` threads (the calling
// thread one of them), items handed out in ascending order; `worker` numbers
// the thread, below `threads`. An exception thrown by the work (memory
// running out) is passed on to the caller once every thread has stopped.
template <typename Work>
void run_on_threads(size_t count, unsigned threads, Work&& work) {
    threads = static_cast<unsigned>(std::min<size_t>(std::max(1u, threads), std::max<size_t>(1, count)));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> errors(threads);
    auto loop = [&](unsigned worker) {
        try {
            for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) work(i, worker);
        } catch (...) {
            errors[worker] = std::current_exception();
            failed.store(true);
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(loop, t);
    } catch (const std::system_error&) {
        // No more threads: the ones started and this one share the work.
    }
    loop(0);
    for (std::thread& h : helpers) h.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

// Lowest and highest corners of two boxes, as grow() over their points in
// order would leave them (a component changes only on a strictly smaller or
// larger value, so joining boxes made in order keeps the same bits).
inline void grow_box(Vec3& lo, Vec3& hi, Vec3 box_lo, Vec3 box_hi) {
    lo = {std::min(lo.x, box_lo.x), std::min(lo.y, box_lo.y), std::min(lo.z, box_lo.z)};
    hi = {std::max(hi.x, box_hi.x), std::max(hi.y, box_hi.y), std::max(hi.z, box_hi.z)};
}

// Signed order of a material and a lightmap: lightmap -1 sorts first.
uint64_t order_key(int32_t material, int32_t lightmap) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(material) ^ 0x80000000u) << 32) |
           (static_cast<uint32_t>(lightmap) ^ 0x80000000u);
}
int32_t key_material(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32) ^ 0x80000000u); }
int32_t key_lightmap(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key) ^ 0x80000000u); }

// What one render node adds to the scene. A node is worked out on its own
// (its materials and lightmaps numbered within the node), so that several
// nodes can be worked on at once; joining the nodes in file order then gives
// the global numbers, the ranges and where each node's vertices go, and the
// vertices are written, again one node at a time on any thread.
struct NodeWork {
    const RenderNode* node = nullptr;
    uint8_t world_model = 0;
    // The node's materials in order of first use: the first section naming each.
    std::vector<const RenderSection*> material_section;
    std::vector<std::string> material_upper;
    std::vector<Lightmap> lightmaps;  // decoded, moved into the scene when joined
    // Each kept triangle in file order: its slot (a distinct (material,
    // lightmap) pair of the node) and its corners' lightmap coordinates.
    struct Kept {
        uint32_t triangle;
        uint32_t slot;
        float luv[6];
    };
    std::vector<Kept> kept;
    std::vector<uint64_t> slot_key;    // node-local order key per slot, in order of first use
    std::vector<uint32_t> slot_count;  // triangles per slot
    Vec3 bounds_min{1e30f, 1e30f, 1e30f}, bounds_max{-1e30f, -1e30f, -1e30f};  // over kept triangles
    // Set when joined: slots by ascending global key, each slot's first
    // triangle among the node's in drawing order, its sky flag, and where the
    // node's first vertex goes.
    std::vector<uint32_t> slot_order, slot_start;
    std::vector<uint8_t> slot_sky;
    size_t first_vertex = 0;
    // Set when written: the box of the vertices not in sky ranges.
    Vec3 solid_min{1e30f, 1e30f, 1e30f}, solid_max{-1e30f, -1e30f, -1e30f};
    bool any_solid = false;
};

// One thread's scratch for working out nodes, reused from node to node.
struct NodeScratch {
    LightmapGrid grid;
    std::unordered_map<std::string, uint32_t> material_of;  // upper-cased name -> node material
    std::unordered_map<uint64_t, uint32_t> slot_of;         // used once a node has many slots
    std::vector<uint32_t> order;                            // kept triangles in drawing order

    uint32_t slot_for(NodeWork& w, uint64_t key) {
        std::vector<uint64_t>& slot_key = w.slot_key;
        if (slot_key.size() <= 16) {
            for (uint32_t i = 0; i < slot_key.size(); ++i)
                if (slot_key[i] == key) return i;
            if (slot_key.size() == 16)
                for (uint32_t i = 0; i < slot_key.size(); ++i) slot_of.emplace(slot_key[i], i);
        } else {
            auto it = slot_of.find(key);
            if (it != slot_of.end()) return it->second;
        }
        const uint32_t slot = static_cast<uint32_t>(slot_key.size());
        slot_key.push_back(key);
        w.slot_count.push_back(0);
        if (slot_key.size() > 16) slot_of.emplace(key, slot);
        return slot;
    }

    void register_lightmap_section(NodeWork& w, const RenderSection& s, size_t first_triangle) {
        const RenderNode& node = *w.node;
        std::vector<uint8_t> pixels = decode_lightmap(s);
        if (pixels.empty()) return;
        const int32_t lightmap = static_cast<int32_t>(w.lightmaps.size());
        w.lightmaps.push_back(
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

    // Which triangles the node keeps, their slots and lightmap coordinates.
    void work_out(NodeWork& w, bool with_lightmaps) {
        const RenderNode& node = *w.node;
        grid.clear();
        material_of.clear();
        slot_of.clear();

        if (with_lightmaps) {
            size_t first = 0;
            for (const RenderSection& s : node.sections) {
                if (s.shader == 2 && !s.lightmap_data.empty()) register_lightmap_section(w, s, first);
                first += s.triangle_count;
            }
            grid.finish();
        }

        size_t first = 0;
        for (const RenderSection& s : node.sections) {
            const size_t section_first = first;
            first += s.triangle_count;
            if (s.shader == 2 || s.texture.empty()) continue;
            std::string upper = ascii::upper(s.texture);
            if (!ascii::ends(upper, ".DTX")) continue;
            auto [found, added] = material_of.try_emplace(upper, static_cast<uint32_t>(w.material_section.size()));
            if (added) {
                w.material_section.push_back(&s);
                w.material_upper.push_back(std::move(upper));
            }
            const int32_t material = static_cast<int32_t>(found->second);
            const bool look_up = s.shader == 4 && !grid.triangles.empty();
            uint64_t last_key = 0;
            uint32_t last_slot = UINT32_MAX;

            for (size_t t = section_first; t < section_first + s.triangle_count; ++t) {
                const WorldTriangle& tri = node.triangles[t];
                const Vec3 p0 = node.vertices[tri.index[0]].position, p1 = node.vertices[tri.index[1]].position,
                           p2 = node.vertices[tri.index[2]].position;
                // (p1 - p0) x (p2 - p0) is exactly the negation of
                // (p2 - p0) x (p1 - p0), so one product serves both the area
                // test and the lookup's normal.
                const Vec3 raw = cross(p1 - p0, p2 - p0);
                const float raw2 = dot(raw, raw);
                if (raw2 < 1e-6f) continue;

                const int32_t found_lt = look_up ? lookup_lightmap_triangle(grid, raw, raw2, p0, p1, p2) : -1;
                const LightmapTriangle* lt = found_lt >= 0 ? &grid.triangles[size_t(found_lt)] : nullptr;
                const uint64_t key = order_key(material, lt ? lt->lightmap : -1);
                if (key != last_key || last_slot == UINT32_MAX) {
                    last_key = key;
                    last_slot = slot_for(w, key);
                }
                ++w.slot_count[last_slot];
                NodeWork::Kept& k = w.kept.emplace_back();
                k.triangle = static_cast<uint32_t>(t);
                k.slot = last_slot;
                for (int c = 0; c < 3; ++c) {
                    float lu = 0, lv = 0;
                    if (lt && std::fabs(lt->D) >= 1e-6f) {
                        // The barycentric weights of the corner in the
                        // lightmap triangle, from its kept edge products.
                        const Vec3 wv = node.vertices[tri.index[c]].position - lt->p[0];
                        const float e1w = dot(lt->e1, wv), e2w = dot(lt->e2, wv);
                        const float b1 = (lt->d22 * e1w - lt->d12 * e2w) / lt->D;
                        const float b2 = (lt->d11 * e2w - lt->d12 * e1w) / lt->D;
                        const float b0 = 1.0f - b1 - b2;
                        lu = b0 * lt->uv[0][0] + b1 * lt->uv[1][0] + b2 * lt->uv[2][0];
                        lv = b0 * lt->uv[0][1] + b1 * lt->uv[1][1] + b2 * lt->uv[2][1];
                    }
                    k.luv[2 * c] = lu;
                    k.luv[2 * c + 1] = lv;
                }
                grow(w.bounds_min, w.bounds_max, p0);
                grow(w.bounds_min, w.bounds_max, p1);
                grow(w.bounds_min, w.bounds_max, p2);
            }
        }
        grid.clear();
    }

    // Writes the node's vertices, slot after slot, at their place in `out`.
    void write(NodeWork& w, SceneVertex* out) {
        const RenderNode& node = *w.node;
        order.resize(w.kept.size());
        {
            std::vector<uint32_t> at = w.slot_start;
            for (uint32_t i = 0; i < w.kept.size(); ++i) order[at[w.kept[i].slot]++] = i;
        }
        SceneVertex* v = out + w.first_vertex;
        for (uint32_t s : w.slot_order) {
            const uint32_t begin = w.slot_start[s], end = begin + w.slot_count[s];
            const bool sky = w.slot_sky[s] != 0;
            for (uint32_t i = begin; i < end; ++i) {
                const NodeWork::Kept& k = w.kept[order[i]];
                const WorldTriangle& tri = node.triangles[k.triangle];
                for (int c = 0; c < 3; ++c, ++v) {
                    const WorldVertex& src = node.vertices[tri.index[c]];
                    v->position = src.position;
                    v->colour = src.colour | 0xFF000000u;
                    v->u = src.u;
                    v->v = src.v;
                    v->lu = k.luv[2 * c];
                    v->lv = k.luv[2 * c + 1];
                    if (!sky) {
                        grow(w.solid_min, w.solid_max, src.position);
                        w.any_solid = true;
                    }
                }
            }
        }
        std::vector<NodeWork::Kept>().swap(w.kept);
    }
};

// Joins the worked-out nodes in file order: global materials (order of
// first use) and lightmaps, the ranges (per node, slots by ascending key),
// the bounds, and each node's first vertex. Returns the vertex count.
size_t join_nodes(MapScene& scene, std::vector<NodeWork>& nodes) {
    std::unordered_map<std::string, int32_t> material_of;  // upper-cased name -> index
    std::vector<uint8_t> sky_material;                     // per material
    std::vector<int32_t> global_material;
    size_t vertices = 0;
    for (NodeWork& w : nodes) {
        global_material.resize(w.material_section.size());
        for (size_t m = 0; m < w.material_section.size(); ++m) {
            auto [it, added] =
                material_of.try_emplace(w.material_upper[m], static_cast<int32_t>(scene.materials.size()));
            if (added) {
                Material& material = scene.materials.emplace_back();
                material.texture_name = w.material_section[m]->texture;
                sky_material.push_back(is_sky_texture(w.material_upper[m]) ? 1 : 0);
            }
            global_material[m] = it->second;
        }
        std::vector<std::string>().swap(w.material_upper);
        const int32_t lightmap_base = static_cast<int32_t>(scene.lightmaps.size());
        for (Lightmap& l : w.lightmaps) scene.lightmaps.push_back(std::move(l));
        std::vector<Lightmap>().swap(w.lightmaps);
        if (w.kept.empty()) continue;
        grow_box(scene.bounds_min, scene.bounds_max, w.bounds_min, w.bounds_max);

        const uint32_t slots = static_cast<uint32_t>(w.slot_key.size());
        std::vector<uint64_t> key(slots);
        for (uint32_t s = 0; s < slots; ++s) {
            const int32_t lightmap = key_lightmap(w.slot_key[s]);
            key[s] = order_key(global_material[size_t(key_material(w.slot_key[s]))],
                               lightmap < 0 ? -1 : lightmap + lightmap_base);
        }
        w.slot_order.resize(slots);
        for (uint32_t s = 0; s < slots; ++s) w.slot_order[s] = s;
        std::sort(w.slot_order.begin(), w.slot_order.end(), [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
        w.slot_start.resize(slots);
        w.slot_sky.resize(slots);
        w.first_vertex = vertices;
        uint32_t at = 0;
        for (uint32_t s : w.slot_order) {
            DrawRange r;
            r.material = key_material(key[s]);
            r.lightmap = key_lightmap(key[s]);
            r.first_vertex = static_cast<uint32_t>(vertices);
            r.vertex_count = static_cast<uint32_t>(size_t(w.slot_count[s]) * 3);
            r.world_model = w.world_model;
            r.sky = sky_material[size_t(r.material)];
            w.slot_start[s] = at;
            w.slot_sky[s] = r.sky;
            at += w.slot_count[s];
            vertices += size_t(w.slot_count[s]) * 3;
            scene.triangle_count += r.vertex_count / 3;
            scene.ranges.push_back(r);
        }
    }
    return vertices;
}

}  // namespace

MapScene build_map_scene(const World& world, bool include_world_models, bool with_lightmaps, unsigned threads) {
    MapScene scene;
    std::vector<NodeWork> nodes;
    for (const RenderNode& node : world.render_nodes) nodes.emplace_back().node = &node;
    if (include_world_models) {
        for (const WorldModel& model : world.world_models) {
            if (skipped_world_model(model.name)) continue;
            for (const RenderNode& node : model.render_nodes) {
                NodeWork& w = nodes.emplace_back();
                w.node = &node;
                w.world_model = 1;
            }
        }
    }
    std::vector<NodeScratch> scratch(std::max(1u, threads));
    run_on_threads(nodes.size(), threads,
                   [&](size_t i, unsigned worker) { scratch[worker].work_out(nodes[i], with_lightmaps); });
    const size_t vertices = join_nodes(scene, nodes);
    reserve_large(scene.vertices, vertices);
    scene.vertices.resize(vertices);
    SceneVertex* out = scene.vertices.data();
    run_on_threads(nodes.size(), threads, [&](size_t i, unsigned worker) {
        if (!nodes[i].kept.empty()) scratch[worker].write(nodes[i], out);
    });

    // Frame on what is not sky, when there is any (the nodes' boxes joined
    // in vertex order).
    Vec3 solid_min{1e30f, 1e30f, 1e30f}, solid_max{-1e30f, -1e30f, -1e30f};
    bool any_solid = false;
    for (const NodeWork& w : nodes) {
        if (!w.any_solid) continue;
        grow_box(solid_min, solid_max, w.solid_min, w.solid_max);
        any_solid = true;
    }
    if (any_solid) {
        scene.bounds_min = solid_min;
        scene.bounds_max = solid_max;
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

// std::nearbyint in the default rounding mode, without a library call: below
// 2^23 adding and taking away 2^23 leaves the nearest integer, ties to even;
// from 2^23 up (and for infinities and NaN) the value is already integral.
float nearest_integer(float x) {
    const float a = std::fabs(x);
    if (!(a < 8388608.0f)) return x;
    return std::copysign((a + 8388608.0f) - 8388608.0f, x);
}

uint32_t quantise(float v) {
    float q = nearest_integer(v * 4.0f) + 0.0f;  // ties to even; -0 becomes +0
    uint32_t bits;
    std::memcpy(&bits, &q, 4);
    return bits;
}

uint64_t hash_key(const QuantKey& k) {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.y * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k.z * 0x94D049BB133111EBull;
    // Whole-number floats end in many zero bits, so the low bits the tables
    // use need every input bit mixed in.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// A corner and the triangle that has it.
struct Corner {
    QuantKey key;
    uint32_t triangle;
};

// A small open-addressing map from a corner position to the first triangle
// that had it, sized to stay in the processor's cache; emptied after each
// use by resetting only the slots that were filled.
struct LocalCornerTable {
    static constexpr uint32_t kEmpty = UINT32_MAX;
    std::vector<Corner> slots;
    std::vector<uint32_t> filled;
    size_t mask;

    explicit LocalCornerTable(size_t capacity) : slots(capacity, Corner{{0, 0, 0}, kEmpty}), mask(capacity - 1) {
        filled.reserve(capacity);
    }
    // The stored triangle, or kEmpty after storing `t` (the table must have room).
    uint32_t find_or_add(const QuantKey& k, uint64_t h, uint32_t t) {
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Corner& s = slots[i];
            if (s.triangle == kEmpty) {
                s = {k, t};
                filled.push_back(static_cast<uint32_t>(i));
                return kEmpty;
            }
            if (s.key == k) return s.triangle;
        }
    }
    void reset() {
        for (uint32_t i : filled) slots[i].triangle = kEmpty;
        filled.clear();
    }
};

// Union-find over triangle numbers in which a set's root is always its
// lowest member, so parent[x] <= x throughout.
uint32_t find_root(uint32_t* parent, uint32_t a) {
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

// Joins the sets of a and b; the smaller root becomes the root of both.
void unite(uint32_t* parent, uint32_t a, uint32_t b) {
    const uint32_t ra = find_root(parent, a), rb = find_root(parent, b);
    if (ra < rb)
        parent[rb] = ra;
    else if (rb < ra)
        parent[ra] = rb;
}

}  // namespace

// Triangles sharing a quantised corner are joined in two steps that each work
// within the processor's cache, instead of one table over every corner of the
// map that misses the cache on nearly every lookup:
//   1. Blocks of consecutive triangles: a small table joins the triangles of
//      the block that share a corner and keeps each distinct corner once,
//      with the first triangle of the block that had it. Neighbouring
//      triangles are mostly stored near each other, so this removes most
//      repeats.
//   2. The corners kept by all blocks are partitioned by hash into buckets of
//      a few thousand, and each bucket is joined with a small table.
// Two triangles with a common corner end up in one set either way, and the
// sets alone decide the pieces: numbering and bounds come from the walk in
// ascending triangle order below.
PieceGrouping group_pieces(const MapScene& scene, unsigned threads) {
    PieceGrouping g;
    const size_t triangles = scene.vertices.size() / 3;
    // piece_of_triangle holds the union-find's parents until the final walk
    // turns them into piece numbers in place.
    reserve_large(g.piece_of_triangle, triangles);
    g.piece_of_triangle.resize(triangles);
    uint32_t* parent = reinterpret_cast<uint32_t*>(g.piece_of_triangle.data());
    for (size_t t = 0; t < triangles; ++t) parent[t] = static_cast<uint32_t>(t);

    // Sky triangles, one bit each (only when the scene has sky).
    std::vector<uint64_t> sky;
    for (const DrawRange& r : scene.ranges) {
        if (!r.sky) continue;
        if (sky.empty()) sky.assign((triangles + 63) / 64, 0);
        const size_t end = std::min<size_t>((size_t(r.first_vertex) + r.vertex_count) / 3, triangles);
        for (size_t t = r.first_vertex / 3; t < end; ++t) sky[t >> 6] |= uint64_t(1) << (t & 63);
    }
    auto is_sky = [&](size_t t) { return !sky.empty() && (sky[t >> 6] >> (t & 63) & 1); };

    // 1. Blocks, in as many runs of consecutive blocks as there are
    // threads. The first run joins its triangles as it goes; the others,
    // worked on at the same time, note the pairs to join, which are joined
    // afterwards (the sets come out the same in any order), and their kept
    // corners follow the first run's in block order.
    constexpr uint32_t kBlock = 1024;  // at most 3072 corners in an 8192-slot table
    size_t local_capacity = 64;
    while (local_capacity < std::min<size_t>(kBlock, triangles) * 3 * 2) local_capacity <<= 1;
    const size_t blocks = (triangles + kBlock - 1) / kBlock;
    const size_t runs = std::max<size_t>(1, std::min<size_t>(threads, blocks));
    std::vector<LargeVector<Corner>> run_kept(runs);
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> run_pairs(runs);
    run_on_threads(runs, static_cast<unsigned>(runs), [&](size_t run, unsigned) {
        const size_t first_block = blocks * run / runs, end_block = blocks * (run + 1) / runs;
        const size_t first_triangle = first_block * kBlock, end_triangle = std::min(end_block * kBlock, triangles);
        LocalCornerTable local(local_capacity);
        LargeVector<Corner>& kept = run_kept[run];
        std::vector<std::pair<uint32_t, uint32_t>>& pairs = run_pairs[run];
        const size_t count = end_triangle - first_triangle;
        reserve_large(kept, count + count / 2);  // grows when corners are shared less
        for (size_t first = first_triangle; first < end_triangle; first += kBlock) {
            const size_t end = std::min<size_t>(first + kBlock, end_triangle);
            for (size_t t = first; t < end; ++t) {
                if (is_sky(t)) continue;
                const SceneVertex* v = &scene.vertices[t * 3];
                for (int k = 0; k < 3; ++k) {
                    const QuantKey key{quantise(v[k].position.x), quantise(v[k].position.y),
                                       quantise(v[k].position.z)};
                    const uint32_t other = local.find_or_add(key, hash_key(key), static_cast<uint32_t>(t));
                    if (other == LocalCornerTable::kEmpty)
                        kept.push_back({key, static_cast<uint32_t>(t)});
                    else if (other == t)
                        continue;
                    else if (run == 0)
                        unite(parent, static_cast<uint32_t>(t), other);
                    else
                        pairs.emplace_back(static_cast<uint32_t>(t), other);
                }
            }
            local.reset();
        }
    });
    for (size_t run = 1; run < runs; ++run) {
        for (const auto& [a, b] : run_pairs[run]) unite(parent, a, b);
        std::vector<std::pair<uint32_t, uint32_t>>().swap(run_pairs[run]);
    }
    LargeVector<Corner> kept = std::move(run_kept[0]);
    for (size_t run = 1; run < runs; ++run) {
        kept.insert(kept.end(), run_kept[run].begin(), run_kept[run].end());
        LargeVector<Corner>().swap(run_kept[run]);
    }

    // 2. Buckets of about 2048 kept corners, by the hash's top bits (the
    // tables use its low bits).
    if (!kept.empty()) {
        int bucket_bits = 0;
        while (bucket_bits < 24 && (kept.size() >> bucket_bits) > 2048) ++bucket_bits;
        const size_t buckets = size_t(1) << bucket_bits;
        auto bucket_of = [&](uint64_t h) { return bucket_bits ? static_cast<size_t>(h >> (64 - bucket_bits)) : 0; };
        std::vector<uint32_t> start(buckets + 1, 0);
        for (const Corner& c : kept) ++start[bucket_of(hash_key(c.key)) + 1];
        for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
        LargeVector<Corner> parted;
        reserve_large(parted, kept.size());
        parted.resize(kept.size());
        {
            std::vector<uint32_t> at(start.begin(), start.end() - 1);
            for (const Corner& c : kept) parted[at[bucket_of(hash_key(c.key))]++] = c;
        }
        LargeVector<Corner>().swap(kept);
        size_t largest = 0;
        for (size_t b = 0; b < buckets; ++b) largest = std::max<size_t>(largest, start[b + 1] - start[b]);
        size_t capacity = 16;
        while (capacity < largest * 2) capacity <<= 1;
        LocalCornerTable join(capacity);
        for (size_t b = 0; b < buckets; ++b) {
            for (uint32_t i = start[b]; i < start[b + 1]; ++i) {
                const Corner& c = parted[i];
                const uint32_t other = join.find_or_add(c.key, hash_key(c.key), c.triangle);
                if (other != LocalCornerTable::kEmpty && other != c.triangle) unite(parent, c.triangle, other);
            }
            join.reset();
        }
    }

    // Every set's root is its lowest triangle, so walking upwards meets the
    // root of a set before any other member, and a triangle's parent lies
    // below it: by the time a triangle is reached, every entry below it
    // already holds the piece number of its set, its parent's included.
    for (uint32_t t = 0; t < triangles; ++t) {
        if (is_sky(t)) {
            g.piece_of_triangle[t] = -1;
            continue;
        }
        const uint32_t up = parent[t];
        int32_t piece;
        if (up == t) {
            piece = static_cast<int32_t>(g.pieces.size());
            g.pieces.emplace_back();
        } else {
            piece = g.piece_of_triangle[up];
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

MapSceneLists derive_map_lists(const MapScene& scene, unsigned threads) {
    MapSceneLists lists;
    PieceGrouping g = group_pieces(scene, threads);
    lists.piece_triangles = piece_triangle_lists(g.piece_of_triangle, g.pieces.size());
    lists.piece_of_triangle = std::move(g.piece_of_triangle);
    lists.pieces = std::move(g.pieces);
    lists.range_of_triangle = range_of_triangles(scene);
    return lists;
}

std::vector<SceneVertex>& vertices_to_edit(const MapScene& scene, MapSceneLists& lists) {
    if (lists.edited_vertices.empty() && !scene.vertices.empty()) {
        reserve_large(lists.edited_vertices, scene.vertices.size());
        lists.edited_vertices.assign(scene.vertices.begin(), scene.vertices.end());
    }
    return lists.edited_vertices;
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
