// GLB writer: file layout, JSON members, binary contents, failures, and the
// Khronos validator's verdict on what is written.

#include "export/gltf_writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "edit/json.h"
#include "formats/image_codec.h"
#include "test_export_support.h"

using namespace export_test;

namespace {

// Returns the member names of a JSON object in their stored order. Tests use it to check the order
// the writer emits, not only which members are present.
std::vector<std::string> keys(const JsonValue& obj) {
    std::vector<std::string> k;
    for (const auto& m : obj.members) k.push_back(m.first);
    return k;
}

// Three textures (a masked picture, a missing picture, and a second picture
// of the same name from another folder) and meshes that exercise every rule.
ExportModel textured_model() {
    ExportModel model;
    // The texture whose last field is true becomes the MASK material below. The second texture
    // holds an empty Image, which gives the grey untextured material. The third reuses the name
    // "wall" but still gets its own material and picture.
    model.textures.push_back({"wall", make_picture(4, 2, 1, true), true});
    model.textures.push_back({"untextured", Image{}, false});
    model.textures.push_back({"wall", make_picture(3, 3, 2), false});
    // With the 0.01 scale used below, the first vertex (100, 50, 200) is written as (1, 0.5, -2),
    // which are the values checked against accessor 0.
    model.meshes.push_back(make_mesh("wall", 0, {100, 50, 200, 0, 0, 0, 100, 0, 0}, {0.25f, 0.75f, 0, 0, 1, 0},
                                     {0, 1, 2}));
    // This mesh has four positions and no UVs, yet the writer still emits a TEXCOORD_0 accessor
    // for it: accessor 4, holding eight zeros.
    model.meshes.push_back(make_mesh("untextured", 1, {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0}, {},
                                     {0, 1, 2, 2, 1, 3}));
    // Neither this mesh nor the next (one point, two indices) appears in the output, so four of
    // the six meshes remain.
    model.meshes.push_back(make_mesh("empty", 2, {}, {}, {}));
    model.meshes.push_back(make_mesh("too few", 2, {0, 0, 0}, {0, 0}, {0, 0}));
    // Texture index 2 picks the third texture, so this mesh is expected to get material 2 even
    // though an earlier texture has the same name.
    model.meshes.push_back(make_mesh("crate_box", 2, {0, 0, 0, 0, 0, 64, 0, 64, 0}, {0, 0, 0, 1, 1, 1}, {0, 1, 2}));
    // Index 7 names no texture, so the written primitive is expected to carry no material member.
    model.meshes.push_back(make_mesh("loose", 7, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 0, 0, 0, 0, 0}, {2, 1, 0}));
    return model;
}

TEST(GlbWriter, TexturedModel) {
    TempDir dir;
    const std::string path = dir.file("map.glb");
    std::string error;
    // 0.01f is the scale applied to positions. The error text is printed only when writing fails.
    ASSERT_TRUE(write_glb(textured_model(), path, 0.01f, error)) << error;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"map.glb"});  // no temporary file left behind
    Glb glb;
    ASSERT_TRUE(glb.load(path)) << glb.problem;
    const JsonValue& j = glb.json;

    // The top-level members must appear in exactly this order. A missing member, an extra one or a
    // change of order fails the test.
    EXPECT_EQ(keys(j), (std::vector<std::string>{"asset", "scene", "scenes", "nodes", "meshes", "accessors",
                                                  "bufferViews", "materials", "images", "textures", "samplers",
                                                  "buffers"}));
    EXPECT_EQ(to_json_text(j.member("asset"), -1), "{\"version\":\"2.0\",\"generator\":\"Kestrome by Brackenfold\"}");
    EXPECT_EQ(to_json_text(j.member("samplers"), -1),
              "[{\"magFilter\":9729,\"minFilter\":9987,\"wrapS\":10497,\"wrapT\":10497}]");
    // There are four nodes for the four surviving meshes, all in the single scene.
    EXPECT_EQ(to_json_text(j.member("scenes"), -1), "[{\"nodes\":[0,1,2,3]}]");

    // Materials: same name twice stays two materials; masked, grey and plain.
    const JsonValue& mats = j.member("materials");
    ASSERT_EQ(mats.items.size(), 3u);
    EXPECT_EQ(to_json_text(mats.at(0), -1),
              "{\"name\":\"wall\",\"doubleSided\":true,\"pbrMetallicRoughness\":{\"metallicFactor\":0,"
              "\"roughnessFactor\":0.9,\"baseColorTexture\":{\"index\":0}},\"alphaMode\":\"MASK\",\"alphaCutoff\":0.5}");
    EXPECT_EQ(to_json_text(mats.at(1), -1),
              "{\"name\":\"untextured\",\"doubleSided\":true,\"pbrMetallicRoughness\":{\"metallicFactor\":0,"
              "\"roughnessFactor\":0.9,\"baseColorFactor\":[0.6,0.6,0.64,1]}}");
    EXPECT_EQ(to_json_text(mats.at(2), -1),
              "{\"name\":\"wall\",\"doubleSided\":true,\"pbrMetallicRoughness\":{\"metallicFactor\":0,"
              "\"roughnessFactor\":0.9,\"baseColorTexture\":{\"index\":1}}}");
    EXPECT_EQ(to_json_text(j.member("textures"), -1), "[{\"source\":0,\"sampler\":0},{\"source\":1,\"sampler\":0}]");

    // The embedded pictures decode to the texture pixels.
    const JsonValue& images = j.member("images");
    // Only two of the three textures hold pixels, so there are two images. picture_of maps image i
    // to its texture: image 0 to texture 0, image 1 to texture 2.
    ASSERT_EQ(images.items.size(), 2u);
    const ExportModel model = textured_model();
    const size_t picture_of[2] = {0, 2};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(keys(images.at(i)), (std::vector<std::string>{"bufferView", "mimeType", "name"}));
        EXPECT_EQ(images.at(i).member("mimeType").text, "image/png");
        // The index is read as a JSON number (a double) and must be cast before it can index the
        // views.
        const JsonValue& bv = j.member("bufferViews").at(static_cast<size_t>(images.at(i).member("bufferView").number));
        // Picture views carry no target member, unlike the vertex and index views checked further
        // down.
        EXPECT_TRUE(bv.member("target").is_null());
        std::vector<uint8_t> png = glb.view(static_cast<size_t>(images.at(i).member("bufferView").number));
        Image decoded;
        // Decoding the embedded PNG and comparing it with the source pixels shows the picture
        // survives the round trip unchanged.
        ASSERT_TRUE(decode_image(png.data(), png.size(), decoded));
        EXPECT_EQ(decoded.pixels, model.textures[picture_of[i]].image.pixels);
    }

    // Every view starts on a multiple of 4 and lies inside the buffer.
    const JsonValue& views = j.member("bufferViews");
    for (const auto& v : views.items) {
        EXPECT_EQ(static_cast<uint64_t>(v.member("byteOffset").number) % 4, 0u);
        EXPECT_EQ(v.member("buffer").number, 0);
        // A view's byteOffset plus byteLength must not run past the end of the binary chunk.
        EXPECT_LE(v.member("byteOffset").number + v.member("byteLength").number, glb.bin.size());
    }
    // The declared buffer length must equal the whole binary chunk, and that chunk is itself a
    // multiple of 4 bytes long.
    EXPECT_EQ(j.member("buffers").at(0).member("byteLength").number, glb.bin.size());
    EXPECT_EQ(glb.bin.size() % 4, 0u);

    // Meshes: the empty and the one-point mesh are left out.
    const JsonValue& meshes = j.member("meshes");
    ASSERT_EQ(meshes.items.size(), 4u);
    EXPECT_EQ(meshes.at(0).member("name").text, "wall");
    EXPECT_EQ(to_json_text(meshes.at(0).member("primitives"), -1),
              "[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2,\"mode\":4,\"material\":0}]");
    EXPECT_EQ(meshes.at(2).member("name").text, "crate_box");
    EXPECT_EQ(meshes.at(2).member("primitives").at(0).member("material").number, 2);
    EXPECT_TRUE(meshes.at(3).member("primitives").at(0).member("material").is_null());  // texture 7 does not exist
    EXPECT_EQ(to_json_text(j.member("nodes").at(3), -1), "{\"name\":\"loose\",\"mesh\":3}");

    // Positions in metres, Y up, Z negated; winding swapped; UVs kept.
    const JsonValue& acc = j.member("accessors");
    // The min and max come from the three converted vertices (1, 0.5, -2), (0, 0, 0) and (1, 0,
    // 0), each scaled by 0.01 with Z negated.
    EXPECT_EQ(to_json_text(acc.at(0), -1),
              "{\"bufferView\":2,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,-2],\"max\":[1,0.5,0]}");
    EXPECT_EQ(to_json_text(acc.at(1), -1), "{\"bufferView\":3,\"componentType\":5126,\"count\":3,\"type\":\"VEC2\"}");
    EXPECT_EQ(to_json_text(acc.at(2), -1), "{\"bufferView\":4,\"componentType\":5125,\"count\":3,\"type\":\"SCALAR\"}");
    // Views 0 and 1 hold the two pictures, so the first mesh's positions start at view 2 and its
    // indices sit at view 4. The targets are the numbers the padding test shows for
    // kGlbArrayBuffer and kGlbElementArrayBuffer.
    EXPECT_EQ(views.at(2).member("target").number, 34962);
    EXPECT_EQ(views.at(4).member("target").number, 34963);
    std::vector<float> pos = glb.accessor<float>(0);
    ASSERT_EQ(pos.size(), 9u);
    EXPECT_EQ(pos[0], 1.0f);
    EXPECT_EQ(pos[1], 0.5f);
    EXPECT_EQ(pos[2], -2.0f);
    // Winding is reversed by swapping the second and third index of each triangle, so {0, 1, 2}
    // becomes {0, 2, 1}.
    EXPECT_EQ(glb.accessor<uint32_t>(2), (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ(glb.accessor<float>(1), (std::vector<float>{0.25f, 0.75f, 0, 0, 1, 0}));
    // The second mesh had no UVs: one zero pair per position.
    EXPECT_EQ(glb.accessor<float>(4), std::vector<float>(8, 0.0f));
    // The same per-triangle swap applied to the second mesh: {0, 1, 2, 2, 1, 3} becomes {0, 2, 1,
    // 2, 3, 1}.
    EXPECT_EQ(glb.accessor<uint32_t>(5), (std::vector<uint32_t>{0, 2, 1, 2, 3, 1}));

    expect_gltf_valid(path);
}

TEST(GlbWriter, EmptyModel) {
    TempDir dir;
    const std::string path = dir.file("empty.glb");
    std::string error;
    ExportModel model;
    // This mesh has no geometry and texture index -1. It is dropped, leaving no meshes, nodes,
    // accessors or buffer.
    model.meshes.push_back(make_mesh("nothing", -1, {}, {}, {}));
    ASSERT_TRUE(write_glb(model, path, 0.01f, error)) << error;
    Glb glb;
    ASSERT_TRUE(glb.load(path)) << glb.problem;
    // No geometry and no pictures: glTF allows no empty lists and no empty
    // buffer, so those are left out; the binary chunk is there with length 0.
    EXPECT_EQ(to_json_text(glb.json, -1),
              "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Kestrome by Brackenfold\"},\"scene\":0,\"scenes\":[{}]}");
    EXPECT_TRUE(glb.bin.empty());
    expect_gltf_valid(path);

    // Grey materials alone make materials but still no buffer.
    model.textures.push_back({"untextured", Image{}, false});
    // The same path is written again. The new texture has no picture, so it yields a material but
    // no image, view or buffer.
    ASSERT_TRUE(write_glb(model, path, 0.01f, error)) << error;
    Glb grey;
    ASSERT_TRUE(grey.load(path)) << grey.problem;
    EXPECT_EQ(keys(grey.json), (std::vector<std::string>{"asset", "scene", "scenes", "materials"}));
    expect_gltf_valid(path);
}

TEST(GlbWriter, BufferViewsArePaddedToFour) {
    GlbBuffer buffer;
    std::vector<uint8_t> block(1001, 0xAB);
    // Each call returns the new view's index. The next view starts at the following multiple of 4,
    // with zero bytes in between: 1001 bytes end at 1001, so the next view begins at 1004.
    EXPECT_EQ(add_buffer_view(buffer, block.data(), block.size(), 0), 0u);
    // These two bytes at 1004 end at 1006, so the view after them begins at 1008.
    EXPECT_EQ(add_buffer_view(buffer, block.data(), 2, kGlbElementArrayBuffer), 1u);
    // A zero-length view still gets its own entry, at offset 1008, and adds no bytes.
    EXPECT_EQ(add_buffer_view(buffer, block.data(), 0, kGlbArrayBuffer), 2u);
    // A target of 0 leaves the target member out. The two constants appear as 34963 and 34962.
    EXPECT_EQ(to_json_text(buffer.views, -1),
              "[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":1001},"
              "{\"buffer\":0,\"byteOffset\":1004,\"byteLength\":2,\"target\":34963},"
              "{\"buffer\":0,\"byteOffset\":1008,\"byteLength\":0,\"target\":34962}]");
    // The three views leave 1008 bytes in all. Bytes 1001 to 1003 are the zero padding between the
    // first and second views.
    ASSERT_EQ(buffer.bytes.size(), 1008u);
    EXPECT_EQ(buffer.bytes[1000], 0xAB);
    EXPECT_EQ(buffer.bytes[1001], 0);
    EXPECT_EQ(buffer.bytes[1002], 0);
    EXPECT_EQ(buffer.bytes[1003], 0);
    EXPECT_EQ(buffer.bytes[1004], 0xAB);
}

TEST(GlbWriter, PictureThatDoesNotEncodeLeavesAPlainMaterial) {
    ExportModel model;
    ExportTexture broken{"broken", {}, false};
    broken.image.width = 2;  // claims a picture but holds no pixels
    broken.image.height = 2;
    model.textures.push_back(broken);
    // build_glb is called directly here, and its JSON chunk is parsed for inspection.
    GlbChunks chunks = build_glb(model, 0.01f);
    JsonValue j;
    ASSERT_TRUE(parse_json(chunks.json, j));
    // Unlike the grey material of a texture with no size, this one has neither a base colour
    // texture nor a base colour factor.
    EXPECT_EQ(to_json_text(j.member("materials").at(0).member("pbrMetallicRoughness"), -1),
              "{\"metallicFactor\":0,\"roughnessFactor\":0.9}");
    // With no picture that encodes, no images or samplers are written and the binary chunk stays
    // empty.
    EXPECT_TRUE(j.member("images").is_null());
    EXPECT_TRUE(j.member("samplers").is_null());
    EXPECT_TRUE(chunks.bin.empty());
}

TEST(GlbWriter, FailuresLeaveNoPartialFile) {
    TempDir dir;
    std::string error;
    const ExportModel model = textured_model();

    // The parent folder does not exist, so the write must fail with an error starting "cannot
    // write <path>: ".
    const std::string missing = dir.file("no such folder/map.glb");
    EXPECT_FALSE(write_glb(model, missing, 0.01f, error));
    // rfind with a start position of 0 returns 0 only when error begins with the given prefix.
    EXPECT_EQ(error.rfind("cannot write " + missing + ": ", 0), 0u) << error;

    // The target is a folder: everything is written, the final rename fails,
    // and neither the folder nor a temporary file is left changed.
    const std::string blocked = dir.file("blocked.glb");
    std::filesystem::create_directories(blocked + "/inside");
    EXPECT_FALSE(write_glb(model, blocked, 0.01f, error));
    EXPECT_EQ(error.rfind("writing " + blocked + " failed: ", 0), 0u) << error;
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
    // Only the blocking directory remains in the folder, so the temporary file written before the
    // failed rename is gone.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"blocked.glb"});

    // An existing file is replaced whole.
    const std::string old_file = dir.file("old.glb");
    // A 100000-byte text file stands at the target before the write.
    write_text(old_file, std::string(100000, 'x'));
    // An empty model produces a file far shorter than the old one. It must still load as a GLB
    // with an empty binary chunk.
    ASSERT_TRUE(write_glb(ExportModel{}, old_file, 0.01f, error)) << error;
    Glb glb;
    ASSERT_TRUE(glb.load(old_file)) << glb.problem;
    EXPECT_TRUE(glb.bin.empty());
}

}  // namespace
