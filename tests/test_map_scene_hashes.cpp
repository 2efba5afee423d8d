// Map scene results pinned bit for bit: the scene and the derived lists of
// several maps (the two demo maps and generated ones with lightmaps, world
// models, sky, degenerate and far-reaching triangles, jittered corners) are
// hashed array by array and compared with the hashes the builder gave when
// they were recorded, with the builder on one thread and on several. Any
// change of a vertex, a lightmap coordinate, a range, a piece or its
// numbering shows up here, so the builder and the grouping can be reworked
// for speed with the results kept exactly.
//
// When a result changes on purpose, the failure message prints the new hash.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/world_writer.h"
#include "formats/world.h"
#include "library/library_list.h"
#include "library/loader.h"
#include "scene/map_scene.h"

using namespace fixtures;

namespace {

// FNV-1a, 64 bits.
struct Hash {
    uint64_t h = 0xCBF29CE484222325ull;
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
    void vec(Vec3 v) { value(v.x), value(v.y), value(v.z); }
};

// The hash of each output array, named.
struct SceneHashes {
    uint64_t vertices, ranges, materials, lightmaps, bounds, pieces, piece_of_triangle, piece_triangles,
        range_of_triangle;
};

SceneHashes hash_scene(const MapScene& s, unsigned threads = 1) {
    SceneHashes out{};
    Hash h;
    h.bytes(s.vertices.data(), s.vertices.size() * sizeof(SceneVertex));
    h.value(s.vertices.size());
    out.vertices = h.h;

    h = {};
    for (const DrawRange& r : s.ranges) {
        h.value(r.material), h.value(r.lightmap), h.value(r.first_vertex), h.value(r.vertex_count);
        h.value(r.world_model), h.value(r.sky);
    }
    h.value(s.ranges.size());
    out.ranges = h.h;

    h = {};
    for (const Material& m : s.materials) {
        h.bytes(m.texture_name.data(), m.texture_name.size());
        h.value(m.texture_name.size());
    }
    out.materials = h.h;

    h = {};
    for (const Lightmap& l : s.lightmaps) {
        h.value(l.width), h.value(l.height);
        h.bytes(l.pixels.data(), l.pixels.size());
        h.value(l.pixels.size());
    }
    out.lightmaps = h.h;

    h = {};
    h.vec(s.bounds_min), h.vec(s.bounds_max), h.value(s.triangle_count);
    out.bounds = h.h;

    const MapSceneLists lists = derive_map_lists(s, threads);
    h = {};
    for (const Piece& p : lists.pieces) h.value(p.triangle_count), h.vec(p.min), h.vec(p.max);
    h.value(lists.pieces.size());
    out.pieces = h.h;

    h = {};
    h.bytes(lists.piece_of_triangle.data(), lists.piece_of_triangle.size() * 4);
    out.piece_of_triangle = h.h;

    h = {};
    for (const std::vector<uint32_t>& list : lists.piece_triangles) {
        h.bytes(list.data(), list.size() * 4);
        h.value(list.size());
    }
    out.piece_triangles = h.h;

    h = {};
    h.bytes(lists.range_of_triangle.data(), lists.range_of_triangle.size() * 4);
    out.range_of_triangle = h.h;

    // No edited copy: the built vertices are shown until an edit.
    EXPECT_TRUE(lists.edited_vertices.empty());
    return out;
}

// Deterministic noise in [0, 1).
struct Noise {
    uint64_t state;
    float next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>((state >> 40) & 0xFFFFFF) / 16777216.0f;
    }
};

// A shared-vertex sheet of n x n quads over (origin, origin + n*a, origin + n*b),
// corners jittered by up to `jitter` units, as one section of `texture`.
void add_sheet(RenderNode& node, const std::string& texture, uint8_t shader, Vec3 origin, Vec3 a, Vec3 b, uint32_t n,
               float jitter, Noise& noise) {
    const uint32_t first = static_cast<uint32_t>(node.vertices.size());
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i) {
            Vec3 p = origin + a * static_cast<float>(i) + b * static_cast<float>(j);
            p = p + Vec3{(noise.next() - 0.5f) * jitter, (noise.next() - 0.5f) * jitter, (noise.next() - 0.5f) * jitter};
            node.vertices.push_back(make_vertex(p, noise.next() * 4, noise.next() * 4,
                                                0xFF000000u | static_cast<uint32_t>(noise.next() * 16777215.0f)));
        }
    RenderSection& s = node.sections.emplace_back();
    s.texture = texture;
    s.shader = shader;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v00 = first + j * (n + 1) + i, v10 = v00 + 1, v01 = v00 + n + 1, v11 = v01 + 1;
            node.triangles.push_back({{v00, v10, v11}, 0});
            node.triangles.push_back({{v00, v11, v01}, 0});
        }
    s.triangle_count = n * n * 2;
}

std::vector<uint8_t> noise_rgb(uint32_t pixels, Noise& noise) {
    std::vector<uint8_t> rgb(pixels * 3);
    for (uint32_t p = 0; p < pixels; ++p) {
        const uint8_t level = static_cast<uint8_t>(64 + (static_cast<int>(noise.next() * 4) * 40));
        rgb[p * 3] = level, rgb[p * 3 + 1] = static_cast<uint8_t>(level / 2), rgb[p * 3 + 2] = 200;
    }
    return rgb;
}

// A map that reaches the builder's corners: several lightmaps per node (one
// that does not decode), coplanar and overlapping lightmap triangles, a
// lightmap triangle far too large for the fine lattice, lit and unlit
// sections, sky sections among the main geometry, names differing in case,
// skipped textures, degenerate triangles, corners a fraction of a unit apart,
// and world models of every kind.
WorldFileSpec mixed_world() {
    WorldFileSpec spec;
    Noise noise{12345};
    for (int k = 0; k < 6; ++k) {
        RenderNode& node = spec.world.render_nodes.emplace_back();
        const Vec3 origin{k * 700.0f - 1500.0f, (k % 2) * 3.0f, k * -300.0f + 17.0f};
        // Lightmap sections: a coarse sheet, an overlapping finer one, a huge
        // pair and a broken lightmap.
        std::vector<Tri> coarse = quad(origin + Vec3{-8, 0.5f, -8}, {600, 0, 0}, {0, 0, 600});
        std::vector<Tri> more = quad(origin + Vec3{100, 0.25f, 100}, {150, 0, 0}, {0, 0, 150});
        for (const Tri& t : quad(origin + Vec3{250, 0.25f, 100}, {150, 0, 0}, {0, 0, 150})) more.push_back(t);
        std::vector<std::pair<float, float>> uv_c = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        std::vector<std::pair<float, float>> uv_m = uv_c;
        uv_m.insert(uv_m.end(), uv_c.begin(), uv_c.end());
        set_lightmap(node.sections[add_section(node, "", 2, coarse, uv_c)], 8, 8, noise_rgb(64, noise));
        set_lightmap(node.sections[add_section(node, "", 2, more, uv_m)], 16, 4, noise_rgb(64, noise));
        set_lightmap(node.sections[add_section(node, "", 2,
                                               quad(origin + Vec3{-20000, 1.0f, -20000}, {40000, 0, 0}, {0, 0, 40000}),
                                               uv_c)],
                     4, 4, noise_rgb(16, noise));
        const size_t broken = add_section(node, "", 2, quad(origin, {600, 0, 0}, {0, 0, 600}), uv_c);
        set_lightmap(node.sections[broken], 4, 4, noise_rgb(16, noise));
        node.sections[broken].lightmap_height = 5;  // the data no longer decodes to the size
        // A wall lightmap standing across the floor sheets.
        set_lightmap(node.sections[add_section(node, "", 2, quad(origin + Vec3{300, -50, 0}, {0, 0, 600}, {0, 400, 0}),
                                               uv_c)],
                     4, 8, noise_rgb(32, noise));

        // Textured geometry.
        add_sheet(node, k % 2 ? "Tex\\Floor\\Stone.DTX" : "tex\\floor\\stone.dtx", 4, origin, {20, 0, 0}, {0, 0, 20},
                  24, 0.6f, noise);
        add_sheet(node, "TEX/WALL/BRICK.dtx", 4, origin + Vec3{300, -50, 0}, {0, 0, 30}, {0, 25, 0}, 12, 0.2f, noise);
        add_sheet(node, "tex/trim.dtx", k % 3 == 0 ? 0 : 4, origin + Vec3{5, 40, 5}, {37.5f, 0, 0}, {0, 0, 12.125f},
                  8, 0.0f, noise);
        add_sheet(node, "Tex/Sky/Clouds.dtx", 0, origin + Vec3{0, 900, 0}, {100, 0, 0}, {0, 0, 100}, 6, 0.0f, noise);
        add_sheet(node, "TEX\\SKYLINE.DTX", 4, origin + Vec3{0, 300, 0}, {0, 0, 50}, {0, 30, 0}, 4, 0.1f, noise);
        add_sheet(node, "tex/decal.tga", 4, origin, {10, 0, 0}, {0, 0, 10}, 3, 0.0f, noise);
        add_sheet(node, "", 4, origin, {10, 0, 0}, {0, 0, 10}, 3, 0.0f, noise);
        // Degenerate triangles: a sliver under the area limit and a point.
        std::vector<Tri> thin = {{{origin, origin + Vec3{0.0001f, 0, 0}, origin + Vec3{0, 0, 0.0001f}}},
                                 {{origin, origin, origin}},
                                 {{origin + Vec3{0.125f, 0, 0.375f}, origin + Vec3{10, 0, 0}, origin + Vec3{0, 0, 10}}}};
        add_section(node, "tex/trim.DTX", 4, thin);
    }

    auto model = [&](const std::string& name, const std::string& texture, Vec3 at) {
        WorldModel m;
        m.name = name;
        RenderNode& node = m.render_nodes.emplace_back();
        set_lightmap(node.sections[add_section(node, "", 2, quad(at, {64, 0, 0}, {0, 96, 0}),
                                               {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}})],
                     2, 2, noise_rgb(4, noise));
        add_sheet(node, texture, 4, at, {16, 0, 0}, {0, 24, 0}, 4, 0.0f, noise);
        spec.world.world_models.push_back(std::move(m));
    };
    model("Door01", "TEX/DOOR.DTX", {0, 0, -32});
    model("sky_box", "TEX/SKY/CLOUDS.DTX", {0, 2000, 0});
    model("Helper01", "TEX/HELPER.DTX", {0, 0, 0});
    model("SK", "Tex/Glass.dtx", {64, 0, -32});
    model("Volume_Water", "TEX/WATER.DTX", {0, -64, 0});
    model("Lift", "tex/FLOOR/stone.dtx", {128, 0, 16});
    return spec;
}

// Lit patches far apart within one render node, so the lightmap triangles'
// fine cells are spread thinly over a large box.
WorldFileSpec far_world() {
    WorldFileSpec spec;
    Noise noise{99};
    RenderNode& node = spec.world.render_nodes.emplace_back();
    const std::vector<std::pair<float, float>> uv = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    const Vec3 patches[] = {{0, 0, 0}, {30000, 40, 30000}, {-20000, -3000, 12000}};
    for (const Vec3& at : patches)
        set_lightmap(node.sections[add_section(node, "", 2, quad(at, {256, 0, 0}, {0, 0, 256}), uv)], 4, 4,
                     noise_rgb(16, noise));
    for (const Vec3& at : patches)
        add_sheet(node, "TEX/FAR.DTX", 4, at + Vec3{0, 0.5f, 0}, {16, 0, 0}, {0, 0, 16}, 16, 0.3f, noise);
    return spec;
}

// A map made only of sky geometry.
WorldFileSpec sky_world() {
    WorldFileSpec spec;
    Noise noise{7};
    add_sheet(spec.world.render_nodes.emplace_back(), "MapTex\\Sky\\Top.dtx", 0, {-512, 700, -512}, {128, 0, 0},
              {0, 0, 128}, 8, 0.0f, noise);
    return spec;
}

World parse(const std::vector<uint8_t>& bytes) {
    World w;
    std::string error;
    EXPECT_TRUE(read_world(bytes.data(), bytes.size(), w, &error)) << error;
    return w;
}

struct Case {
    const char* name;
    bool world_models, lightmaps;
    SceneHashes expected;
};

// The same results whether the builder and the grouping work on one thread
// or share the work out to several.
void check(const World& world, const Case& c) {
    for (unsigned threads : {1u, 2u, 3u}) {
        const MapScene scene = build_map_scene(world, c.world_models, c.lightmaps, threads);
        const SceneHashes got = hash_scene(scene, threads);
        const char* names[] = {"vertices",          "ranges",          "materials",         "lightmaps", "bounds",
                               "pieces",            "piece_of_triangle", "piece_triangles", "range_of_triangle"};
        const uint64_t* g = &got.vertices;
        const uint64_t* e = &c.expected.vertices;
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(g[i], e[i]) << c.name << " on " << threads << " threads: " << names[i] << " now hashes to 0x"
                                  << std::hex << g[i] << "ull";
    }
}

}  // namespace

TEST(MapSceneHashes, GeneratedMaps) {
    const World grid = parse(write_world(make_grid_world(60000, 23, true)));
    const World grid_plain = parse(write_world(make_grid_world(20000, 5, false)));
    const World mixed = parse(write_world(mixed_world()));
    const World sky = parse(write_world(sky_world()));
    const World far = parse(write_world(far_world()));
    const Case grid_cases[] = {
        {"grid, lit", true, true, {0xffc91b5327681e1aull, 0x40e887f77f6b3b85ull, 0xfa837079ab305c21ull,
          0x9707ce8feb020832ull, 0x5d1da35c12fd1cf9ull, 0x3360c9579549fa75ull,
          0x3ff299ac5665df15ull, 0xe40fea01a83e82e4ull, 0x41db3b194da04f65ull}},
        {"grid, no lightmaps", true, false, {0xa3139cb5595dd4d2ull, 0xd7230dc2a30665c5ull, 0xfa837079ab305c21ull,
          0xcbf29ce484222325ull, 0x5d1da35c12fd1cf9ull, 0x3360c9579549fa75ull,
          0x3ff299ac5665df15ull, 0xe40fea01a83e82e4ull, 0x41db3b194da04f65ull}},
    };
    for (const Case& c : grid_cases) check(grid, c);
    check(grid_plain, {"grid without lightmap sections", true, true,
                       {0xbb3702e153438750ull, 0xe70640a296198745ull, 0x65f03ec956520f7eull,
          0xcbf29ce484222325ull, 0xdb585b7ee9b41903ull, 0x393237b985fd9bc3ull,
          0x84de70c3726d5f5ull, 0x1cbb1301551d2f33ull, 0x1804bb4f8f9e14e5ull}});
    const Case mixed_cases[] = {
        {"mixed, lit", true, true, {0x26ae7c4ee4d1be89ull, 0x6fd95688c2e4200aull, 0x149166b8109ff9f1ull,
          0xc04d2db746d25bb5ull, 0x3287d5ff50fd0b00ull, 0x4472c863348b94e4ull,
          0x4a1ea7dffa7eed48ull, 0xc091febce3c32488ull, 0x60a4398e70fc8436ull}},
        {"mixed, no lightmaps", true, false, {0xa9dfafb858666098ull, 0x9be176583e288b5ull, 0x149166b8109ff9f1ull,
          0xcbf29ce484222325ull, 0x3287d5ff50fd0b00ull, 0x4472c863348b94e4ull,
          0x4a1ea7dffa7eed48ull, 0xc091febce3c32488ull, 0x1bd9204f7de24d60ull}},
        {"mixed, no world models", false, true, {0xacc52a544461ce52ull, 0xf12d3ee25b6f2836ull, 0x1f2f583ece72fa3dull,
          0x36e0de182c888eddull, 0x2a6a52ecf0636d20ull, 0xc41e2ecdb8b4e9ebull,
          0x37dd31be7046b48ull, 0xa169d838062f4128ull, 0xf114d52c39bfcb36ull}},
    };
    for (const Case& c : mixed_cases) check(mixed, c);
    check(far, {"far patches", true, true,
                {0x5decbce3770dc234ull, 0xb4c8d6b1aacd10c5ull, 0xa21e238eafd5a455ull, 0xa3e4377240318bd1ull,
                 0x4b402bfecd63476full, 0x54d60bc7a58cbe8eull, 0x2ab147329dec9325ull, 0xeda1b2dd2e38f28full,
                 0x2ab147329dec9325ull}});
    check(sky, {"sky only", true, true, {0x4f2d5aefdc800743ull, 0x4bebe5e325cc5838ull, 0xa4679ec7db9df488ull,
          0xcbf29ce484222325ull, 0xf8e9293bda1c44ddull, 0xa8c7f832281a39c5ull,
          0xbe78bcdbd952dd25ull, 0xcbf29ce484222325ull, 0x7da144b97d054b25ull}});
}

TEST(MapSceneHashes, DemoMaps) {
    AssetLibrary library;
    LibraryLoader loader{LoaderConfig{}};
    start(loader, std::string(KESTROME_BINARY_DIR) + "/demo");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!poll(loader, library) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(library.loaded) << library.summary;

    const struct {
        const char* path;
        Case lit, plain;
    } maps[] = {
        {"worlds/td_courtyard.dat", {"courtyard, lit", true, true, {0x99acf7af89d26d77ull, 0x50d6944ba9848607ull, 0x74bc3e344d9a0b17ull,
          0x35bf0da5b992b2eaull, 0x8f5bf47bb47ec653ull, 0x326ce6f841dcd859ull,
          0xbf4263bc0fe3748dull, 0x6e37d454f0a55595ull, 0xb8933970e11e4cc5ull}}, {"courtyard, no lightmaps", true, false, {0xb8412f89443ef0dbull, 0x45fddd3c34909e4ull, 0x74bc3e344d9a0b17ull,
          0xcbf29ce484222325ull, 0x8f5bf47bb47ec653ull, 0x326ce6f841dcd859ull,
          0xbf4263bc0fe3748dull, 0x6e37d454f0a55595ull, 0xb8933970e11e4cc5ull}}},
        {"worlds/tm_warehouse.dat", {"warehouse, lit", true, true, {0x7bb5a7e0528b1d18ull, 0x2a2a23d90d84cf69ull, 0x390474f44f89ee18ull,
          0xbf4338c93455b9f5ull, 0xb9482a3afcb306c8ull, 0xe5329d75b99552dbull,
          0xdb4cf7a27c80d83dull, 0x96e06889fe1d9156ull, 0xa2dd36caf1fae595ull}}, {"warehouse, no lightmaps", true, false, {0x8cc746bc9c60bb66ull, 0xd10178c6e9aef4aaull, 0x390474f44f89ee18ull,
          0xcbf29ce484222325ull, 0xb9482a3afcb306c8ull, 0xe5329d75b99552dbull,
          0xdb4cf7a27c80d83dull, 0x96e06889fe1d9156ull, 0xa2dd36caf1fae595ull}}},
    };
    for (const auto& m : maps) {
        const AssetRef* e = find(library, m.path);
        ASSERT_NE(e, nullptr) << m.path;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read(*e, bytes)) << m.path;
        const World world = parse(bytes);
        check(world, m.lit);
        check(world, m.plain);
    }
}
