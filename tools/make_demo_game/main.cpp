// make_demo_game <output folder>
//
// Writes the demo game folder: a small CrossFire-like installation made of
// REZ archives (maps, textures, models, sounds, the weapon tables), an empty
// server.dll and a loose PNG and TGA. The output is the same, byte for byte,
// on every run. Files of the demo are overwritten; nothing else in the folder
// is touched. See docs/demo-game.md for what the folder holds.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "demo_game.h"
#include "fixtures/dtx_writer.h"
#include "fixtures/lzma_writer.h"
#include "fixtures/rez_writer.h"
#include "fixtures/table_writer.h"
#include "formats/image_codec.h"

namespace fs = std::filesystem;
using fixtures::RezNode;

namespace {

// Smallest size at which an archived ".dat" counts as a map.
constexpr size_t kMinArchivedMapSize = 65536;

// Nests the files into folders (in order of first appearance) under one root.
// `tail` is the count of bytes after each name (0 to 4); `hex_names` adds the 32-digit hexadecimal text some archives keep after each name.
}  // namespace

namespace demo {

bool archive_tree(const std::vector<ArchiveFile>& files, bool hex_names, int tail, RezNode& root) {
    root = fixtures::rez_dir("", {});
    for (const ArchiveFile& f : files) {
        RezNode* dir = &root;
        size_t start = 0;
        while (start < f.folder.size()) {
            size_t slash = f.folder.find('/', start);
            if (slash == std::string::npos) slash = f.folder.size();
            std::string part = f.folder.substr(start, slash - start);
            start = slash + 1;
            RezNode* found = nullptr;
            for (RezNode& c : dir->children)
                if (c.directory && c.name == part) found = &c;
            if (!found) {
                dir->children.push_back(fixtures::rez_dir(part, {}));
                dir->children.back().hex = hex_names;
                dir->children.back().tail = tail;
                found = &dir->children.back();
            }
            dir = found;
        }
        std::vector<uint8_t> bytes = f.bytes;
        if (f.lzma) {
            bytes = fixtures::lzma_alone_compress(f.bytes, f.lzma_preset, f.type != "DAT");
            if (bytes.empty()) {
                std::fprintf(stderr, "make_demo_game: LZMA packing of %s failed\n", f.name.c_str());
                return false;
            }
            // A map that packs below the size of a map is stored as it is.
            if (f.folder == "Worlds" && bytes.size() < kMinArchivedMapSize) bytes = f.bytes;
        }
        if (f.folder == "Worlds" && bytes.size() < kMinArchivedMapSize) {
            std::fprintf(stderr, "make_demo_game: map %s is only %zu bytes as stored; it would not count as a map\n",
                         f.name.c_str(), bytes.size());
            return false;
        }
        RezNode file = fixtures::rez_file(f.name, f.type, std::move(bytes));
        file.hex = hex_names;
        file.tail = tail;
        dir->children.push_back(std::move(file));
    }
    return true;
}

}  // namespace demo

namespace {

// A short mono 8-bit WAV of wind-like noise.
std::vector<uint8_t> wind_wav() {
    const uint32_t rate = 8000, count = 4000;
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto text = [&](const char* s) { out.insert(out.end(), s, s + 4); };
    text("RIFF"), u32(36 + count), text("WAVE"), text("fmt "), u32(16), u16(1), u16(1), u32(rate), u32(rate), u16(1),
        u16(8), text("data"), u32(count);
    float level = 0;
    for (uint32_t i = 0; i < count; ++i) {
        level = level * 0.95f + (demo::noise01(i, 0, 77) - 0.5f) * 0.05f * 40;
        float env = float(i < 800 ? i : (count - i < 800 ? count - i : 800)) / 800.0f;
        out.push_back(uint8_t(128 + int(level * 60 * env)));
    }
    return out;
}

std::string weapon_tables() {
    return fixtures::table_text({
        {"Weapon",
         {{"WeaponName", "AK-47"},
          {"ModelFileName", "Models\\Weapons\\QV-AK47.ltb"},
          {"PViewModelFileName", "Models\\PlayerView\\PV-AK47.ltb"},
          {"PViewSkinFileName", "ModelTextures\\PlayerView\\PV-AK47.dtx"},
          {"PViewSkinFileName2", "ModelTextures\\PlayerView\\PV-AK47_Mag.dtx"}}},
        {"Weapon",
         {{"WeaponName", "M4A1 Desert"},
          {"ModelFileName", "Models\\Weapons\\QV-M4A1.ltb"},
          {"SkinFileName", "ModelTextures\\Weapons\\M4A1_Desert.dtx"}}},
    });
}

std::string character_tables() {
    return fixtures::table_text({
        {"Character", {{"WeaponName", "SWAT"}, {"ModelFileName", "Models\\Character\\Swat\\Swat_BODY.ltb"}}},
    });
}

bool write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    if (fixtures::write_bytes(path.string(), bytes)) return true;
    std::fprintf(stderr, "make_demo_game: cannot write %s\n", path.string().c_str());
    return false;
}

bool write_archive(const fs::path& path, const std::vector<demo::ArchiveFile>& files, bool hex_names) {
    RezNode root;
    return demo::archive_tree(files, hex_names, 1, root) && write(path, fixtures::write_rez(root));
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: make_demo_game <output folder>\n"
                        "       make_demo_game --full <output folder> [--scale S]   (S > 0, default 1)\n";
    bool full = false;
    double scale = 1;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--full") {
            full = true;
        } else if (a == "--scale") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "make_demo_game: --scale needs a number\n%s", usage);
                return 2;
            }
            const std::string v = argv[++i];
            char* end = nullptr;
            scale = std::strtod(v.c_str(), &end);
            if (v.empty() || end != v.c_str() + v.size() || !(scale > 0) || scale > 100) {
                std::fprintf(stderr, "make_demo_game: --scale must be a number above 0 and at most 100, not \"%s\"\n",
                             v.c_str());
                return 2;
            }
        } else if (folder.empty() && !a.empty() && a[0] != '-') {
            folder = a;
        } else {
            std::fprintf(stderr, "make_demo_game: unexpected argument \"%s\"\n%s", a.c_str(), usage);
            return 2;
        }
    }
    if (folder.empty() || (!full && argc != 2)) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const fs::path out = folder;
    std::error_code ec;
    fs::create_directories(out, ec);
    if (!fs::is_directory(out)) {
        std::fprintf(stderr, "make_demo_game: cannot create %s\n", out.string().c_str());
        return 1;
    }

    if (full) {
        if (!demo::write_full_install(out.string(), scale)) return 1;
        std::printf("make_demo_game: wrote the full installation (scale %g) to %s\n", scale, out.string().c_str());
        return 0;
    }

    std::vector<demo::ArchiveFile> models = demo::models(), model_textures = demo::model_textures();
    models.insert(models.end(), model_textures.begin(), model_textures.end());
    std::vector<demo::ArchiveFile> game = {
        {"Sounds/Ambient", "Wind01", "WAV", wind_wav(), false},
        // A small archived .dat is game data, not a map: the catalog skips it.
        {"Data", "Attributes", "DAT", std::vector<uint8_t>(512, 0x2E), false},
    };

    bool ok = write(out / "server.dll", {}) &&
              write_archive(out / "Maps.rez", demo::maps(), false) &&
              write_archive(out / "Textures.rez", demo::map_textures(), false) &&
              write_archive(out / "Models.rez", models, true) &&
              write_archive(out / "Game.rez", game, false) &&
              write(out / "RB001.REZ", fixtures::write_rez(fixtures::rb001_tree(weapon_tables(), character_tables()))) &&
              write(out / "Preview.png", encode_png(demo::preview_picture())) &&
              write(out / "Splash.tga", fixtures::write_tga(demo::splash_picture(), 32, true, false));
    if (!ok) return 1;
    std::printf("make_demo_game: wrote %s\n", out.string().c_str());
    return 0;
}
