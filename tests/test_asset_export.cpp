// One model or one texture exported on its own: the ExportModel made of a
// loaded model, and the real kestrome binary in batch runs on a fresh demo
// game folder (--open on a model or a texture, its exports and screenshot,
// the steps that need a map, and --original).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "demo_folder_env.h"
#include "edit/json.h"
#include "export/export_asset.h"
#include "library/asset_library.h"
#include "library/loader.h"
#include "platform/gpu.h"
#include "scene/model_loading.h"
#include "scene/texture_loading.h"
#include "test_export_support.h"

using namespace export_test;
namespace fs = std::filesystem;

namespace {

Image solid(int w, int h, uint8_t alpha) {
    Image img;
    img.resize(w, h);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = 200;
        img.pixels[i + 1] = 100;
        img.pixels[i + 2] = 50;
        img.pixels[i + 3] = alpha;
    }
    return img;
}

ModelMesh mesh(const char* name, int32_t texture, std::vector<uint32_t> indices) {
    ModelMesh m;
    m.name = name;
    m.texture = texture;
    m.positions = {0, 0, 0, 100, 0, 0, 0, 100, 0};
    m.uvs = {0, 0, 1, 0, 0, 1};
    m.indices = std::move(indices);
    return m;
}

}  // namespace

TEST(ModelExport, MeshesKeepTheirTexturesOncePerModelTexture) {
    LoadedModel model;
    model.ok = true;
    model.textures.push_back(solid(4, 4, 255));  // 0: shared by two meshes
    model.textures.push_back(solid(2, 2, 0));    // 1: cut-out alpha
    model.textures.push_back(Image{});           // 2: not found
    model.meshes.push_back(mesh("lid", 1, {0, 1, 2}));
    model.meshes.push_back(mesh("", 0, {0, 1, 2, 0, 2, 7}));  // the second triangle points past the positions
    model.meshes.push_back(mesh("side", 0, {0, 2, 1}));
    model.meshes.push_back(mesh("bare", -1, {0, 1, 2}));
    model.meshes.push_back(mesh("lost", 2, {0, 1, 2}));
    model.meshes.push_back(mesh("empty", 0, {}));

    const ExportModel out = model_export_model(model, "Crate01");
    // Textures in the order the meshes first use them, each once.
    ASSERT_EQ(out.textures.size(), 3u);
    EXPECT_EQ(out.textures[0].name, "Crate01_1");
    EXPECT_TRUE(out.textures[0].alpha_masked);
    EXPECT_EQ(out.textures[1].name, "Crate01_0");
    EXPECT_FALSE(out.textures[1].alpha_masked);
    EXPECT_EQ(out.textures[1].image.pixels, model.textures[0].pixels);
    EXPECT_EQ(out.textures[2].image.width, 0);  // written grey by the writers

    ASSERT_EQ(out.meshes.size(), 5u);  // the mesh without triangles is left out
    EXPECT_EQ(out.meshes[0].name, "lid");
    EXPECT_EQ(out.meshes[0].texture, 0);
    EXPECT_EQ(out.meshes[1].name, "Crate01_1");
    EXPECT_EQ(out.meshes[1].texture, 1);
    EXPECT_EQ(out.meshes[1].indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(out.meshes[2].texture, 1);
    EXPECT_EQ(out.meshes[3].texture, -1);  // no material
    EXPECT_EQ(out.meshes[4].texture, 2);
    // Positions stay in game units: the writers convert.
    EXPECT_EQ(out.meshes[0].positions, model.meshes[0].positions);
    EXPECT_EQ(export_triangle_count(out), 5u);
}

TEST(ModelExport, NothingIsWrittenWithoutAModelOrAPicture) {
    TempDir dir;
    LoadedModel none;
    EXPECT_FALSE(export_model_file(none, "x", dir.file("x.glb")));
    EXPECT_FALSE(export_png_file(Image{}, dir.file("x.png")));
    EXPECT_TRUE(dir.list().empty());
    // A folder that does not exist: the PNG fails and leaves nothing behind.
    EXPECT_FALSE(export_png_file(solid(2, 2, 255), dir.file("missing/x.png")));
    EXPECT_TRUE(dir.list().empty());
}

namespace {

class DemoAssets : public DemoLibrarySuite {
protected:
    fs::path out;
    void SetUp() override {
        ASSERT_TRUE(library && library->loaded);
        static int n = 0;
        out = dir->path / ("run" + std::to_string(n++));
        fs::create_directories(out);
    }

    struct Run {
        int code = -1;
        std::string output;
    };
    // The real binary, headless, in `out` (relative paths land there).
    Run kestrome(const std::vector<std::string>& args) {
        test_process::ProgramOptions o = test_process::batch_run_options(out);
        o.out = o.err = out / "run.txt";
        std::vector<std::string> all = {KESTROME_EXE, "--root", dir->file("game")};
        all.insert(all.end(), args.begin(), args.end());
        int code = test_process::run_program(all, o);
        return {code, test_process::read_text(o.out)};
    }
    std::string at(const char* name) const { return (out / name).string(); }

    static const AssetRef& entry(const std::string& path) {
        const AssetRef* e = find(*library, path);
        EXPECT_NE(e, nullptr) << path;
        static AssetRef none;
        return e ? *e : none;
    }
};

// The JSON chunk of a GLB file.
JsonValue glb_json(const std::string& path) {
    std::vector<uint8_t> b = read_file(path);
    JsonValue v;
    if (b.size() < 20) return v;
    uint32_t length = 0;
    std::memcpy(&length, b.data() + 12, 4);
    if (length > b.size() - 20) return v;
    parse_json(reinterpret_cast<const char*>(b.data() + 20), length, v);
    return v;
}

}  // namespace

TEST_F(DemoAssets, OpenOnAModelOrTextureRunsTheStepsAViewerCan) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* written;  // a file the run must write, or null
    };
    const Case cases[] = {
        // The viewer is what was asked for: a screenshot of it succeeds.
        {{"--open", "Crate01.LTB", "--shot", "m.bmp"}, 0, "m.bmp"},
        {{"--open", "brick_wall01.dtx", "--shot", "t.bmp"}, 0, "t.bmp"},
        // Steps that need a map still fail, each with its own code.
        {{"--open", "Crate01.LTB", "--save", "c.kst"}, 4, nullptr},
        {{"--open", "Crate01.LTB", "--list-pieces", "p.txt"}, 3, nullptr},
        {{"--open", "Crate01.LTB", "--place", "/Models/Props/Barrel01.LTB"}, 3, nullptr},
        {{"--open", "Brick_Wall01.DTX", "--export-glb", "t.glb"}, 5, nullptr},
        // A PNG needs a texture.
        {{"--open", "Crate01.LTB", "--export-png", "c.png"}, 5, nullptr},
        {{"--open", "TD_Courtyard.dat", "--export-png", "c.png"}, 5, nullptr},
        {{"--list-library", "l.txt", "--export-png", "c.png"}, 5, "l.txt"},
        // Nothing opened: a file with no viewer, or no such file.
        {{"--open", "Wind01.WAV", "--shot", "w.bmp"}, 3, "w.bmp"},
        {{"--open", "NoSuchModel.LTB", "--shot", "n.bmp"}, 3, "n.bmp"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        fs::remove_all(out);
        fs::create_directories(out);
        Run r = kestrome(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        if (c.written) {
            EXPECT_TRUE(fs::exists(out / c.written));
        }
        for (const char* never : {"c.kst", "p.txt", "t.glb", "c.png"}) EXPECT_FALSE(fs::exists(out / never)) << never;
    }
}

TEST_F(DemoAssets, ModelExportsAsValidGlbAndObjInMetresYUp) {
    gpu_init_null();
    LoadedModel model;
    ModelSources sources;
    sources.library = library;
    ASSERT_TRUE(load_model("/Models/Props/Crate01.LTB", "", model, sources)) << model.error;
    size_t triangles = 0;
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const ModelMesh& m : model.meshes) {
        triangles += m.indices.size() / 3;
        for (size_t i = 0; i + 2 < m.positions.size(); i += 3) {
            lo = {std::min(lo.x, m.positions[i]), std::min(lo.y, m.positions[i + 1]), std::min(lo.z, m.positions[i + 2])};
            hi = {std::max(hi.x, m.positions[i]), std::max(hi.y, m.positions[i + 1]), std::max(hi.z, m.positions[i + 2])};
        }
    }
    size_t textured = 0;
    for (const Image& t : model.textures) textured += t.width > 0;
    ASSERT_GT(triangles, 0u);
    ASSERT_GT(textured, 0u);
    gpu_shutdown();

    Run r = kestrome({"--open", "crate01.ltb", "--export-glb", "c.glb", "--export-obj", "c.obj"});
    ASSERT_EQ(r.code, 0) << r.output;

    // GLB: every triangle, the skins embedded, positions in metres with Z negated.
    const JsonValue json = glb_json(at("c.glb"));
    size_t glb_triangles = 0;
    Vec3 glo{1e30f, 1e30f, 1e30f}, ghi{-1e30f, -1e30f, -1e30f};
    const JsonValue& meshes = json.member("meshes");
    for (uint64_t i = 0; meshes.at(i).is_object(); ++i) {
        const JsonValue& prim = meshes.at(i).member("primitives").at(0);
        const JsonValue& acc = json.member("accessors");
        glb_triangles += size_t(acc.at(uint64_t(prim.member("indices").number_or(0))).member("count").number_or(0)) / 3;
        const JsonValue& pos = acc.at(uint64_t(prim.member("attributes").member("POSITION").number_or(0)));
        Vec3 mn, mx;
        ASSERT_TRUE(pos.member("min").read_vec3(mn));
        ASSERT_TRUE(pos.member("max").read_vec3(mx));
        glo = {std::min(glo.x, mn.x), std::min(glo.y, mn.y), std::min(glo.z, mn.z)};
        ghi = {std::max(ghi.x, mx.x), std::max(ghi.y, mx.y), std::max(ghi.z, mx.z)};
    }
    EXPECT_EQ(glb_triangles, triangles);
    EXPECT_NEAR(glo.x, lo.x * 0.01f, 1e-4);
    EXPECT_NEAR(ghi.y, hi.y * 0.01f, 1e-4);
    EXPECT_NEAR(glo.z, -hi.z * 0.01f, 1e-4);
    EXPECT_NEAR(ghi.z, -lo.z * 0.01f, 1e-4);
    size_t images = 0;
    while (json.member("images").at(images).is_object()) ++images;
    EXPECT_EQ(images, textured);

    // OBJ: one "f" line per triangle, the MTL beside it, the skins as PNGs.
    const std::string obj = read_text(at("c.obj"));
    size_t faces = 0;
    for (size_t p = obj.find("\nf "); p != std::string::npos; p = obj.find("\nf ", p + 1)) ++faces;
    EXPECT_EQ(faces, triangles);
    EXPECT_NE(read_text(at("c.mtl")).find("map_Kd c_textures/"), std::string::npos);
    EXPECT_EQ(dir->list(out.filename().string() + "/c_textures").size(), textured);

    expect_gltf_valid(at("c.glb"));
}

TEST_F(DemoAssets, TexturePngHoldsTheDecodedPixelsWithAlpha) {
    // Cut-out alpha in a DXT5, soft alpha in a run-length TGA, a picture
    // that is not square.
    const char* const textures[][2] = {
        {"Fence_Wire01.DTX", "/MapTex/Courtyard/Fence_Wire01.DTX"},
        {"splash.tga", "Splash.tga"},
        {"Door_Metal01.DTX", "/MapTex/Courtyard/Door_Metal01.DTX"},
    };
    for (const auto& t : textures) {
        SCOPED_TRACE(t[0]);
        Image want;
        ASSERT_TRUE(decode_texture_asset(*library, entry(t[1]), want));
        Run r = kestrome({"--open", t[0], "--export-png", "t.png"});
        ASSERT_EQ(r.code, 0) << r.output;
        // Read back by ImageMagick, as 8-bit RGBA rows.
        test_process::RunResult c =
            run("/usr/bin/convert", {at("t.png"), "-depth", "8", "rgba:" + at("t.rgba")});
        ASSERT_EQ(c.exit_code, 0) << c.output;
        EXPECT_EQ(read_file(at("t.rgba")), want.pixels);
        test_process::RunResult size = run("/usr/bin/identify", {"-format", "%w %h", at("t.png")});
        EXPECT_EQ(size.output, std::to_string(want.width) + " " + std::to_string(want.height));
    }
}

namespace {

using test_process::Bmp;
using test_process::read_bmp;

// Mean absolute difference per channel over the middle of the picture (the
// stage between the browser and the inspector).
double middle_difference(const Bmp& a, const Bmp& b) {
    if (a.width != b.width || a.height != b.height || a.width == 0) return 1e9;
    double sum = 0;
    size_t n = 0;
    for (int y = a.height * 3 / 10; y < a.height * 7 / 10; ++y)
        for (int x = a.width * 35 / 100; x < a.width * 65 / 100; ++x)
            for (int c = 0; c < 3; ++c, ++n) {
                const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3 + size_t(c);
                sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
            }
    return sum / double(n);
}

}  // namespace

TEST_F(DemoAssets, OriginalShotLeavesTheEditsOut) {
    const std::vector<std::string> map = {"--open", "TD_Courtyard.dat", "--spawn"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = map;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // An edit in the middle of the view: a crate dropped on the floor in front
    // of the camera.
    Run r = kestrome(with({"--drop", "crate@0.5,0.75", "--shot", "edited.bmp"}));
    ASSERT_EQ(r.code, 0) << r.output;
    r = kestrome(with({"--drop", "crate@0.5,0.75", "--original", "--shot", "original.bmp",
                       "--save", "edit.kst"}));
    ASSERT_EQ(r.code, 0) << r.output;
    r = kestrome(with({"--shot", "plain.bmp"}));
    ASSERT_EQ(r.code, 0) << r.output;

    const Bmp edited = read_bmp(at("edited.bmp")), original = read_bmp(at("original.bmp")),
              plain = read_bmp(at("plain.bmp"));
    ASSERT_GT(edited.width, 0);
    EXPECT_GT(middle_difference(edited, original), 4.0);
    EXPECT_LT(middle_difference(original, plain), 0.5);
    // The other steps still saw the edit: the saved document holds the prop.
    EXPECT_NE(read_text(at("edit.kst")).find("Crate01"), std::string::npos);
}
