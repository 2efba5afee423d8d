// The demo game folder: a small, made-up CrossFire installation that the
// program starts on (`run.sh`) and the integration tests read.
//
// Everything is generated from code, deterministically: the same generator
// writes the same bytes on every run. The pieces are built here in memory and
// main.cpp packs them into archives and writes the folder.
//
// Sections of the generator:
//   demo_textures.cpp  procedural pictures (bricks, planks, crate, concrete,
//                      sky, fence with cut-out alpha, blank white, model skins)
//   demo_maps.cpp      the maps: geometry, baked lightmaps, objects
//   demo_models.cpp    LTB models: props, weapons, a character
//   main.cpp           archives, tables, loose files, the folder
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/rez_writer.h"
#include "formats/image.h"

namespace demo {

// One file of an archive: its folder path inside the archive ("MapTex/Sky"),
// its stored name (without extension, as the game stores most names), its
// type code ("DTX") and its bytes. `lzma` packs the bytes as an LZMA-alone
// stream before they are stored.
struct ArchiveFile {
    std::string folder;
    std::string name;
    std::string type;
    std::vector<uint8_t> bytes;
    bool lzma = false;
    uint32_t lzma_preset = 6;
};

// Map textures (MapTex/...) and model skins (ModelTextures/...), as DTX files.
std::vector<ArchiveFile> map_textures();
std::vector<ArchiveFile> model_textures();

// The maps, as version-85 world files (type "DAT", folder "Worlds").
std::vector<ArchiveFile> maps();

// The LTB models (type "LTB", folders under "Models").
std::vector<ArchiveFile> models();

// Pictures for the loose PNG and TGA beside the archives.
Image preview_picture();
Image splash_picture();

// Nests the files into folders under one root (the root's name is not
// stored). Every name gets `tail` bytes after it (0 to 4) and, with
// `hex_names`, a 32-digit hexadecimal text. False when a map would be stored
// under the 64 KiB a map needs, or LZMA packing fails.
bool archive_tree(const std::vector<ArchiveFile>& files, bool hex_names, int tail, fixtures::RezNode& root);

// The full-size installation at `scale` (1: about 300 maps, 30,000 textures,
// 6,000 models, 3,000 sounds in about 35 archives, several GB), written with
// every core. False (after a message) when something cannot be written.
bool write_full_install(const std::string& folder, double scale);

// Deterministic hash noise in [0, 1).
float noise01(uint32_t x, uint32_t y, uint32_t seed);

}  // namespace demo
