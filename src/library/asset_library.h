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

#include <compare>
#include <cstdint>
#include <memory>
#include <ostream>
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

// The folded hash of a path as the library's lookups key it: leading "/",
// "\\" and "." skipped, "\\" read as "/", ASCII lower case.
uint32_t path_key_hash(std::string_view path);
// `path` without its leading "/", "\\" and "." (the part `normalise_path` keeps).
std::string_view path_key(std::string_view path);
// The hash of a text folded ("\\" -> "/", ASCII lower case).
uint32_t folded_hash(std::string_view text);
// Whether two texts are equal once folded ("\\" -> "/", ASCII lower case).
bool folded_equal(std::string_view a, std::string_view b);

// An entry's path: a NUL-terminated text in a block shared by many entries
// (one block per archive listing or per cache file, freed with the last
// entry that points into it), with the hash of its lookup key worked out
// once. Reads like a const std::string; assigning a text gives the path a
// block of its own.
class EntryPath {
public:
    // The key hash of an empty path (the hash's starting value, folded).
    static constexpr uint64_t kHashStart = 14695981039346656037ull;
    static constexpr uint32_t kEmptyHash = static_cast<uint32_t>(kHashStart ^ (kHashStart >> 32));

    EntryPath() = default;
    EntryPath(std::string_view text);
    EntryPath(const std::string& text) : EntryPath(std::string_view(text)) {}
    EntryPath(const char* text) : EntryPath(std::string_view(text)) {}
    EntryPath(const EntryPath& other) noexcept;
    EntryPath(EntryPath&& other) noexcept;
    EntryPath& operator=(const EntryPath& other) noexcept;
    EntryPath& operator=(EntryPath&& other) noexcept;
    ~EntryPath();

    std::string_view view() const { return std::string_view(data(), size_); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }
    const char* data() const;
    const char* c_str() const { return data(); }
    size_t size() const { return size_; }
    size_t length() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](size_t i) const { return data()[i]; }
    char front() const { return data()[0]; }
    char back() const { return data()[size_ - 1]; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size_; }
    size_t find(std::string_view s, size_t pos = 0) const { return view().find(s, pos); }
    size_t find(char c, size_t pos = 0) const { return view().find(c, pos); }
    size_t rfind(std::string_view s, size_t pos = std::string_view::npos) const { return view().rfind(s, pos); }
    size_t rfind(char c, size_t pos = std::string_view::npos) const { return view().rfind(c, pos); }
    size_t find_last_of(std::string_view s, size_t pos = std::string_view::npos) const {
        return view().find_last_of(s, pos);
    }
    size_t find_first_of(std::string_view s, size_t pos = 0) const { return view().find_first_of(s, pos); }
    std::string substr(size_t pos, size_t n = std::string_view::npos) const { return std::string(view().substr(pos, n)); }
    // The folded hash of the path's lookup key (see path_key_hash).
    uint32_t key_hash() const { return hash_; }

    friend bool operator==(const EntryPath& a, const EntryPath& b) { return a.view() == b.view(); }
    friend bool operator==(const EntryPath& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const EntryPath& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const EntryPath& a, const char* b) { return a.view() == b; }
    friend auto operator<=>(const EntryPath& a, const EntryPath& b) { return a.view() <=> b.view(); }
    friend auto operator<=>(const EntryPath& a, std::string_view b) { return a.view() <=> b; }
    friend auto operator<=>(const EntryPath& a, const std::string& b) { return a.view() <=> std::string_view(b); }
    friend std::string operator+(const EntryPath& a, std::string_view b) { return std::string(a.view()).append(b); }
    friend std::string operator+(std::string_view a, const EntryPath& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const EntryPath& a, const std::string& b) { return std::string(a.view()).append(b); }
    friend std::string operator+(const std::string& a, const EntryPath& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const EntryPath& a, const char* b) { return std::string(a.view()).append(b); }
    friend std::string operator+(const char* a, const EntryPath& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const EntryPath& a, char b) { return std::string(a.view()) + b; }
    friend std::ostream& operator<<(std::ostream& out, const EntryPath& p) { return out << p.view(); }

private:
    friend class PathArena;
    struct Block;
    EntryPath(Block* block, uint32_t offset, uint32_t size, uint32_t hash) noexcept;
    void release() noexcept;

    Block* block_ = nullptr;
    uint32_t offset_ = 0;
    uint32_t size_ = 0;
    uint32_t hash_ = kEmptyHash;
};

// Writes paths one after another into shared blocks: one heap block for
// many paths instead of one each. A block is handed out whole; when the next
// path does not fit, a new block begins (the old one lives on in its paths).
class PathArena {
public:
    explicit PathArena(size_t block_bytes = 64 * 1024) : block_bytes_(block_bytes ? block_bytes : 1) {}
    PathArena(const PathArena&) = delete;
    PathArena& operator=(const PathArena&) = delete;
    ~PathArena();
    // A path made of `head` followed by `tail`.
    EntryPath add(std::string_view head, std::string_view tail = {});

private:
    EntryPath::Block* block_ = nullptr;
    size_t used_ = 0;
    size_t capacity_ = 0;  // of the current block
    size_t block_bytes_;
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
    EntryPath path;      // archive: entry name (+ "." + ext when its file name has no "."); loose: relative path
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
std::string normalise_path(std::string_view path);

// The part after the last "/" or "\"; the whole text when there is none.
std::string file_name(std::string_view path);

// The shared text of an extension (upper case, no dot): the indexed ones
// are made once per process, so the entries hold no copy of their own.
SharedText extension_text(std::string_view upper_ext);

// The extensions that are indexed at all (upper case, no dot).
bool is_indexed_extension(std::string_view ext);
// "PNG", "TGA", "JPG", "JPEG", "BMP".
bool is_picture_extension(std::string_view ext);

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
