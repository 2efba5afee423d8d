// [SECTION] Building (binned surface-area heuristic)
// [SECTION] Refitting
// [SECTION] Queries
#include "scene/raycast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KESTROME_RAY_SSE2 1
#endif

namespace {

constexpr int kBins = 12;
constexpr uint32_t kMaxLeaf = 4;  // triangles; a leaf is tested four at a time
constexpr float kNodeCost = 1.0f;  // a node's test against one packet's (four triangles)
// What testing `n` triangles costs: one packet per four.
inline float packet_cost(uint32_t n) { return float((n + 3) / 4); }
constexpr int kMaxDepth = 100;  // deeper than any sensible tree; below it lists are cut in the middle
// The walk keeps at most three children a level; the binary tree is at most
// kMaxDepth levels and then halves (32 more at the most), and folding it
// four-wide never adds levels.
constexpr int kStack = 3 * (kMaxDepth + 34);

struct Box {
    Vec3 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
             std::numeric_limits<float>::max()};
    Vec3 max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
             -std::numeric_limits<float>::max()};
    void grow(Vec3 p) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    void grow(const Box& b) {
        if (b.empty()) return;
        grow(b.min);
        grow(b.max);
    }
    bool empty() const { return min.x > max.x; }
    float area() const {
        if (empty()) return 0;
        float x = max.x - min.x, y = max.y - min.y, z = max.z - min.z;
        return 2 * (x * y + y * z + z * x);
    }
};

float axis_of(Vec3 v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

// Boxes are widened a little so that a ray the triangle test accepts at a
// box's very face is never turned away by the box test's own rounding.
void pad(Box& b) {
    auto widen = [](float lo, float hi, float& out_lo, float& out_hi) {
        float e = 1e-5f * std::max(std::fabs(lo), std::fabs(hi)) + 1e-4f;
        out_lo = lo - e;
        out_hi = hi + e;
    };
    widen(b.min.x, b.max.x, b.min.x, b.max.x);
    widen(b.min.y, b.max.y, b.min.y, b.max.y);
    widen(b.min.z, b.max.z, b.min.z, b.max.z);
}

// A triangle as the build sees it, moved about in place as the lists are
// cut (one contiguous array, so each pass over a list reads it in order).
struct BuildEntry {
    Box box;
    Vec3 centre;
    uint32_t triangle;
};

// The binary tree as built: either two children (count 0: the first child
// follows the node, `offset` is the second) or a leaf of `count` entries
// starting at `offset` in the build order.
struct BinaryNode {
    Vec3 min, max;
    uint32_t offset = 0;
    uint16_t count = 0;
};

struct Builder {
    std::vector<BuildEntry>& items;  // partitioned in place
    std::vector<BinaryNode> nodes;

    uint32_t make_leaf(uint32_t begin, uint32_t end, const Box& box) {
        BinaryNode n;
        n.min = box.min;
        n.max = box.max;
        n.offset = begin;
        n.count = uint16_t(end - begin);
        nodes.push_back(n);
        return uint32_t(nodes.size() - 1);
    }

    // Splits [begin, end) by the best binned cut over the three axes of the
    // centres' box; returns the middle, or `begin` when a leaf is better.
    uint32_t split(uint32_t begin, uint32_t end, const Box& box, int& axis, int depth) {
        uint32_t n = end - begin;
        Box cb;
        for (uint32_t i = begin; i < end; ++i) cb.grow(items[i].centre);
        Vec3 ext = cb.max - cb.min;
        axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : ext.y >= ext.z ? 1 : 2;
        float widest = axis_of(ext, axis);
        if (n > 0xFFFF && !(widest > 0)) return begin + n / 2;
        if (n <= 2 || (depth >= kMaxDepth && n <= 0xFFFF)) return begin;
        if (depth >= kMaxDepth) return begin + n / 2;  // keeps the depth (and the walk's stack) bounded
        bool must_split = n > kMaxLeaf;
        // Every centre in one place: cut in the middle of the list.
        if (!(widest > 0)) return must_split ? begin + n / 2 : begin;
        Box bin_box[3][kBins];
        uint32_t bin_count[3][kBins] = {};
        float lo[3] = {cb.min.x, cb.min.y, cb.min.z};
        float scale[3];
        for (int a = 0; a < 3; ++a) {
            float span = axis_of(ext, a);
            scale[a] = span > 0 ? kBins / span : 0;
        }
        auto bin_of = [&](const BuildEntry& e, int a) {
            // Compared as a float first: a centre far out (or not a number,
            // from a broken file) must land in an end bin, not overflow int.
            float t = (axis_of(e.centre, a) - lo[a]) * scale[a];
            if (!(t > 0)) return 0;
            if (t >= float(kBins - 1)) return kBins - 1;
            return int(t);
        };
        for (uint32_t i = begin; i < end; ++i) {
            const BuildEntry& e = items[i];
            for (int a = 0; a < 3; ++a) {
                int b = bin_of(e, a);
                ++bin_count[a][b];
                bin_box[a][b].grow(e.box);
            }
        }
        float best_cost = std::numeric_limits<float>::max();
        int best_cut = -1, best_axis = axis;
        for (int a = 0; a < 3; ++a) {
            if (!(scale[a] > 0)) continue;
            float right_area[kBins];
            uint32_t right_count[kBins];
            Box acc;
            uint32_t count = 0;
            for (int b = kBins - 1; b > 0; --b) {
                acc.grow(bin_box[a][b]);
                count += bin_count[a][b];
                right_area[b] = acc.area();
                right_count[b] = count;
            }
            acc = Box{};
            count = 0;
            for (int b = 0; b < kBins - 1; ++b) {
                acc.grow(bin_box[a][b]);
                count += bin_count[a][b];
                if (count == 0 || right_count[b + 1] == 0) continue;
                float cost = packet_cost(count) * acc.area() + packet_cost(right_count[b + 1]) * right_area[b + 1];
                if (cost < best_cost) {
                    best_cost = cost;
                    best_cut = b;
                    best_axis = a;
                }
            }
        }
        float area = box.area();
        float split_cost = kNodeCost + (area > 0 ? best_cost / area : packet_cost(n));
        if (best_cut < 0 || (!must_split && split_cost >= packet_cost(n))) {
            if (!must_split) return begin;
            return begin + n / 2;  // the bins could not separate them
        }
        axis = best_axis;
        BuildEntry* first = items.data() + begin;
        BuildEntry* mid = std::partition(first, items.data() + end,
                                         [&](const BuildEntry& e) { return bin_of(e, best_axis) <= best_cut; });
        return uint32_t(mid - items.data());
    }

    Box bounds(uint32_t begin, uint32_t end) const {
        Box b;
        for (uint32_t i = begin; i < end; ++i) b.grow(items[i].box);
        return b;
    }

    uint32_t build(uint32_t begin, uint32_t end, int depth) {
        Box box = bounds(begin, end);
        int axis = 0;
        uint32_t mid = split(begin, end, box, axis, depth);
        if (mid == begin || mid == end) return make_leaf(begin, end, box);
        uint32_t self = uint32_t(nodes.size());
        BinaryNode n;
        n.min = box.min;
        n.max = box.max;
        nodes.push_back(n);
        build(begin, mid, depth + 1);
        uint32_t second = build(mid, end, depth + 1);
        nodes[self].offset = second;
        return self;
    }
};

Box triangle_box(const Vec3* c) {
    Box b;
    b.grow(c[0]);
    b.grow(c[1]);
    b.grow(c[2]);
    return b;
}

// Folds the binary tree into four-wide nodes: a node takes its two
// children, then keeps opening the largest interior one among them until it
// has four. Leaves become runs of packets in the order they are met; nodes
// are written before their children.
struct Folder {
    const std::vector<BinaryNode>& bin;
    const std::vector<BuildEntry>& items;  // in leaf order
    const std::vector<int32_t>& range_of_triangle;
    RayTree& tree;

    float area(uint32_t b) const {
        Box box;
        box.min = bin[b].min;
        box.max = bin[b].max;
        return box.area();
    }

    void leaf(RayTreeNode& node, int slot, const BinaryNode& b) {
        uint32_t first = uint32_t(tree.packets.size());
        uint32_t count = (uint32_t(b.count) + 3) / 4;
        tree.packets.resize(first + count, RayTreePacket{});
        tree.triangles.resize(std::size_t(first + count) * 4, UINT32_MAX);
        tree.ranges.resize(std::size_t(first + count) * 4, -1);
        for (uint32_t k = 0; k < b.count; ++k) {
            uint32_t t = items[b.offset + k].triangle;
            tree.triangles[std::size_t(first) * 4 + k] = t;
            tree.ranges[std::size_t(first) * 4 + k] = range_of_triangle[t];
        }
        node.child[slot] = first;
        node.packets[slot] = uint16_t(count);
    }

    uint32_t fold(uint32_t at) {
        uint32_t self = uint32_t(tree.nodes.size());
        tree.nodes.push_back(RayTreeNode{});
        uint32_t kids[4];
        uint32_t used = 0;
        if (bin[at].count > 0) {
            kids[used++] = at;  // a root that is a leaf: one child
        } else {
            kids[used++] = at + 1;
            kids[used++] = bin[at].offset;
            while (used < 4) {
                int widest = -1;
                float widest_area = -1;
                for (uint32_t i = 0; i < used; ++i)
                    if (bin[kids[i]].count == 0 && area(kids[i]) > widest_area) {
                        widest_area = area(kids[i]);
                        widest = int(i);
                    }
                if (widest < 0) break;
                uint32_t open = kids[widest];
                kids[widest] = open + 1;
                kids[used++] = bin[open].offset;
            }
        }
        tree.nodes[self].used = used;
        for (uint32_t i = 0; i < used; ++i) {
            const BinaryNode& b = bin[kids[i]];
            if (b.count > 0) {
                leaf(tree.nodes[self], int(i), b);
            } else {
                uint32_t child = fold(kids[i]);
                tree.nodes[self].child[i] = child;
                tree.nodes[self].packets[i] = 0;
            }
        }
        return self;
    }
};

void set_slot(RayTreeNode& n, int i, const Box& b) {
    n.min_x[i] = b.min.x;
    n.min_y[i] = b.min.y;
    n.min_z[i] = b.min.z;
    n.max_x[i] = b.max.x;
    n.max_y[i] = b.max.y;
    n.max_z[i] = b.max.z;
}

// Takes every triangle's corners into its packet lane and recomputes every
// box from the leaves up. Children always come after their parent, so one
// backward pass is enough. `corner(t, k)` is corner k of triangle t.
template <typename Corner>
void refit_all(RayTree& tree, Corner&& corner) {
    for (std::size_t p = 0; p < tree.packets.size(); ++p) {
        RayTreePacket& packet = tree.packets[p];
        for (int l = 0; l < 4; ++l) {
            uint32_t t = tree.triangles[p * 4 + std::size_t(l)];
            if (t == UINT32_MAX) continue;
            Vec3 c0 = corner(t, 0), c1 = corner(t, 1), c2 = corner(t, 2);
            // The edges as the intersection test forms them.
            Vec3 e1 = c1 - c0, e2 = c2 - c0;
            packet.p0[0][l] = c0.x, packet.p0[1][l] = c0.y, packet.p0[2][l] = c0.z;
            packet.e1[0][l] = e1.x, packet.e1[1][l] = e1.y, packet.e1[2][l] = e1.z;
            packet.e2[0][l] = e2.x, packet.e2[1][l] = e2.y, packet.e2[2][l] = e2.z;
        }
    }
    for (std::size_t i = tree.nodes.size(); i-- > 0;) {
        RayTreeNode& n = tree.nodes[i];
        for (int s = 0; s < 4; ++s) {
            Box b;  // empty: an unused slot's box no ray meets
            if (uint32_t(s) < n.used) {
                if (n.packets[s] > 0) {
                    for (uint32_t p = n.child[s]; p < n.child[s] + n.packets[s]; ++p)
                        for (int l = 0; l < 4; ++l) {
                            uint32_t t = tree.triangles[std::size_t(p) * 4 + std::size_t(l)];
                            if (t == UINT32_MAX) continue;
                            b.grow(corner(t, 0));
                            b.grow(corner(t, 1));
                            b.grow(corner(t, 2));
                        }
                    if (!b.empty()) pad(b);
                } else {
                    const RayTreeNode& c = tree.nodes[n.child[s]];
                    for (uint32_t k = 0; k < c.used; ++k) {
                        Box cb;
                        cb.min = {c.min_x[k], c.min_y[k], c.min_z[k]};
                        cb.max = {c.max_x[k], c.max_y[k], c.max_z[k]};
                        b.grow(cb);
                    }
                }
            }
            if (b.empty()) {
                const float inf = std::numeric_limits<float>::infinity();
                b.min = {inf, inf, inf};
                b.max = {-inf, -inf, -inf};
            }
            set_slot(n, s, b);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Building (binned surface-area heuristic)
// ---------------------------------------------------------------------------
std::vector<Vec3> vertex_positions(const std::vector<SceneVertex>& vertices) {
    std::vector<Vec3> out(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) out[i] = vertices[i].position;
    return out;
}

RayTree build_ray_tree(const std::vector<Vec3>& positions, const std::vector<DrawRange>& ranges,
                       const std::vector<int32_t>& range_of_triangle, int threads) {
    RayTree tree;
    std::size_t triangles = positions.size() / 3;
    tree.triangle_total = triangles;
    std::vector<BuildEntry> items;
    items.reserve(std::min(triangles, range_of_triangle.size()));
    for (std::size_t t = 0; t < triangles && t < range_of_triangle.size(); ++t) {
        int32_t r = range_of_triangle[t];
        if (r < 0 || std::size_t(r) >= ranges.size() || ranges[std::size_t(r)].sky) continue;
        BuildEntry e;
        e.box = triangle_box(&positions[t * 3]);
        e.centre = (e.box.min + e.box.max) * 0.5f;
        e.triangle = uint32_t(t);
        items.push_back(e);
    }
    std::size_t count = items.size();
    if (count == 0) return tree;

    Builder root{items, {}};
    if (threads > 1 && count > 4096) {
        // The first cut on this thread, the two halves side by side.
        Box box = root.bounds(0, uint32_t(count));
        int axis = 0;
        uint32_t mid = root.split(0, uint32_t(count), box, axis, 0);
        if (mid == 0 || mid == count) mid = uint32_t(count / 2);
        Builder left{items, {}}, right{items, {}};
        std::thread worker([&] { left.build(0, mid, 1); });
        right.build(mid, uint32_t(count), 1);
        worker.join();
        BinaryNode top;
        top.min = box.min;
        top.max = box.max;
        top.offset = uint32_t(1 + left.nodes.size());
        root.nodes.reserve(1 + left.nodes.size() + right.nodes.size());
        root.nodes.push_back(top);
        for (BinaryNode n : left.nodes) {
            if (n.count == 0) n.offset += 1;
            root.nodes.push_back(n);
        }
        for (BinaryNode n : right.nodes) {
            if (n.count == 0) n.offset += top.offset;
            root.nodes.push_back(n);
        }
    } else {
        root.build(0, uint32_t(count), 0);
    }

    // The leaves' packets, counted first so the packet and lane lists are
    // reserved once at their exact size (grown leaf by leaf they would end
    // up to twice as large, with a copy at every doubling).
    size_t packet_total = 0;
    for (const BinaryNode& n : root.nodes)
        if (n.count > 0) packet_total += (size_t(n.count) + 3) / 4;
    tree.nodes.reserve(root.nodes.size() / 2 + 1);
    tree.packets.reserve(packet_total);
    tree.triangles.reserve(packet_total * 4);
    tree.ranges.reserve(packet_total * 4);
    Folder folder{root.nodes, items, range_of_triangle, tree};
    folder.fold(0);
    refit_all(tree, [&](uint32_t t, int k) { return positions[std::size_t(t) * 3 + std::size_t(k)]; });
    return tree;
}

// ---------------------------------------------------------------------------
// [SECTION] Refitting
// ---------------------------------------------------------------------------
bool refit_ray_tree(RayTree& tree, const std::vector<SceneVertex>& vertices) {
    if (vertices.size() / 3 != tree.triangle_total) return false;
    refit_all(tree, [&](uint32_t t, int k) { return vertices[std::size_t(t) * 3 + std::size_t(k)].position; });
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Queries
// ---------------------------------------------------------------------------
std::vector<uint8_t> hittable_ranges(const MapView& view) {
    std::vector<uint8_t> out;
    if (!view.scene) return out;
    const MapScene& scene = *view.scene;
    out.resize(scene.ranges.size(), 0);
    for (std::size_t i = 0; i < scene.ranges.size(); ++i) {
        const DrawRange& range = scene.ranges[i];
        if (range.sky) continue;
        if (range.world_model && !scene.options.world_models) continue;
        std::size_t m = std::size_t(range.material);
        bool blank = m < scene.materials.size() && scene.materials[m].blank;
        if (blank && (view.original || !material_override(scene, m))) continue;
        out[i] = 1;
    }
    return out;
}

namespace {

// Four floats. With SSE2 (every x86-64 processor, so both builds) one
// register; elsewhere four plain lanes with the same results.
#ifdef KESTROME_RAY_SSE2
struct F4 {
    __m128 v;
};
inline F4 load(const float* p) { return {_mm_load_ps(p)}; }
inline F4 splat(float x) { return {_mm_set1_ps(x)}; }
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline F4 max4(F4 a, F4 b) { return {_mm_max_ps(a.v, b.v)}; }
inline F4 min4(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
inline F4 absolute(F4 a) { return {_mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)))}; }
// Comparisons give a lane mask as bits 0..3.
inline int lt(F4 a, F4 b) { return _mm_movemask_ps(_mm_cmplt_ps(a.v, b.v)); }
inline int le(F4 a, F4 b) { return _mm_movemask_ps(_mm_cmple_ps(a.v, b.v)); }
inline int gt(F4 a, F4 b) { return _mm_movemask_ps(_mm_cmpgt_ps(a.v, b.v)); }
inline int ge(F4 a, F4 b) { return _mm_movemask_ps(_mm_cmpge_ps(a.v, b.v)); }
inline void store(float* p, F4 a) { _mm_storeu_ps(p, a.v); }
#else
struct F4 {
    float v[4];
};
template <typename Op>
inline F4 each(F4 a, F4 b, Op op) {
    return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
}
template <typename Op>
inline int mask(F4 a, F4 b, Op op) {
    return int(op(a.v[0], b.v[0])) | int(op(a.v[1], b.v[1])) << 1 | int(op(a.v[2], b.v[2])) << 2 |
           int(op(a.v[3], b.v[3])) << 3;
}
inline F4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline F4 splat(float x) { return {{x, x, x, x}}; }
inline F4 operator+(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x + y; }); }
inline F4 operator-(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x - y; }); }
inline F4 operator*(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x * y; }); }
inline F4 operator/(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x / y; }); }
// As the SSE instructions: the second value when either is not a number.
inline F4 max4(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x > y ? x : y; }); }
inline F4 min4(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x < y ? x : y; }); }
inline F4 absolute(F4 a) { return each(a, a, [](float x, float) { return std::fabs(x); }); }
inline int lt(F4 a, F4 b) { return mask(a, b, [](float x, float y) { return x < y; }); }
inline int le(F4 a, F4 b) { return mask(a, b, [](float x, float y) { return x <= y; }); }
inline int gt(F4 a, F4 b) { return mask(a, b, [](float x, float y) { return x > y; }); }
inline int ge(F4 a, F4 b) { return mask(a, b, [](float x, float y) { return x >= y; }); }
inline void store(float* p, F4 a) { std::memcpy(p, a.v, sizeof a.v); }
#endif

#ifdef KESTROME_RAY_SSE2
inline void prefetch(const char* p) { _mm_prefetch(p, _MM_HINT_T0); }
#else
inline void prefetch(const char*) {}
#endif

struct V4 {
    F4 x, y, z;
};
inline V4 load3(const float (*p)[4]) { return {load(p[0]), load(p[1]), load(p[2])}; }
inline V4 operator-(V4 a, V4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// In the order of dot() and cross() in math_types.h, so each lane is the
// scalar result to the last bit.
inline F4 dot4(V4 a, V4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V4 cross4(V4 a, V4 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

struct RayPrep {
    Vec3 origin, direction;
    V4 o, d;                // the ray, in every lane
    F4 ox, oy, oz;          // the origin, for the box test
    F4 ix, iy, iz;          // the inverse direction
    bool negative[3];       // which side of a box the ray enters first on each axis
};

RayPrep prepare(const Ray& ray) {
    RayPrep p;
    p.origin = ray.origin;
    p.direction = ray.direction;
    // A direction too small to invert is taken as a tiny one of its sign:
    // the box test then never multiplies zero by infinity.
    auto inverse = [](float d) {
        if (std::fabs(d) < 1e-30f) return std::signbit(d) ? -1e30f : 1e30f;
        return 1.0f / d;
    };
    float ix = inverse(ray.direction.x), iy = inverse(ray.direction.y), iz = inverse(ray.direction.z);
    p.negative[0] = ix < 0;
    p.negative[1] = iy < 0;
    p.negative[2] = iz < 0;
    p.o = {splat(ray.origin.x), splat(ray.origin.y), splat(ray.origin.z)};
    p.d = {splat(ray.direction.x), splat(ray.direction.y), splat(ray.direction.z)};
    p.ox = p.o.x, p.oy = p.o.y, p.oz = p.o.z;
    p.ix = splat(ix), p.iy = splat(iy), p.iz = splat(iz);
    return p;
}

// How far past the best hit so far a box may be entered and still walked: a
// triangle as near as that hit may still win the tie on its lower number,
// and a box's entry (by reciprocals) can round past the hit's distance (by
// the exact test's division), most of all on a flat box met at a grazing
// angle.
constexpr float kEntrySlack = 1.00001f;

// The four children's boxes against the ray: a bit per child the ray meets
// no further than `limit`, and where it enters each (0 when it starts
// inside). Boxes are padded (pad()) and the far side allowed its rounding,
// so no triangle the exact test hits is ever turned away.
inline int boxes_hit(const RayTreeNode& n, const RayPrep& r, float limit, float entry[4]) {
    const float* nx = r.negative[0] ? n.max_x : n.min_x;
    const float* fx = r.negative[0] ? n.min_x : n.max_x;
    const float* ny = r.negative[1] ? n.max_y : n.min_y;
    const float* fy = r.negative[1] ? n.min_y : n.max_y;
    const float* nz = r.negative[2] ? n.max_z : n.min_z;
    const float* fz = r.negative[2] ? n.min_z : n.max_z;
    F4 near = max4(max4((load(nx) - r.ox) * r.ix, (load(ny) - r.oy) * r.iy),
                   max4((load(nz) - r.oz) * r.iz, splat(0.0f)));
    F4 far = min4(min4((load(fx) - r.ox) * r.ix, (load(fy) - r.oy) * r.iy), (load(fz) - r.oz) * r.iz);
    far = far * splat(1.0000004f);
    store(entry, near);
    return le(near, far) & le(near, splat(limit * kEntrySlack)) & ((1 << n.used) - 1);
}

// The exact test (ray_hits_edges) on a packet's four triangles: a bit per
// lane hit nearer than `limit`, its distance in `t`.
inline int packet_hits(const RayTreePacket& p, const RayPrep& r, float limit, float t[4]) {
    V4 e1 = load3(p.e1), e2 = load3(p.e2);
    V4 q = cross4(r.d, e2);
    F4 det = dot4(e1, q);
    int alive = 0xF & ~lt(absolute(det), splat(1e-9f));
    if (!alive) return 0;
    V4 s = r.o - load3(p.p0);
    F4 u = dot4(s, q) / det;
    alive &= ge(u, splat(0.0f)) & le(u, splat(1.0f));  // not a number: a miss, as in ray_hits_edges
    if (!alive) return 0;
    V4 rr = cross4(s, e1);
    F4 v = dot4(r.d, rr) / det;
    alive &= ge(v, splat(0.0f)) & le(u + v, splat(1.0f));
    if (!alive) return 0;
    F4 dist = dot4(e2, rr) / det;
    alive &= gt(dist, splat(kMinHitDistance)) & le(dist, splat(limit));
    store(t, dist);
    return alive;
}

// The walk shared by the nearest-hit and any-hit queries. `leaf` is called
// with each packet the ray may reach; it returns true to stop the walk. The
// children a ray meets are walked nearest first; the others are kept with
// their entry distance and dropped when a hit found meanwhile is nearer.
template <typename Leaf>
void walk(const RayTree& tree, const RayPrep& r, const float& limit, Leaf&& leaf) {
    if (tree.nodes.empty()) return;
    struct Pending {
        uint32_t ref;
        uint32_t packets;  // 0: a node
        float entry;
    };
    Pending stack[kStack];
    int top = 0;
    Pending at{0, 0, 0};
    const RayTreeNode* nodes = tree.nodes.data();
    for (;;) {
        if (at.packets == 0) {
            const RayTreeNode& n = nodes[at.ref];
            float entry[4];
            int hits = boxes_hit(n, r, limit, entry);
            if (hits) {
                // The children met, nearest first (at most four: insertion).
                Pending met[4];
                int count = 0;
                for (int i = 0; i < 4; ++i) {
                    if (!(hits >> i & 1)) continue;
                    Pending p{n.child[i], n.packets[i], entry[i]};
                    // Start fetching what the child holds while the others are sorted and walked.
                    const char* line = p.packets ? reinterpret_cast<const char*>(&tree.packets[p.ref])
                                                 : reinterpret_cast<const char*>(&nodes[p.ref]);
                    prefetch(line);
                    prefetch(line + 64);
                    int k = count++;
                    while (k > 0 && met[k - 1].entry > p.entry) {
                        met[k] = met[k - 1];
                        --k;
                    }
                    met[k] = p;
                }
                for (int k = count - 1; k > 0; --k) stack[top++] = met[k];
                at = met[0];
                continue;
            }
        } else {
            for (uint32_t p = at.ref; p < at.ref + at.packets; ++p)
                if (leaf(p)) return;
        }
        for (;;) {
            if (top == 0) return;
            const Pending& p = stack[--top];
            if (p.entry <= limit * kEntrySlack) {
                at = p;
                break;
            }
        }
    }
}

// The nearest map triangle through the tree (the tie rule of
// cast_map_triangle), and its draw range.
int32_t nearest_triangle(const RayTree& tree, const std::vector<uint8_t>& hittable, const Ray& ray, float& best,
                         int32_t& range_out) {
    RayPrep r = prepare(ray);
    int32_t answer = -1, answer_range = -1;
    float limit = best;
    walk(tree, r, limit, [&](uint32_t p) {
        float t[4];
        int hits = packet_hits(tree.packets[p], r, limit, t);
        for (int l = 0; hits; ++l, hits >>= 1) {
            if (!(hits & 1)) continue;
            std::size_t lane = std::size_t(p) * 4 + std::size_t(l);
            int32_t range = tree.ranges[lane];
            if (range < 0 || std::size_t(range) >= hittable.size() || !hittable[std::size_t(range)]) continue;
            int32_t tri = int32_t(tree.triangles[lane]);
            if (t[l] < limit || (t[l] == limit && answer >= 0 && tri < answer)) {
                limit = t[l];
                answer = tri;
                answer_range = range;
            }
        }
        return false;
    });
    if (answer >= 0) {
        best = limit;
        range_out = answer_range;
    }
    return answer;
}

}  // namespace

int32_t cast_map_triangle(const RayTree& tree, const std::vector<SceneVertex>& vertices,
                          const std::vector<uint8_t>& hittable, const Ray& ray, float& best) {
    if (vertices.size() / 3 != tree.triangle_total) return -1;
    int32_t range = -1;
    return nearest_triangle(tree, hittable, ray, best, range);
}

RayHit cast_ray(const RayTree& tree, const MapView& view, const std::vector<uint8_t>& hittable, bool props,
                const Ray& ray, float max_distance) {
    RayHit hit;
    float best = max_distance;
    if (view.edited_vertices && view.edited_vertices->size() / 3 == tree.triangle_total) {
        int32_t range = -1;
        int32_t tri = nearest_triangle(tree, hittable, ray, best, range);
        if (tri >= 0) {
            hit.kind = RayHitKind::piece;
            hit.triangle = tri;
            if (view.piece_of_triangle && std::size_t(tri) < view.piece_of_triangle->size())
                hit.piece = (*view.piece_of_triangle)[std::size_t(tri)];
            if (view.scene && std::size_t(range) < view.scene->ranges.size())
                hit.world_model = view.scene->ranges[std::size_t(range)].world_model != 0;
        }
    }
    if (props) {
        int32_t prop = nearest_prop_hit(view, ray, best, false);
        if (prop >= 0) {
            hit = RayHit{};
            hit.kind = RayHitKind::prop;
            hit.prop = prop;
        }
    }
    if (hit.kind != RayHitKind::none) {
        hit.distance = best;
        hit.point = ray.origin + ray.direction * best;
    }
    return hit;
}

bool ray_blocked(const RayTree& tree, const MapView& view, const std::vector<uint8_t>& hittable, bool props,
                 const Ray& ray, float max_distance) {
    if (view.edited_vertices && view.edited_vertices->size() / 3 == tree.triangle_total) {
        RayPrep r = prepare(ray);
        bool blocked = false;
        walk(tree, r, max_distance, [&](uint32_t p) {
            float t[4];
            int hits = packet_hits(tree.packets[p], r, max_distance, t);
            for (int l = 0; hits; ++l, hits >>= 1) {
                if (!(hits & 1) || !(t[l] < max_distance)) continue;
                int32_t range = tree.ranges[std::size_t(p) * 4 + std::size_t(l)];
                if (range >= 0 && std::size_t(range) < hittable.size() && hittable[std::size_t(range)]) {
                    blocked = true;
                    return true;
                }
            }
            return false;
        });
        if (blocked) return true;
    }
    if (!props) return false;
    float best = max_distance;
    return nearest_prop_hit(view, ray, best, false) >= 0;
}
