// Asset library: path helpers, lookups, reading with LZMA unpacking, indexes.
#include "library/asset_library.h"
#include "platform/files.h"
#include "formats/ascii.h"

#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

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
std::string_view key_of(const std::string& path, EntryIndex::Key key) {
    size_t skip = 0;
    while (skip < path.size() && (path[skip] == '/' || path[skip] == '\\' || path[skip] == '.')) ++skip;
    if (key == EntryIndex::Key::path) return std::string_view(path).substr(skip);
    size_t last = path.size();
    while (last > skip && !is_separator(path[last - 1])) --last;
    // `last` is just past the last separator, or `skip` when there is none.
    if (key == EntryIndex::Key::name) return std::string_view(path).substr(last);
    return last > skip ? std::string_view(path).substr(skip, last - 1 - skip) : std::string_view();
}

uint64_t folded_hash(std::string_view text) {
    uint64_t h = 14695981039346656037ull;
    for (char c : text) {
        h ^= static_cast<unsigned char>(fold(c));
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

bool folded_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

}  // namespace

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
    std::vector<uint32_t> key_number(ids.size());
    std::vector<uint32_t> first;  // first entry of each key
    std::vector<uint32_t> count;
    for (size_t k = 0; k < ids.size(); ++k) {
        const std::string_view text = key_of(entries[ids[k]].path, key);
        size_t slot = folded_hash(text) & mask;
        for (;;) {
            const uint32_t at = slots_[slot];
            if (at == 0) {
                slots_[slot] = static_cast<uint32_t>(first.size() + 1);
                key_number[k] = static_cast<uint32_t>(first.size());
                first.push_back(ids[k]);
                count.push_back(1);
                break;
            }
            if (folded_equal(key_of(entries[first[at - 1]].path, key), text)) {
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

std::string normalise_path(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) out.push_back(c == '\\' ? '/' : lower(c));
    size_t skip = 0;
    while (skip < out.size() && (out[skip] == '/' || out[skip] == '.')) ++skip;
    out.erase(0, skip);
    return out;
}

std::string file_name(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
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

bool is_picture_extension(const std::string& ext) {
    return ext == "PNG" || ext == "TGA" || ext == "JPG" || ext == "JPEG" || ext == "BMP";
}

bool is_indexed_extension(const std::string& ext) {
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
    library.path_index.build(entries, std::move(all), EntryIndex::Key::path);
    library.texture_index.build(entries, textures, EntryIndex::Key::path);
    library.texture_name_index.build(entries, textures, EntryIndex::Key::name);
    library.texture_folder_index.build(entries, std::move(textures), EntryIndex::Key::folder);
    rebuild(library);
}
