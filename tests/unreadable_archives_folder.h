// The game folder the unreadable-archive tests read: server.dll, a plain
// archive holding one texture (TEX/WALL01.DTX) and, when asked, RB009.REZ
// whose directory is enciphered with a key this build does not have.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/rez_writer.h"

// Writes the folder at `root` (created) and returns it.
inline std::filesystem::path write_unreadable_archives_folder(const std::filesystem::path& root, bool enciphered,
                                                              bool plain = true) {
    using fixtures::rez_dir;
    using fixtures::rez_file;
    std::filesystem::create_directories(root / "rez");
    EXPECT_TRUE(fixtures::write_bytes((root / "server.dll").string(), {0x4D, 0x5A}));
    if (plain) {
        EXPECT_TRUE(fixtures::write_rez_file((root / "rez" / "plain.rez").string(),
                                             rez_dir("", {rez_dir("TEX", {rez_file("WALL01", "DTX", "wall")})})));
    }
    if (enciphered) {
        fixtures::RezNode tree =
            rez_dir("", {rez_dir("WORLDS", {rez_file("TD_HIDDEN", "DAT", std::string(70000, 'm'))})});
        tree.enciphered = true;
        const std::vector<uint8_t> key = {0x42, 0x17};
        EXPECT_TRUE(fixtures::write_rez_file((root / "rez" / "RB009.REZ").string(), tree,
                                             [&](uint8_t* b, size_t n, uint64_t p) { fixtures::test_cipher(key, b, n, p); }));
    }
    return root;
}
