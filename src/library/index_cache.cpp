// Index cache: naming, encoding, bounded decoding, atomic writing.
#include "library/index_cache.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "formats/byte_reader.h"

namespace {

// Every cache file begins with these eight bytes; parse_cache rejects a file whose first eight
// bytes differ, so a change to the record layout needs a different value here.
const char kMagic[8] = {'E', 'M', 'L', 'I', 'D', 'X', '0', '7'};

// The archives' report rides in the entry list as records with an empty path,
// which no indexed file has: one record whose offset is the number of
// directories read through the decoder, then one per unreadable archive with
// the archive's path as its source. They come first, so that the entries
// proper still end the file.
const char kReportExt[] = "KST:ARCHIVES";
// parse_cache compares an empty-path record's ext against these two kinds only; a record of any
// other kind is read in full and then skipped.
const char kUnreadableExt[] = "KST:UNREADABLE";

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Appends little-endian fields to a buffer sized in advance.
struct Writer {
    // Must be resized to the final size before the first write, because bytes copies at pos
    // without growing the vector; encode_cache computes that size exactly.
    std::vector<uint8_t> out;
    size_t pos = 0;
    void bytes(const void* p, size_t n) {
        // A zero-length text copies nothing, so memcpy never sees the pointer of an empty string
        // or vector.
        if (n) std::memcpy(out.data() + pos, p, n);
        pos += n;
    }
    void u32(uint32_t v) {
        // Least significant byte first: 0x01020304 is written as 04 03 02 01.
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes(b, 4);
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    // A four-byte length and then the bytes, with no terminator: "ab" takes 6 bytes.
    void text(std::string_view s) {
        u32(static_cast<uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }
};

// Fails when the reader has already failed, when the length exceeds kCacheMaxText, or when fewer
// than that many bytes remain. The length is checked before want, and nothing is copied on
// failure.
bool get_text(ByteReader& r, std::string& out) {
    uint32_t n = r.u32();
    if (!r.ok || n > kCacheMaxText || !r.want(n)) return false;
    out.assign(reinterpret_cast<const char*>(r.data + r.pos), n);
    r.pos += n;
    return true;
}

// Where a length-prefixed text lies in the bytes, without copying it.
bool view_text(ByteReader& r, const char*& text, uint32_t& length) {
    // Same checks as get_text, but text points into the caller's bytes and is valid only while
    // they are.
    length = r.u32();
    if (!r.ok || length > kCacheMaxText || !r.want(length)) return false;
    text = reinterpret_cast<const char*>(r.data + r.pos);
    r.pos += length;
    return true;
}

}  // namespace

// The two constants are the 64-bit FNV offset basis and prime; each byte is xored in and then
// multiplied, with wraparound modulo 2^64.
uint64_t fnv1a64(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Only A to Z are folded, so "C:/Games" and "c:/games" share one cache file while other bytes are
// kept as they are.
std::string cache_path(const std::string& data_folder, const std::string& root) {
    std::string folded = root;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::filesystem::path p = utf8_path(data_folder);
    p /= "index-" + std::to_string(fnv1a64(folded)) + ".bin";
    return utf8_text(p);
}

// Layout: magic, signature text, archive count, record count, then records of path, ext and source
// texts, offset and size (u32), loose and category (u8). On failure library keeps only its cleared
// entries; the other fields change only on success.
bool parse_cache(const uint8_t* data, size_t size, const std::string& signature, AssetLibrary& library) {
    library.entries.clear();
    ByteReader r(data, size);
    char magic[8];
    if (!r.raw(magic, 8) || std::memcmp(magic, kMagic, 8) != 0) return false;
    std::string stored;
    if (!get_text(r, stored) || stored != signature) return false;
    uint32_t archives = r.u32();
    uint32_t count = r.u32();
    // 22 is the smallest record: three 4-byte lengths of empty texts, two u32 and two bytes. A
    // count of 1000 thus needs at least 22000 remaining bytes.
    if (!r.ok || count > kCacheMaxEntries) return false;
    // Each record takes at least 22 bytes; a count the file cannot hold fails
    // before anything is allocated for it.
    if (count > r.remaining() / 22) return false;
    // Entries are built in place, each text straight from the bytes, into
    // storage sized once.
    std::vector<AssetRef> entries;
    entries.reserve(count);
    PathArena paths;  // every path in a few shared blocks
    SharedText last_source;
    bool report = false;
    int deciphered = 0;
    std::vector<std::string> unreadable;
    for (uint32_t i = 0; i < count; ++i) {
        const char* path = nullptr;
        const char* ext = nullptr;
        uint32_t path_length = 0, ext_length = 0;
        if (!view_text(r, path, path_length) || !view_text(r, ext, ext_length)) return false;
        // In a report record the offset carries the deciphered count; size and both flag bytes are
        // read and discarded so that the next record starts at the right byte.
        if (path_length == 0) {
            std::string kind(ext, ext_length), source;
            if (!get_text(r, source)) return false;
            uint32_t offset = r.u32();
            r.u32();
            r.u8();
            r.u8();
            if (!r.ok) return false;
            if (kind == kReportExt) {
                report = true;
                // An offset above the int range is capped: 0x80000000 becomes 2147483647.
                deciphered = static_cast<int>(std::min<uint32_t>(offset, 0x7FFFFFFF));
            } else if (kind == kUnreadableExt) {
                unreadable.push_back(std::move(source));
            }
            continue;
        }
        // A failure after this point returns false, and the half-built local vector is discarded
        // without touching library.
        AssetRef& e = entries.emplace_back();
        e.path = paths.add(std::string_view(path, path_length));
        e.ext = extension_text(std::string_view(ext, ext_length));
        uint32_t source_length = r.u32();
        if (!r.ok || source_length > kCacheMaxText || !r.want(source_length)) return false;
        const char* source = reinterpret_cast<const char*>(r.data + r.pos);
        r.pos += source_length;
        e.offset = r.u32();
        e.size = r.u32();
        e.loose = r.u8() != 0;
        uint8_t cat = r.u8();
        if (!r.ok) return false;
        // Categories above 9 are stored as 9, so a byte of 12 reads back as 9.
        e.category = cat > 9 ? 9 : cat;
        // Consecutive entries of one archive share its path.
        const std::string& last = last_source.str();
        // A new shared text is made only when the source differs from the previous entry's.
        // Repeats of one archive that are not adjacent each get their own copy.
        if (last.size() != source_length || std::memcmp(last.data(), source, source_length) != 0)
            last_source = SharedText(std::string(source, source_length));
        e.source = last_source;
    }
    library.archive_count = static_cast<int>(archives);
    library.entries = std::move(entries);
    library.archive_report = report;
    // A cache without report records leaves deciphered_archives at 0 and unreadable_archives
    // empty, even if some were decoded.
    library.deciphered_archives = report ? deciphered : 0;
    library.unreadable_archives = report ? std::move(unreadable) : std::vector<std::string>();
    return true;
}

bool load_cache(const std::string& file, const std::string& signature, AssetLibrary& library) {
    library.entries.clear();
    FilePtr f(open_file(file, "rb"), &std::fclose);
    // The size comes from seeking to the end and telling, then rewinding for the read.
    if (!f || fseeko(f.get(), 0, SEEK_END) != 0) return false;
    off_t end = ftello(f.get());
    if (end < 0 || fseeko(f.get(), 0, SEEK_SET) != 0) return false;
    // Read into storage that is not zero-filled first: every byte is overwritten.
    const size_t size = static_cast<size_t>(end);
    // An empty file still gets a one-byte buffer; parse_cache then fails on the magic read.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!bytes) return false;
    // A short read, such as a file truncated while being read, reports false without parsing.
    if (size && std::fread(bytes.get(), 1, size, f.get()) != size) return false;
    return parse_cache(bytes.get(), size, signature, library);
}

std::vector<uint8_t> encode_cache(const std::string& signature, const AssetLibrary& library) {
    const bool report = library.archive_report;
    const size_t report_records = report ? 1 + library.unreadable_archives.size() : 0;
    // The byte count must match the writes below exactly: 8 magic, 4 for the signature length, the
    // signature, and 8 for the two counts. A report record adds 22 plus its kind and source; an
    // entry adds 12 length bytes, its texts, and 10 more.
    size_t total = 8 + 4 + signature.size() + 8;
    if (report) {
        total += 22 + sizeof kReportExt - 1;
        for (const std::string& a : library.unreadable_archives) total += 22 + sizeof kUnreadableExt - 1 + a.size();
    }
    for (const AssetRef& e : library.entries) total += 12 + e.path.size() + e.ext.size() + e.source.size() + 10;
    Writer w;
    w.out.resize(total);
    w.bytes(kMagic, 8);
    w.text(signature);
    w.u32(static_cast<uint32_t>(library.archive_count));
    // The record count includes the report records, so parse_cache reads them within the same
    // count.
    w.u32(static_cast<uint32_t>(library.entries.size() + report_records));
    auto report_record = [&](const char* kind, const std::string& source, uint32_t offset) {
        // The empty path is what marks the record as a report for parse_cache.
        w.text(std::string());
        w.text(kind);
        w.text(source);
        w.u32(offset);
        w.u32(0);
        w.u8(0);
        w.u8(0);
    };
    if (report) {
        // A negative deciphered count is stored as 0.
        report_record(kReportExt, std::string(), static_cast<uint32_t>(std::max(library.deciphered_archives, 0)));
        for (const std::string& a : library.unreadable_archives) report_record(kUnreadableExt, a, 0);
    }
    for (const AssetRef& e : library.entries) {
        w.text(e.path);
        w.text(e.ext);
        w.text(e.source.str());
        w.u32(e.offset);
        w.u32(e.size);
        w.u8(e.loose ? 1 : 0);
        // Only the low byte is kept; parse_cache caps values above 9.
        w.u8(static_cast<uint8_t>(e.category & 0xFF));
    }
    return std::move(w.out);
}

bool save_cache(const std::string& file, const std::string& signature, const AssetLibrary& library) {
    std::vector<uint8_t> bytes = encode_cache(signature, library);
    std::string why;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The failure reason is not passed on; the caller sees only true or false.
    return write_file_atomically(file, text, why) == FileWriteResult::ok;
}
