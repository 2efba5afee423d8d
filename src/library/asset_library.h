// Asset library: the index of every usable game file (archive entries and
// loose files), its lookups and the one way to read an asset's bytes.
//
// The library is built by the loader (library/loader.h) on its worker thread,
// or restored from the index cache, and installed on the GUI thread, which
// then calls `rebuild_indexes`. After that it is read-only until the next
// install; entry indices are identities only until then.
//
// `read` opens and closes the source on every call and shares nothing, so it
// may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/catalog.h"
#include "library/game_tables.h"

// Immutable text shared by many owners: every entry of one archive holds the
// same archive path instead of its own copy. Reads like a const std::string.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : empty_text(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    bool empty() const { return str().empty(); }
    size_t size() const { return str().size(); }
    bool same_object(const SharedText& other) const { return text_ == other.text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }

private:
    static const std::string& empty_text() {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> text_;
};

struct AssetRef;

// A lookup from a text derived from an entry's path (the normalised path,
// the lower-case file name or the normalised folder) to the entries with
// that text, in entry order. It keeps only entry numbers, no copies of the
// keys: the keys are read through the entries' paths, folded as
// `normalise_path` folds them, both when built and when asked. Four bytes
// per entry, four per distinct key and a table of four-byte slots kept at
// most three quarters full.
class EntryIndex {
public:
    enum class Key : uint8_t { path, name, folder };

    // Files `ids` (entry numbers, in entry order) of `entries` by `key`.
    void build(const std::vector<AssetRef>& entries, std::vector<uint32_t> ids, Key key);
    void clear();
    // The entries whose key equals `text` folded ("\\" -> "/", lower case;
    // for Key::path the leading "/" and "." are skipped too), in entry order;
    // empty when none.
    std::span<const uint32_t> find(const std::vector<AssetRef>& entries, std::string_view text) const;
    size_t size() const { return run_start_.empty() ? 0 : run_start_.size() - 1; }  // distinct keys

private:
    std::vector<uint32_t> ids_;        // entry numbers, grouped by key
    std::vector<uint32_t> run_start_;  // where each key's entries begin in ids_ (one more at the end)
    std::vector<uint32_t> slots_;      // open addressing: key number + 1, 0 empty
    Key key_ = Key::path;
};

struct AssetRef {
    std::string path;    // archive: entry name (+ "." + ext when its file name has no "."); loose: relative path
    SharedText ext;      // upper case, no dot (shared: see `extension_text`)
    SharedText source;   // full path of the archive or the loose file
    uint32_t offset = 0; // data position in the archive (0 for loose files)
    uint32_t size = 0;   // data length (0 for loose files: taken when read)
    bool loose = false;
    int32_t category = kCategoryProps;
    SharedText group;       // catalog group (one text per group, shared); set by rebuild_indexes
    SharedText table_name;  // game-table name for weapon and character models; set by rebuild_indexes
};

struct AssetLibrary {
    std::vector<AssetRef> entries;
    std::string root;
    std::string server_dll;
    std::string summary;
    int archive_count = 0;
    bool loaded = false;

    // What the archives' directories told the loader (kept in the index
    // cache too): the archives whose root directory could not be read
    // (full paths, in archive order; they count in archive_count but list
    // nothing), how many were read through the decoder, how many .rez files
    // the folder holds, and whether a decoder was made from server.dll.
    std::vector<std::string> unreadable_archives;
    int deciphered_archives = 0;
    int archives_found = 0;
    bool has_decoder = false;
    bool archive_report = false;  // unreadable_archives and deciphered_archives are known (a scan, or a cache that kept them)

    // Lookups (see `find_index`, `find_texture_index`, `textures_named`,
    // `textures_in_folder`); they keep entry numbers only, their keys are
    // worked out from the entries' paths when asked.
    EntryIndex path_index;            // normalised path -> entries (the first wins)
    EntryIndex texture_index;         // normalised path -> DTX entries
    EntryIndex texture_name_index;    // lower file name -> DTX entries
    EntryIndex texture_folder_index;  // normalised folder -> DTX entries

    GameTables tables;
    Catalog catalog;
};

// "\" -> "/", ASCII lower case, leading "/" and "." removed.
std::string normalise_path(const std::string& path);

// The part after the last "/" or "\"; the whole text when there is none.
std::string file_name(const std::string& path);

// The shared text of an extension (upper case, no dot): the indexed ones
// are made once per process, so the entries hold no copy of their own.
SharedText extension_text(std::string_view upper_ext);

// The extensions that are indexed at all (upper case, no dot).
bool is_indexed_extension(const std::string& ext);
// "PNG", "TGA", "JPG", "JPEG", "BMP".
bool is_picture_extension(const std::string& ext);

// Entry index for a path (any case and separator), or -1.
int find_index(const AssetLibrary& library, const std::string& path);
const AssetRef* find(const AssetLibrary& library, const std::string& path);

// Texture lookup: exact DTX path, then an exact picture path, then DTX files
// of the same name (the first whose path ends with the asked path, else the
// first of that name). Entry index or -1.
int find_texture_index(const AssetLibrary& library, const std::string& name);
const AssetRef* find_texture(const AssetLibrary& library, const std::string& name);

// DTX entries by lower-case file name ("wall01.dtx") and by normalised
// folder ("textures/tex"), in entry order; empty when none.
std::span<const uint32_t> textures_named(const AssetLibrary& library, std::string_view lower_name);
std::span<const uint32_t> textures_in_folder(const AssetLibrary& library, std::string_view folder);

// Reads an asset's bytes into `out` (replacing its contents). Archive entries
// are read at their offset; loose files whole. Data starting with 0x5D that is
// longer than 13 bytes is unpacked as an LZMA-alone stream when it decodes to
// its end; otherwise the bytes stay as read. False when the source cannot be
// opened or the entry's bytes cannot all be read.
bool read(const AssetRef& entry, std::vector<uint8_t>& out);

// The largest unpacked size `read` accepts for one asset (512 MiB, far above
// any game file): a small hostile stream can expand to any size, so a stream
// that would produce more counts as a decoder error.
inline constexpr size_t kLzmaMaxUnpacked = size_t(512) << 20;

// The LZMA step of `read` on bytes already in memory: replaces `data` with
// its unpacked form when it is an LZMA-alone stream that decodes to its end
// within `max_unpacked` bytes. Returns true when it replaced the data; on a
// decoder error, a stream longer than the limit or a failed allocation the
// data stays as read.
bool unpack_lzma_alone(std::vector<uint8_t>& data, size_t max_unpacked = kLzmaMaxUnpacked);

// Refills the four indexes from the entries (first entry wins) and rebuilds
// the catalog (counts, groups, table names, trees).
void rebuild_indexes(AssetLibrary& library);
