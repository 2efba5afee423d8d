// make_fuzz_seeds <demo game folder> <output folder> [extra OBJ/picture folder]
//
// Writes a seed corpus for every fuzz target into <output folder>/<target>/,
// so that the fuzzers start from real files and go past the first header
// checks at once. The seeds are what the project's own writers make:
//   - the demo game folder read through the asset library: its worlds, DTX
//     textures and LTB models, its REZ archives, the loose TGA and PNG;
//   - fixture writers: DTX in each pixel format with and without mipmaps,
//     TGA in each layout, PNG, a small BMP, small REZ trees (nested,
//     hex-named, enciphered, packed), small worlds with lightmaps and world
//     models, the game tables;
//   - the program's own writers: the index cache and the prop cache of the
//     demo folder, .kst files holding every kind of edit and embedded asset
//     (alone, and after a world for the whole-map-open target), settings.ini;
//   - independent files when a folder of them is given (OBJ models and
//     pictures of another project's test data).
// The output is the same on every run for the same inputs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/settings.h"
#include "catalog/prop_library.h"
#include "edit/map_edit_file.h"
#include "fixtures/dtx_writer.h"
#include "fixtures/lzma_writer.h"
#include "fixtures/rez_writer.h"
#include "fixtures/table_writer.h"
#include "fixtures/world_writer.h"
#include "formats/ascii.h"
#include "formats/image_codec.h"
#include "formats/world.h"
#include "library/index_cache.h"
#include "library/loader.h"
#include "scene/map_scene.h"

namespace fs = std::filesystem;

namespace {

fs::path out_root;
size_t written = 0;

// Seeds above this size slow every mutation down more than they add.
constexpr size_t kMaxSeedBytes = 1u << 20;

void seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    if (bytes.size() > kMaxSeedBytes) return;
    const fs::path dir = out_root / target;
    fs::create_directories(dir);
    if (!fixtures::write_bytes((dir / name).string(), bytes)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (dir / name).string().c_str());
        std::exit(1);
    }
    ++written;
}

void seed(const std::string& target, const std::string& name, const std::string& text) {
    seed(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string safe_name(std::string s) {
    for (char& c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            c = '_';
    return s;
}

// A little-endian length, the world, then the .kst text.
std::vector<uint8_t> map_open_input(const std::vector<uint8_t>& world, const std::string& kst) {
    std::vector<uint8_t> out(4);
    const uint32_t n = uint32_t(world.size());
    for (int k = 0; k < 4; ++k) out[k] = uint8_t(n >> (8 * k));
    out.insert(out.end(), world.begin(), world.end());
    out.insert(out.end(), kst.begin(), kst.end());
    return out;
}

// A small OBJ model, as a user would bring one in.
const char* kCrateObj =
    "# crate\no crate\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
    "f 1/1/1 2/2/1 3/3/1 4/4/1\nf 5/1 6/2 7/3 8/4\nf 1 2 6 5\nf -1 -2 -3\n";

// A map edit that touches what the scene of `world` holds: its first pieces
// (moved, hidden, turned), its objects, a marker of each kind, props of an
// embedded OBJ, a game model and a piece, and swaps of its textures to an
// embedded PNG and to another of its textures.
MapEdit edit_for(const std::string& map_path, const std::vector<uint8_t>& world_bytes) {
    MapEdit doc;
    doc.map.path = map_path;
    doc.map.name = map_display_name(map_path);
    doc.title = "Seed edit";
    doc.author = "make_fuzz_seeds";
    doc.description = "every kind of edit";
    World world;
    std::vector<Piece> pieces;
    std::vector<std::string> textures;
    if (read_world(world_bytes.data(), world_bytes.size(), world, nullptr)) {
        const MapScene scene = build_map_scene(world, true, true);
        pieces = group_pieces(scene).pieces;
        for (const Material& m : scene.materials) textures.push_back(m.texture_name);
        doc.map.triangles = uint32_t(scene.triangle_count);
        doc.map.pieces = uint32_t(pieces.size());
    }
    for (size_t i = 0; i < pieces.size() && i < 3; ++i) {
        const Piece& p = pieces[i];
        PieceEdit e;
        e.tris = uint32_t(p.triangle_count);
        e.centre = {(p.min.x + p.max.x) / 2, (p.min.y + p.max.y) / 2, (p.min.z + p.max.z) / 2};
        e.hidden = i == 1;
        e.matrix.m[12] = e.centre.x + 16 * float(i);
        e.matrix.m[13] = e.centre.y;
        e.matrix.m[14] = e.centre.z + 8;
        if (i == 2) e.matrix.m[0] = e.matrix.m[5] = 0, e.matrix.m[1] = 1, e.matrix.m[4] = -1;
        doc.edits.pieces[int32_t(i)] = e;
    }
    const std::vector<MapObject> objects = scan_world_objects(world_bytes.data(), world_bytes.size());
    for (size_t i = 0; i < objects.size() && i < 2; ++i)
        doc.edits.objects[int32_t(objects[i].index)] =
            ObjectEdit{objects[i].name, objects[i].position, objects[i].position + Vec3{32, 0, 0}, i == 1};
    for (const MarkerKind& k : kMarkerKinds) {
        const std::string kind = k.kind;
        Marker m;
        m.kind = kind;
        m.name = "Marker " + kind;
        m.note = "seed";
        m.pos = {10, 20, 30};
        m.yaw = 90;
        doc.edits.markers.push_back(m);
    }
    const std::string obj = kCrateObj;
    doc.assets.push_back({"a1", "mesh", "crate.obj", "obj", std::vector<uint8_t>(obj.begin(), obj.end())});
    doc.assets.push_back({"a2", "texture", "paint.png", "png", encode_png(fixtures::make_test_image(8, 8, 7))});
    Prop prop;
    prop.name = "Crate";
    prop.model = "asset:a1";
    prop.matrix.m[0] = prop.matrix.m[5] = prop.matrix.m[10] = 100;
    doc.edits.props.push_back(prop);
    prop.name = "Barrel";
    prop.model = "Models/Props/Barrel.ltb";
    prop.skin = "ModelTextures/Props/Barrel.dtx";
    doc.edits.props.push_back(prop);
    if (!pieces.empty()) {
        const Piece& p = pieces[0];
        prop.name = "Piece";
        prop.model = piece_key(map_path, uint32_t(p.triangle_count),
                               {(p.min.x + p.max.x) / 2, (p.min.y + p.max.y) / 2, (p.min.z + p.max.z) / 2});
        prop.skin.clear();
        doc.edits.props.push_back(prop);
    }
    if (!textures.empty()) doc.edits.textures.push_back({textures[0], "asset:a2"});
    if (textures.size() > 1) doc.edits.textures.push_back({textures[1], textures[0]});
    return doc;
}

// A small world: a lit floor (a lightmap section under textured ones), a
// sky triangle and a door as a world model, with two objects.
std::vector<uint8_t> small_world() {
    fixtures::WorldFileSpec spec;
    RenderNode& node = spec.world.render_nodes.emplace_back();
    const auto floor = fixtures::quad({0, 0, 0}, {256, 0, 0}, {0, 0, 256});
    const size_t lit = fixtures::add_section(node, "", 2, floor);
    std::vector<uint8_t> rgb(4 * 4 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13);
    fixtures::set_lightmap(node.sections[lit], 4, 4, rgb);
    fixtures::add_section(node, "MapTex/Floors/Tiles01.dtx", 4, floor, {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}});
    fixtures::add_section(node, "MapTex/Walls/Brick02.dtx", 4, fixtures::quad({0, 0, 0}, {256, 0, 0}, {0, 128, 0}));
    fixtures::add_section(node, "MapTex/Sky/Clouds.dtx", 4, {{{{0, 500, 0}, {10, 500, 0}, {0, 500, 10}}}});
    WorldModel& door = spec.world.world_models.emplace_back();
    door.name = "Door01";
    fixtures::add_section(door.render_nodes.emplace_back(), "MapTex/Doors/Door.dtx", 4,
                          fixtures::quad({100, 0, 0}, {40, 0, 0}, {0, 90, 0}));
    WorldModel& sky = spec.world.world_models.emplace_back();
    sky.name = "SkyPortal";
    fixtures::add_section(sky.render_nodes.emplace_back(), "MapTex/Sky/Clouds.dtx", 4,
                          fixtures::quad({0, 900, 0}, {40, 0, 0}, {0, 0, 40}));
    spec.objects.push_back({"GameStartPoint", "GameStartPoint0", {10, 0, 10}, true});
    spec.objects.push_back({"Door", "Door01", {120, 0, 0}, false});
    return fixtures::write_world(spec);
}

// An uncompressed 24-bit BMP, bottom-up.
std::vector<uint8_t> small_bmp(const Image& image) {
    const uint32_t row = (uint32_t(image.width) * 3 + 3) & ~3u;
    const uint32_t data = row * uint32_t(image.height);
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    out.push_back('B'), out.push_back('M');
    u32(54 + data), u32(0), u32(54), u32(40), u32(uint32_t(image.width)), u32(uint32_t(image.height));
    u16(1), u16(24), u32(0), u32(data), u32(2835), u32(2835), u32(0), u32(0);
    for (int32_t y = image.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
            out.push_back(p[2]), out.push_back(p[1]), out.push_back(p[0]);
        }
        for (uint32_t pad = uint32_t(image.width) * 3; pad < row; ++pad) out.push_back(0);
    }
    return out;
}

bool load_library(const std::string& root, AssetLibrary& library) {
    LibraryLoader loader;  // no cache folder: nothing is written
    start(loader, root);
    for (int waited = 0; waited < 6000; ++waited) {
        if (poll(loader, library)) return library.loaded;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void demo_folder_seeds(const fs::path& demo) {
    AssetLibrary library;
    if (!load_library(demo.string(), library)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot read the demo folder %s\n", demo.string().c_str());
        std::exit(1);
    }
    std::vector<std::string> maps;
    std::vector<PropEntry> props;
    for (const AssetRef& e : library.entries) {
        std::vector<uint8_t> bytes;
        if (!read(e, bytes) || bytes.empty()) continue;
        const std::string name = safe_name(e.path);
        if (e.ext == "DAT" && e.category == kCategoryMaps) {
            seed("fuzz_world", name, bytes);
            seed("fuzz_object_scan", name, bytes);
            const MapEdit doc = edit_for(e.path, bytes);
            const std::string kst = write_map_edit(doc, kMapEditApp);
            seed("fuzz_map_open", name, map_open_input(bytes, kst));
            seed("fuzz_map_export", name, map_open_input(bytes, kst));
            seed("fuzz_overview", name, map_open_input(bytes, kst));
            seed("fuzz_raycast", name, map_open_input(bytes, kst));
            seed("fuzz_map_edit", name + ".kst", kst);
            seed("fuzz_json", name + ".kst", kst);
            const MapPropResult found = build_map_props(bytes, e.path, uint16_t(maps.size()));
            maps.push_back(e.path);
            props.insert(props.end(), found.objects.begin(), found.objects.end());
        } else if (e.ext == "DTX") {
            seed("fuzz_dtx", name, bytes);
            seed("fuzz_texture_stream", name, bytes);
        } else if (e.ext == "LTB") {
            seed("fuzz_ltb", name, bytes);
            seed("fuzz_model", name, bytes);
        } else if (e.ext == "TGA") {
            seed("fuzz_tga", name, bytes);
        } else if (e.ext == "PNG") {
            seed("fuzz_decode_image", name, bytes);
        }
    }
    for (const fs::directory_entry& f : fs::directory_iterator(demo)) {
        std::string ext = f.path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".rez") seed("fuzz_rez", safe_name(f.path().filename().string()), file_bytes(f.path()));
    }

    // The index cache of the demo folder, behind its signature.
    const std::string signature = "kestrome demo signature";
    std::vector<uint8_t> cache(signature.begin(), signature.end());
    cache.push_back(0);
    const std::vector<uint8_t> encoded = encode_cache(signature, library);
    cache.insert(cache.end(), encoded.begin(), encoded.end());
    seed("fuzz_index_cache", "demo", cache);

    // The prop cache of the demo maps (a few entries of each kind suffice).
    if (props.size() > 40) props.resize(40);
    for (PropEntry& e : props) e.search_key = ascii::lower(e.name + " " + e.key + " " + e.texture);
    const fs::path tmp = out_root / "props.tmp";
    if (write_prop_cache(tmp.string(), prop_cache_key(library.entries.size(), maps), maps, props))
        seed("fuzz_prop_cache", "demo", file_bytes(tmp));
    fs::remove(tmp);
}

void fixture_seeds() {
    // Textures in every format, with and without mipmaps, of even and odd sizes.
    for (uint8_t format : {kDtxBgra32, kDtxDxt1, kDtxDxt3, kDtxDxt5})
        for (bool mips : {false, true})
            for (int32_t side : {8, 13}) {
                fixtures::DtxWriteOptions o;
                o.format = format;
                o.mipmaps = mips;
                const std::vector<uint8_t> dtx = fixtures::write_dtx(fixtures::make_test_image(side, side + 3, format), o);
                const std::string name = "f" + std::to_string(format) + (mips ? "m" : "") + "_" + std::to_string(side);
                seed("fuzz_dtx", name, dtx);
                seed("fuzz_texture_stream", name, dtx);
            }
    const Image picture = fixtures::make_test_image(9, 6, 3);
    for (int bits : {24, 32})
        for (bool rle : {false, true})
            for (bool top : {false, true})
                seed("fuzz_tga", "t" + std::to_string(bits) + (rle ? "r" : "") + (top ? "t" : ""),
                     fixtures::write_tga(picture, bits, rle, top));
    seed("fuzz_decode_image", "small.png", encode_png(picture));
    seed("fuzz_decode_image", "small.bmp", small_bmp(picture));

    // Worlds small enough for many runs a second.
    const std::vector<uint8_t> world = small_world();
    seed("fuzz_world", "small", world);
    seed("fuzz_object_scan", "small", world);
    seed("fuzz_world", "grid", fixtures::write_world(fixtures::make_grid_world(96, 2, true)));
    const MapEdit doc = edit_for("Worlds/Small.dat", world);
    const std::string kst = write_map_edit(doc, kMapEditApp);
    seed("fuzz_map_open", "small", map_open_input(world, kst));
    seed("fuzz_map_export", "small", map_open_input(world, kst));
    seed("fuzz_overview", "small", map_open_input(world, kst));
    seed("fuzz_raycast", "small", map_open_input(world, kst));
    seed("fuzz_map_edit", "small.kst", kst);
    seed("fuzz_json", "small.kst", kst);
    MapEdit empty;
    empty.map.path = "Worlds/Small.dat";
    seed("fuzz_map_edit", "empty.kst", write_map_edit(empty, kMapEditApp));

    // Archives: nested folders, hex names, an enciphered folder, packed data.
    using fixtures::rez_dir;
    using fixtures::rez_file;
    const std::vector<uint8_t> packed = fixtures::lzma_alone_compress(std::vector<uint8_t>(300, 'k'));
    fixtures::RezNode root = rez_dir("", {rez_dir("MapTex", {rez_dir("Walls", {rez_file("Wall01", "DTX", std::vector<uint8_t>(64, 1)),
                                                                       rez_file("Readme", "TXT", std::string("walls"))})}),
                                         rez_file("Packed", "DAT", packed), rez_file("NoType", "", std::string("x"))});
    seed("fuzz_rez", "nested", fixtures::write_rez(root));
    root.children[0].hex = true;
    root.children[0].children[0].enciphered = true;
    const std::vector<uint8_t> key = {1, 2, 3};
    seed("fuzz_rez", "enciphered",
         fixtures::write_rez(root, [&](uint8_t* b, size_t n, uint64_t pos) { fixtures::test_cipher(key, b, n, pos); }));

    // Game tables, plain and with a byte order mark, and inside RB001.REZ.
    const std::string tables = fixtures::table_text(
        {{"Weapon",
          {{"WeaponName", "AK-47"},
           {"ModelFileName", "Models\\Weapons\\QV-AK47.ltb"},
           {"SkinFileName", "ModelTextures\\Weapons\\AK47.dtx"},
           {"SkinFileName2", "ModelTextures\\Weapons\\AK47_Mag.dtx"}}},
         {"Character", {{"WeaponName", "SWAT \"Alpha\""}, {"ModelFileName", "Models\\Character\\Swat_BODY.ltb"}}},
         {"Sound", {{"Name", "Wind"}}}});
    seed("fuzz_game_tables", "tables", tables);
    seed("fuzz_game_tables", "tables_bom", "\xEF\xBB\xBF" + tables);
    seed("fuzz_rez", "rb001", fixtures::write_rez(fixtures::rb001_tree(tables, tables)));

    // settings.ini with every key set.
    Settings s;
    s.stored_root = s.library_root = "/games/CrossFire";
    s.setup_done = true;
    s.source = "/games/CrossFire";
    s.data = "/home/user/Kestrome Data/game";
    s.recent = {"/home/user/edits/Crossroad.kst", "worlds/td_crossroad.dat"};
    s.layout.tray_open = true;
    s.layout.browser_w = 400;
    s.layout.ui_scale = 1.25f;
    s.layout.accent = 3;
    s.layout.tray_tab = 2;
    s.category = 4;
    seed("fuzz_settings", "full", settings_text(s));
    seed("fuzz_settings", "defaults", settings_text(Settings{}));

    seed("fuzz_obj", "crate.obj", std::string(kCrateObj));
}

// Independent files: OBJ models for the OBJ reader, pictures for the codec.
void extra_seeds(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        std::string ext = f.extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        const std::string name = safe_name(f.parent_path().filename().string() + "_" + f.filename().string());
        // Small files only: a large picture takes a tenth of a second to
        // decode under the sanitizers, and small ones reach the same code.
        const uintmax_t bytes = fs::file_size(f, ec);
        if (ec) continue;
        if (ext == ".obj" && bytes <= 64 * 1024) seed("fuzz_obj", name, file_bytes(f));
        else if ((ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp") && bytes <= 24 * 1024)
            seed("fuzz_decode_image", name, file_bytes(f));
        else if (ext == ".tga" && bytes <= 64 * 1024) seed("fuzz_tga", name, file_bytes(f));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <demo game folder> <output folder> [extra files folder]\n");
        return 2;
    }
    set_batch_run(true);
    out_root = argv[2];
    fs::create_directories(out_root);
    demo_folder_seeds(argv[1]);
    fixture_seeds();
    if (argc == 4 && fs::is_directory(argv[3])) extra_seeds(argv[3]);
    std::printf("make_fuzz_seeds: wrote %zu seeds under %s\n", written, out_root.string().c_str());
    return 0;
}
