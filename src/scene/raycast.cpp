// [SECTION] Building (binned surface-area heuristic)
// [SECTION] Refitting
// [SECTION] Queries
#include "scene/raycast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace {

constexpr int kBins = 12;
constexpr uint32_t kMaxLeaf = 4;
constexpr int kMaxDepth = 100;  // deeper than any sensible tree; keeps the walk's stack bounded
constexpr int kStack = 128;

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

struct BuildInput {
    std::vector<Box> boxes;      // per entry
    std::vector<Vec3> centres;   // per entry
};

struct Builder {
    const BuildInput& in;
    std::vector<uint32_t>& order;  // entries, partitioned in place
    std::vector<RayTreeNode> nodes;

    uint32_t make_leaf(uint32_t begin, uint32_t end, const Box& box) {
        RayTreeNode n;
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
        for (uint32_t i = begin; i < end; ++i) cb.grow(in.centres[order[i]]);
        Vec3 ext = cb.max - cb.min;
        axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : ext.y >= ext.z ? 1 : 2;
        float widest = axis_of(ext, axis);
        if (n > 0xFFFF && !(widest > 0)) return begin + n / 2;
        if (n <= 2 || (depth >= kMaxDepth && n <= 0xFFFF)) return begin;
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
        auto bin_of = [&](uint32_t e, int a) {
            // Compared as a float first: a centre far out (or not a number,
            // from a broken file) must land in an end bin, not overflow int.
            float t = (axis_of(in.centres[e], a) - lo[a]) * scale[a];
            if (!(t > 0)) return 0;
            if (t >= float(kBins - 1)) return kBins - 1;
            return int(t);
        };
        for (uint32_t i = begin; i < end; ++i) {
            uint32_t e = order[i];
            for (int a = 0; a < 3; ++a) {
                int b = bin_of(e, a);
                ++bin_count[a][b];
                bin_box[a][b].grow(in.boxes[e]);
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
                float cost = count * acc.area() + right_count[b + 1] * right_area[b + 1];
                if (cost < best_cost) {
                    best_cost = cost;
                    best_cut = b;
                    best_axis = a;
                }
            }
        }
        float area = box.area();
        float split_cost = 0.5f + (area > 0 ? best_cost / area : float(n));
        if (best_cut < 0 || (!must_split && split_cost >= float(n))) {
            if (!must_split) return begin;
            return begin + n / 2;  // the bins could not separate them
        }
        axis = best_axis;
        uint32_t* first = order.data() + begin;
        uint32_t* mid = std::partition(first, order.data() + end,
                                       [&](uint32_t e) { return bin_of(e, best_axis) <= best_cut; });
        return uint32_t(mid - order.data());
    }

    Box bounds(uint32_t begin, uint32_t end) const {
        Box b;
        for (uint32_t i = begin; i < end; ++i) b.grow(in.boxes[order[i]]);
        return b;
    }

    uint32_t build(uint32_t begin, uint32_t end, int depth) {
        Box box = bounds(begin, end);
        int axis = 0;
        uint32_t mid = split(begin, end, box, axis, depth);
        if (mid == begin || mid == end) return make_leaf(begin, end, box);
        uint32_t self = uint32_t(nodes.size());
        RayTreeNode n;
        n.min = box.min;
        n.max = box.max;
        n.axis = uint8_t(axis);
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

// Recomputes every node's box from the leaves up. Children always come
// after their parent, so one backward pass is enough.
void refit_boxes(RayTree& tree) {
    for (std::size_t i = tree.nodes.size(); i-- > 0;) {
        RayTreeNode& n = tree.nodes[i];
        Box b;
        if (n.count > 0) {
            for (uint32_t e = n.offset; e < n.offset + n.count; ++e) {
                Box t = triangle_box(&tree.corners[std::size_t(e) * 3]);
                b.grow(t);
            }
            pad(b);
        } else {
            const RayTreeNode& l = tree.nodes[i + 1];
            const RayTreeNode& r = tree.nodes[n.offset];
            b.grow(l.min);
            b.grow(l.max);
            b.grow(r.min);
            b.grow(r.max);
        }
        n.min = b.min;
        n.max = b.max;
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
    for (std::size_t t = 0; t < triangles && t < range_of_triangle.size(); ++t) {
        int32_t r = range_of_triangle[t];
        if (r < 0 || std::size_t(r) >= ranges.size() || ranges[std::size_t(r)].sky) continue;
        tree.triangles.push_back(uint32_t(t));
    }
    std::size_t count = tree.triangles.size();
    if (count == 0) return tree;
    BuildInput in;
    in.boxes.resize(count);
    in.centres.resize(count);
    for (std::size_t e = 0; e < count; ++e) {
        const Vec3* c = &positions[std::size_t(tree.triangles[e]) * 3];
        in.boxes[e] = triangle_box(c);
        in.centres[e] = (in.boxes[e].min + in.boxes[e].max) * 0.5f;
    }
    std::vector<uint32_t> order(count);
    for (std::size_t e = 0; e < count; ++e) order[e] = uint32_t(e);

    Builder root{in, order, {}};
    if (threads > 1 && count > 4096) {
        // The first cut on this thread, the two halves side by side.
        Box box = root.bounds(0, uint32_t(count));
        int axis = 0;
        uint32_t mid = root.split(0, uint32_t(count), box, axis, 0);
        if (mid == 0 || mid == count) mid = uint32_t(count / 2);
        Builder left{in, order, {}}, right{in, order, {}};
        std::thread worker([&] { left.build(0, mid, 1); });
        right.build(mid, uint32_t(count), 1);
        worker.join();
        RayTreeNode top;
        top.min = box.min;
        top.max = box.max;
        top.axis = uint8_t(axis);
        top.offset = uint32_t(1 + left.nodes.size());
        root.nodes.reserve(1 + left.nodes.size() + right.nodes.size());
        root.nodes.push_back(top);
        for (RayTreeNode n : left.nodes) {
            if (n.count == 0) n.offset += 1;
            root.nodes.push_back(n);
        }
        for (RayTreeNode n : right.nodes) {
            if (n.count == 0) n.offset += top.offset;
            root.nodes.push_back(n);
        }
    } else {
        root.build(0, uint32_t(count), 0);
    }
    tree.nodes = std::move(root.nodes);

    // Leaf order: triangle numbers, their ranges and corners side by side.
    std::vector<uint32_t> numbers(count);
    tree.ranges.resize(count);
    tree.corners.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t t = tree.triangles[order[i]];
        numbers[i] = t;
        tree.ranges[i] = range_of_triangle[t];
        std::memcpy(&tree.corners[i * 3], &positions[std::size_t(t) * 3], 3 * sizeof(Vec3));
    }
    tree.triangles = std::move(numbers);
    refit_boxes(tree);  // pads the leaves
    return tree;
}

// ---------------------------------------------------------------------------
// [SECTION] Refitting
// ---------------------------------------------------------------------------
bool refit_ray_tree(RayTree& tree, const std::vector<SceneVertex>& vertices) {
    if (vertices.size() / 3 != tree.triangle_total) return false;
    for (std::size_t i = 0; i < tree.triangles.size(); ++i) {
        std::size_t v = std::size_t(tree.triangles[i]) * 3;
        for (int k = 0; k < 3; ++k) tree.corners[i * 3 + std::size_t(k)] = vertices[v + std::size_t(k)].position;
    }
    refit_boxes(tree);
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

struct RayPrep {
    Vec3 origin, direction, inv;
    bool negative[3];
};

RayPrep prepare(const Ray& ray) {
    RayPrep p;
    p.origin = ray.origin;
    p.direction = ray.direction;
    auto inverse = [](float d) { return 1.0f / (d == 0 ? 1e-30f : d); };
    p.inv = {inverse(ray.direction.x), inverse(ray.direction.y), inverse(ray.direction.z)};
    p.negative[0] = p.inv.x < 0;
    p.negative[1] = p.inv.y < 0;
    p.negative[2] = p.inv.z < 0;
    return p;
}

// How far past the best hit so far a box may be entered and still walked: a
// triangle as near as that hit may still win the tie on its lower number,
// and a box's entry (by reciprocals) can round past the hit's distance (by
// the exact test's division), most of all on a flat box met at a grazing
// angle.
constexpr float kEntrySlack = 1.00001f;

// Where the ray enters the box (0 when it starts inside), or infinity when
// it misses it or enters further than `limit`.
inline float box_entry(const RayTreeNode& n, const RayPrep& r, float limit) {
    float tx0 = (n.min.x - r.origin.x) * r.inv.x, tx1 = (n.max.x - r.origin.x) * r.inv.x;
    float ty0 = (n.min.y - r.origin.y) * r.inv.y, ty1 = (n.max.y - r.origin.y) * r.inv.y;
    float tz0 = (n.min.z - r.origin.z) * r.inv.z, tz1 = (n.max.z - r.origin.z) * r.inv.z;
    float lo = std::max(std::max(std::min(tx0, tx1), std::min(ty0, ty1)), std::max(std::min(tz0, tz1), 0.0f));
    float hi = std::min(std::min(std::max(tx0, tx1), std::max(ty0, ty1)), std::max(tz0, tz1));
    hi *= 1.0000004f;  // the far side's rounding, as in robust box tests
    return lo <= hi && lo <= limit * kEntrySlack ? lo : std::numeric_limits<float>::infinity();
}
inline bool box_hit(const RayTreeNode& n, const RayPrep& r, float limit) {
    return box_entry(n, r, limit) != std::numeric_limits<float>::infinity();
}

// A quick test without divisions that turns away most triangles the ray
// misses; every triangle it keeps goes through ray_hits_triangle, whose
// answer alone counts. The margins cover the reciprocal's rounding (a few
// units in the last place), so nothing the exact test would hit is lost.
inline bool may_hit(const RayPrep& r, const Vec3* c, float limit) {
    Vec3 e1 = c[1] - c[0], e2 = c[2] - c[0];
    Vec3 q = cross(r.direction, e2);
    float det = dot(e1, q);
    if (std::fabs(det) < 1e-9f) return false;
    float inv = 1.0f / det;
    Vec3 s = r.origin - c[0];
    float u = dot(s, q) * inv;
    if (u < -1e-5f || u > 1.00001f) return false;
    Vec3 rr = cross(s, e1);
    float v = dot(r.direction, rr) * inv;
    if (v < -1e-5f || u + v > 1.0001f) return false;
    float t = dot(e2, rr) * inv;
    return t > 0.49f && t <= limit * 1.0001f;
}

// The walk shared by the nearest-hit and any-hit queries. `leaf` is called
// with each leaf entry the ray may reach; it returns true to stop the walk.
// Both children's boxes are tested at their parent: the nearer entered one
// is walked first, the other kept with its entry distance and dropped when
// a hit found meanwhile is nearer.
template <typename Leaf>
void walk(const RayTree& tree, const RayPrep& r, const float& limit, Leaf&& leaf) {
    if (tree.nodes.empty() || !box_hit(tree.nodes[0], r, limit)) return;
    struct Pending {
        uint32_t node;
        float entry;
    };
    Pending stack[kStack];
    int top = 0;
    uint32_t at = 0;
    const RayTreeNode* nodes = tree.nodes.data();
    for (;;) {
        const RayTreeNode& n = nodes[at];
        if (n.count > 0) {
            for (uint32_t e = n.offset; e < n.offset + n.count; ++e)
                if (leaf(e)) return;
        } else {
            const float inf = std::numeric_limits<float>::infinity();
            float a = box_entry(nodes[at + 1], r, limit), b = box_entry(nodes[n.offset], r, limit);
            if (a != inf || b != inf) {
                if (a == inf) {
                    at = n.offset;
                } else if (b == inf) {
                    at = at + 1;
                } else if (a <= b) {
                    stack[top++] = {n.offset, b};
                    at = at + 1;
                } else {
                    stack[top++] = {at + 1, a};
                    at = n.offset;
                }
                continue;
            }
        }
        for (;;) {
            if (top == 0) return;
            const Pending& p = stack[--top];
            if (p.entry <= limit * kEntrySlack) {
                at = p.node;
                break;
            }
        }
    }
}

// The nearest prop hit closer than `best` (lowering it), as picking tests
// props, after a box test in the model's own space.
int32_t cast_props(const MapView& view, const Ray& ray, float& best) {
    if (!view.props.lookup) return -1;
    int32_t answer = -1;
    for (std::size_t p = 0; p < view.props.count; ++p) {
        PropView prop;
        if (!view.props.lookup(view.props.context, p, prop)) continue;
        Mat4 inv;
        if (!invert(prop.matrix, inv)) continue;
        Vec3 o = transform_point(inv, ray.origin);
        Vec3 d = transform_point(inv, ray.origin + ray.direction) - o;
        float k = length(d);
        if (k < 1e-9f) continue;
        d = d * (1.0f / k);
        Box b;
        b.grow(prop.bounds_min);
        b.grow(prop.bounds_max);
        if (b.empty()) continue;
        pad(b);
        // A generous box: bounds may be loose, never too tight for the cull.
        Vec3 grow = (b.max - b.min) * 0.01f + Vec3{0.01f, 0.01f, 0.01f};
        RayTreeNode box;
        box.min = b.min - grow;
        box.max = b.max + grow;
        RayPrep rp = prepare(Ray{o, d});
        if (!box_hit(box, rp, best * k * 1.001f + 1.0f)) continue;
        for (std::size_t mi = 0; mi < prop.mesh_count; ++mi) {
            const PickMesh& mesh = prop.meshes[mi];
            if (mesh.index_count < 3 || !mesh.vertices || !mesh.indices) continue;
            auto corner = [&](uint32_t index, Vec3& out) {
                if (index >= mesh.vertex_count) return false;
                std::memcpy(&out, mesh.vertices + std::size_t(index) * mesh.stride, sizeof(Vec3));
                return true;
            };
            for (uint32_t i = 0; i + 2 < mesh.index_count; i += 3) {
                Vec3 a, c1, c2;
                if (!corner(mesh.indices[i], a) || !corner(mesh.indices[i + 1], c1) ||
                    !corner(mesh.indices[i + 2], c2))
                    continue;
                float t = ray_hits_triangle(o, d, a, c1, c2);
                if (t < 0) continue;
                float world = t / k;
                if (world < best) {
                    best = world;
                    answer = int32_t(p);
                }
            }
        }
    }
    return answer;
}

}  // namespace

int32_t cast_map_triangle(const RayTree& tree, const std::vector<SceneVertex>& vertices,
                          const std::vector<uint8_t>& hittable, const Ray& ray, float& best) {
    if (vertices.size() / 3 != tree.triangle_total) return -1;
    RayPrep r = prepare(ray);
    int32_t answer = -1;
    float limit = best;
    walk(tree, r, limit, [&](uint32_t e) {
        int32_t range = tree.ranges[e];
        if (std::size_t(range) >= hittable.size() || !hittable[std::size_t(range)]) return false;
        const Vec3* c = &tree.corners[std::size_t(e) * 3];
        if (!may_hit(r, c, limit)) return false;
        float t = ray_hits_triangle(ray.origin, ray.direction, c[0], c[1], c[2]);
        if (t > 0) {
            int32_t tri = int32_t(tree.triangles[e]);
            if (t < limit || (t == limit && answer >= 0 && tri < answer)) {
                limit = t;
                answer = tri;
            }
        }
        return false;
    });
    if (answer >= 0) best = limit;
    return answer;
}

RayHit cast_ray(const RayTree& tree, const MapView& view, const std::vector<uint8_t>& hittable, bool props,
                const Ray& ray, float max_distance) {
    RayHit hit;
    float best = max_distance;
    if (view.edited_vertices) {
        int32_t tri = cast_map_triangle(tree, *view.edited_vertices, hittable, ray, best);
        if (tri >= 0) {
            hit.kind = RayHitKind::piece;
            hit.triangle = tri;
            if (view.piece_of_triangle && std::size_t(tri) < view.piece_of_triangle->size())
                hit.piece = (*view.piece_of_triangle)[std::size_t(tri)];
            if (view.scene) {
                for (const DrawRange& range : view.scene->ranges)
                    if (uint64_t(tri) * 3 >= range.first_vertex &&
                        uint64_t(tri) * 3 < uint64_t(range.first_vertex) + range.vertex_count)
                        hit.world_model = range.world_model != 0;
            }
        }
    }
    if (props) {
        int32_t prop = cast_props(view, ray, best);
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
        walk(tree, r, max_distance, [&](uint32_t e) {
            int32_t range = tree.ranges[e];
            if (std::size_t(range) >= hittable.size() || !hittable[std::size_t(range)]) return false;
            const Vec3* c = &tree.corners[std::size_t(e) * 3];
            if (!may_hit(r, c, max_distance)) return false;
            float t = ray_hits_triangle(ray.origin, ray.direction, c[0], c[1], c[2]);
            blocked = t > 0 && t < max_distance;
            return blocked;
        });
        if (blocked) return true;
    }
    if (!props) return false;
    float best = max_distance;
    return cast_props(view, ray, best) >= 0;
}
