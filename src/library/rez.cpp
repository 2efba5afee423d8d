// REZ archive directory reader: header, block walk, next-record search.
#include "library/rez.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace lodesdk {
namespace {

// Only this many leading bytes are searched for the 0x1A header mark.
constexpr size_t kHeaderBytes = 256;
// Longest stored name a record may carry; both plausible and walk reject longer ones.
constexpr uint32_t kMaxName = 127;

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool is_hex(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Where the bytes come from: a file on disk or a buffer in memory.
struct Source {
    std::FILE* file = nullptr;
    const uint8_t* memory = nullptr;
    uint64_t size = 0;

    // The bounds test is written as n > size - pos, after pos <= size holds, so that a huge pos or
    // n cannot wrap around. A file read counts only when all n bytes arrive.
    bool read_at(uint64_t pos, size_t n, uint8_t* out) const {
        if (pos > size || n > size - pos) return false;
        if (memory) {
            if (n) std::memcpy(out, memory + pos, n);
            return true;
        }
        if (fseeko(file, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
        return std::fread(out, 1, n, file) == n;
    }
};

// A block looks like a directory when its first record is a plausible
// directory or file record.
bool plausible(const uint8_t* b, size_t s) {
    // A directory record needs 20 bytes: type 1, block position at 4, block size at 8, name length
    // at 16 and the name at 20. A file record needs 32: type 0, offset at 4, size at 8, type code
    // at 20, name length at 28 and the name at 32.
    if (s < 20) return false;
    uint32_t type = le32(b);
    if (type == 1) {
        uint32_t n = le32(b + 16);
        return n >= 1 && n <= kMaxName && s - 20 >= n;
    }
    if (type == 0) {
        if (s < 32) return false;
        uint32_t n = le32(b + 28);
        return n >= 1 && n <= kMaxName && s - 32 >= n;
    }
    return false;
}

// Start of the record after a name that ends at `l`: the name may be followed
// by a tail of 0 to 4 bytes and a 32-digit hexadecimal text.
size_t next_record(const uint8_t* b, size_t s, size_t l) {
    // A position counts as a record start when it is the block's end or holds a type word of 0 or
    // 1.
    auto taken = [&](size_t c) { return c == s || (c < s && s - c >= 4 && le32(b + c) <= 1); };
    // Gaps of 0 to 4 bytes are tried in turn. For example, a name ending at 50, followed by hex
    // digits at 51 to 82 and a type word 0 at 83, gives 83.
    for (size_t k = 0; k <= 4; ++k) {
        size_t at = l + k;
        if (at <= s && s - at >= 32) {
            bool hex = true;
            for (size_t i = 0; i < 32 && hex; ++i) hex = is_hex(b[at + i]);
            if (hex && taken(at + 32)) return at + 32;
        }
        // With no hex text, a record directly at l is not accepted, so the tail is then at least
        // one byte.
        if (k >= 1 && at <= s && taken(at)) return at;
    }
    // When nothing fits, the parse moves one byte past the name and the block loop decides from
    // the type word found there.
    return l + 1;
}

struct Walker {
    const Source& src;
    const ArchiveDecoder& decoder;
    RezListing& out;
    // Block positions already walked in this archive.
    std::unordered_set<uint64_t> walked;
    RezRootState root = RezRootState::plain;

    // `prefix` is where this directory's path ("/" + folders + "/") lies in
    // out.names; a file's path is that text followed by its stored name.
    void walk(uint64_t pos, uint64_t size, size_t prefix_at, size_t prefix_length, int depth) {
        if (depth > kRezMaxDepth || pos == 0 || size == 0 || pos > src.size || size > src.size - pos) return;
        // A repeated position returns here, which stops cycles and shared subtrees from being
        // listed twice.
        if (!walked.insert(pos).second) return;
        std::vector<uint8_t> block(static_cast<size_t>(size));
        if (!src.read_at(pos, block.size(), block.data())) return;
        const size_t s = block.size();
        RezRootState state = RezRootState::plain;
        if (!plausible(block.data(), s)) {
            state = RezRootState::no_decoder;
            if (decoder) {
                // The stored bytes are kept so that a block the decoder does not turn into a
                // directory is parsed as stored.
                std::vector<uint8_t> raw = block;
                decoder(block.data(), s, pos);
                state = RezRootState::deciphered;
                if (!plausible(block.data(), s)) {
                    block.swap(raw);
                    state = RezRootState::undecodable;
                }
            }
        }
        // Only the root block's state is reported through RezIndexInfo.
        if (depth == 0) root = state;
        const uint8_t* b = block.data();
        size_t p = 0;
        // Each record needs at least 20 bytes; the test on s - p keeps the subtraction from
        // underflowing.
        while (p <= s && s - p >= 20) {
            uint32_t type = le32(b + p);
            // Any type word above 1 ends this block's listing.
            if (type > 1) break;
            if (type == 1) {
                uint32_t n = le32(b + p + 16);
                if (n < 1 || n > kMaxName || s - (p + 20) < n) break;
                // The folder's own path is written once, for its files to copy.
                if (out.names.size() + prefix_length + n + 1 > 0xFFFFFFFFull) return;
                const size_t sub_at = out.names.size();
                out.names.append(out.names, prefix_at, prefix_length)
                    .append(reinterpret_cast<const char*>(b + p + 20), n)
                    .push_back('/');
                // The subdirectory is walked before the next record is read, so the records come
                // out depth first in directory order.
                walk(le32(b + p + 4), le32(b + p + 8), sub_at, prefix_length + n + 1, depth + 1);
                p = next_record(b, s, p + 20 + n);
            } else {
                if (s - p < 32) break;
                uint32_t n = le32(b + p + 28);
                if (n < 1 || n > kMaxName || s - (p + 32) < n) break;
                // Paths are found by 32-bit positions: a directory whose
                // paths would not fit ends the walk there.
                if (out.names.size() + prefix_length + n > 0xFFFFFFFFull) return;
                RezRecord e;
                e.name_offset = static_cast<uint32_t>(out.names.size());
                e.name_length = static_cast<uint32_t>(prefix_length + n);
                out.names.append(out.names, prefix_at, prefix_length)
                    .append(reinterpret_cast<const char*>(b + p + 32), n);
                e.type_code = le32(b + p + 20);
                e.offset = le32(b + p + 4);
                e.size = le32(b + p + 8);
                out.records.push_back(e);
                p = next_record(b, s, p + 32 + n);
            }
        }
    }
};

bool index_source(const Source& src, const ArchiveDecoder& decoder, RezListing& out, RezIndexInfo* info) {
    // The file must hold a full 256-byte header before the mark is searched for.
    if (src.size < kHeaderBytes) return false;
    uint8_t head[kHeaderBytes];
    if (!src.read_at(0, kHeaderBytes, head)) return false;
    const void* mark = std::memchr(head, 0x1A, kHeaderBytes);
    if (!mark) return false;
    size_t h = static_cast<size_t>(static_cast<const uint8_t*>(mark) - head);
    // Thirteen bytes from the mark hold the mark, a 4-byte field, the root position at +5 and the
    // root size at +9.
    if (kHeaderBytes - h < 13) return false;  // version, root position, root size
    uint32_t root_pos = le32(head + h + 5);
    uint32_t root_size = le32(head + h + 9);
    if (root_pos == 0 || root_size == 0) return false;
    if (root_pos > src.size || root_size > src.size - root_pos) return false;
    Walker w{src, decoder, out, {}};
    const size_t root_at = out.names.size();
    // The root's path "/" is written once, and every path below it starts with a copy of it.
    out.names.push_back('/');
    w.walk(root_pos, root_size, root_at, 1, 0);
    // info is written only when the header was valid, even if the walk then listed nothing.
    if (info) info->root = w.root;
    return true;
}

}  // namespace

// The bytes are taken from the high byte down and zero bytes are skipped, so code 0x58544400 gives
// "XTD".
std::string rez_type_extension(uint32_t code) {
    std::string ext;
    for (int i = 3; i >= 0; --i) {
        char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (c) ext.push_back(c);
    }
    return ext;
}

static void to_entries(const RezListing& listing, std::vector<RezIndexEntry>& out) {
    out.reserve(out.size() + listing.records.size());
    for (const RezRecord& r : listing.records) {
        RezIndexEntry e;
        // Each path is copied out of the shared text into its own string.
        e.name = std::string(listing.name(r));
        e.ext = rez_type_extension(r.type_code);
        e.offset = r.offset;
        e.size = r.size;
        out.push_back(std::move(e));
    }
}

bool rez_list(const std::string& path, const ArchiveDecoder& decoder, RezListing& out, RezIndexInfo* info) {
    // The file is closed on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(open_file(path, "rb"), &std::fclose);
    if (!f) return false;
    // The archive's size comes from seeking to its end; the walker's reads then seek back to each
    // block.
    if (fseeko(f.get(), 0, SEEK_END) != 0) return false;
    off_t end = ftello(f.get());
    if (end < 0) return false;
    Source src;
    src.file = f.get();
    src.size = static_cast<uint64_t>(end);
    return index_source(src, decoder, out, info);
}

bool rez_index(const std::string& path, const ArchiveDecoder& decoder, std::vector<RezIndexEntry>& out,
               RezIndexInfo* info) {
    RezListing listing;
    if (!rez_list(path, decoder, listing, info)) return false;
    to_entries(listing, out);
    return true;
}

bool rez_index_bytes(const uint8_t* data, size_t size, const ArchiveDecoder& decoder,
                     std::vector<RezIndexEntry>& out, RezIndexInfo* info) {
    Source src;
    src.memory = data;
    // The decoder only ever runs on the walker's copy of each block, so the caller's bytes stay as
    // given.
    src.size = size;
    RezListing listing;
    if (!index_source(src, decoder, listing, info)) return false;
    to_entries(listing, out);
    return true;
}

}  // namespace lodesdk
