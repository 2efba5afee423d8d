// The map's baked lighting in the exports: lightmap pages read through a
// second UV set, pictures baked as texture x lighting, the packing both use,
// the command of OBJ with lightmaps, and the validator's verdict.

#include "export/export_lighting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "base/log.h"
#include "edit/json.h"
#include "export/export_map.h"
#include "fixtures/world_writer.h"
#include "formats/image_codec.h"
#include "formats/world.h"
#include "scene/map_scene.h"
#include "test_export_support.h"

using namespace export_test;
using namespace fixtures;

namespace {

// Lightmap and texture sizes of the fixture.
constexpr int kFloorLm = 4, kWallLm = 2, kFloorTex = 8, kWallTex = 4;

// Builds the 4 x 4 floor lightmap as row-major RGB with every texel different: red runs 20, 80,
// 140, 200 across x, green runs 30, 80, 130, 180 down y, and blue is 200. A read from the wrong
// texel therefore shows up as a wrong value.
std::vector<uint8_t> floor_lightmap_rgb() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < kFloorLm; ++y)
        for (int x = 0; x < kFloorLm; ++x) rgb.insert(rgb.end(), {uint8_t(20 + x * 60), uint8_t(30 + y * 50), 200});
    return rgb;
}
// Builds the 2 x 2 wall lightmap in row-major order: a red texel, a green texel, a blue texel and
// a grey one.
std::vector<uint8_t> wall_lightmap_rgb() { return {250, 10, 10, 10, 250, 10, 10, 10, 250, 128, 128, 128}; }

// A floor quad 64 x 64 at y = 0 (lightmap 4 x 4, texture repeated twice each
// way), a wall quad 64 x 64 at z = 100 (lightmap 2 x 2, texture once) and an
// unlit quad, as a map compiler lays them out: lit sections of shader 2 under
// the textured ones of shader 4.
WorldFileSpec lit_world() {
    // Six UV pairs, one per corner of the quad's two triangles. `twice` has the same pattern
    // scaled by 2.
    const std::vector<std::pair<float, float>> unit = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    const std::vector<std::pair<float, float>> twice = {{0, 0}, {2, 0}, {2, 2}, {0, 0}, {2, 2}, {0, 2}};
    const std::vector<Tri> floor = quad({0, 0, 0}, {64, 0, 0}, {0, 0, 64});
    const std::vector<Tri> wall = quad({0, 0, 100}, {64, 0, 0}, {0, 64, 0});
    RenderNode node;
    // Lit sections have no texture name and use shader 2. Each index that add_section returns is
    // used right away to attach that section's lightmap.
    const size_t lf = add_section(node, "", 2, floor, unit);
    set_lightmap(node.sections[lf], kFloorLm, kFloorLm, floor_lightmap_rgb());
    const size_t lw = add_section(node, "", 2, wall, unit);
    set_lightmap(node.sections[lw], kWallLm, kWallLm, wall_lightmap_rgb());
    // The same floor and wall triangles are added again with textures, so each lit surface has a
    // textured copy over the same positions.
    add_section(node, "TEX/FLOOR.DTX", 4, floor, twice);
    add_section(node, "TEX/WALL.DTX", 4, wall, unit);
    // The plain quad sits at x = 200, clear of the others. It has no lit copy, so it must export
    // without lighting.
    add_section(node, "TEX/PLAIN.DTX", 0, quad({200, 0, 0}, {32, 0, 0}, {0, 0, 32}), unit);
    WorldFileSpec spec;
    spec.world.render_nodes.push_back(node);
    return spec;
}

// A write and read round trip through the world format. It uses EXPECT rather than ASSERT because
// gtest's ASSERT macros only work in functions that return void.
OpenMap open_lit_map() {
    const std::vector<uint8_t> bytes = write_world(lit_world());
    World world;
    std::string error;
    EXPECT_TRUE(read_world(bytes.data(), bytes.size(), world, &error)) << error;
    OpenMap map;
    map.scene = build_map_scene(world, true, true);
    map.lists = derive_map_lists(map.scene);
    // Both flags are set because export_map refuses a map that is not open or not ready and logs
    // "Open a map first.".
    map.scene.ready = true;
    map.open = true;
    map.asset_path = "worlds/lit.dat";
    return map;
}

// Supplies texture pictures looked up by their exact section name.
struct Pictures {
    std::map<std::string, Image> by_name{{"TEX/FLOOR.DTX", make_picture(kFloorTex, kFloorTex, 3)},
                                         {"TEX/WALL.DTX", make_picture(kWallTex, kWallTex, 9)},
                                         {"TEX/PLAIN.DTX", make_picture(4, 4, 5)}};
    ExportServices services() {
        ExportServices s;
        // The lambda captures `this`, so the Pictures object must outlive the services it returns.
        // An unknown name returns false and leaves `out` untouched.
        s.load_texture = [this](const std::string& name, Image& out) {
            auto it = by_name.find(name);
            if (it == by_name.end()) return false;
            out = it->second;
            return true;
        };
        return s;
    }
};

// The picture of texture `texture` of a written GLB, decoded.
Image picture_of_texture(const Glb& glb, size_t texture) {
    // Decodes the PNG bytes stored for one glTF texture. If decoding fails, the caller gets an
    // empty Image, and its later width checks fail.
    const std::vector<uint8_t> png = glb.texture_bytes(texture);
    Image out;
    EXPECT_TRUE(decode_image(png.data(), png.size(), out));
    return out;
}

// One exported primitive: positions back in game units, both UV sets, indices.
struct Prim {
    // Every vector is flat: pos holds three floats per vertex, uv0 and uv1 two each. uv1 stays
    // empty when the primitive has no TEXCOORD_1.
    std::vector<float> pos, uv0, uv1;
    std::vector<uint32_t> idx;
    // -1 when the primitive has no material.
    int material = -1;
};

// Reads only the first primitive of the mesh.
Prim read_prim(const Glb& glb, const JsonValue& mesh) {
    const JsonValue& p = mesh.member("primitives").at(0);
    const JsonValue& attributes = p.member("attributes");
    Prim out;
    out.pos = glb.accessor<float>(static_cast<size_t>(attributes.member("POSITION").number));
    // Undoes the export's conversion to metres and its z flip, so the positions can be compared
    // with game units. For example, a written (1, 0.5, -2) comes back as (100, 50, 200).
    for (size_t i = 0; i < out.pos.size(); ++i) out.pos[i] *= (i % 3 == 2 ? -100.0f : 100.0f);
    out.uv0 = glb.accessor<float>(static_cast<size_t>(attributes.member("TEXCOORD_0").number));
    // The second UV set is optional; the tests check whether it is present or absent.
    if (attributes.member("TEXCOORD_1").is_number())
        out.uv1 = glb.accessor<float>(static_cast<size_t>(attributes.member("TEXCOORD_1").number));
    out.idx = glb.accessor<uint32_t>(static_cast<size_t>(p.member("indices").number));
    out.material = static_cast<int>(p.member("material").number_or(-1));
    return out;
}

// Interpolates `uv` (pairs) at the game position `at`, found in the plane of
// axes a and b; false when no triangle holds it.
bool uv_at(const Prim& prim, const std::vector<float>& uv, const float at[3], int a, int b, float out[2]) {
    for (size_t t = 0; t + 2 < prim.idx.size(); t += 3) {
        const uint32_t i[3] = {prim.idx[t], prim.idx[t + 1], prim.idx[t + 2]};
        auto P = [&](int k, int axis) { return static_cast<double>(prim.pos[i[k] * 3 + static_cast<size_t>(axis)]); };
        // d is twice the signed area of the projected triangle. A triangle seen edge-on in this
        // plane has d near 0 and is skipped.
        const double d = (P(1, a) - P(0, a)) * (P(2, b) - P(0, b)) - (P(2, a) - P(0, a)) * (P(1, b) - P(0, b));
        if (std::fabs(d) < 1e-9) continue;
        // b1 and b2 come from Cramer's rule. At vertex 1, b1 = 1 and b2 = 0; at vertex 2, b1 = 0
        // and b2 = 1.
        const double b1 = ((at[a] - P(0, a)) * (P(2, b) - P(0, b)) - (P(2, a) - P(0, a)) * (at[b] - P(0, b))) / d;
        const double b2 = ((P(1, a) - P(0, a)) * (at[b] - P(0, b)) - (at[a] - P(0, a)) * (P(1, b) - P(0, b))) / d;
        const double b0 = 1 - b1 - b2;
        // The small negative tolerance lets points lying on a shared diagonal or on an edge count
        // as inside.
        if (b0 < -1e-6 || b1 < -1e-6 || b2 < -1e-6) continue;
        for (int k = 0; k < 2; ++k)
            out[k] = static_cast<float>(b0 * uv[i[0] * 2 + static_cast<size_t>(k)] + b1 * uv[i[1] * 2 + static_cast<size_t>(k)] +
                                        b2 * uv[i[2] * 2 + static_cast<size_t>(k)]);
        return true;
    }
    return false;
}

// Nearest-texel lookup into RGBA pixels. For u = 0.3 on a width of 8, floor(2.4) selects column 2.
// The clamp makes u = 1.0 land on the last column instead of one past it.
const uint8_t* texel(const Image& img, float u, float v) {
    const int x = std::clamp(static_cast<int>(std::floor(u * static_cast<float>(img.width))), 0, img.width - 1);
    const int y = std::clamp(static_cast<int>(std::floor(v * static_cast<float>(img.height))), 0, img.height - 1);
    return &img.pixels[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4];
}

// Linear filtering with clamped addressing, as the stage reads a lightmap.
float lightmap_linear(const std::vector<uint8_t>& rgb, int w, int h, float u, float v, int channel) {
    // Texel centres sit at (i + 0.5) / w; subtracting 0.5 moves them onto whole numbers. For
    // example, with w = 4 and u = 0.5, x = 1.5, so texels 1 and 2 are blended equally.
    const float x = u * static_cast<float>(w) - 0.5f, y = v * static_cast<float>(h) - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y);
    auto at = [&](float xi, float yi) {
        // Clamping makes a neighbour at -1 or w reuse the edge texel, which is clamped addressing.
        const int cx = std::clamp(static_cast<int>(xi), 0, w - 1), cy = std::clamp(static_cast<int>(yi), 0, h - 1);
        return static_cast<float>(rgb[(static_cast<size_t>(cy) * static_cast<size_t>(w) + static_cast<size_t>(cx)) * 3 +
                                      static_cast<size_t>(channel)]);
    };
    const float fx = x - x0, fy = y - y0;
    const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Matches a substring in any entry of the log.
bool log_has(const std::string& part) {
    for (size_t i = 0; i < log_count(); ++i)
        if (log_entry(i).text.find(part) != std::string::npos) return true;
    return false;
}

// Returns options with only the mode set; every other field keeps its default.
ExportLightingOptions mode(ExportLightingMode m) {
    ExportLightingOptions o;
    o.mode = m;
    return o;
}

}  // namespace

// Checks that each mode's name parses back to the same mode.
TEST(ExportLighting, NamesParseBothWays) {
    for (ExportLightingMode m : {ExportLightingMode::none, ExportLightingMode::uv2, ExportLightingMode::baked}) {
        ExportLightingMode back = ExportLightingMode::none;
        ASSERT_TRUE(parse_export_lighting(export_lighting_name(m), back));
        EXPECT_EQ(back, m);
    }
    ExportLightingMode out = ExportLightingMode::baked;
    // Parsing is exact: differences in case, trailing spaces, other words and the empty string are
    // all rejected.
    for (const char* bad : {"", "UV2", "Baked", "lightmaps", "uv2 "}) EXPECT_FALSE(parse_export_lighting(bad, out)) << bad;
    // A failed parse leaves the output value as it was.
    EXPECT_EQ(out, ExportLightingMode::baked);
    EXPECT_STREQ(export_lighting_label(ExportLightingMode::uv2), "glTF lightmaps");
    EXPECT_STREQ(export_lighting_label(ExportLightingMode::baked), "baked into textures");
}

TEST(ExportLighting, AtlasPlacesEveryItemInsideItsPageWithoutOverlap) {
    std::vector<AtlasItem> items;
    uint32_t s = 7;
    for (int i = 0; i < 300; ++i) {
        // A linear congruential generator with a fixed seed, so the same 300 sizes appear on every
        // run. The width comes from bits 8 and up, the height from bits 20 and up, and each side
        // is 3 to 62.
        s = s * 1664525u + 1013904223u;
        items.push_back({static_cast<int32_t>(3 + (s >> 8) % 60), static_cast<int32_t>(3 + (s >> 20) % 60)});
    }
    items.push_back({256, 256});  // exactly a page
    const auto pages = pack_atlas(items, 256);
    // An average item of about 32 x 32 times 300 items far exceeds the 65536 texels of one 256 x
    // 256 page.
    ASSERT_GE(pages.size(), 2u);
    // One occupancy grid per page. Every item marks its cells, and any cell already marked means
    // two items overlap.
    std::vector<std::vector<uint8_t>> used(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        EXPECT_LE(pages[p].first, 256);
        EXPECT_LE(pages[p].second, 256);
        used[p].assign(static_cast<size_t>(pages[p].first * pages[p].second), 0);
    }
    for (const AtlasItem& it : items) {
        ASSERT_GE(it.page, 0);
        // Each page is a (width, height) pair. An item's page index must point to one of them.
        const auto& [pw, ph] = pages[static_cast<size_t>(it.page)];
        ASSERT_TRUE(it.x >= 0 && it.y >= 0 && it.x + it.w <= pw && it.y + it.h <= ph);
        for (int y = it.y; y < it.y + it.h; ++y)
            for (int x = it.x; x < it.x + it.w; ++x) {
                uint8_t& cell = used[static_cast<size_t>(it.page)][static_cast<size_t>(y * pw + x)];
                ASSERT_EQ(cell, 0) << "overlap at " << x << "," << y;
                cell = 1;
            }
    }
    // A few small lightmaps share one small page.
    std::vector<AtlasItem> small = {{6, 6}, {6, 6}, {4, 4}};
    // Together the three items cover 36 + 36 + 16 = 88 texels. The page must be sized to what it
    // holds, not to the 4096 limit.
    const auto one = pack_atlas(small, 4096);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_LE(one[0].first * one[0].second, 16 * 16);
}

TEST(ExportLighting, Uv2PagesHoldTheLightmapTexelsWhereTheSecondUvSetPoints) {
    TempDir dir;
    OpenMap map = open_lit_map();
    // One lightmap per lit section: the floor and the wall.
    ASSERT_EQ(map.scene.lightmaps.size(), 2u);
    Pictures pictures;
    const std::string path = dir.file("lit.glb");
    clear_log();
    ASSERT_TRUE(export_map(map, {}, pictures.services(), path, mode(ExportLightingMode::uv2)));
    EXPECT_TRUE(log_has("Lighting: glTF lightmaps, 2 lightmaps in 1 page")) << status_line();

    Glb glb;
    ASSERT_TRUE(glb.load(path));
    // Lit geometry is exported under its texture's short name with a lightmap suffix.
    const JsonValue* floor = glb.mesh("FLOOR_lightmap0");
    const JsonValue* wall = glb.mesh("WALL_lightmap0");
    const JsonValue* plain = glb.mesh("PLAIN");
    ASSERT_TRUE(floor && wall && plain) << to_json_text(glb.json.member("meshes"), -1);
    // No unlit floor mesh remains, because every floor triangle has a lightmap.
    EXPECT_FALSE(glb.mesh("FLOOR")) << "every floor triangle is lit";

    // Unlit geometry keeps one UV set and a material without lightmap.
    const Prim plain_prim = read_prim(glb, *plain);
    EXPECT_TRUE(plain_prim.uv1.empty());
    EXPECT_TRUE(glb.json.member("materials").at(static_cast<size_t>(plain_prim.material)).member("occlusionTexture").is_null());

    struct Case {
        const JsonValue* mesh;
        int a, b;  // the plane's axes
        int lm_size;
        std::vector<uint8_t> rgb;
        float y_or_z;  // the fixed coordinate
    };
    // The floor lies in the x-z plane at y = 0; the wall lies in the x-y plane at z = 100.
    const Case cases[] = {{floor, 0, 2, kFloorLm, floor_lightmap_rgb(), 0},
                          {wall, 0, 1, kWallLm, wall_lightmap_rgb(), 100}};
    for (const Case& c : cases) {
        const Prim prim = read_prim(glb, *c.mesh);
        ASSERT_EQ(prim.uv1.size(), prim.uv0.size());
        const JsonValue& material = glb.json.member("materials").at(static_cast<size_t>(prim.material));
        const JsonValue& occlusion = material.member("occlusionTexture");
        ASSERT_TRUE(occlusion.is_object());
        // texCoord 1 tells glTF readers to sample the lightmap page through TEXCOORD_1.
        EXPECT_EQ(occlusion.member("texCoord").number, 1);
        EXPECT_TRUE(material.member("pbrMetallicRoughness").member("baseColorTexture").is_object());
        const Image page = picture_of_texture(glb, static_cast<size_t>(occlusion.member("index").number));
        ASSERT_GT(page.width, 0);
        // The centre of every lightmap texel, found through the second UV set.
        for (int ty = 0; ty < c.lm_size; ++ty)
            for (int tx = 0; tx < c.lm_size; ++tx) {
                float at[3] = {0, 0, 0};
                // Finds the centre of texel tx in game units. With a lightmap size of 4 and tx =
                // 1, that is 64 × 1.5 / 4 = 24.
                at[c.a] = 64.0f * (static_cast<float>(tx) + 0.5f) / static_cast<float>(c.lm_size);
                at[c.b] = 64.0f * (static_cast<float>(ty) + 0.5f) / static_cast<float>(c.lm_size);
                // 3 - a - b gives the remaining axis: 1 for the floor (a = 0, b = 2) and 2 for the
                // wall (a = 0, b = 1).
                at[3 - c.a - c.b] = c.y_or_z;
                float uv[2];
                ASSERT_TRUE(uv_at(prim, prim.uv1, at, c.a, c.b, uv)) << tx << "," << ty;
                // The values must match exactly, so each texel centre, mapped through the second
                // UV set, has to fall inside that same texel's copy on the page.
                const uint8_t* got = texel(page, uv[0], uv[1]);
                const uint8_t* want = &c.rgb[static_cast<size_t>(ty * c.lm_size + tx) * 3];
                EXPECT_EQ(got[0], want[0]) << tx << "," << ty;
                EXPECT_EQ(got[1], want[1]) << tx << "," << ty;
                EXPECT_EQ(got[2], want[2]) << tx << "," << ty;
            }
    }
    expect_gltf_valid(path);
}

TEST(ExportLighting, BakedPicturesAreTextureTimesLightingAcrossTheRepeatedTexture) {
    for (bool overbright : {false, true}) {
        SCOPED_TRACE(overbright ? "overbright" : "plain");
        TempDir dir;
        OpenMap map = open_lit_map();
        // Overbright doubles the lighting before it multiplies the texture, which is what `gain`
        // models below.
        map.scene.options.overbright = overbright;
        Pictures pictures;
        const std::string path = dir.file("baked.glb");
        clear_log();
        ASSERT_TRUE(export_map(map, {}, pictures.services(), path, mode(ExportLightingMode::baked)));
        // Floor 16 x 16 texels (its 8 x 8 texture twice each way) and wall
        // 4 x 4, each with a texel of padding, on one page.
        EXPECT_TRUE(log_has("Lighting: baked into textures, 1 page (32 x 18)")) << status_line();

        Glb glb;
        ASSERT_TRUE(glb.load(path));
        const JsonValue* baked = glb.mesh("baked_0");
        ASSERT_TRUE(baked);
        // All lit geometry is merged into the single baked mesh.
        EXPECT_FALSE(glb.mesh("FLOOR") || glb.mesh("WALL")) << "lit geometry moves to the baked page";
        ASSERT_TRUE(glb.mesh("PLAIN"));
        // Textures that no geometry uses any more are not written.
        EXPECT_EQ(glb.json.member("materials").items.size(), 2u);
        EXPECT_EQ(glb.json.member("images").items.size(), 2u);
        const Prim prim = read_prim(glb, *baked);
        // The lighting is now inside the picture, so a second UV set is not needed.
        EXPECT_TRUE(prim.uv1.empty());
        const JsonValue& material = glb.json.member("materials").at(static_cast<size_t>(prim.material));
        const Image page = picture_of_texture(glb, 
            static_cast<size_t>(material.member("pbrMetallicRoughness").member("baseColorTexture").member("index").number));
        ASSERT_EQ(page.width, 32);

        const Image& floor_tex = pictures.by_name["TEX/FLOOR.DTX"];
        const std::vector<uint8_t> floor_rgb = floor_lightmap_rgb();
        const float gain = overbright ? 2.0f : 1.0f;
        int checked = 0;
        // Texel centres over both repeats of the floor texture (u and v from 0 to 2).
        for (int ty = 0; ty < 2 * kFloorTex; ty += 3)
            for (int tx = 0; tx < 2 * kFloorTex; tx += 3) {
                // tu and tv are in texture repeats. tx = 9 gives 9.5 / 8 ≈ 1.19, which is inside
                // the second repeat.
                const float tu = (static_cast<float>(tx) + 0.5f) / kFloorTex, tv = (static_cast<float>(ty) + 0.5f) / kFloorTex;
                // The floor's UVs reach 2 over 64 units, so u = x / 32. For tx = 9 that puts x at
                // 38.
                const float at[3] = {tu * 32.0f, 0.0f, tv * 32.0f};  // u = x / 32 on the floor
                float uv[2];
                ASSERT_TRUE(uv_at(prim, prim.uv0, at, 0, 2, uv));
                const uint8_t* got = texel(page, uv[0], uv[1]);
                const uint8_t* tex =
                    &floor_tex.pixels[(static_cast<size_t>(ty % kFloorTex) * kFloorTex + static_cast<size_t>(tx % kFloorTex)) * 4];
                for (int ch = 0; ch < 3; ++ch) {
                    // The lightmap covers the floor once, so its coordinates are x / 64 and z /
                    // 64.
                    const float light = lightmap_linear(floor_rgb, kFloorLm, kFloorLm, at[0] / 64.0f, at[2] / 64.0f, ch);
                    // The expected value is texture × light / 255 × gain, capped at 255. For
                    // example, a texture value of 128 under a light of 255 with gain 2 gives 256,
                    // which is capped to 255.
                    const float want = std::min(255.0f, static_cast<float>(tex[ch]) * light / 255.0f * gain);
                    // A tolerance of 1 allows for rounding when the baked page is stored as 8-bit
                    // values.
                    EXPECT_NEAR(got[ch], want, 1.0) << tx << "," << ty << " channel " << ch;
                }
                // Alpha comes from the texture alone; lighting never changes it.
                EXPECT_EQ(got[3], tex[3]);
                ++checked;
            }
        EXPECT_EQ(checked, 36);
        expect_gltf_valid(path);
    }
}

TEST(ExportLighting, CapLowersTheDensityAndTheScaleIsSaid) {
    OpenMap map = open_lit_map();
    Pictures pictures;
    const ExportServices services = pictures.services();
    const struct {
        float texel_scale;
        uint64_t cap;
        const char* said;
    } cases[] = {
        {0.5f, 64ull << 20, "at 0.5 x"},  // 8 x 8 floor, 2 x 2 wall
        {1.0f, 120, "x the textures' own density"},
    };
    for (const auto& c : cases) {
        // The model is gathered and lit directly, without export_map, so the summary can be
        // inspected.
        ExportModel model = gather_export_model(map, {}, services.load_texture, {}, true);
        ExportLightingOptions o = mode(ExportLightingMode::baked);
        o.texel_scale = c.texel_scale;
        o.max_texels = c.cap;
        const ExportLightingSummary s = apply_export_lighting(model, map.scene.lightmaps, o);
        EXPECT_NE(s.text.find(c.said), std::string::npos) << s.text;
        // Four lit triangles: two each from the floor quad and the wall quad. The plain quad is
        // not counted.
        EXPECT_EQ(s.lit_triangles, 4u);
        EXPECT_LE(s.scale, c.texel_scale);
        if (c.cap < 1000) {
            EXPECT_LT(s.scale, 0.7f);
            // The charts (padding included) fit the cap; the page adds at most its row waste.
            EXPECT_LE(s.texels, 2 * c.cap) << s.text;
        }
        ASSERT_FALSE(model.meshes.empty());
        EXPECT_EQ(model.meshes.back().name, "baked_0");
        // Once baking is done, no mesh keeps lightmap UVs or a per-triangle lightmap reference.
        for (const ExportMesh& m : model.meshes) EXPECT_TRUE(m.lightmap_uvs.empty() && m.lightmap_of_triangle.empty());
    }
}

TEST(ExportLighting, ObjKeepsBakedPicturesAndWritesUv2WithoutLighting) {
    TempDir dir;
    OpenMap map = open_lit_map();
    Pictures pictures;
    clear_log();
    ASSERT_TRUE(export_map(map, {}, pictures.services(), dir.file("baked.obj"), mode(ExportLightingMode::baked)));
    const std::string mtl = read_text(dir.file("baked.mtl"));
    // The OBJ's material file points at the baked page, and no material names FLOOR, because the
    // lit floor moved onto that page.
    EXPECT_NE(mtl.find("map_Kd baked_textures/1_baked_0.png"), std::string::npos) << mtl;
    EXPECT_EQ(mtl.find("FLOOR"), std::string::npos) << mtl;
    Image page;
    const std::vector<uint8_t> png = read_file(dir.file("baked_textures/1_baked_0.png"));
    ASSERT_TRUE(decode_image(png.data(), png.size(), page));
    EXPECT_EQ(page.width, 32);

    clear_log();
    ASSERT_TRUE(export_map(map, {}, pictures.services(), dir.file("plain.obj"), mode(ExportLightingMode::uv2)));
    // OBJ has no place for a second UV set, so the uv2 mode falls back to no lighting and logs
    // why.
    EXPECT_TRUE(log_has("OBJ has one set of texture coordinates: plain.obj is exported without lighting"));
    const std::string plain_mtl = read_text(dir.file("plain.mtl"));
    // Without lighting, the floor keeps its own texture, written with an index prefix.
    EXPECT_NE(plain_mtl.find("0_FLOOR"), std::string::npos) << plain_mtl;
    EXPECT_EQ(plain_mtl.find("baked"), std::string::npos);
}

// Faces of a box lie on each other in texture space when each covers the
// whole texture: meeting at a corner whose texture coordinates agree by
// chance, or folded back along an edge with the same coordinates at both
// ends. Neither may take the other's baked texels.
TEST(ExportLighting, FacesOnEachOtherInTextureSpaceKeepTheirOwnLighting) {
    const std::vector<std::pair<float, float>> unit = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    const std::vector<Tri> floor = quad({0, 0, 0}, {32, 0, 0}, {0, 0, 32});
    // Corner: the wall's u runs along z, the floor's v does; they share the
    // edge (0,0,0)-(0,0,32) but only its first end's coordinates agree.
    // Fold: the wall's v runs along z like the floor's, so the whole edge
    // agrees and the wall folds back over the floor in texture space.
    for (const bool fold : {false, true}) {
        SCOPED_TRACE(fold ? "fold" : "corner");
        const std::vector<Tri> wall =
            fold ? quad({0, 0, 0}, {0, 32, 0}, {0, 0, 32}) : quad({0, 0, 0}, {0, 0, 32}, {0, 32, 0});
        RenderNode node;
        const size_t lf = add_section(node, "", 2, floor, unit);
        // Each face gets a single-texel lightmap in its own colour: reddish for the floor and
        // bluish for the wall.
        set_lightmap(node.sections[lf], 1, 1, {220, 40, 40});
        const size_t lw = add_section(node, "", 2, wall, unit);
        set_lightmap(node.sections[lw], 1, 1, {40, 40, 220});
        add_section(node, "TEX/CRATE.DTX", 4, floor, unit);
        add_section(node, "TEX/CRATE.DTX", 4, wall, unit);
        WorldFileSpec spec;
        spec.world.render_nodes.push_back(node);
        const std::vector<uint8_t> bytes = write_world(spec);
        World world;
        ASSERT_TRUE(read_world(bytes.data(), bytes.size(), world, nullptr));
        OpenMap map;
        map.scene = build_map_scene(world, true, true);
        map.lists = derive_map_lists(map.scene);
        ASSERT_EQ(map.scene.lightmaps.size(), 2u);

        Image crate;
        // An all-white texture makes each baked texel equal to its light: 255 × 220 / 255 = 220.
        crate.resize(4, 4);
        std::fill(crate.pixels.begin(), crate.pixels.end(), uint8_t{255});
        ExportTextureLoader load = [&](const std::string&, Image& out) {
            out = crate;
            return true;
        };
        ExportModel model = gather_export_model(map, {}, load, {}, true);
        const ExportLightingSummary s = apply_export_lighting(model, map.scene.lightmaps, mode(ExportLightingMode::baked));
        EXPECT_EQ(s.lit_triangles, 4u);
        // With every triangle lit, the whole model becomes the single baked mesh.
        ASSERT_EQ(model.meshes.size(), 1u);
        const ExportMesh& baked = model.meshes[0];
        const Image& page = model.textures[static_cast<size_t>(baked.texture)].image;
        // The middle of each triangle reads its own face's light on white.
        for (size_t t = 0; t < baked.indices.size() / 3; ++t) {
            float u = 0, v = 0, y = 0;
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t i = baked.indices[t * 3 + k];
                u += baked.uvs[i * 2] / 3, v += baked.uvs[i * 2 + 1] / 3, y += baked.positions[i * 3 + 1] / 3;
            }
            const bool on_wall = y > 1;
            const uint8_t* got = texel(page, u, v);
            // Red and blue are checked because those channels tell the two face colours apart.
            EXPECT_EQ(got[0], on_wall ? 40 : 220) << "triangle " << t;
            EXPECT_EQ(got[2], on_wall ? 220 : 40) << "triangle " << t;
        }
    }
}
