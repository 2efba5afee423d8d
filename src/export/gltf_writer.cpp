// GLB writer.
//
// [SECTION] Buffer views
// [SECTION] Materials and pictures
// [SECTION] Meshes
// [SECTION] Assembling and writing the file

#include "export/gltf_writer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <thread>

#include "export/export_file.h"
#include "formats/image_codec.h"

// Float and uint32 arrays are copied byte for byte into the binary chunk, and GLB is
// little-endian, so a big-endian build is refused at compile time.
static_assert(std::endian::native == std::endian::little, "the binary chunk is written from memory as-is");

namespace {

constexpr uint32_t kGlbMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kGlbChunkJson = 0x4E4F534A;  // "JSON"
constexpr uint32_t kGlbChunkBin = 0x004E4942;   // "BIN\0"
// The glTF component type numbers for 32-bit float and 32-bit unsigned integer, followed by the
// primitive mode for triangle lists.
constexpr uint32_t kComponentFloat = 5126;
constexpr uint32_t kComponentUint = 5125;
constexpr uint32_t kModeTriangles = 4;

// Every buffer view starts at a multiple of 4, which keeps float and uint32 accessors aligned: a
// buffer of 10 bytes grows to 12 before the next view.
void pad_to_4(std::vector<uint8_t>& bytes) {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
}

// JSON numbers are doubles, which hold counts and offsets exactly up to 2^53.
JsonValue count_value(size_t n) { return JsonValue(static_cast<double>(n)); }

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Buffer views
// ---------------------------------------------------------------------------

uint32_t add_buffer_view(GlbBuffer& buffer, const void* bytes, size_t length, uint32_t target) {
    // Padding comes first so the recorded byteOffset is the aligned start. A target of 0 is left
    // out, as for image data. A zero length still makes a view. Returns the view's position in
    // buffer.views.
    pad_to_4(buffer.bytes);
    JsonValue view = JsonValue::object();
    view.set_member("buffer", 0);
    view.set_member("byteOffset", count_value(buffer.bytes.size()));
    view.set_member("byteLength", count_value(length));
    if (target != 0) view.set_member("target", target);
    if (length > 0) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        buffer.bytes.insert(buffer.bytes.end(), p, p + length);
    }
    buffer.views.push_back(std::move(view));
    return static_cast<uint32_t>(buffer.views.items.size() - 1);
}

// ---------------------------------------------------------------------------
// [SECTION] Materials and pictures
// ---------------------------------------------------------------------------

namespace {

// The top-level glTF arrays built while adding materials and meshes; scene_nodes holds the node
// indices listed in the single scene.
struct GlbLists {
    JsonValue nodes = JsonValue::array();
    JsonValue meshes = JsonValue::array();
    JsonValue accessors = JsonValue::array();
    JsonValue materials = JsonValue::array();
    JsonValue images = JsonValue::array();
    JsonValue textures = JsonValue::array();
    JsonValue scene_nodes = JsonValue::array();
};

// glTF texture indices already made: per ExportTexture picture and per
// lightmap page (-1 until first needed), so a shared picture is stored once.
struct GlbPictures {
    // Each entry is -1 when not made yet, -2 when tried and failed (so it is not tried again), and
    // otherwise the glTF texture index.
    std::vector<int32_t> of_texture;
    std::vector<int32_t> of_page;
    // The PNG files, encoded up front (empty where a picture is shared, has
    // no pixels or does not encode).
    std::vector<std::vector<uint8_t>> png_of_texture;
    std::vector<std::vector<uint8_t>> png_of_page;
};

// Encodes every texture's own picture and every lightmap page as PNG, on a
// few threads at once (each picture is encoded independently).
void encode_pictures(const ExportModel& model, GlbPictures& pictures) {
    // Sized to the model first, so each job writes into its own slot, found by index.
    pictures.png_of_texture.assign(model.textures.size(), {});
    pictures.png_of_page.assign(model.lightmap_pages.size(), {});
    std::vector<std::pair<const Image*, std::vector<uint8_t>*>> jobs;
    for (size_t i = 0; i < model.textures.size(); ++i) {
        const ExportTexture& t = model.textures[i];
        // Only textures with a picture of their own and pixels get a job; a texture that shares
        // another's picture uses the owner's PNG.
        if (t.picture_of < 0 && t.image.width > 0) jobs.push_back({&t.image, &pictures.png_of_texture[i]});
    }
    for (size_t i = 0; i < model.lightmap_pages.size(); ++i)
        jobs.push_back({&model.lightmap_pages[i], &pictures.png_of_page[i]});
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // Each worker takes the next free job from the atomic counter until none remain. Jobs
        // write to distinct vectors, so no lock is needed.
        for (size_t j = next++; j < jobs.size(); j = next++) *jobs[j].second = encode_png(*jobs[j].first);
    };
    // Uses between 1 and 8 threads (hardware_concurrency may report 0), never more than the number
    // of jobs. The calling thread counts as one of them, so workers - 1 threads are started. With
    // no jobs, none start and the direct call returns at once.
    const size_t workers = std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u), jobs.size());
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();
}

// Stores a PNG file in the buffer and adds an image and a texture using
// `sampler`; returns the texture's index, or -1 when there is no file.
int32_t add_picture(const std::vector<uint8_t>& png, const std::string& name, uint32_t sampler, GlbBuffer& buffer,
                    GlbLists& lists) {
    // An empty file adds nothing to the buffer or to the lists.
    if (png.empty()) return -1;
    uint32_t view = add_buffer_view(buffer, png.data(), png.size(), 0);
    JsonValue img = JsonValue::object();
    img.set_member("bufferView", view);
    img.set_member("mimeType", "image/png");
    img.set_member("name", name);
    lists.images.push_back(std::move(img));
    JsonValue texture = JsonValue::object();
    // The texture points at the image just added; images and textures grow together, one pair per
    // picture.
    texture.set_member("source", count_value(lists.images.items.size() - 1));
    texture.set_member("sampler", sampler);
    lists.textures.push_back(std::move(texture));
    return static_cast<int32_t>(lists.textures.items.size() - 1);
}

// Sampler 0 repeats (map textures); sampler 1 clamps and has no mipmaps
// (lightmap pages: their padding covers bilinear filtering only).
constexpr uint32_t kSamplerRepeat = 0;
// These indices must match the order in which build_glb writes its samplers: the repeating one
// first, and the clamping one only when a page is used.
constexpr uint32_t kSamplerLightmap = 1;

// Called once per ExportTexture, in order, so glTF material i is ExportTexture i. This lets
// add_mesh use mesh.texture directly as the material index.
void add_material(const ExportModel& model, size_t index, GlbBuffer& buffer, GlbLists& lists, GlbPictures& pictures) {
    const ExportTexture& tex = model.textures[index];
    const Image& image = export_picture(model, index);
    JsonValue pbr = JsonValue::object();
    pbr.set_member("metallicFactor", 0);
    pbr.set_member("roughnessFactor", 0.9);
    // With no picture (not loaded, or shared from a texture without pixels), a flat grey base
    // colour is used instead.
    if (image.width < 1) {
        JsonValue grey = JsonValue::array();
        grey.push_back(0.6);
        grey.push_back(0.6);
        grey.push_back(0.64);
        grey.push_back(1);
        pbr.set_member("baseColorFactor", std::move(grey));
    } else {
        // A shared picture is stored once under its owner. The first texture that needs the
        // owner's picture adds it, named after the owner, and later ones reuse that index.
        const size_t owner = tex.picture_of >= 0 && static_cast<size_t>(tex.picture_of) < model.textures.size()
                                 ? static_cast<size_t>(tex.picture_of)
                                 : index;
        int32_t& made = pictures.of_texture[owner];
        if (made == -1)
            made = add_picture(pictures.png_of_texture[owner], model.textures[owner].name, kSamplerRepeat, buffer, lists);
        if (made >= 0) {
            JsonValue ref = JsonValue::object();
            ref.set_member("index", made);
            pbr.set_member("baseColorTexture", std::move(ref));
        }
        // A picture that does not encode leaves the material without colour.
        if (made < 0) made = -2;
    }
    JsonValue material = JsonValue::object();
    material.set_member("name", tex.name);
    material.set_member("doubleSided", true);
    material.set_member("pbrMetallicRoughness", std::move(pbr));
    if (tex.lightmap_page >= 0 && static_cast<size_t>(tex.lightmap_page) < model.lightmap_pages.size()) {
        int32_t& page = pictures.of_page[static_cast<size_t>(tex.lightmap_page)];
        if (page == -1)
            page = add_picture(pictures.png_of_page[static_cast<size_t>(tex.lightmap_page)],
                               "lightmap_" + std::to_string(tex.lightmap_page), kSamplerLightmap, buffer, lists);
        if (page >= 0) {
            JsonValue ref = JsonValue::object();
            ref.set_member("index", page);
            // Read through TEXCOORD_1, which add_mesh writes only for meshes whose second UV set
            // is complete.
            ref.set_member("texCoord", 1);
            material.set_member("occlusionTexture", std::move(ref));
        } else {
            // Marked so that a page whose PNG is empty is not tried again for the next texture
            // that uses it.
            page = -2;
        }
    }
    // Textures with any alpha below 128 are cut at 0.5 of full alpha, which is close to 128 of
    // 255.
    if (tex.alpha_masked) {
        material.set_member("alphaMode", "MASK");
        material.set_member("alphaCutoff", 0.5);
    }
    lists.materials.push_back(std::move(material));
}

// ---------------------------------------------------------------------------
// [SECTION] Meshes
// ---------------------------------------------------------------------------

JsonValue accessor(uint32_t view, uint32_t component, size_t count, const char* type) {
    JsonValue a = JsonValue::object();
    a.set_member("bufferView", view);
    a.set_member("componentType", component);
    a.set_member("count", count_value(count));
    a.set_member("type", type);
    return a;
}

void add_mesh(const ExportModel& model, const ExportMesh& mesh, float scale, GlbBuffer& buffer, GlbLists& lists) {
    const size_t count = mesh.positions.size() / 3;
    const size_t index_count = mesh.indices.size() / 3 * 3;
    // A mesh with no positions or less than one whole triangle adds no accessors, mesh or node.
    if (count == 0 || index_count < 3) return;

    std::vector<float> pos(count * 3);
    // Starting outside any real value lets the first vertex set both bounds; glTF asks POSITION
    // accessors for min and max.
    float lo[3] = {1e30f, 1e30f, 1e30f};
    float hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < count; ++i) {
        // Scaled to metres with Z negated, which mirrors the model; the winding is swapped below
        // to match.
        float c[3] = {mesh.positions[i * 3] * scale, mesh.positions[i * 3 + 1] * scale,
                      -mesh.positions[i * 3 + 2] * scale};
        for (int k = 0; k < 3; ++k) {
            pos[i * 3 + k] = c[k];
            if (c[k] < lo[k]) lo[k] = c[k];
            if (c[k] > hi[k]) hi[k] = c[k];
        }
    }

    // Padded with zeros or cut, so there is exactly one UV pair per position.
    std::vector<float> uv(mesh.uvs);
    uv.resize(count * 2, 0.0f);

    std::vector<uint32_t> idx(mesh.indices.begin(), mesh.indices.begin() + static_cast<ptrdiff_t>(index_count));
    // Swapping the second and third index reverses each triangle's winding, so (0, 1, 2) becomes
    // (0, 2, 1) and faces keep their front side after the Z mirror.
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        assert(idx[t] < count && idx[t + 1] < count && idx[t + 2] < count);
        std::swap(idx[t + 1], idx[t + 2]);
    }

    // Accessors are pushed in a fixed order: position, UV, indices, then the optional second UV
    // set. The attributes below therefore refer to first_accessor plus 0, 1, 2 and 3.
    uint32_t first_accessor = static_cast<uint32_t>(lists.accessors.items.size());
    uint32_t v = add_buffer_view(buffer, pos.data(), pos.size() * sizeof(float), kGlbArrayBuffer);
    JsonValue pa = accessor(v, kComponentFloat, count, "VEC3");
    JsonValue mn = JsonValue::array(), mx = JsonValue::array();
    for (int k = 0; k < 3; ++k) {
        mn.push_back(static_cast<double>(lo[k]));
        mx.push_back(static_cast<double>(hi[k]));
    }
    pa.set_member("min", std::move(mn));
    pa.set_member("max", std::move(mx));
    lists.accessors.push_back(std::move(pa));

    v = add_buffer_view(buffer, uv.data(), uv.size() * sizeof(float), kGlbArrayBuffer);
    lists.accessors.push_back(accessor(v, kComponentFloat, count, "VEC2"));

    v = add_buffer_view(buffer, idx.data(), idx.size() * sizeof(uint32_t), kGlbElementArrayBuffer);
    lists.accessors.push_back(accessor(v, kComponentUint, idx.size(), "SCALAR"));

    // The second UV set only when it is complete (one pair per position).
    const bool has_uv2 = mesh.uvs2.size() == count * 2;
    if (has_uv2) {
        v = add_buffer_view(buffer, mesh.uvs2.data(), mesh.uvs2.size() * sizeof(float), kGlbArrayBuffer);
        lists.accessors.push_back(accessor(v, kComponentFloat, count, "VEC2"));
    }

    JsonValue attributes = JsonValue::object();
    attributes.set_member("POSITION", first_accessor);
    attributes.set_member("TEXCOORD_0", first_accessor + 1);
    if (has_uv2) attributes.set_member("TEXCOORD_1", first_accessor + 3);
    JsonValue prim = JsonValue::object();
    prim.set_member("attributes", std::move(attributes));
    prim.set_member("indices", first_accessor + 2);
    prim.set_member("mode", kModeTriangles);
    // Material i is ExportTexture i, so a valid texture index is the material index; otherwise the
    // primitive has no material.
    if (export_texture_valid(model, mesh)) prim.set_member("material", mesh.texture);
    JsonValue prims = JsonValue::array();
    prims.push_back(std::move(prim));
    JsonValue m = JsonValue::object();
    m.set_member("name", mesh.name);
    m.set_member("primitives", std::move(prims));
    lists.meshes.push_back(std::move(m));

    // One node per mesh, each listed directly in the scene, with no transform because positions
    // are already placed.
    JsonValue node = JsonValue::object();
    node.set_member("name", mesh.name);
    node.set_member("mesh", count_value(lists.meshes.items.size() - 1));
    lists.nodes.push_back(std::move(node));
    lists.scene_nodes.push_back(count_value(lists.nodes.items.size() - 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Assembling and writing the file
// ---------------------------------------------------------------------------

GlbChunks build_glb(const ExportModel& model, float scale) {
    GlbBuffer buffer;
    GlbLists lists;
    GlbPictures pictures;
    pictures.of_texture.assign(model.textures.size(), -1);
    pictures.of_page.assign(model.lightmap_pages.size(), -1);
    // All PNGs are encoded before any material is added, so add_material only copies finished
    // files into the buffer.
    encode_pictures(model, pictures);
    // Materials are added first, so pictures come before geometry in the buffer; material indices
    // match texture indices either way.
    for (size_t i = 0; i < model.textures.size(); ++i) add_material(model, i, buffer, lists, pictures);
    for (const auto& mesh : model.meshes) add_mesh(model, mesh, scale, buffer, lists);
    // The binary chunk's length must be a multiple of 4.
    pad_to_4(buffer.bytes);

    JsonValue root = JsonValue::object();
    JsonValue asset = JsonValue::object();
    asset.set_member("version", "2.0");
    asset.set_member("generator", "Kestrome by Brackenfold");
    root.set_member("asset", std::move(asset));
    root.set_member("scene", 0);
    JsonValue scene = JsonValue::object();
    // glTF refuses empty lists, so a list with nothing in it is left out.
    auto put = [](JsonValue& obj, const char* key, JsonValue&& list) {
        if (!list.items.empty()) obj.set_member(key, std::move(list));
    };
    // The one scene is always written, even with no nodes, because "scene" 0 refers to it.
    put(scene, "nodes", std::move(lists.scene_nodes));
    JsonValue scenes = JsonValue::array();
    scenes.push_back(std::move(scene));
    root.set_member("scenes", std::move(scenes));
    put(root, "nodes", std::move(lists.nodes));
    put(root, "meshes", std::move(lists.meshes));
    put(root, "accessors", std::move(lists.accessors));
    put(root, "bufferViews", std::move(buffer.views));
    put(root, "materials", std::move(lists.materials));
    // Samplers are written only when there are images, since only textures refer to them.
    if (!lists.images.items.empty()) {
        root.set_member("images", std::move(lists.images));
        root.set_member("textures", std::move(lists.textures));
        JsonValue sampler = JsonValue::object();
        sampler.set_member("magFilter", 9729);
        sampler.set_member("minFilter", 9987);
        sampler.set_member("wrapS", 10497);
        sampler.set_member("wrapT", 10497);
        JsonValue samplers = JsonValue::array();
        samplers.push_back(std::move(sampler));
        bool pages_used = false;
        // A page counts only if its texture was made (index 0 or more). Only then is the second
        // sampler added, at index 1, as kSamplerLightmap expects.
        for (int32_t page : pictures.of_page) pages_used = pages_used || page >= 0;
        if (pages_used) {
            JsonValue clamp = JsonValue::object();
            clamp.set_member("magFilter", 9729);
            clamp.set_member("minFilter", 9729);
            clamp.set_member("wrapS", 33071);
            clamp.set_member("wrapT", 33071);
            samplers.push_back(std::move(clamp));
        }
        root.set_member("samplers", std::move(samplers));
    }
    // Every buffer view refers to buffer 0, which is declared only when there are bytes.
    if (!buffer.bytes.empty()) {
        JsonValue buf = JsonValue::object();
        buf.set_member("byteLength", count_value(buffer.bytes.size()));
        JsonValue buffers = JsonValue::array();
        buffers.push_back(std::move(buf));
        root.set_member("buffers", std::move(buffers));
    }

    GlbChunks chunks;
    chunks.json = to_json_text(root, -1);
    while (chunks.json.size() % 4 != 0) chunks.json.push_back(' ');
    chunks.bin = std::move(buffer.bytes);
    return chunks;
}

static void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

bool write_glb(const ExportModel& model, const std::string& path, float scale, std::string& error) {
    GlbChunks chunks = build_glb(model, scale);
    // 28 bytes of headers: 12 for the file header and 8 each for the JSON and BIN chunk headers.
    const uint64_t total = 28ull + chunks.json.size() + chunks.bin.size();
    if (total > UINT32_MAX) {
        // The format's lengths are 32-bit: a bigger file cannot be written.
        error = "writing " + path + " failed";
        return false;
    }
    ReplacingFile file;
    if (!file.open(export_fs_path(path))) {
        error = "cannot write " + path + ": " + file.error();
        return false;
    }
    // The file header, then the JSON chunk header: magic, version 2, total length, JSON length and
    // JSON chunk type, each stored little-endian.
    uint8_t header[20];
    put_u32(header, kGlbMagic);
    put_u32(header + 4, 2);
    put_u32(header + 8, static_cast<uint32_t>(total));
    put_u32(header + 12, static_cast<uint32_t>(chunks.json.size()));
    put_u32(header + 16, kGlbChunkJson);
    file.write(header, sizeof header);
    file.write(chunks.json);
    uint8_t bin_header[8];
    // The BIN chunk header: its length, already a multiple of 4, then its type.
    put_u32(bin_header, static_cast<uint32_t>(chunks.bin.size()));
    put_u32(bin_header + 4, kGlbChunkBin);
    file.write(bin_header, sizeof bin_header);
    file.write(chunks.bin.data(), chunks.bin.size());
    // The individual writes are not checked; commit's result alone decides success, with the
    // file's own error text.
    if (!file.commit()) {
        error = "writing " + path + " failed: " + file.error();
        return false;
    }
    return true;
}
