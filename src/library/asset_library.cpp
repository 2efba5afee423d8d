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

}  // namespace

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
    auto it = library.path_index.find(normalise_path(path));
    return it == library.path_index.end() ? -1 : static_cast<int>(it->second);
}

const AssetRef* find(const AssetLibrary& library, const std::string& path) {
    int i = find_index(library, path);
    return i < 0 ? nullptr : &library.entries[static_cast<size_t>(i)];
}

int find_texture_index(const AssetLibrary& library, const std::string& name) {
    const std::string key = normalise_path(name);
    if (auto it = library.texture_index.find(key); it != library.texture_index.end())
        return static_cast<int>(it->second);
    if (auto it = library.path_index.find(key); it != library.path_index.end()) {
        if (is_picture_extension(library.entries[it->second].ext)) return static_cast<int>(it->second);
    }
    auto it = library.texture_name_index.find(file_name(key));
    if (it == library.texture_name_index.end() || it->second.empty()) return -1;
    for (uint32_t i : it->second)
        if (ascii::ends(normalise_path(library.entries[i].path), key)) return static_cast<int>(i);
    return static_cast<int>(it->second.front());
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
    library.path_index.clear();
    library.texture_index.clear();
    library.texture_name_index.clear();
    library.texture_folder_index.clear();
    library.path_index.reserve(library.entries.size());
    for (size_t i = 0; i < library.entries.size(); ++i) {
        const AssetRef& e = library.entries[i];
        std::string key = normalise_path(e.path);
        const uint32_t id = static_cast<uint32_t>(i);
        if (e.ext == "DTX") {
            library.texture_index.emplace(key, id);
            library.texture_name_index[file_name(key)].push_back(id);
            size_t slash = key.rfind('/');
            library.texture_folder_index[slash == std::string::npos ? std::string() : key.substr(0, slash)]
                .push_back(id);
        }
        library.path_index.emplace(std::move(key), id);
    }
    rebuild(library);
}
