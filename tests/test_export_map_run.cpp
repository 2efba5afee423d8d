// Exporting the demo game's courtyard: in this process on the null device
// (with a prop and texture swaps applied), and through the real kestrome
// binary in batch mode, with the Khronos validator and assimp reading what
// was written.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "demo_folder_env.h"
#include "base/log.h"
#include "base/settings.h"
#include "scene/apply_edits.h"
#include "edit/json.h"
#include "export/export_map.h"
#include "library/asset_library.h"
#include "library/loader.h"
#include "scene/texture_stream.h"
#include "platform/gpu.h"
#include "scene/map_open.h"
#include "scene/texture_loading.h"
#include "courtyard_export_fixture.h"
#include "test_export_support.h"

using namespace export_test;
namespace fs = std::filesystem;

namespace {

// Both strings are taken by value and lowered byte by byte through unsigned char, so the match
// ignores ASCII case only, e.g. "Blocker_White" is found in "T_BLOCKER_WHITE".
bool contains_ci(std::string text, std::string part) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(part) != std::string::npos;
}

// "Exported <name>: N triangles, M materials" -> N, or -1.
long reported_triangles(const std::string& message) {
    // The number is read after the first ": ", so "Exported m.obj: 1200 triangles, 5 materials"
    // gives 1200; strtol stops at the space, and gives 0 rather than -1 when no digits follow.
    const size_t colon = message.find(": ");
    if (message.rfind("Exported ", 0) != 0 || colon == std::string::npos) return -1;
    return std::strtol(message.c_str() + colon + 2, nullptr, 10);
}

// assimp's "Faces:" figure for a file, or -1.
long assimp_faces(const std::string& path) {
    // The 6 skips the length of "Faces:", and strtol skips the blanks after it; a failed run or
    // output without that label gives -1.
    RunResult r = run("assimp", {"info", path});
    const size_t at = r.output.find("Faces:");
    if (r.exit_code != 0 || at == std::string::npos) return -1;
    return std::strtol(r.output.c_str() + at + 6, nullptr, 10);
}

// Uses map, edit, dir, library and services() from CourtyardExport.
class DemoExport : public CourtyardExport {
protected:
    Settings settings;

    // Exports the map as it stands; returns the reported triangle count.
    long export_here(const std::string& path, const ExportServices& s) {
        // Clearing the log first means last_logged sees only this export's messages, never an
        // earlier call's.
        clear_log();
        EXPECT_TRUE(export_map(map, edit.document.edits, s, path)) << last_logged(log_error);
        // A missing success message gives -1, which the callers' greater-than-zero checks catch.
        return reported_triangles(last_logged(log_success));
    }
};

}  // namespace

// The in-process export supplies the triangle count and reference OBJ/MTL text that the batch
// run's files must match.
TEST_F(DemoExport, BatchRunWritesValidGlbAndAnObjAssimpReads) {
    // What the export reports for this map, from the same code in this process.
    fs::create_directories(dir->path / "ref");
    const std::string ref = (dir->path / "ref" / "m.obj").string();
    const long triangles = export_here(ref, services());
    ASSERT_GT(triangles, 0);
    // Every material slot was attempted before gathering.
    EXPECT_TRUE(textures_settled(map.scene));

    const fs::path out = dir->path / "batch";
    fs::create_directories(out);
    // One batch run writes both formats; the OBJ brings m.mtl and the m_textures folder beside it,
    // checked next.
    Run r = run_kestrome({"--open", "td_courtyard.dat", "--export-glb", (out / "m.glb").string(), "--export-obj",
                          (out / "m.obj").string()},
                         out.string());
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_TRUE(fs::exists(out / "m.glb"));
    ASSERT_TRUE(fs::exists(out / "m.mtl"));
    EXPECT_FALSE(fs::is_empty(out / "m_textures"));
    // The batch run and this process write the same OBJ.
    EXPECT_TRUE(read_text((out / "m.obj").string()) == read_text(ref));
    EXPECT_TRUE(read_text((out / "m.mtl").string()) == read_text(dir->file("ref/m.mtl")));

    // All checks above have already run; only the assimp and validator checks are skipped outside
    // CI.
    if (!have_assimp()) {
        if (in_ci()) FAIL() << "assimp is missing (assimp-utils)";
        GTEST_SKIP() << "assimp not installed";
    }
    // Both written files must give assimp exactly the triangle count the in-process export
    // reported.
    EXPECT_EQ(assimp_faces((out / "m.obj").string()), triangles);
    EXPECT_EQ(assimp_faces((out / "m.glb").string()), triangles);
    expect_gltf_valid((out / "m.glb").string());
}

TEST_F(DemoExport, UnwritableTargetsEndWithFive) {
    const fs::path out = dir->path / "unwritable";
    // A directory at the target path leaves the file name taken, so the write itself must fail.
    fs::create_directories(out / "taken.glb");
    fs::create_directories(out / "taken.obj");
    struct Case {
        const char* option;
        const char* target;
    };
    // Two causes times two formats: a parent folder that does not exist and a path held by a
    // directory.
    for (const Case& c : {Case{"--export-glb", "missing/m.glb"}, Case{"--export-obj", "missing/m.obj"},
                          Case{"--export-glb", "taken.glb"}, Case{"--export-obj", "taken.obj"}}) {
        SCOPED_TRACE(c.target);
        Run r = run_kestrome({"--open", "td_courtyard.dat", c.option, (out / c.target).string()}, out.string());
        EXPECT_EQ(r.code, 5) << r.output;
    }
    // The failed exports neither create the missing parent nor replace the directory.
    EXPECT_FALSE(fs::exists(out / "missing"));
    EXPECT_TRUE(fs::is_directory(out / "taken.glb"));

    // The same targets in this process: the writer's own text after "Export failed: ".
    const std::string missing = (out / "missing" / "m.glb").string();
    clear_log();
    EXPECT_FALSE(export_map(map, edit.document.edits, services(), missing));
    // rfind with position 0 tests for a prefix; the writer's reason after the trailing ": " is
    // left unchecked.
    EXPECT_EQ(last_logged(log_error).rfind("Export failed: cannot write " + missing + ": ", 0), 0u)
        << last_logged(log_error);
    const std::string taken = (out / "taken.glb").string();
    clear_log();
    EXPECT_FALSE(export_map(map, edit.document.edits, services(), taken));
    EXPECT_EQ(last_logged(log_error).rfind("Export failed: writing " + taken + " failed: ", 0), 0u)
        << last_logged(log_error);
}

TEST_F(DemoExport, PropsAndSwapsAppliedToTheMapAreExported) {
    ExportServices s = services();
    // Baseline count before any edit; the blank blocker is not part of it.
    const long plain = export_here(dir->file("plain.glb"), s);
    ASSERT_GT(plain, 0);

    // The all-white blocker is blank: swapped to a game texture it is exported.
    std::string blocker, brick;
    // When several materials match, the last one's name is kept.
    for (const Material& m : map.scene.materials) {
        if (contains_ci(m.texture_name, "Blocker_White")) blocker = m.texture_name;
        if (contains_ci(m.texture_name, "Brick")) brick = m.texture_name;
    }
    ASSERT_FALSE(blocker.empty());
    ASSERT_FALSE(brick.empty());
    // The swap pair is {from, to}: the blocker's material gets the brick picture.
    edit.document.edits.textures.push_back({blocker, brick});

    Prop crate;
    crate.name = "crate";
    crate.model = "Models/Props/Crate01.LTB";
    crate.matrix.m[12] = 1000;  // moved 10 m along x
    edit.document.edits.props.push_back(crate);
    // Copies the crate's matrix, so only the name and the model path differ; no exported mesh may
    // carry its name.
    Prop lost = crate;
    lost.name = "lost";
    lost.model = "Models/Props/NoSuchThing.LTB";
    edit.document.edits.props.push_back(lost);

    PropModelCache cache;
    ModelSources sources;
    sources.library = library;
    EditContext ctx;
    ctx.map = &map;
    ctx.edit = &edit;
    ctx.cache = &cache;
    ctx.load_texture = s.load_texture;
    ctx.load_model = prop_model_loader(sources);
    // apply_edits runs on the context before export_props_from_cache builds the lookup that
    // replaces s.prop_model for the gather below and for export_here.
    apply_edits(ctx);
    s.prop_model = export_props_from_cache(ctx);

    // Gathered directly so meshes and textures can be inspected without reading a file back.
    const ExportModel model = gather_export_model(map, edit.document.edits, s.load_texture, s.prop_model);
    const LoadedModel* loaded = s.prop_model(crate);
    ASSERT_NE(loaded, nullptr);
    ASSERT_FALSE(loaded->meshes.empty());
    uint64_t crate_triangles = 0;
    // Each three indices form one triangle.
    for (const ModelMesh& m : loaded->meshes) crate_triangles += m.indices.size() / 3;

    // The blocker's mesh carries the brick picture under its own name.
    const ExportMesh* blocker_mesh = nullptr;
    for (const ExportMesh& m : model.meshes)
        if (contains_ci(m.name, "Blocker_White")) blocker_mesh = &m;
    ASSERT_NE(blocker_mesh, nullptr);
    const ExportTexture& t = model.textures[static_cast<size_t>(blocker_mesh->texture)];
    EXPECT_GT(t.image.width, 0);
    Image brick_picture;
    ASSERT_TRUE(s.load_texture(brick, brick_picture));
    // Equal pixels show the blocker's mesh carries the brick picture, not its own blank one.
    EXPECT_EQ(t.image.pixels, brick_picture.pixels);

    // The crate comes out moved; the prop that did not load is left out.
    size_t crate_meshes = 0;
    for (const ExportMesh& m : model.meshes) {
        EXPECT_EQ(m.name.rfind("lost_", 0), std::string::npos);
        if (m.name.rfind("crate_", 0) != 0) continue;
        // Crate meshes are matched to the loaded model's meshes in order, so a reordering fails
        // here.
        const ModelMesh& source = loaded->meshes[crate_meshes++];
        ASSERT_EQ(m.positions.size(), source.positions.size());
        // A stride of 3 visits the x of each x,y,z triple; each must be 1000 more than the source,
        // matching the translation in m[12].
        for (size_t i = 0; i < m.positions.size(); i += 3) EXPECT_FLOAT_EQ(m.positions[i], source.positions[i] + 1000);
    }
    // Every mesh of the crate model must have come out.
    EXPECT_EQ(crate_meshes, loaded->meshes.size());

    const std::string glb = dir->file("edited.glb");
    const long edited = export_here(glb, s);
    EXPECT_EQ(static_cast<uint64_t>(edited), export_triangle_count(model));
    // The + 1 demands more than the crate alone: the swapped blocker's triangles must now be
    // counted too.
    EXPECT_GE(static_cast<uint64_t>(edited), static_cast<uint64_t>(plain) + crate_triangles + 1);
    expect_gltf_valid(glb);
}

// Triangle counts are compared against an export run in this process with no lighting option.
TEST_F(DemoExport, BatchRunsKeepTheBakedLightingAndEveryTriangle) {
    fs::create_directories(dir->path / "ref-lit");
    const long triangles = export_here((dir->path / "ref-lit" / "m.obj").string(), services());
    ASSERT_GT(triangles, 0);

    const fs::path out = dir->path / "lit";
    fs::create_directories(out);
    Run baked = run_kestrome({"--open", "td_courtyard.dat", "--export-lighting", "baked", "--export-glb",
                              (out / "baked.glb").string(), "--export-obj", (out / "baked.obj").string()},
                             out.string());
    ASSERT_EQ(baked.code, 0) << baked.output;
    EXPECT_NE(read_text((out / "baked.mtl").string()).find("baked_0.png"), std::string::npos);
    Run uv2 = run_kestrome({"--open", "td_courtyard.dat", "--export-lighting", "uv2", "--export-glb",
                            (out / "uv2.glb").string()},
                           out.string());
    ASSERT_EQ(uv2.code, 0) << uv2.output;
    Run bad = run_kestrome({"--open", "td_courtyard.dat", "--export-lighting", "lightmaps", "--export-glb",
                            (out / "bad.glb").string()},
                           out.string());
    // An unknown lighting value ends with 2, names the accepted values and writes no file.
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.output.find("--export-lighting lightmaps: give none, uv2 or baked"), std::string::npos) << bad.output;
    EXPECT_FALSE(fs::exists(out / "bad.glb"));

    if (!have_assimp()) {
        if (in_ci()) FAIL() << "assimp is missing (assimp-utils)";
        GTEST_SKIP() << "assimp not installed";
    }
    // Lighting regroups the triangles but keeps every one of them.
    EXPECT_EQ(assimp_faces((out / "baked.glb").string()), triangles);
    EXPECT_EQ(assimp_faces((out / "baked.obj").string()), triangles);
    EXPECT_EQ(assimp_faces((out / "uv2.glb").string()), triangles);
    expect_gltf_valid((out / "baked.glb").string());
    expect_gltf_valid((out / "uv2.glb").string());
}
