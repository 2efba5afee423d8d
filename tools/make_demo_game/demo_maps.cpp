// The demo maps: geometry, baked lightmaps and placed objects.
//
// Sections:
//   [faces]     a face is a flat convex polygon with its texture and texture
//               coordinates; boxes, cylinders and quads are made of faces
//   [lighting]  ambient, sun and point lights with box shadows and a soft
//               darkening near walls and floors (corners come out darkest)
//   [nodes]     faces -> one render node: a lightmap section (shader 2) whose
//               triangles lie exactly on the lit textured triangles (shader 4),
//               with every face's lightmap packed into one atlas
//   [courtyard] TD_Courtyard: a walled courtyard under the open sky
//   [warehouse] TM_Warehouse: a hall with a skylight, stored LZMA-packed
//   [twofloors] TD_TwoFloors: a ground floor and an upper floor joined by stairs
//
// Texture names are written the way the game's world files write them: with
// backslashes ("MapTex\Courtyard\Brick_Wall01.dtx").
#include <algorithm>
#include <cmath>

#include "demo_game.h"
#include "fixtures/world_writer.h"

namespace demo {
namespace {

using fixtures::Tri;

constexpr float kPi = 3.14159265f;

Vec3 normalized(Vec3 v) {
    float l = std::sqrt(dot(v, v));
    return l > 1e-12f ? v * (1.0f / l) : v;
}

// [faces] ---------------------------------------------------------------------

struct Face {
    std::string texture;
    std::vector<Vec3> poly;  // convex, in order
    std::vector<std::pair<float, float>> uv;
    Vec3 normal;             // facing the player
    bool lit = true;
};

// Texture coordinates projected from world positions: floors and ceilings use
// x and z, walls their horizontal axis and the height; `scale` units per repeat.
void world_uv(Face& f, float scale) {
    f.uv.clear();
    Vec3 axis = normalized(cross(Vec3{0, 1, 0}, f.normal));
    for (Vec3 p : f.poly) {
        if (std::fabs(f.normal.y) > 0.7f) f.uv.push_back({p.x / scale, p.z / scale});
        else f.uv.push_back({dot(p, axis) / scale, -p.y / scale});
    }
}

// Texture coordinates that fit the texture once (times `repeat`) over the face.
void fit_uv(Face& f, float repeat = 1) {
    world_uv(f, 1);
    float u0 = 1e30f, u1 = -1e30f, v0 = 1e30f, v1 = -1e30f;
    for (auto [u, v] : f.uv) u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
    for (auto& [u, v] : f.uv) {
        u = (u - u0) / std::max(u1 - u0, 1e-6f) * repeat;
        v = (v - v0) / std::max(v1 - v0, 1e-6f) * repeat;
    }
}

enum class Uv { world, fit };

struct BoxLook {
    std::string side, top;
    float scale = 128;        // world-projected texture size
    Uv uv = Uv::world;
    bool bottom = false;      // most boxes stand on something: no bottom face
    bool back = true;         // the -z... side facing +z (steps leave it out)
    bool lit = true;
};

// A box turned by `yaw` radians about the vertical axis through its centre.
void add_box(std::vector<Face>& out, Vec3 lo, Vec3 hi, const BoxLook& look, float yaw = 0) {
    Vec3 c = (lo + hi) * 0.5f;
    auto turn = [&](Vec3 p) {
        float s = std::sin(yaw), k = std::cos(yaw);
        Vec3 d = p - c;
        return Vec3{c.x + d.x * k + d.z * s, p.y, c.z - d.x * s + d.z * k};
    };
    auto dir = [&](Vec3 n) { return normalized(turn(c + n) - c); };
    auto face = [&](const std::string& tex, Vec3 n, std::vector<Vec3> poly) {
        Face f;
        f.texture = tex;
        for (Vec3& p : poly) p = turn(p);
        f.poly = std::move(poly);
        f.normal = dir(n);
        f.lit = look.lit;
        if (look.uv == Uv::fit) fit_uv(f);
        else world_uv(f, look.scale);
        out.push_back(std::move(f));
    };
    face(look.side, {1, 0, 0}, {{hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}});
    face(look.side, {-1, 0, 0}, {{lo.x, lo.y, hi.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}});
    if (look.back)
        face(look.side, {0, 0, 1}, {{hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}});
    face(look.side, {0, 0, -1}, {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}});
    face(look.top, {0, 1, 0}, {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}});
    if (look.bottom)
        face(look.top, {0, -1, 0}, {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}});
}

// An upright drum standing on `base`: side quads and a top cap.
void add_drum(std::vector<Face>& out, Vec3 base, float radius, float height, int sides, const std::string& tex) {
    Face cap;
    cap.texture = tex;
    cap.normal = {0, 1, 0};
    for (int i = 0; i < sides; ++i) {
        float a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides;
        Vec3 p0 = base + Vec3{radius * std::cos(a0), 0, radius * std::sin(a0)};
        Vec3 p1 = base + Vec3{radius * std::cos(a1), 0, radius * std::sin(a1)};
        Face f;
        f.texture = tex;
        f.poly = {p0, p1, p1 + Vec3{0, height, 0}, p0 + Vec3{0, height, 0}};
        f.normal = normalized(Vec3{std::cos((a0 + a1) / 2), 0, std::sin((a0 + a1) / 2)});
        float u0 = float(i) / sides, u1 = float(i + 1) / sides;
        f.uv = {{u0, 1}, {u1, 1}, {u1, 0}, {u0, 0}};
        out.push_back(std::move(f));
        cap.poly.push_back(p0 + Vec3{0, height, 0});
        cap.uv.push_back({0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0)});
    }
    out.push_back(std::move(cap));
}

// A flat quad (o, o+a, o+a+b, o+b).
void add_quad(std::vector<Face>& out, const std::string& tex, Vec3 o, Vec3 a, Vec3 b, Vec3 normal, bool lit,
              float scale = 0) {
    Face f;
    f.texture = tex;
    f.poly = {o, o + a, o + a + b, o + b};
    f.normal = normal;
    f.lit = lit;
    if (scale > 0) world_uv(f, scale);
    else fit_uv(f);
    out.push_back(std::move(f));
}

// A sky box seen from inside: four gradient sides and a top.
void add_sky_box(std::vector<Face>& out, float half, float y0, float y1, const std::string& side,
                 const std::string& top) {
    Vec3 c[4] = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
    for (int i = 0; i < 4; ++i) {
        Vec3 a = c[i], b = c[(i + 1) % 4];
        Face f;
        f.texture = side;
        f.poly = {{a.x, y0, a.z}, {b.x, y0, b.z}, {b.x, y1, b.z}, {a.x, y1, a.z}};
        f.normal = normalized(Vec3{0, 0, 0} - (a + b) * 0.5f);
        f.uv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        f.lit = false;
        out.push_back(std::move(f));
    }
    add_quad(out, top, {-half, y1, -half}, {2 * half, 0, 0}, {0, 0, 2 * half}, {0, -1, 0}, false);
}

// [lighting] --------------------------------------------------------------------

struct Rgb {
    float r, g, b;
};

struct PointLight {
    Vec3 position;
    Rgb colour;
    float radius;
};

struct AaBox {
    Vec3 lo, hi;
};

struct Plane {
    Vec3 n;
    float d;
};

struct Lighting {
    Rgb ambient{40, 40, 44};
    Vec3 sun_dir{0, -1, 0};      // the way sunlight travels
    Rgb sun{0, 0, 0};
    std::vector<PointLight> lights;
    std::vector<AaBox> occluders;  // cast shadows
    std::vector<Plane> darkening;  // walls and floors that darken what stands close to them
    uint32_t seed = 1;
};

// True when the ray from `from` along unit `dir` hits a box between 0 and `reach`.
bool shadowed(const Lighting& l, Vec3 from, Vec3 dir, float reach) {
    for (const AaBox& b : l.occluders) {
        float t0 = 0, t1 = reach;
        const float o[3] = {from.x, from.y, from.z}, d[3] = {dir.x, dir.y, dir.z};
        const float lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
        bool hit = true;
        for (int k = 0; k < 3 && hit; ++k) {
            if (std::fabs(d[k]) < 1e-8f) {
                if (o[k] < lo[k] || o[k] > hi[k]) hit = false;
                continue;
            }
            float a = (lo[k] - o[k]) / d[k], c = (hi[k] - o[k]) / d[k];
            if (a > c) std::swap(a, c);
            t0 = std::max(t0, a), t1 = std::min(t1, c);
            if (t0 > t1) hit = false;
        }
        if (hit) return true;
    }
    return false;
}

Rgb light_at(const Lighting& l, Vec3 p, Vec3 n, uint32_t ix, uint32_t iy) {
    Rgb c = l.ambient;
    Vec3 start = p + n * 1.0f;
    Vec3 to_sun = l.sun_dir * -1.0f;
    float ndl = dot(n, to_sun);
    if (ndl > 0 && !shadowed(l, start, to_sun, 1e5f))
        c = {c.r + l.sun.r * ndl, c.g + l.sun.g * ndl, c.b + l.sun.b * ndl};
    for (const PointLight& pl : l.lights) {
        Vec3 to = pl.position - p;
        float dist = std::sqrt(dot(to, to));
        if (dist >= pl.radius || dist < 1e-3f) continue;
        Vec3 dir = to * (1.0f / dist);
        float k = dot(n, dir);
        if (k <= 0 || shadowed(l, start, dir, dist - 2)) continue;
        float fall = 1 - dist / pl.radius;
        k *= fall * fall;
        c = {c.r + pl.colour.r * k, c.g + pl.colour.g * k, c.b + pl.colour.b * k};
    }
    float dark = 1;
    for (const Plane& pl : l.darkening) {
        float dist = std::fabs(dot(pl.n, p) - pl.d);
        if (dist > 0.5f) dark *= 1 - 0.45f * std::exp(-dist / 56);
    }
    float grain = 0.97f + 0.06f * noise01(ix, iy, l.seed);
    dark *= grain;
    return {c.r * dark, c.g * dark, c.b * dark};
}

uint8_t to_byte(float v) { return uint8_t(std::min(std::max(v, 0.0f) + 0.5f, 255.0f)); }

// [nodes] -----------------------------------------------------------------------

std::vector<Tri> fan(const std::vector<Vec3>& poly) {
    std::vector<Tri> tris;
    for (size_t i = 1; i + 1 < poly.size(); ++i) tris.push_back(Tri{{poly[0], poly[i], poly[i + 1]}});
    return tris;
}

// Builds one render node from faces. Lit faces share one lightmap atlas
// (`texel` game units per lightmap pixel) in a shader-2 section laid exactly
// over their shader-4 textured triangles; unlit faces get shader 0.
RenderNode build_node(const std::vector<Face>& faces, const Lighting& light, float texel) {
    RenderNode node;
    struct Tile {
        Vec3 o, a, b;
        float s0, s1, t0, t1;
        int w, h, x, y;
    };
    std::vector<Tile> tiles(faces.size());
    const int atlas_w = 256;
    int cx = 0, cy = 0, row = 0;
    bool any_lit = false;
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face& f = faces[i];
        if (!f.lit) continue;
        any_lit = true;
        Tile& t = tiles[i];
        t.o = f.poly[0];
        t.a = normalized(f.poly[1] - f.poly[0]);
        t.b = normalized(cross(f.normal, t.a));
        t.s0 = t.t0 = 1e30f, t.s1 = t.t1 = -1e30f;
        for (Vec3 p : f.poly) {
            float s = dot(p - t.o, t.a), u = dot(p - t.o, t.b);
            t.s0 = std::min(t.s0, s), t.s1 = std::max(t.s1, s), t.t0 = std::min(t.t0, u), t.t1 = std::max(t.t1, u);
        }
        t.w = std::clamp(int(std::ceil((t.s1 - t.s0) / texel)) + 1, 2, 128);
        t.h = std::clamp(int(std::ceil((t.t1 - t.t0) / texel)) + 1, 2, 128);
    }
    // Shelf packing, tallest tiles first (ties in face order), one texel apart.
    std::vector<size_t> order;
    for (size_t i = 0; i < faces.size(); ++i)
        if (faces[i].lit) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tiles[a].h > tiles[b].h; });
    for (size_t i : order) {
        Tile& t = tiles[i];
        if (cx + t.w > atlas_w) cx = 0, cy += row + 1, row = 0;
        t.x = cx, t.y = cy;
        cx += t.w + 1;
        row = std::max(row, t.h);
    }
    if (any_lit) {
        const int atlas_h = cy + row;
        std::vector<uint8_t> rgb(size_t(atlas_w) * atlas_h * 3, 0);
        for (size_t k = 0; k < rgb.size(); k += 3) rgb[k] = rgb[k + 1] = rgb[k + 2] = 32;
        std::vector<Tri> tris;
        std::vector<std::pair<float, float>> uvs;
        for (size_t i = 0; i < faces.size(); ++i) {
            const Face& f = faces[i];
            if (!f.lit) continue;
            const Tile& t = tiles[i];
            const float ds = std::max(t.s1 - t.s0, 1e-3f), dt = std::max(t.t1 - t.t0, 1e-3f);
            for (int j = 0; j < t.h; ++j)
                for (int k = 0; k < t.w; ++k) {
                    Vec3 p = t.o + t.a * (t.s0 + ds * k / (t.w - 1)) + t.b * (t.t0 + dt * j / (t.h - 1));
                    Rgb c = light_at(light, p, f.normal, uint32_t(t.x + k), uint32_t(t.y + j));
                    uint8_t* px = &rgb[(size_t(t.y + j) * atlas_w + t.x + k) * 3];
                    px[0] = to_byte(c.r), px[1] = to_byte(c.g), px[2] = to_byte(c.b);
                }
            auto lm_uv = [&](Vec3 p) {
                float s = (dot(p - t.o, t.a) - t.s0) / ds, u = (dot(p - t.o, t.b) - t.t0) / dt;
                return std::pair<float, float>{(t.x + 0.5f + s * (t.w - 1)) / atlas_w,
                                               (t.y + 0.5f + u * (t.h - 1)) / atlas_h};
            };
            for (const Tri& tri : fan(f.poly)) {
                tris.push_back(tri);
                for (Vec3 p : tri.p) uvs.push_back(lm_uv(p));
            }
        }
        size_t s = fixtures::add_section(node, "", 2, tris, uvs);
        fixtures::set_lightmap(node.sections[s], uint32_t(atlas_w), uint32_t(atlas_h), rgb);
    }
    // Textured sections, one per (texture, lit) in order of first use.
    std::vector<std::pair<std::string, bool>> keys;
    for (const Face& f : faces)
        if (std::find(keys.begin(), keys.end(), std::pair{f.texture, f.lit}) == keys.end()) keys.push_back({f.texture, f.lit});
    for (const auto& [tex, lit] : keys) {
        std::vector<Tri> tris;
        std::vector<std::pair<float, float>> uvs;
        for (const Face& f : faces) {
            if (f.texture != tex || f.lit != lit) continue;
            for (size_t i = 1; i + 1 < f.poly.size(); ++i) {
                tris.push_back(Tri{{f.poly[0], f.poly[i], f.poly[i + 1]}});
                uvs.push_back(f.uv[0]), uvs.push_back(f.uv[i]), uvs.push_back(f.uv[i + 1]);
            }
        }
        fixtures::add_section(node, tex, lit ? 4 : 0, tris, uvs);
    }
    return node;
}

fixtures::WorldObjectSpec object(std::string type, std::string name, Vec3 at) {
    fixtures::WorldObjectSpec o;
    o.type_name = std::move(type);
    o.name = std::move(name);
    o.position = at;
    return o;
}

void set_extents(fixtures::WorldFileSpec& spec) {
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    auto grow = [&](const RenderNode& n) {
        for (const WorldVertex& v : n.vertices) {
            lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
            hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
        }
    };
    for (const RenderNode& n : spec.world.render_nodes) grow(n);
    for (const WorldModel& m : spec.world.world_models)
        for (const RenderNode& n : m.render_nodes) grow(n);
    spec.extents_min = lo;
    spec.extents_max = hi;
}

AaBox box_of(Vec3 lo, Vec3 hi) { return {lo, hi}; }

const std::string kBrick = "MapTex\\Courtyard\\Brick_Wall01.dtx";
const std::string kConcrete = "MapTex\\Courtyard\\Concrete_Floor01.dtx";
const std::string kPlanks = "MapTex\\Courtyard\\Wood_Planks01.dtx";
const std::string kFence = "MapTex\\Courtyard\\Fence_Wire01.dtx";
const std::string kDoor = "MapTex\\Courtyard\\Door_Metal01.dtx";
const std::string kLamp = "MapTex\\Courtyard\\Lamp_Glow01.dtx";
const std::string kWall2 = "MapTex\\Warehouse\\Concrete_Wall02.dtx";
const std::string kSteel = "MapTex\\Warehouse\\Steel_Beam01.dtx";
const std::string kCrate = "MapTex\\MapObject\\Crate\\Crate_Wood01.dtx";
const std::string kBarrel = "MapTex\\MapObject\\Barrel\\Barrel_Red01.dtx";
const std::string kSky = "MapTex\\Sky\\Sky_Gradient01.dtx";
const std::string kSkyTop = "MapTex\\Sky\\Sky_Top01.dtx";
const std::string kBlocker = "MapTex\\Common\\Blocker_White.dtx";

// The crate and the barrel are the same shapes in every map, as the game's
// own map objects are, so that the prop library sees repeats.
constexpr float kCrateSize = 64;
constexpr float kBarrelRadius = 24, kBarrelHeight = 80;

void add_crate(std::vector<Face>& faces, Lighting& light, Vec3 base, float yaw = 0, float size = kCrateSize) {
    BoxLook look{kCrate, kCrate, 0, Uv::fit};
    Vec3 lo{base.x - size / 2, base.y, base.z - size / 2}, hi{base.x + size / 2, base.y + size, base.z + size / 2};
    add_box(faces, lo, hi, look, yaw);
    light.occluders.push_back(box_of(lo, hi));
}

void add_barrel(std::vector<Face>& faces, Lighting& light, Vec3 base) {
    add_drum(faces, base, kBarrelRadius, kBarrelHeight, 12, kBarrel);
    light.occluders.push_back(box_of(base - Vec3{kBarrelRadius * 0.8f, 0, kBarrelRadius * 0.8f},
                                     base + Vec3{kBarrelRadius * 0.8f, kBarrelHeight, kBarrelRadius * 0.8f}));
}

// [courtyard] -------------------------------------------------------------------

// 1536 x 1536 units of floor inside four brick walls 384 high. Stairs of five
// steps climb to a landing in the north-west corner, behind a wire fence; a
// lamp hangs on the north wall; crates and barrels stand about. A steel door
// (world model "Door01") sits in the south wall. Blue team (BL) starts in the
// south, red team (GR) in the north.
ArchiveFile courtyard() {
    fixtures::WorldFileSpec spec;
    spec.info_text = "TD_Courtyard: demo map";
    Lighting light;
    light.ambient = {52, 54, 62};
    light.sun_dir = normalized({0.45f, -0.75f, 0.5f});
    light.sun = {150, 138, 112};
    light.lights.push_back({{0, 248, 720}, {255, 170, 80}, 700});
    light.darkening = {{{0, 1, 0}, 0}, {{1, 0, 0}, -768}, {{1, 0, 0}, 768}, {{0, 0, 1}, -768}, {{0, 0, 1}, 768}};
    light.seed = 101;

    // Shell: floor tiles, walls, the lamp, clip brushes.
    std::vector<Face> shell;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            add_quad(shell, kConcrete, {-768.0f + 512 * i, 0, -768.0f + 512 * j}, {0, 0, 512}, {512, 0, 0}, {0, 1, 0},
                     true, 256);
    BoxLook wall{kBrick, kConcrete, 128};
    const Vec3 walls[4][2] = {{{-800, -16, 768}, {800, 384, 800}},
                              {{-800, -16, -800}, {800, 384, -768}},
                              {{-800, -16, -768}, {-768, 384, 768}},
                              {{768, -16, -768}, {800, 384, 768}}};
    for (const auto& w : walls) {
        add_box(shell, w[0], w[1], wall);
        light.occluders.push_back(box_of(w[0], w[1]));
    }
    add_box(shell, {-16, 232, 752}, {16, 264, 767}, BoxLook{kLamp, kLamp, 0, Uv::fit, true, true, false});
    // Player clip above the walls (one piece of its own, clear of the walls):
    // blank white, which the program does not draw.
    add_quad(shell, kBlocker, {-768, 386, 768}, {1536, 0, 0}, {0, 256, 0}, {0, 0, -1}, false);
    add_quad(shell, kBlocker, {-768, 386, -768}, {1536, 0, 0}, {0, 256, 0}, {0, 0, 1}, false);
    add_quad(shell, kBlocker, {-768, 386, -768}, {0, 0, 1536}, {0, 256, 0}, {1, 0, 0}, false);
    add_quad(shell, kBlocker, {768, 386, -768}, {0, 0, 1536}, {0, 256, 0}, {-1, 0, 0}, false);

    // Things: stairs and landing, fence, crates, barrels.
    std::vector<Face> things;
    BoxLook step{kConcrete, kPlanks, 128};
    add_box(things, {-766, -16, 384}, {-576, 192, 766}, step);
    light.occluders.push_back(box_of({-766, -16, 384}, {-576, 192, 766}));
    step.back = false;
    for (int k = 0; k < 5; ++k) {
        Vec3 lo{-766, -16, 384.0f - 48 * (k + 1)}, hi{-576, 160.0f - 32 * k, 384.0f - 48 * k};
        add_box(things, lo, hi, step);
        light.occluders.push_back(box_of(lo, hi));
    }
    add_quad(things, kFence, {-574, 193, 386}, {0, 0, 378}, {0, 96, 0}, {1, 0, 0}, true, 64);
    add_crate(things, light, {182, 0, -298});
    add_crate(things, light, {262, 0, -298});
    add_crate(things, light, {432, 0, 232});
    add_crate(things, light, {432, kCrateSize, 232});
    add_crate(things, light, {-200, 0, -450}, 0.44f, 96);
    add_barrel(things, light, {500, 0, -500});
    add_barrel(things, light, {560, 0, -545});
    add_barrel(things, light, {-420, 0, 300});

    std::vector<Face> sky;
    add_sky_box(sky, 3072, -512, 2560, kSky, kSkyTop);

    spec.world.render_nodes.push_back(build_node(shell, light, 16));
    spec.world.render_nodes.push_back(build_node(things, light, 16));
    spec.world.render_nodes.push_back(build_node(sky, light, 16));

    std::vector<Face> door;
    add_box(door, {-48, 0, -766}, {48, 192, -758}, BoxLook{kDoor, kDoor, 0, Uv::fit});
    spec.world.world_models.push_back({"Door01", {build_node(door, light, 16)}});
    std::vector<Face> portal;
    add_quad(portal, kSkyTop, {-768, 640, -768}, {1536, 0, 0}, {0, 0, 1536}, {0, -1, 0}, false);
    spec.world.world_models.push_back({"SkyPortal", {build_node(portal, light, 16)}});

    spec.objects = {
        object("GameStartPoint", "GameStartPoint_BL0", {-200, 0, -600}),
        object("GameStartPoint", "GameStartPoint_BL1", {0, 0, -600}),
        object("GameStartPoint", "GameStartPoint_BL2", {200, 0, -600}),
        object("GameStartPoint", "GameStartPoint_GR0", {-100, 0, 560}),
        object("GameStartPoint", "GameStartPoint_GR1", {100, 0, 560}),
        object("GameStartPoint", "GameStartPoint_GR2", {300, 0, 560}),
        object("Camera", "Camera0", {0, 600, -740}),
        object("Camera", "Camera1", {700, 320, 700}),
        object("Light", "Light0", {0, 248, 720}),
        object("Door", "Door01", {0, 96, -762}),
        object("WorldModel", "WorldModelSky", {0, 640, 0}),
    };
    set_extents(spec);
    return {"Worlds", "TD_Courtyard", "DAT", fixtures::write_world(spec), false};
}

// [warehouse] -------------------------------------------------------------------

// A 1280 x 768 hall, 448 high, with a square skylight in the roof, four
// pillars, two ceiling lamps, crates (one stack of three) and barrels, and a
// door (world model "Door01") in the east wall. Blue team starts in the west,
// red team in the east. Stored LZMA-packed in the archive.
ArchiveFile warehouse() {
    fixtures::WorldFileSpec spec;
    spec.info_text = "TM_Warehouse: demo map";
    Lighting light;
    light.ambient = {22, 22, 26};
    light.sun_dir = normalized({0.3f, -0.9f, 0.2f});
    light.sun = {170, 160, 140};
    light.lights.push_back({{-320, 400, 0}, {240, 220, 170}, 640});
    light.lights.push_back({{320, 400, 0}, {240, 220, 170}, 640});
    light.darkening = {{{0, 1, 0}, 0}, {{0, 1, 0}, 448}, {{1, 0, 0}, -640}, {{1, 0, 0}, 640}, {{0, 0, 1}, -384},
                       {{0, 0, 1}, 384}};
    light.seed = 202;

    std::vector<Face> shell;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            add_quad(shell, kConcrete, {-640.0f + 256 * i, 0, -384.0f + 256 * j}, {0, 0, 256}, {256, 0, 0}, {0, 1, 0},
                     true, 256);
    BoxLook wall{kWall2, kWall2, 192};
    const Vec3 walls[4][2] = {{{-672, -16, 384}, {672, 448, 416}},
                              {{-672, -16, -416}, {672, 448, -384}},
                              {{-672, -16, -384}, {-640, 448, 384}},
                              {{640, -16, -384}, {672, 448, 384}}};
    for (const auto& w : walls) {
        add_box(shell, w[0], w[1], wall);
        light.occluders.push_back(box_of(w[0], w[1]));
    }
    // Roof slabs around the skylight; their undersides are the ceiling.
    BoxLook roof{kSteel, kWall2, 128, Uv::world, true};
    const Vec3 slabs[4][2] = {{{-672, 448, 128}, {672, 480, 416}},
                              {{-672, 448, -416}, {672, 480, -128}},
                              {{-672, 448, -128}, {-128, 480, 128}},
                              {{128, 448, -128}, {672, 480, 128}}};
    for (const auto& s : slabs) {
        add_box(shell, s[0], s[1], roof);
        light.occluders.push_back(box_of(s[0], s[1]));
    }
    for (float x : {-320.0f, 320.0f}) add_box(shell, {x - 16, 420, -16}, {x + 16, 447, 16}, BoxLook{kLamp, kLamp, 0, Uv::fit, true, true, false});

    std::vector<Face> things;
    BoxLook pillar{kSteel, kSteel, 64};
    for (float x : {-320.0f, 320.0f})
        for (float z : {-192.0f, 192.0f}) {
            add_box(things, {x - 24, -16, z - 24}, {x + 24, 447, z + 24}, pillar);
            light.occluders.push_back(box_of({x - 24, -16, z - 24}, {x + 24, 447, z + 24}));
        }
    add_crate(things, light, {-520, 0, 290});
    add_crate(things, light, {-520, kCrateSize, 290});
    add_crate(things, light, {-520, 2 * kCrateSize, 290});
    add_crate(things, light, {-440, 0, 300});
    add_crate(things, light, {90, 0, -250});
    add_crate(things, light, {470, 0, 250}, 0.3f);
    add_barrel(things, light, {-100, 0, 280});
    add_barrel(things, light, {-40, 0, 300});
    add_barrel(things, light, {520, 0, -300});

    std::vector<Face> sky;
    add_sky_box(sky, 2048, -512, 2048, kSky, kSkyTop);

    spec.world.render_nodes.push_back(build_node(shell, light, 8));
    spec.world.render_nodes.push_back(build_node(things, light, 8));
    spec.world.render_nodes.push_back(build_node(sky, light, 8));
    std::vector<Face> door;
    add_box(door, {630, 0, -64}, {638, 192, 64}, BoxLook{kDoor, kDoor, 0, Uv::fit});
    spec.world.world_models.push_back({"Door01", {build_node(door, light, 8)}});

    spec.objects = {
        object("GameStartPoint", "GameStartPoint_BL0", {-560, 0, -120}),
        object("GameStartPoint", "GameStartPoint_BL1", {-560, 0, 120}),
        object("GameStartPoint", "GameStartPoint_GR0", {560, 0, -120}),
        object("GameStartPoint", "GameStartPoint_GR1", {560, 0, 120}),
        object("Camera", "Camera0", {0, 380, -360}),
        object("Light", "Light0", {-320, 400, 0}),
        object("Light", "Light1", {320, 400, 0}),
        object("Door", "Door01", {634, 96, 0}),
    };
    set_extents(spec);
    return {"Worlds", "TM_Warehouse", "DAT", fixtures::write_world(spec), true};
}

// [twofloors] -------------------------------------------------------------------

// A roofless 1280 x 768 building with two floors: the ground floor (y 0) and
// an upper floor (a slab 16 thick whose top is at y 256) over the north
// half, reached by eight steps of 32 along the west wall. The walls are thin
// (16) so that their tops hold too little area to count as a floor. Each
// floor has spawns of both teams and a camera; a steel door (world model
// "Door01") sits in the east wall.
ArchiveFile two_floors() {
    fixtures::WorldFileSpec spec;
    spec.info_text = "TD_TwoFloors: demo map";
    Lighting light;
    light.ambient = {48, 50, 58};
    light.sun_dir = normalized({-0.4f, -0.8f, 0.45f});
    light.sun = {150, 140, 118};
    light.darkening = {{{0, 1, 0}, 0}, {{0, 1, 0}, 256}, {{1, 0, 0}, -640}, {{1, 0, 0}, 640}, {{0, 0, 1}, -384},
                       {{0, 0, 1}, 384}};
    light.seed = 303;

    std::vector<Face> shell;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            add_quad(shell, kConcrete, {-640.0f + 256 * i, 0, -384.0f + 256 * j}, {0, 0, 256}, {256, 0, 0}, {0, 1, 0},
                     true, 256);
    BoxLook wall{kBrick, kConcrete, 128};
    const Vec3 walls[4][2] = {{{-656, -16, 384}, {656, 480, 400}},
                              {{-656, -16, -400}, {656, 480, -384}},
                              {{-656, -16, -384}, {-640, 480, 384}},
                              {{640, -16, -384}, {656, 480, 384}}};
    for (const auto& w : walls) {
        add_box(shell, w[0], w[1], wall);
        light.occluders.push_back(box_of(w[0], w[1]));
    }
    // The upper floor: planks on top, concrete underneath (the ground floor's ceiling).
    add_box(shell, {-640, 240, 0}, {640, 256, 384}, BoxLook{kWall2, kPlanks, 128, Uv::world, true});
    light.occluders.push_back(box_of({-640, 240, 0}, {640, 256, 384}));

    std::vector<Face> things;
    BoxLook step{kConcrete, kPlanks, 128};
    step.back = false;
    for (int k = 0; k < 8; ++k) {
        Vec3 lo{-640, -16, -352.0f + 44 * k}, hi{-512, 32.0f * (k + 1), -352.0f + 44 * (k + 1)};
        add_box(things, lo, hi, step);
        light.occluders.push_back(box_of(lo, hi));
    }
    add_crate(things, light, {420, 0, -250});
    add_barrel(things, light, {-300, 0, 150});
    add_crate(things, light, {450, 256, 300});
    add_barrel(things, light, {-420, 256, 320});

    std::vector<Face> sky;
    add_sky_box(sky, 2048, -512, 2048, kSky, kSkyTop);

    spec.world.render_nodes.push_back(build_node(shell, light, 16));
    spec.world.render_nodes.push_back(build_node(things, light, 16));
    spec.world.render_nodes.push_back(build_node(sky, light, 16));
    std::vector<Face> door;
    add_box(door, {630, 0, -200}, {638, 192, -104}, BoxLook{kDoor, kDoor, 0, Uv::fit});
    spec.world.world_models.push_back({"Door01", {build_node(door, light, 16)}});

    spec.objects = {
        object("Door", "Door01", {634, 96, -152}),
        object("GameStartPoint", "GameStartPoint_BL0", {-200, 0, -250}),
        object("GameStartPoint", "GameStartPoint_BL1", {0, 0, -250}),
        object("GameStartPoint", "GameStartPoint_GR0", {300, 0, 200}),
        object("Camera", "Camera0", {500, 170, -350}),
        object("GameStartPoint", "GameStartPoint_GR1", {-200, 256, 250}),
        object("GameStartPoint", "GameStartPoint_GR2", {200, 256, 250}),
        object("GameStartPoint", "GameStartPoint_BL2", {0, 256, 100}),
        object("Camera", "Camera1", {-500, 450, 350}),
    };
    set_extents(spec);
    return {"Worlds", "TD_TwoFloors", "DAT", fixtures::write_world(spec), false};
}

}  // namespace

std::vector<ArchiveFile> maps() { return {courtyard(), warehouse(), two_floors()}; }

}  // namespace demo
