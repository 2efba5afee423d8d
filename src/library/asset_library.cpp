// Asset library: path helpers, lookups, reading with LZMA unpacking, indexes.
#include "library/asset_library.h"
#include "platform/files.h"
#include "platform/system.h"
#include "formats/ascii.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

using ascii::lower;

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The decoder may not set up a dictionary larger than this; a stream that
// asks for more is treated as not being LZMA and its bytes stay as read.
constexpr uint64_t kLzmaMemoryLimit = uint64_t(1) << 30;
// First output buffer is never larger than this unless the input is large;
// it doubles as the stream really produces more.
constexpr size_t kLzmaFirstBufferCap = size_t(64) << 20;

// [SECTION] Keys read through the entries' paths

char fold(char c) { return c == '\\' ? '/' : lower(c); }
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Where an entry's key lies in its path: the part that `normalise_path`
// keeps, then its file name or its folder. The key is this range folded.
std::string_view key_of(std::string_view path, EntryIndex::Key key) {
    size_t skip = 0;
    while (skip < path.size() && (path[skip] == '/' || path[skip] == '\\' || path[skip] == '.')) ++skip;
    if (key == EntryIndex::Key::path) return path.substr(skip);
    size_t last = path.size();
    while (last > skip && !is_separator(path[last - 1])) --last;
    // `last` is just past the last separator, or `skip` when there is none.
    if (key == EntryIndex::Key::name) return path.substr(last);
    return last > skip ? path.substr(skip, last - 1 - skip) : std::string_view();
}

}  // namespace

uint32_t folded_hash(std::string_view text) {
    uint64_t h = EntryPath::kHashStart;
    for (char c : text) {
        h ^= static_cast<unsigned char>(fold(c));
        h *= 1099511628211ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

std::string_view path_key(std::string_view path) {
    size_t skip = 0;
    while (skip < path.size() && (path[skip] == '/' || path[skip] == '\\' || path[skip] == '.')) ++skip;
    return path.substr(skip);
}

uint32_t path_key_hash(std::string_view path) { return folded_hash(path_key(path)); }

bool folded_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// [SECTION] Entry paths

// A block of path texts with its count of owners (the paths that point into
// it, and the arena while it still writes to it). The texts follow it.
struct EntryPath::Block {
    std::atomic<uint32_t> owners{1};
    char* bytes() { return reinterpret_cast<char*>(this + 1); }

    static Block* make(size_t bytes) {
        void* memory = ::operator new(sizeof(Block) + bytes);
        return new (memory) Block;
    }
    void retain() { owners.fetch_add(1, std::memory_order_relaxed); }
    void drop() {
        if (owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~Block();
            ::operator delete(this);
        }
    }
};

EntryPath::EntryPath(Block* block, uint32_t offset, uint32_t size, uint32_t hash) noexcept
    : block_(block), offset_(offset), size_(size), hash_(hash) {}

EntryPath::EntryPath(std::string_view text) {
    if (text.empty()) return;
    if (text.size() >= 0xFFFFFFFFull) throw std::length_error("path too long");
    block_ = Block::make(text.size() + 1);
    std::memcpy(block_->bytes(), text.data(), text.size());
    block_->bytes()[text.size()] = 0;
    size_ = static_cast<uint32_t>(text.size());
    hash_ = path_key_hash(text);
}

EntryPath::EntryPath(const EntryPath& other) noexcept
    : block_(other.block_), offset_(other.offset_), size_(other.size_), hash_(other.hash_) {
    if (block_) block_->retain();
}

EntryPath::EntryPath(EntryPath&& other) noexcept
    : block_(other.block_), offset_(other.offset_), size_(other.size_), hash_(other.hash_) {
    other.block_ = nullptr;
    other.offset_ = other.size_ = 0;
    other.hash_ = kEmptyHash;
}

EntryPath& EntryPath::operator=(const EntryPath& other) noexcept {
    if (this != &other) {
        if (other.block_) other.block_->retain();
        release();
        block_ = other.block_;
        offset_ = other.offset_;
        size_ = other.size_;
        hash_ = other.hash_;
    }
    return *this;
}

EntryPath& EntryPath::operator=(EntryPath&& other) noexcept {
    if (this != &other) {
        release();
        block_ = other.block_;
        offset_ = other.offset_;
        size_ = other.size_;
        hash_ = other.hash_;
        other.block_ = nullptr;
        other.offset_ = other.size_ = 0;
        other.hash_ = kEmptyHash;
    }
    return *this;
}

EntryPath::~EntryPath() { release(); }

void EntryPath::release() noexcept {
    if (block_) block_->drop();
    block_ = nullptr;
}

const char* EntryPath::data() const { return block_ ? block_->bytes() + offset_ : ""; }

PathArena::~PathArena() {
    if (block_) block_->drop();
}

EntryPath PathArena::add(std::string_view head, std::string_view tail) {
    const size_t need = head.size() + tail.size() + 1;
    if (need > 0xFFFFFFFFull) throw std::length_error("path too long");
    if (!block_ || capacity_ - used_ < need) {
        if (block_) block_->drop();
        block_ = nullptr;  // a failed allocation leaves no dangling block
        const size_t bytes = std::max(block_bytes_, need);
        block_ = EntryPath::Block::make(bytes);
        capacity_ = bytes;
        used_ = 0;
    }
    char* at = block_->bytes() + used_;
    if (!head.empty()) std::memcpy(at, head.data(), head.size());
    if (!tail.empty()) std::memcpy(at + head.size(), tail.data(), tail.size());
    at[head.size() + tail.size()] = 0;
    const auto size = static_cast<uint32_t>(head.size() + tail.size());
    block_->retain();
    EntryPath out(block_, static_cast<uint32_t>(used_), size, path_key_hash(std::string_view(at, size)));
    used_ += need;
    return out;
}

// [SECTION] Entry index

void EntryIndex::clear() {
    ids_ = {};
    run_start_ = {};
    slots_ = {};
}

void EntryIndex::build(const std::vector<AssetRef>& entries, std::vector<uint32_t> ids, Key key) {
    clear();
    key_ = key;
    // At most three quarters full (linear probing stays short), a power of two.
    size_t capacity = 16;
    while (capacity * 3 < ids.size() * 4) capacity *= 2;
    slots_.assign(capacity, 0);
    const size_t mask = capacity - 1;
    // First pass: a key number per entry (a new one for a key not seen
    // before), the first entry of each key and how many entries each has.
    // Paths carry their key's hash; names and folders are hashed here. Keys
    // are compared as texts only when their hashes agree.
    std::vector<uint32_t> key_number(ids.size());
    std::vector<uint32_t> first;  // first entry of each key
    std::vector<uint32_t> count;
    std::vector<uint32_t> key_hash;
    for (size_t k = 0; k < ids.size(); ++k) {
        const EntryPath& path = entries[ids[k]].path;
        const std::string_view text = key_of(path, key);
        const uint32_t hash = key == Key::path ? path.key_hash() : folded_hash(text);
        size_t slot = hash & mask;
        for (;;) {
            const uint32_t at = slots_[slot];
            if (at == 0) {
                slots_[slot] = static_cast<uint32_t>(first.size() + 1);
                key_number[k] = static_cast<uint32_t>(first.size());
                first.push_back(ids[k]);
                count.push_back(1);
                key_hash.push_back(hash);
                break;
            }
            if (key_hash[at - 1] == hash && folded_equal(key_of(entries[first[at - 1]].path, key), text)) {
                key_number[k] = at - 1;
                ++count[at - 1];
                break;
            }
            slot = (slot + 1) & mask;
        }
    }
    // Second pass: the entries grouped by key, each group in entry order.
    run_start_.resize(first.size() + 1);
    uint32_t at = 0;
    for (size_t r = 0; r < first.size(); ++r) {
        run_start_[r] = at;
        at += count[r];
    }
    run_start_[first.size()] = at;
    if (at == first.size()) {
        // Every key once (the usual case for paths): the ids are the runs.
        ids_ = std::move(first);
        return;
    }
    std::vector<uint32_t> fill(run_start_.begin(), run_start_.end() - 1);
    ids_.resize(ids.size());
    for (size_t k = 0; k < ids.size(); ++k) ids_[fill[key_number[k]]++] = ids[k];
}

std::span<const uint32_t> EntryIndex::find(const std::vector<AssetRef>& entries, std::string_view text) const {
    if (slots_.empty()) return {};
    if (key_ == Key::path) {
        size_t skip = 0;
        while (skip < text.size() && (text[skip] == '/' || text[skip] == '\\' || text[skip] == '.')) ++skip;
        text.remove_prefix(skip);
    }
    const size_t mask = slots_.size() - 1;
    size_t slot = folded_hash(text) & mask;
    for (;;) {
        const uint32_t at = slots_[slot];
        if (at == 0) return {};
        const uint32_t begin = run_start_[at - 1], end = run_start_[at];
        if (folded_equal(key_of(entries[ids_[begin]].path, key_), text))
            return std::span<const uint32_t>(ids_.data() + begin, end - begin);
        slot = (slot + 1) & mask;
    }
}

// [SECTION] Paths and lookups

std::string normalise_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) out.push_back(c == '\\' ? '/' : lower(c));
    size_t skip = 0;
    while (skip < out.size() && (out[skip] == '/' || out[skip] == '.')) ++skip;
    out.erase(0, skip);
    return out;
}

std::string file_name(std::string_view path) {
    size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

SharedText extension_text(std::string_view upper_ext) {
    static const std::vector<SharedText> known = [] {
        std::vector<SharedText> out;
        for (const char* e : {"DAT", "LTB", "DTX", "FXO", "WAV", "MP3", "OGG", "FSB", "FEV", "BANK", "ENC", "NUT",
                              "CFT", "PNG", "TGA", "JPG", "JPEG", "BMP"})
            out.emplace_back(e);
        return out;
    }();
    for (const SharedText& t : known)
        if (t.str() == upper_ext) return t;
    return SharedText(std::string(upper_ext));
}

bool is_picture_extension(std::string_view ext) {
    return ext == "PNG" || ext == "TGA" || ext == "JPG" || ext == "JPEG" || ext == "BMP";
}

bool is_indexed_extension(std::string_view ext) {
    static const char* const kSet[] = {"DAT", "LTB", "DTX", "FXO", "WAV", "MP3", "OGG", "FSB", "FEV",
                                       "BANK", "ENC", "NUT", "CFT"};
    for (const char* e : kSet)
        if (ext == e) return true;
    return is_picture_extension(ext);
}

int find_index(const AssetLibrary& library, const std::string& path) {
    std::span<const uint32_t> found = library.path_index.find(library.entries, path);
    return found.empty() ? -1 : static_cast<int>(found.front());
}

std::span<const uint32_t> textures_named(const AssetLibrary& library, std::string_view lower_name) {
    return library.texture_name_index.find(library.entries, lower_name);
}

std::span<const uint32_t> textures_in_folder(const AssetLibrary& library, std::string_view folder) {
    return library.texture_folder_index.find(library.entries, folder);
}

const AssetRef* find(const AssetLibrary& library, const std::string& path) {
    int i = find_index(library, path);
    return i < 0 ? nullptr : &library.entries[static_cast<size_t>(i)];
}

int find_texture_index(const AssetLibrary& library, const std::string& name) {
    const std::string key = normalise_path(name);
    if (auto found = library.texture_index.find(library.entries, key); !found.empty())
        return static_cast<int>(found.front());
    if (auto found = library.path_index.find(library.entries, key); !found.empty()) {
        if (is_picture_extension(library.entries[found.front()].ext)) return static_cast<int>(found.front());
    }
    std::span<const uint32_t> named = textures_named(library, file_name(key));
    if (named.empty()) return -1;
    for (uint32_t i : named)
        if (ascii::ends(normalise_path(library.entries[i].path), key)) return static_cast<int>(i);
    return static_cast<int>(named.front());
}

const AssetRef* find_texture(const AssetLibrary& library, const std::string& name) {
    int i = find_texture_index(library, name);
    return i < 0 ? nullptr : &library.entries[static_cast<size_t>(i)];
}

bool unpack_lzma_alone(std::vector<uint8_t>& data, size_t max_unpacked) {
    if (data.size() <= 13 || data[0] != 0x5D || max_unpacked == 0) return false;
    uint64_t stored = 0;
    for (int i = 0; i < 8; ++i) stored |= static_cast<uint64_t>(data[5 + i]) << (8 * i);
    // A stored size (anything but all ones) is one the decoder holds the
    // stream to, so one past the limit can never unpack: refuse it before
    // the decoder sets up its dictionary.
    if (stored != UINT64_MAX && stored > max_unpacked) return false;
    const size_t guess = data.size() * 6 + 4096;
    size_t cap = (stored == 0 || stored > 0xFFFFFFFFull) ? guess : static_cast<size_t>(stored);
    cap = std::min({cap, std::max(guess, kLzmaFirstBufferCap), max_unpacked});

    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&strm, kLzmaMemoryLimit) != LZMA_OK) return false;
    lzma_ret ret = LZMA_PROG_ERROR;
    try {
        std::vector<uint8_t> out(cap);
        strm.next_in = data.data();
        strm.avail_in = data.size();
        strm.next_out = out.data();
        strm.avail_out = out.size();
        for (;;) {
            ret = lzma_code(&strm, LZMA_FINISH);
            if (ret != LZMA_OK) break;
            if (strm.avail_out == 0) {
                // Doubling, up to the limit; a stream that fills the limit
                // and still goes on is refused.
                const size_t used = out.size();
                if (used >= max_unpacked) {
                    // Full at the limit: only the stream's end may follow.
                    uint8_t spare = 0;
                    strm.next_out = &spare;
                    strm.avail_out = 1;
                    ret = lzma_code(&strm, LZMA_FINISH);
                    if (ret == LZMA_STREAM_END && strm.avail_out == 1) break;
                    ret = LZMA_MEMLIMIT_ERROR;
                    break;
                }
                out.resize(used > max_unpacked / 2 ? max_unpacked : used * 2);
                strm.next_out = out.data() + used;
                strm.avail_out = out.size() - used;
            }
        }
        const uint64_t produced = strm.total_out;
        lzma_end(&strm);
        if (ret != LZMA_STREAM_END || produced == 0) return false;
        out.resize(static_cast<size_t>(produced));
        data.swap(out);
        return true;
    } catch (const std::bad_alloc&) {
        lzma_end(&strm);
        return false;
    }
}

bool read(const AssetRef& entry, std::vector<uint8_t>& out) {
    out.clear();
    FilePtr f(open_file(entry.source, "rb"), &std::fclose);
    if (!f) return false;
    if (entry.loose) {
        if (fseeko(f.get(), 0, SEEK_END) != 0) return false;
        off_t end = ftello(f.get());
        // Loose files are limited to what a 32-bit size can hold.
        if (end < 0 || static_cast<uint64_t>(end) > 0xFFFFFFFFull) return false;
        if (fseeko(f.get(), 0, SEEK_SET) != 0) return false;
        out.resize(static_cast<size_t>(end));
    } else {
        if (fseeko(f.get(), static_cast<off_t>(entry.offset), SEEK_SET) != 0) return false;
        out.resize(entry.size);
    }
    if (!out.empty() && std::fread(out.data(), 1, out.size(), f.get()) != out.size()) {
        // The archive or file is shorter than the entry says: no partial data.
        out.clear();
        return false;
    }
    f.reset();
    unpack_lzma_alone(out);
    return true;
}

void rebuild_indexes(AssetLibrary& library) {
    const std::vector<AssetRef>& entries = library.entries;
    std::vector<uint32_t> all(entries.size()), textures;
    for (size_t i = 0; i < entries.size(); ++i) {
        all[i] = static_cast<uint32_t>(i);
        if (entries[i].ext == "DTX") textures.push_back(static_cast<uint32_t>(i));
    }
    auto lookups = [&library, &entries, all = std::move(all), textures = std::move(textures)]() mutable {
        library.path_index.build(entries, std::move(all), EntryIndex::Key::path);
        library.texture_index.build(entries, textures, EntryIndex::Key::path);
        library.texture_name_index.build(entries, textures, EntryIndex::Key::name);
        library.texture_folder_index.build(entries, std::move(textures), EntryIndex::Key::folder);
    };
    // The lookups read only the entries' paths and extensions, the catalog
    // writes only their categories, groups and table names: for a large
    // library they are built on two threads at once.
    constexpr size_t kTwoThreadsFrom = 8192;
    std::thread helper;
    if (entries.size() >= kTwoThreadsFrom) {
        try {
            helper = std::thread([&lookups] {
                lower_thread_priority();
                lookups();
            });
        } catch (const std::system_error&) {
            // No thread to be had: everything on this one.
        }
    }
    if (!helper.joinable()) lookups();
    rebuild(library);
    if (helper.joinable()) helper.join();
}
