// The full-size generated installation (make_demo_game --full <folder> [--scale S]).
//
// Shaped like a real installation so that first starts can be measured at the
// size players have: at scale 1 about 300 maps (most 20k-150k triangles, one
// in six 150k-600k, one in fifty 0.6M-1.5M; lightmaps, props, spawns and other
// objects; one in seven of the smaller ones, the first among them, LZMA-packed), about 24,000 map
// textures (DXT1, DXT5 and 32-bit, 64 to 2048 texels a side, with mipmaps),
// 6,000 models with their skins, 3,000 small sounds, the weapon and character
// tables, spread over about 35 REZ archives with nested folders and varied
// name tails, plus loose files.
//
// The scale multiplies the counts, never the files: each kind of file exists
// at any scale, every archived map stays at least 64 KiB as stored, and each
// archive stays under 4 GiB (archives are split by count as the scale grows).
//
// Every file is made from its own number alone (hash noise, no shared random
// state), and each archive from its own list, so the archives are written by
// every core at once and still come out byte for byte the same on every run.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo_game.h"
#include "fixtures/dtx_writer.h"
#include "fixtures/ltb_writer.h"
#include "fixtures/rez_writer.h"
#include "fixtures/table_writer.h"
#include "fixtures/world_writer.h"
#include "formats/dtx.h"
#include "formats/image_codec.h"

namespace fs = std::filesystem;

namespace demo {
namespace {

uint32_t hash(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// A count at this scale, never below `least`.
size_t scaled(double base, double scale, size_t least) {
    return std::max(least, size_t(std::llround(base * scale)));
}

std::string number(uint32_t n, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*u", digits, n);
    return text;
}

const char* const kThemes[] = {"Desert",  "Urban",   "Snow",   "Harbour", "Factory", "Jungle", "Castle",
                               "Station", "Village", "Tunnel", "Office",  "Ruins",   "Temple", "Canyon",
                               "Bridge",  "Depot",   "Lab",    "Market",  "Port",    "Dam"};
constexpr uint32_t kThemeCount = sizeof kThemes / sizeof kThemes[0];
const char* const kSurfaces[] = {"Wall", "Floor", "Brick", "Concrete", "Metal", "Wood", "Glass", "Trim", "Roof", "Grate"};
const char* const kMapPrefixes[] = {"TD_", "TM_", "EM_", "GM", "ESC_", "AI", "KNIFE", "DM_", "SS_", "WAVE_"};

// [SECTION] Textures ------------------------------------------------------------------

// Where map texture `i` lives: MapTex/<theme>/<surface>/<theme>_<surface>NNNNN.
struct TexName {
    std::string folder, name;
};
TexName map_texture_name(uint32_t i) {
    const char* theme = kThemes[i % kThemeCount];
    const char* surface = kSurfaces[(i / kThemeCount) % 10];
    return {std::string("MapTex/") + theme + "/" + surface, std::string(theme) + "_" + surface + number(i, 5)};
}
std::string world_texture_path(const TexName& t) {
    std::string p = t.folder + "/" + t.name + ".dtx";
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// Block data made straight from hash noise: valid DXT blocks and BGRA texels
// with a smooth colour per region, cheap enough for gigabytes.
void fill_level(std::vector<uint8_t>& out, uint8_t format, uint32_t w, uint32_t h, uint32_t seed) {
    const size_t at = out.size();
    out.resize(at + size_t(dtx_data_size(format, w, h)));
    uint8_t* p = out.data() + at;
    if (format == kDtxBgra32) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x, p += 4) {
                const uint32_t r = hash(seed, x / 16, y / 16), n = hash(x, y, seed) & 31;
                p[0] = uint8_t((r & 0xFF) / 2 + n), p[1] = uint8_t(((r >> 8) & 0xFF) / 2 + n),
                p[2] = uint8_t(((r >> 16) & 0xFF) / 2 + n), p[3] = uint8_t(0xC0 | (r >> 26));
            }
        return;
    }
    const uint32_t bw = std::max(1u, (w + 3) / 4), bh = std::max(1u, (h + 3) / 4);
    for (uint32_t by = 0; by < bh; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const uint32_t r = hash(seed, bx / 4, by / 4), n = hash(bx, by, seed);
            if (format == kDtxDxt5) {
                p[0] = uint8_t(0xFF), p[1] = uint8_t(r >> 24);  // alpha endpoints
                for (int k = 2; k < 8; ++k) p[k] = uint8_t(n >> (k * 3));
                p += 8;
            }
            const uint16_t c0 = uint16_t(r | 0x8000), c1 = uint16_t((r >> 16) & 0x7FFF);  // c0 > c1: four colours
            p[0] = uint8_t(c0), p[1] = uint8_t(c0 >> 8), p[2] = uint8_t(c1), p[3] = uint8_t(c1 >> 8);
            p[4] = uint8_t(n), p[5] = uint8_t(n >> 8), p[6] = uint8_t(n >> 16), p[7] = uint8_t(n >> 24);
            p += 8;
        }
}

// A texture with its whole mipmap chain; `seed` picks size and format unless given.
std::vector<uint8_t> texture(uint32_t seed, uint32_t side = 0, uint8_t format = 0) {
    const uint32_t r = hash(seed, 0xD7);
    if (side == 0) {
        const uint32_t pick = r % 1000;  // 64: 32%, 128: 32%, 256: 22%, 512: 10.5%, 1024: 3%, 2048: 0.5%
        side = pick < 320 ? 64 : pick < 640 ? 128 : pick < 860 ? 256 : pick < 965 ? 512 : pick < 995 ? 1024 : 2048;
    }
    if (format == 0) {
        const uint32_t f = (r >> 10) % 100;
        format = f < 55 ? kDtxDxt1 : f < 85 ? kDtxDxt5 : kDtxBgra32;
        if (format == kDtxBgra32 && side > 512) format = kDtxDxt5;  // large true-colour textures are rare
    }
    uint32_t w = side, h = ((r >> 20) % 4 == 0) ? std::max(4u, side / 2) : side;
    std::vector<uint8_t> data;
    data.reserve(size_t(dtx_data_size(format, w, h)) * 4 / 3 + 64);
    uint16_t levels = 0;
    for (;;) {
        fill_level(data, format, w, h, seed * 16 + levels);
        ++levels;
        if (w == 1 && h == 1) break;
        w = std::max(1u, w / 2), h = std::max(1u, h / 2);
    }
    return fixtures::make_dtx(uint16_t(side), uint16_t(((r >> 20) % 4 == 0) ? std::max(4u, side / 2) : side), format,
                              data, levels);
}

// [SECTION] Maps ----------------------------------------------------------------------

std::vector<fixtures::Tri> box_tris(Vec3 lo, Vec3 hi) {
    using fixtures::quad;
    const Vec3 d = hi - lo;
    std::vector<fixtures::Tri> out;
    for (auto q : {quad(lo, {d.x, 0, 0}, {0, d.y, 0}), quad(lo + Vec3{0, 0, d.z}, {d.x, 0, 0}, {0, d.y, 0}),
                   quad(lo, {0, d.y, 0}, {0, 0, d.z}), quad(lo + Vec3{d.x, 0, 0}, {0, d.y, 0}, {0, 0, d.z}),
                   quad(lo, {d.x, 0, 0}, {0, 0, d.z}), quad(lo + Vec3{0, d.y, 0}, {d.x, 0, 0}, {0, 0, d.z})})
        out.insert(out.end(), q.begin(), q.end());
    return out;
}

uint64_t map_triangles(uint32_t i) {
    const uint32_t r = hash(i, 0x3A9);
    if (i % 50 == 2) return 600000 + r % 900001;   // a few very large maps
    if (i % 6 == 5) return 150000 + r % 450001;    // some large ones
    return 20000 + r % 130001;                     // most
}

std::string map_name(uint32_t i) {
    return std::string(kMapPrefixes[i % 10]) + kThemes[hash(i, 5) % kThemeCount] + number(i, 3);
}

// Map `i`: a grid world of render nodes with lightmaps, the map's own ten
// textures, a prop node of crates in three shapes repeated across maps, and
// spawns, lights, cameras and doors.
std::vector<uint8_t> map_bytes(uint32_t i, uint32_t map_texture_count) {
    const uint64_t tris = map_triangles(i);
    fixtures::WorldFileSpec spec =
        fixtures::make_grid_world(tris, uint32_t(std::max<uint64_t>(4, tris / 6000)), true);
    std::vector<std::string> textures;
    for (uint32_t k = 0; k < 10; ++k)
        textures.push_back(world_texture_path(map_texture_name(hash(i, k, 0x7E) % map_texture_count)));
    uint32_t s = 0, v = 0;
    for (RenderNode& node : spec.world.render_nodes) {
        for (RenderSection& section : node.sections)
            if (!section.texture.empty()) section.texture = textures[(s++) % textures.size()];
        // Baked vertex light and texture coordinates vary as in a real map,
        // so that the map packs about as well as a real one does.
        for (WorldVertex& vertex : node.vertices) {
            const uint32_t r = hash(i, v++, 0xC0);
            vertex.colour = 0xFF000000u | (r & 0x3F3F3F) | 0x404040;
            vertex.u += float(r >> 24) / 4096.0f;
            vertex.v += float((r >> 16) & 0xFF) / 4096.0f;
        }
    }

    RenderNode props;
    for (uint32_t k = 0; k < 40; ++k) {
        const uint32_t shape = (i + k) % 3;
        const float x = float(k % 8) * 200 - 2000, z = float(k / 8) * 200 - 2000, side = 48.0f + 16.0f * float(shape);
        fixtures::add_section(props, "MapTex\\MapObject\\Crate\\Crate" + number(shape, 2) + ".dtx", 4,
                              box_tris({x, 0, z}, {x + side, side, z + side}));
    }
    spec.world.render_nodes.push_back(std::move(props));

    auto object = [&](std::string type, std::string name, Vec3 at) {
        fixtures::WorldObjectSpec o;
        o.type_name = std::move(type);
        o.name = std::move(name);
        o.position = at;
        spec.objects.push_back(std::move(o));
    };
    for (uint32_t k = 0; k < 16; ++k)
        object("GameStartPoint", std::string("GameStartPoint_") + (k < 8 ? "BL" : "GR") + std::to_string(k % 8),
               {float(k) * 64, 0, k < 8 ? -600.0f : 600.0f});
    for (uint32_t k = 0; k < 12; ++k) object("Light", "Light" + std::to_string(k), {float(k) * 256, 300, 0});
    for (uint32_t k = 0; k < 3; ++k) object("Camera", "Camera" + std::to_string(k), {0, 600, float(k) * 300});
    object("Door", "Door01", {0, 96, -762});
    spec.info_text = "generated map " + std::to_string(i);
    return fixtures::write_world(spec);
}

// [SECTION] Models --------------------------------------------------------------------

// Model `i`: a prop (60%), a world weapon with its first-person model (25%)
// or a character (15%). Returns the model file(s) and their skins.
void model_files(uint32_t i, std::vector<ArchiveFile>& models, std::vector<ArchiveFile>& skins) {
    const uint32_t kind = i % 20;
    auto one = [](const std::string& name, int slot, Vec3 lo, Vec3 hi) {
        fixtures::LtbFixturePiece p;
        p.name = name;
        p.texture_slot = slot;
        p.mesh = fixtures::ltb_box_mesh(lo, hi);
        return p;
    };
    auto model = [](std::vector<fixtures::LtbFixturePiece> pieces, std::vector<std::string> nodes) {
        fixtures::LtbFixture f;
        f.pieces = std::move(pieces);
        std::vector<int32_t> parents;
        for (size_t k = 0; k < nodes.size(); ++k) parents.push_back(int32_t(k) - 1);
        f.nodes = fixtures::ltb_nodes_from_parents(parents, nodes);
        return fixtures::write_ltb(f).bytes;
    };
    const float s = 8.0f + float(hash(i, 9) % 64);
    const uint32_t seed = 0x100000 + i;
    if (kind < 12) {
        const std::string theme = kThemes[i % kThemeCount], name = "Prop_" + number(i, 5);
        models.push_back({"Models/Props/" + theme, name, "LTB",
                          model({one("body", 0, {-s, 0, -s}, {s, 2 * s, s}), one("top", 0, {-s / 2, 2 * s, -s / 2},
                                                                                  {s / 2, 3 * s, s / 2})},
                                {"Scene Root"}),
                          false});
        skins.push_back({"ModelTextures/Props/" + theme, name, "DTX", texture(seed, 64 << (i % 3)), false});
    } else if (kind < 17) {
        const std::string w = "W" + number(i, 5);
        models.push_back({"Models/Weapons", "QV-" + w, "LTB",
                          model({one("body", 0, {-10, 0, -2}, {58, 7, 2}), one("mag", 1, {2, -14, -1}, {10, 0, 1})},
                                {"Weapon_Root"}),
                          false});
        models.push_back({"Models/PlayerView", "PV-" + w, "LTB",
                          model({one("fview-hands", 0, {-8, -10, -10}, {4, -2, -2}), one("gun", 1, {-10, 0, -2}, {58, 7, 2})},
                                {"Weapon_Root", "Hand_R", "Hand_L"}),
                          false});
        skins.push_back({"ModelTextures/Weapons", "QV-" + w, "DTX", texture(seed, 256, kDtxDxt1), false});
        skins.push_back({"ModelTextures/Weapons", "QV-" + w + "_01", "DTX", texture(seed + 7, 128, kDtxDxt5), false});
        skins.push_back({"ModelTextures/PlayerView", "PV-" + w, "DTX", texture(seed + 11, 512, kDtxDxt1), false});
    } else {
        const std::string c = "Char" + number(i, 5);
        fixtures::LtbFixture f;
        fixtures::LtbFixturePiece body = one("body", 0, {-12, 0, -6}, {12, 92, 6});
        body.mesh.kind = fixtures::LtbMeshKind::skeletal;
        body.mesh.node_sets = {{0, 24, {1, 255, 255, 255}}};
        fixtures::LtbFixturePiece head = one("head", 1, {-7, 92, -7}, {7, 108, 7});
        head.mesh.kind = fixtures::LtbMeshKind::skeletal;
        head.mesh.node_sets = {{0, 24, {2, 255, 255, 255}}};
        f.pieces = {body, head};
        f.nodes = fixtures::ltb_nodes_from_parents({-1, 0, 1}, {"Scene Root", "Bip01 Pelvis", "Bip01 Head"});
        models.push_back({"Models/Character/" + c, c + "_BODY", "LTB", fixtures::write_ltb(f).bytes, i % 40 == 17, 1});
        skins.push_back({"ModelTextures/Character/" + c, c + "_BODY", "DTX", texture(seed, 512, kDtxDxt5), false});
        skins.push_back({"ModelTextures/Character/" + c, c + "_FACE", "DTX", texture(seed + 3, 256, kDtxDxt1), false});
    }
}

// [SECTION] Sounds and tables ---------------------------------------------------------

std::vector<uint8_t> sound(uint32_t i) {
    const uint32_t rate = 11025, count = 1000 + hash(i, 0x50) % 9000;
    std::vector<uint8_t> out(44 + size_t(count));
    size_t at = 0;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at++] = uint8_t(v >> (8 * k));
    };
    auto u16 = [&](uint32_t v) { out[at++] = uint8_t(v), out[at++] = uint8_t(v >> 8); };
    auto text = [&](const char* t) {
        for (int k = 0; k < 4; ++k) out[at++] = uint8_t(t[k]);
    };
    text("RIFF"), u32(36 + count), text("WAVE"), text("fmt "), u32(16), u16(1), u16(1), u32(rate), u32(rate), u16(1),
        u16(8), text("data"), u32(count);
    for (uint32_t k = 0; k < count; ++k) out[at++] = uint8_t(128 + int(hash(i, k) % 64) - 32);
    return out;
}

// [SECTION] Archives ------------------------------------------------------------------

struct ArchiveJob {
    std::string file;
    int tail = 1;
    bool hex = false;
    std::function<std::vector<ArchiveFile>()> files;
    double weight = 1;  // rough size, larger jobs start first
};

}  // namespace

bool write_full_install(const std::string& folder, double scale) {
    const fs::path out = folder;
    const size_t map_count = scaled(300, scale, 3), texture_count = scaled(24000, scale, 20),
                 model_count = scaled(6000, scale, 20), sound_count = scaled(3000, scale, 4);
    // Archives split by count, so that none comes near 4 GiB at any scale.
    const size_t map_archives = std::max<size_t>(1, (map_count + 19) / 20),
                 texture_archives = std::max<size_t>(1, (texture_count + 1999) / 2000),
                 model_archives = std::max<size_t>(1, (model_count + 1499) / 1500),
                 sound_archives = std::max<size_t>(1, (sound_count + 1499) / 1500);

    std::vector<ArchiveJob> jobs;
    for (size_t a = 0; a < map_archives; ++a) {
        ArchiveJob j;
        j.file = "Maps" + number(uint32_t(a), 2) + ".rez";
        j.tail = 1 + int(a % 4);  // 1 to 4 bytes after each name
        j.weight = 40;
        j.files = [a, map_archives, map_count, texture_count] {
            std::vector<ArchiveFile> files;
            for (size_t m = a; m < map_count; m += map_archives) {
                const uint32_t i = uint32_t(m);
                // One in seven of the smaller maps is stored LZMA-packed.
                files.push_back({"Worlds", map_name(i), "DAT", map_bytes(i, uint32_t(texture_count)),
                                 i % 7 == 0 && map_triangles(i) < 150000, 1});
            }
            return files;
        };
        jobs.push_back(std::move(j));
    }
    for (size_t a = 0; a < texture_archives; ++a) {
        ArchiveJob j;
        j.file = "MapTex" + number(uint32_t(a), 2) + ".rez";
        j.hex = a % 3 == 1;
        j.tail = j.hex ? int(a % 5) : 1 + int((a + 2) % 4);  // a hexadecimal text may follow the name directly
        j.weight = 20;
        j.files = [a, texture_archives, texture_count] {
            std::vector<ArchiveFile> files;
            if (a == 0)  // the crates the maps place as props
                for (uint32_t c = 0; c < 3; ++c)
                    files.push_back({"MapTex/MapObject/Crate", "Crate" + number(c, 2), "DTX",
                                     texture(0x200000 + c, 128, kDtxDxt1), false});
            for (size_t t = a; t < texture_count; t += texture_archives) {
                const TexName n = map_texture_name(uint32_t(t));
                files.push_back({n.folder, n.name, "DTX", texture(uint32_t(t)), t % 97 == 13, 1});
            }
            return files;
        };
        jobs.push_back(std::move(j));
    }
    for (size_t a = 0; a < model_archives; ++a) {
        for (int part = 0; part < 2; ++part) {  // the models and, in an archive of their own, their skins
            ArchiveJob j;
            j.file = (part == 0 ? "Models" : "ModelTex") + number(uint32_t(a), 2) + ".rez";
            j.tail = part == 0 ? 1 : 3;
            j.hex = part == 0;
            j.weight = part == 0 ? 2 : 10;
            j.files = [a, model_archives, model_count, part] {
                std::vector<ArchiveFile> models, skins;
                for (size_t m = a; m < model_count; m += model_archives) model_files(uint32_t(m), models, skins);
                return part == 0 ? models : skins;
            };
            jobs.push_back(std::move(j));
        }
    }
    for (size_t a = 0; a < sound_archives; ++a) {
        ArchiveJob j;
        j.file = "Sound" + number(uint32_t(a), 2) + ".rez";
        j.weight = 1;
        j.files = [a, sound_archives, sound_count] {
            static const char* const kKinds[] = {"Ambient", "Weapons", "Voice", "Footsteps", "Interface"};
            std::vector<ArchiveFile> files;
            for (size_t s = a; s < sound_count; s += sound_archives) {
                const uint32_t i = uint32_t(s);
                files.push_back({std::string("Sounds/") + kKinds[i % 5] + "/" + kThemes[(i / 5) % kThemeCount],
                                 "Snd_" + number(i, 5), "WAV", sound(i), false});
            }
            if (a == 0)  // a small archived .dat is game data, not a map
                files.push_back({"Data", "Attributes", "DAT", std::vector<uint8_t>(512, 0x2E), false});
            return files;
        };
        jobs.push_back(std::move(j));
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const ArchiveJob& x, const ArchiveJob& y) { return x.weight > y.weight; });

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex print;
    auto work = [&] {
        for (size_t k; !failed && (k = next++) < jobs.size();) {
            const ArchiveJob& j = jobs[k];
            fixtures::RezNode root;
            bool ok = archive_tree(j.files(), j.hex, j.tail, root);
            std::vector<uint8_t> bytes;
            if (ok) {
                uint64_t total = 256;
                std::function<void(const fixtures::RezNode&)> sum = [&](const fixtures::RezNode& n) {
                    total += n.data.size() + 64 + n.name.size();
                    for (const fixtures::RezNode& c : n.children) sum(c);
                };
                sum(root);
                if (total >= (uint64_t(1) << 32)) {
                    std::lock_guard lock(print);
                    std::fprintf(stderr, "make_demo_game: %s would pass 4 GiB\n", j.file.c_str());
                    ok = false;
                } else {
                    bytes = fixtures::write_rez(root);
                }
            }
            root = {};
            ok = ok && fixtures::write_bytes((out / j.file).string(), bytes);
            if (!ok) {
                failed = true;
                std::lock_guard lock(print);
                std::fprintf(stderr, "make_demo_game: cannot write %s\n", (out / j.file).string().c_str());
            }
        }
    };
    std::vector<std::thread> threads;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned c = 1; c < cores; ++c) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    if (failed) return false;

    // The tables name every weapon and character model.
    std::vector<fixtures::TableRecordText> weapons, characters;
    for (uint32_t i = 0; i < model_count; ++i) {
        if (i % 20 >= 12 && i % 20 < 17) {
            const std::string w = "W" + number(i, 5);
            weapons.push_back({"Weapon",
                               {{"WeaponName", "Weapon " + std::to_string(i)},
                                {"ModelFileName", "Models\\Weapons\\QV-" + w + ".ltb"},
                                {"PViewModelFileName", "Models\\PlayerView\\PV-" + w + ".ltb"},
                                {"PViewSkinFileName", "ModelTextures\\PlayerView\\PV-" + w + ".dtx"}}});
        } else if (i % 20 >= 17) {
            const std::string c = "Char" + number(i, 5);
            characters.push_back({"Character",
                                  {{"WeaponName", "Fighter " + std::to_string(i)},
                                   {"ModelFileName", "Models\\Character\\" + c + "\\" + c + "_BODY.ltb"}}});
        }
    }
    bool ok = fixtures::write_bytes((out / "server.dll").string(), {}) &&
              fixtures::write_bytes((out / "RB001.REZ").string(),
                                    fixtures::write_rez(fixtures::rb001_tree(fixtures::table_text(weapons),
                                                                            fixtures::table_text(characters)))) &&
              fixtures::write_bytes((out / "Preview.png").string(), encode_png(preview_picture())) &&
              fixtures::write_bytes((out / "Splash.tga").string(),
                                    fixtures::write_tga(splash_picture(), 32, true, false));
    // Loose textures beside the archives, as mods leave them.
    const size_t loose = scaled(40, scale, 2);
    std::error_code ec;
    fs::create_directories(out / "Custom" / "MapTex", ec);
    for (size_t k = 0; ok && k < loose; ++k)
        ok = fixtures::write_bytes((out / "Custom" / "MapTex" / ("Loose_" + number(uint32_t(k), 3) + ".dtx")).string(),
                                   texture(0x300000 + uint32_t(k), 128));
    if (!ok) std::fprintf(stderr, "make_demo_game: cannot write the loose files in %s\n", folder.c_str());
    return ok;
}

}  // namespace demo
