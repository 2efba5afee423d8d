// Index cache: the entries of the last full scan of a game folder, kept in
// one file per folder ("index-" + hash + ".bin", magic "EMLIDX07") so that
// the next start restores the library without opening any archive.
//
// A cache is used only when the signature stored in it equals the one built
// from the folder's current state. Every failure (missing file, bad magic,
// oversized length, truncation, stale signature) just reports false: the
// loader then scans again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/asset_library.h"

constexpr uint32_t kCacheMaxText = 16777216;    // longest signature or entry text
constexpr uint32_t kCacheMaxEntries = 5000000;  // most entries a cache may hold

// 64-bit FNV-1a of the bytes.
uint64_t fnv1a64(const std::string& bytes);

// `data_folder` / "index-" + decimal FNV-1a of the root lower-cased (ASCII) + ".bin".
std::string cache_path(const std::string& data_folder, const std::string& root);

// Reads the cache file. On success fills library.entries (group and
// table_name empty) and library.archive_count and returns true; on any
// failure the entries are cleared and false is returned. A cache that kept
// the archives' report (records with an empty path, ahead of the entries)
// also fills unreadable_archives and deciphered_archives and sets
// archive_report; one written without it leaves archive_report false.
bool load_cache(const std::string& file, const std::string& signature, AssetLibrary& library);

// The same on bytes already in memory.
bool parse_cache(const uint8_t* data, size_t size, const std::string& signature, AssetLibrary& library);

// The cache file's bytes for a library (with the archives' report when
// library.archive_report is set).
std::vector<uint8_t> encode_cache(const std::string& signature, const AssetLibrary& library);

// Writes the cache through a temporary file in the same folder, renamed over
// the old one. Returns false when it could not be written (callers may
// ignore it: a missing cache only costs a scan).
bool save_cache(const std::string& file, const std::string& signature, const AssetLibrary& library);
