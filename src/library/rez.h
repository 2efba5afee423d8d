// REZ archive directory reader.
//
// `rez_index` lists every file an archive's directory blocks describe: its
// path inside the archive, its extension (from the record's type code) and the
// byte range that holds it. File contents are never read.
//
// Enciphered directory blocks: when a block does not look like a directory as
// stored and a decoder is given, the block is deciphered in place and used
// when it then looks right; otherwise the stored bytes are parsed as they are
// (an enciphered archive without a decoder therefore lists nothing).
//
// Bad data never stops the whole walk: each block stops at its first record
// that does not fit, a directory whose block lies outside the file is skipped,
// nesting stops at depth 12 (root = 0), and each block position is walked at
// most once per archive so that directory records that point back at their
// own block (or fan out into the same blocks) cannot blow up the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lodesdk {

struct RezIndexEntry {
    std::string name;  // "/" + directories + "/" + stored name (bytes as stored)
    std::string ext;   // from the type code, may be empty
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The same listing without a heap text per file: every path lies in one
// shared text, one after another in directory order.
struct RezRecord {
    uint32_t name_offset = 0;  // where the path starts in RezListing::names
    uint32_t name_length = 0;
    uint32_t type_code = 0;    // see rez_type_extension
    uint32_t offset = 0;
    uint32_t size = 0;
};
struct RezListing {
    std::string names;
    std::vector<RezRecord> records;
    std::string_view name(const RezRecord& r) const { return std::string_view(names).substr(r.name_offset, r.name_length); }
};

// Deciphers `length` bytes in place; `position` is the absolute archive
// position of the first byte. Only ever called on whole directory blocks.
using ArchiveDecoder = std::function<void(uint8_t* bytes, size_t length, uint64_t position)>;

// Deepest directory level walked (root = 0).
constexpr int kRezMaxDepth = 12;

// What became of an archive's root directory block.
enum class RezRootState {
    plain,         // it looked like a directory as stored
    deciphered,    // it did after the decoder ran over it
    no_decoder,    // it did not look like a directory and no decoder was given
                   // (enciphered, or damaged): nothing was listed from it
    undecodable,   // it did not look like a directory, as stored or deciphered
};

// Why an archive listed what it did; filled by rez_index when asked for.
struct RezIndexInfo {
    RezRootState root = RezRootState::plain;
};

// True for the two states in which the root block could not be read.
inline bool rez_root_unreadable(RezRootState s) {
    return s == RezRootState::no_decoder || s == RezRootState::undecodable;
}

// Reads the archive at `path` (UTF-8). Appends every file found to `out`,
// depth first in directory order. Returns false when the file cannot be
// opened, is shorter than 256 bytes, has no 0x1A in its first 256 bytes (or
// the header fields after it do not fit there), the root position or size is
// 0, or the root block runs past the end of the file. True otherwise, even
// when nothing was listed. `decoder` may be empty. When `info` is given and
// the call returns true, it tells what became of the root directory block, so
// that a caller can tell an empty archive from one it could not read.
bool rez_index(const std::string& path, const ArchiveDecoder& decoder, std::vector<RezIndexEntry>& out,
               RezIndexInfo* info = nullptr);

// The same walk into the compact form (appended to `out`).
bool rez_list(const std::string& path, const ArchiveDecoder& decoder, RezListing& out, RezIndexInfo* info = nullptr);

// The same walk over an archive held in memory (used by the fuzz target and
// tests). The bytes are not modified.
bool rez_index_bytes(const uint8_t* data, size_t size, const ArchiveDecoder& decoder,
                     std::vector<RezIndexEntry>& out, RezIndexInfo* info = nullptr);

// The extension a type code gives: its non-zero bytes in reverse order
// (bytes 'X','T','D',0 give "DTX").
std::string rez_type_extension(uint32_t type_code);

}  // namespace lodesdk
