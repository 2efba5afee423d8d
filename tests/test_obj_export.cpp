// OBJ + MTL + PNG writer: exact texts, names, pictures, replacing files,
// failures, and assimp's reading of the result.

#include "export/obj_writer.h"

#include <gtest/gtest.h>

#include "formats/image_codec.h"
#include "test_export_support.h"

using namespace export_test;

namespace {

// Texture 0 has no picture. Textures 1 and 2 share the name "brick"; the true flag on texture 1
// gives its material a map_d line. The "empty" mesh has no vertices and is left out of the OBJ.
// The "x/y" mesh names texture 9, which has no entry, so it gets no usemtl line. Meshes with
// missing uvs get (0, 0) for each corner.
ExportModel sample_model() {
    ExportModel model;
    model.textures.push_back({"untextured", Image{}, false});
    model.textures.push_back({"brick", make_picture(2, 2, 1, true), true});
    model.textures.push_back({"brick", make_picture(2, 2, 2), false});  // same file name, another folder
    model.textures.push_back({"wall 01", make_picture(3, 1, 3), false});
    model.meshes.push_back(make_mesh("floor piece", 1, {100, 50, 200, 0, 0, 0, 100, 0, 0},
                                     {0.25f, 0.75f, 0, 0, 1, 0}, {0, 1, 2}));
    model.meshes.push_back(make_mesh("untextured", 0, {0, 0, 0, 10, 0, 0, 0, 10, 0}, {}, {0, 1, 2}));
    model.meshes.push_back(make_mesh("empty", 2, {}, {}, {}));
    model.meshes.push_back(make_mesh("x/y", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0.5f, 0.5f}, {2, 1, 0}));
    model.meshes.push_back(make_mesh("wall", 3, {0, 0, 0, 0, 100, 0, 100, 0, 0}, {0, 0, 0, 1, 1, 0}, {0, 1, 2}));
    return model;
}

// Positions are multiplied by 0.01 and z is negated, so (100, 50, 200) becomes 1 0.5 -2, and a
// zero z prints as -0.00000. Each v is written as 1 - v, so 0.75 becomes 0.25. Corners (a, b, c)
// are written as (a, c, b), so indices {2, 1, 0} on the third written object, numbered from 7,
// become "f 9/9 7/7 8/8". Numbering runs on across objects.
const char* kExpectedObj =
    "# Kestrome by Brackenfold\n"
    "# Right-handed, Y up, metres (game units x 0.01, Z flipped)\n"
    "mtllib scene.mtl\n"
    "\n"
    "o floor_piece\n"
    "v 1.00000 0.50000 -2.00000\n"
    "v 0.00000 0.00000 -0.00000\n"
    "v 1.00000 0.00000 -0.00000\n"
    "vt 0.250000 0.250000\n"
    "vt 0.000000 1.000000\n"
    "vt 1.000000 1.000000\n"
    "usemtl 1_brick\n"
    "f 1/1 3/3 2/2\n"
    "\n"
    "o untextured\n"
    "v 0.00000 0.00000 -0.00000\n"
    "v 0.10000 0.00000 -0.00000\n"
    "v 0.00000 0.10000 -0.00000\n"
    "vt 0.000000 1.000000\n"
    "vt 0.000000 1.000000\n"
    "vt 0.000000 1.000000\n"
    "usemtl 0_untextured\n"
    "f 4/4 6/6 5/5\n"
    "\n"
    "o x_y\n"
    "v 0.01000 0.02000 -0.03000\n"
    "v 0.04000 0.05000 -0.06000\n"
    "v 0.07000 0.08000 -0.09000\n"
    "vt 0.000000 1.000000\n"
    "vt 0.000000 1.000000\n"
    "vt 0.000000 1.000000\n"
    "f 9/9 7/7 8/8\n"
    "\n"
    "o wall\n"
    "v 0.00000 0.00000 -0.00000\n"
    "v 0.00000 1.00000 -0.00000\n"
    "v 1.00000 0.00000 -0.00000\n"
    "vt 0.000000 1.000000\n"
    "vt 0.000000 0.000000\n"
    "vt 1.000000 1.000000\n"
    "usemtl 3_wall_01\n"
    "f 10/10 12/12 11/11\n";

// There is one material for every texture, used or not, each prefixed with its index so the two
// "brick" entries stay apart. The picture-less material 0 adds a grey Kd after the default one.
const char* kExpectedMtl =
    "# Kestrome by Brackenfold\n"
    "\nnewmtl 0_untextured\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nd 1\nillum 1\nKd 0.6 0.6 0.64\n"
    "\nnewmtl 1_brick\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nd 1\nillum 1\n"
    "map_Kd scene_textures/1_brick.png\nmap_d scene_textures/1_brick.png\n"
    "\nnewmtl 2_brick\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nd 1\nillum 1\nmap_Kd scene_textures/2_brick.png\n"
    "\nnewmtl 3_wall_01\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nd 1\nillum 1\nmap_Kd scene_textures/3_wall_01.png\n";

// Texture i + 1 is compared because texture 0 has no picture and writes no PNG. The round trip
// through the PNG must keep every pixel.
TEST(ObjWriter, WritesObjMtlAndPictures) {
    TempDir dir;
    const std::string path = dir.file("scene.obj");
    std::string error;
    const ExportModel model = sample_model();
    ASSERT_TRUE(write_obj(model, path, 0.01f, error)) << error;

    EXPECT_EQ(read_text(path), kExpectedObj);
    EXPECT_EQ(read_text(dir.file("scene.mtl")), kExpectedMtl);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"scene.mtl", "scene.obj", "scene_textures"}));
    EXPECT_EQ(dir.list("scene_textures"), (std::vector<std::string>{"1_brick.png", "2_brick.png", "3_wall_01.png"}));
    const char* files[] = {"1_brick.png", "2_brick.png", "3_wall_01.png"};
    for (size_t i = 0; i < 3; ++i) {
        std::vector<uint8_t> png = read_file(dir.file(std::string("scene_textures/") + files[i]));
        Image decoded;
        ASSERT_TRUE(decode_image(png.data(), png.size(), decoded)) << files[i];
        EXPECT_EQ(decoded.pixels, model.textures[i + 1].image.pixels) << files[i];
    }
}

// In CI a missing assimp fails the test instead of skipping it. The grid adds 11 × 11 = 121
// vertices and 10 × 10 × 2 = 200 triangles to the sample's 12 vertices and 4 faces, giving the
// expected 133 and 204.
TEST(ObjWriter, AssimpReadsTheExport) {
    if (!have_assimp()) {
        if (in_ci()) FAIL() << "assimp is missing (assimp-utils)";
        GTEST_SKIP() << "assimp not installed";
    }
    TempDir dir;
    const std::string path = dir.file("scene.obj");
    std::string error;
    ExportModel model = sample_model();
    // A bigger mesh as well, so the count is not a coincidence.
    ExportMesh grid = make_mesh("grid", 2, {}, {}, {});
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x) {
            grid.positions.insert(grid.positions.end(), {x * 64.0f, 0.0f, y * 64.0f});
            grid.uvs.insert(grid.uvs.end(), {x / 10.0f, y / 10.0f});
        }
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 10; ++x) {
            // For each quad, a is the corner at row y, column x. The corners a + 1, a + 11 and a +
            // 12 complete the quad as two triangles.
            uint32_t a = y * 11 + x;
            grid.indices.insert(grid.indices.end(), {a, a + 1, a + 11, a + 1, a + 12, a + 11});
        }
    model.meshes.push_back(grid);
    ASSERT_TRUE(write_obj(model, path, 0.01f, error)) << error;

    RunResult r = run("assimp", {"info", path});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Faces:              204\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Vertices:           133\n"), std::string::npos) << r.output;
    // Every picture the materials refer to is there.
    for (const char* ref : {"'scene_textures/1_brick.png'", "'scene_textures/2_brick.png'", "'scene_textures/3_wall_01.png'"})
        EXPECT_NE(r.output.find(ref), std::string::npos) << ref << "\n" << r.output;
}

TEST(ObjWriter, Names) {
    // Any byte other than a letter, digit, '-', '.' or '_' becomes '_', so the two UTF-8 bytes of
    // é give two underscores. An empty name becomes "material".
    const std::pair<std::string, std::string> safe[] = {
        {"wall 01", "wall_01"}, {"a/b\\c", "a_b_c"}, {"ok-1.2_x", "ok-1.2_x"}, {"caf\xC3\xA9", "caf__"}, {"", "material"},
    };
    for (const auto& [in, out] : safe) EXPECT_EQ(obj_safe_name(in), out) << in;
    // A material name is the index, '_', and the last path part with one extension removed, so
    // "a.b.c" keeps "a.b". An empty name gets no fallback here.
    EXPECT_EQ(obj_material_name(3, "wall 01"), "3_wall_01");
    EXPECT_EQ(obj_material_name(0, "textures/rock.dtx"), "0_rock");
    EXPECT_EQ(obj_material_name(12, "a.b.c"), "12_a.b");
    EXPECT_EQ(obj_material_name(1, ""), "1_");
}

TEST(ObjWriter, UntexturedModelMakesNoTextureFolder) {
    TempDir dir;
    ExportModel model;
    model.textures.push_back({"untextured", Image{}, false});
    model.meshes.push_back(make_mesh("m", 0, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2}));
    std::string error;
    ASSERT_TRUE(write_obj(model, dir.file("plain.obj"), 0.01f, error)) << error;
    // No texture has a picture, so no textures folder is made.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"plain.mtl", "plain.obj"}));

    // A picture that does not encode gets no map line and no file either.
    ExportTexture broken{"broken", {}, false};
    broken.image.width = 4;
    broken.image.height = 4;
    model.textures.push_back(broken);
    ASSERT_TRUE(write_obj(model, dir.file("plain.obj"), 0.01f, error)) << error;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"plain.mtl", "plain.obj"}));
    EXPECT_EQ(read_text(dir.file("plain.mtl")).find("map_Kd"), std::string::npos);
}

TEST(ObjWriter, ReplacesOwnFilesAndKeepsOthers) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "scene_textures");
    write_text(dir.file("scene.obj"), std::string(50000, 'o'));
    write_text(dir.file("scene.mtl"), std::string(50000, 'm'));
    write_text(dir.file("scene_textures/1_brick.png"), "old picture");
    write_text(dir.file("scene_textures/mine.txt"), "keep me");
    std::string error;
    ASSERT_TRUE(write_obj(sample_model(), dir.file("scene.obj"), 0.01f, error)) << error;
    // The old files were 50000 bytes, far longer than the new text. Matching exactly shows they
    // are replaced whole, with no old tail left.
    EXPECT_EQ(read_text(dir.file("scene.obj")), kExpectedObj);
    EXPECT_EQ(read_text(dir.file("scene.mtl")), kExpectedMtl);
    EXPECT_NE(read_text(dir.file("scene_textures/1_brick.png")), "old picture");
    // Files in the textures folder that the export does not write are left alone.
    EXPECT_EQ(read_text(dir.file("scene_textures/mine.txt")), "keep me");
    EXPECT_EQ(dir.list("scene_textures"),
              (std::vector<std::string>{"1_brick.png", "2_brick.png", "3_wall_01.png", "mine.txt"}));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"scene.mtl", "scene.obj", "scene_textures"}));
}

TEST(ObjWriter, FailuresLeaveNoPartialFiles) {
    TempDir dir;
    std::string error;
    const ExportModel model = sample_model();

    const std::string missing = dir.file("gone/scene.obj");
    EXPECT_FALSE(write_obj(model, missing, 0.01f, error));
    // The parent folder does not exist, and the first failure reported is the MTL's, with the OS
    // reason after the colon.
    EXPECT_EQ(error.rfind("cannot write the .mtl beside " + missing + ": ", 0), 0u) << error;

    // A file where the textures folder should be: the picture cannot be
    // written, the export fails, and no OBJ or MTL appears.
    write_text(dir.file("blocked_textures"), "a file");
    EXPECT_FALSE(write_obj(model, dir.file("blocked.obj"), 0.01f, error));
    EXPECT_EQ(error, "writing " + (dir.path / "blocked_textures" / "1_brick.png").string() + " failed");
    // The picture fails, so the export stops with neither the OBJ nor the MTL in the folder.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"blocked_textures"}));

    // The OBJ path is a folder: its rename fails and is reported.
    std::filesystem::create_directories(dir.path / "folder.obj" / "inside");
    EXPECT_FALSE(write_obj(model, dir.file("folder.obj"), 0.01f, error));
    EXPECT_EQ(error.rfind("writing " + dir.file("folder.obj") + " failed: ", 0), 0u) << error;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "folder.obj" / "inside"));
    // A directory cannot be replaced by the rename, so it stays with its contents, and no name
    // containing ".tmp" is left behind.
    for (const auto& name : dir.list()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

}  // namespace
