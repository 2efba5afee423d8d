// DTX textures and TGA pictures.
//
// [SECTION] DTX header
// [SECTION] Block decoding (DXT1, DXT3, DXT5)
// [SECTION] DTX
// [SECTION] TGA
// [SECTION] Picture dispatch
#include "formats/dtx.h"

#include <bit>
#include <cstring>

#include "formats/byte_reader.h"
#include "formats/image_codec.h"

namespace {

// Resets `out` to an empty Image, so failure always leaves width and height 0. Returns false so
// callers can write `return fail(...)`.
bool fail(Image& out, std::string* error, const char* message) {
    out = Image{};
    if (error) *error = message;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] DTX header
// ---------------------------------------------------------------------------

bool read_dtx_header(const uint8_t* bytes, size_t size, DtxHeader& header, std::string* error) {
    // Checked before any read, so the reads up to byte 26 cannot run short: 36 bytes exceed the 27
    // read.
    if (size < kDtxMinSize) {
        if (error) *error = "DTX file too short for its header";
        return false;
    }
    ByteReader r(bytes, size);
    // Bytes 0–3 hold the resource type, 4–7 the version, 8–9 the width and 10–11 the height.
    header.resource_type = r.u32();
    header.version = r.i32();
    header.width = r.u16();
    header.height = r.u16();
    // Bytes 12 to 25 are skipped unread.
    r.seek(26);
    header.format = r.u8();
    // All fields are stored before they are validated, so on false `header` may still hold the
    // values read.
    if (header.resource_type != 0) {
        if (error) *error = "not a DTX texture (resource type is not 0)";
        return false;
    }
    if (header.version != kDtxVersion) {
        if (error) *error = "unsupported DTX version";
        return false;
    }
    return true;
}

uint64_t dtx_data_size(uint8_t format, uint32_t width, uint32_t height) {
    // Each side is rounded up to whole 4-pixel blocks. A 5x3 texture has 2x1 = 2 blocks: 16 bytes
    // in DXT1, 32 in DXT3 or DXT5, and 5*3*4 = 60 bytes in BGRA32.
    const uint64_t blocks = ((uint64_t(width) + 3) / 4) * ((uint64_t(height) + 3) / 4);
    switch (format) {
        case kDtxBgra32: return uint64_t(width) * height * 4;
        case kDtxDxt1: return blocks * 8;
        case kDtxDxt3:
        case kDtxDxt5: return blocks * 16;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Block decoding (DXT1, DXT3, DXT5)
// ---------------------------------------------------------------------------

namespace {

inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Copies the top bits into the empty low bits so that full scale reaches 255. A red of 31 gives
// 248|7 = 255; a green of 63 gives 252|3 = 255.
inline void expand565(uint32_t c, uint32_t rgb[3]) {
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// Pixels are handled as 32-bit words whose bytes in memory are R, G, B, A.
static_assert(std::endian::native == std::endian::little, "pixel words assume a little-endian machine");
inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }

// Decodes one block into 16 pixel words, row by row. Specialised per format
// so that the per-block work has no format branches.
template <uint8_t format>
inline void decode_block(const uint8_t* block, uint32_t tile[16]) {
    // DXT3 and DXT5 blocks carry 8 bytes of alpha before the 8 colour bytes; DXT1 blocks hold
    // colour only.
    const uint8_t* colour = format == kDtxDxt1 ? block : block + 8;
    const uint32_t c0 = le16(colour), c1 = le16(colour + 2);
    const uint32_t indices = le32(colour + 4);

    uint32_t a[3], b[3];
    expand565(c0, a);
    expand565(c1, b);
    uint32_t palette[4];
    // DXT1 uses four colours only when c0 > c1; otherwise it uses three colours plus transparent
    // black at index 3. DXT3 and DXT5 always use four colours.
    const bool four_colours = c0 > c1 || format != kDtxDxt1;
    // Blocks with their own alpha OR it in below, so their colours start at alpha 0.
    const uint32_t opaque = format == kDtxDxt1 ? 255 : 0;
    palette[0] = rgba(a[0], a[1], a[2], opaque);
    palette[1] = rgba(b[0], b[1], b[2], opaque);
    if (four_colours) {
        // Colours at one third and two thirds between the endpoints. With a = 255 and b = 0 they
        // are 170 and 85.
        palette[2] = rgba((2 * a[0] + b[0]) / 3, (2 * a[1] + b[1]) / 3, (2 * a[2] + b[2]) / 3, opaque);
        palette[3] = rgba((a[0] + 2 * b[0]) / 3, (a[1] + 2 * b[1]) / 3, (a[2] + 2 * b[2]) / 3, opaque);
    } else {
        palette[2] = rgba((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, opaque);
        palette[3] = 0;
    }
    if constexpr (format == kDtxDxt1) {
        // Each pixel has a 2-bit index, pixel k (row*4 + column) taking bits 2k and 2k+1.
        for (int k = 0; k < 16; ++k) tile[k] = palette[(indices >> (2 * k)) & 3];
    } else if constexpr (format == kDtxDxt3) {
        // Sixteen 4-bit alphas, pixel k taking bits 4k to 4k+3. Multiplying by 17 maps 15 to 255
        // and 8 to 136.
        const uint64_t nibbles = uint64_t(le32(block)) | (uint64_t(le32(block + 4)) << 32);
        for (int k = 0; k < 16; ++k)
            tile[k] = palette[(indices >> (2 * k)) & 3] | (uint32_t(((nibbles >> (4 * k)) & 15) * 17) << 24);
    } else {
        const uint32_t a0 = block[0], a1 = block[1];
        uint32_t alpha[8];
        alpha[0] = a0 << 24;
        alpha[1] = a1 << 24;
        if (a0 > a1) {
            // Eight-value mode: six steps between the endpoints. With a0 = 255 and a1 = 0,
            // alpha[2] = 1530/7 = 218 and alpha[7] = 255/7 = 36.
            for (uint32_t i = 1; i <= 6; ++i) alpha[i + 1] = (((7 - i) * a0 + i * a1) / 7) << 24;
        } else {
            // Six-value mode: four steps between the endpoints, then fixed 0 and 255 at indices 6
            // and 7.
            for (uint32_t i = 1; i <= 4; ++i) alpha[i + 1] = (((5 - i) * a0 + i * a1) / 5) << 24;
            alpha[6] = 0;
            alpha[7] = 255u << 24;
        }
        // Bytes 2 to 7 hold forty-eight bits of 3-bit alpha indices, pixel k taking bits 3k to
        // 3k+2.
        const uint64_t bits = uint64_t(le32(block + 2)) | (uint64_t(le16(block + 6)) << 32);
        for (int k = 0; k < 16; ++k) tile[k] = palette[(indices >> (2 * k)) & 3] | alpha[(bits >> (3 * k)) & 7];
    }
}

// Walks the continuous block stream, advancing `data` by one block size per block. Each 4x4 tile
// is written straight into `out`, which must already be width x height.
template <uint8_t format>
void decode_blocks_as(const uint8_t* data, int32_t width, int32_t height, Image& out) {
    constexpr size_t block_size = format == kDtxDxt1 ? 8 : 16;
    const int32_t blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
    const size_t stride = size_t(width) * 4;
    uint32_t tile[16];
    for (int32_t by = 0; by < blocks_y; ++by) {
        // The bottom row of blocks may be short. A height of 6 leaves 2 rows for the second row of
        // blocks.
        const int32_t rows = height - by * 4 < 4 ? height - by * 4 : 4;
        uint8_t* row0 = out.pixels.data() + size_t(by) * 4 * stride;
        for (int32_t bx = 0; bx < blocks_x; ++bx, data += block_size) {
            decode_block<format>(data, tile);
            const int32_t cols = width - bx * 4 < 4 ? width - bx * 4 : 4;
            // Each block column covers 4 pixels of 4 bytes, so it starts 16 bytes further along
            // the row.
            uint8_t* dst = row0 + size_t(bx) * 16;
            if (rows == 4 && cols == 4) {
                for (int32_t y = 0; y < 4; ++y) std::memcpy(dst + size_t(y) * stride, tile + 4 * y, 16);
            } else {
                // Edge blocks copy only the `cols` pixels that lie inside the image.
                for (int32_t y = 0; y < rows; ++y)
                    std::memcpy(dst + size_t(y) * stride, tile + 4 * y, size_t(cols) * 4);
            }
        }
    }
}

}  // namespace

void decode_dxt_blocks(const uint8_t* data, int32_t width, int32_t height, uint8_t format, Image& out) {
    // Non-positive sides do nothing. An unsupported format also leaves `out` untouched.
    if (width <= 0 || height <= 0) return;
    switch (format) {
        case kDtxDxt1: decode_blocks_as<kDtxDxt1>(data, width, height, out); break;
        case kDtxDxt3: decode_blocks_as<kDtxDxt3>(data, width, height, out); break;
        case kDtxDxt5: decode_blocks_as<kDtxDxt5>(data, width, height, out); break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] DTX
// ---------------------------------------------------------------------------

bool decode_dtx(const uint8_t* bytes, size_t size, Image& out, std::string* error) {
    DtxHeader header;
    if (!read_dtx_header(bytes, size, header, error)) {
        out = Image{};
        return false;
    }
    // The format is checked here because read_dtx_header does not check it.
    if (header.format != kDtxBgra32 && header.format != kDtxDxt1 && header.format != kDtxDxt3 &&
        header.format != kDtxDxt5)
        return fail(out, error, "unsupported DTX pixel format");
    const uint64_t need = dtx_data_size(header.format, header.width, header.height);
    // The size test comes first so the subtraction cannot wrap. A 4x4 DXT1 texture needs 8 bytes,
    // so its file must be at least 172 bytes long.
    if (size < kDtxHeaderSize || need > size - kDtxHeaderSize)
        return fail(out, error, "DTX pixel data is truncated");

    // A side of 0 leaves no picture; keep both sides 0 so nobody sees a
    // half-empty image.
    if (header.width == 0 || header.height == 0) {
        out = Image{};
        return true;
    }
    // Sized before decoding, because both paths below write into the pixels in place.
    out.resize(header.width, header.height);
    const uint8_t* data = bytes + kDtxHeaderSize;
    if (header.format == kDtxBgra32) {
        const size_t count = size_t(header.width) * header.height;
        uint8_t* dst = out.pixels.data();
        for (size_t i = 0; i < count; ++i, data += 4, dst += 4) {
            // Swaps bytes 0 and 2 to turn B, G, R, A into R, G, B, A.
            dst[0] = data[2];
            dst[1] = data[1];
            dst[2] = data[0];
            dst[3] = data[3];
        }
    } else {
        // The block data was already checked above to be long enough for these sides.
        decode_dxt_blocks(data, header.width, header.height, header.format, out);
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] TGA
// ---------------------------------------------------------------------------

bool decode_tga(const uint8_t* bytes, size_t size, Image& out, std::string* error) {
    if (size < 18) return fail(out, error, "TGA file too short for its header");
    // Header bytes: 0 is the ID length, 1 the colour-map type, 2 the image type, 12–15 the sides,
    // 16 the depth, and bit 5 of byte 17 marks top-down rows.
    const uint32_t id_length = bytes[0];
    const uint8_t colour_map_type = bytes[1], image_type = bytes[2];
    const int32_t width = int32_t(le16(bytes + 12)), height = int32_t(le16(bytes + 14));
    const uint32_t bits = bytes[16];
    const bool top_down = (bytes[17] & 0x20) != 0;
    if (colour_map_type != 0) return fail(out, error, "colour-mapped TGA pictures are not supported");
    if (image_type != 2 && image_type != 10) return fail(out, error, "unsupported TGA image type");
    if (bits != 24 && bits != 32) return fail(out, error, "unsupported TGA pixel depth");
    // Both sides come from 16-bit fields and cannot be negative, so only 0 and the upper limit
    // need testing.
    if (width == 0 || height == 0 || width > kMaxTgaSide || height > kMaxTgaSide)
        return fail(out, error, "TGA picture size out of range");

    const size_t b = bits / 8;
    const size_t count = size_t(width) * size_t(height);
    // Pixel data starts after the 18-byte header and the image ID.
    size_t p = 18 + id_length;
    if (p > size) return fail(out, error, "TGA pixel data is truncated");
    const size_t left = size - p;
    if (image_type == 2) {
        if (count * b > left) return fail(out, error, "TGA pixel data is truncated");
    } else {
        // Every packet covers at most 128 pixels with at least 1 + b bytes, so
        // a stream shorter than this cannot cover the picture: refuse it before
        // allocating the output.
        const size_t min_packets = (count + 127) / 128;
        // For example, 1000 pixels at 24 bits need at least 8 packets of at least 4 bytes each, so
        // 32 bytes. Dividing `left` rather than multiplying avoids overflow.
        if (min_packets > left / (1 + b)) return fail(out, error, "TGA run-length data is truncated");
    }

    out.resize(width, height);
    uint8_t* pixels = out.pixels.data();
    const size_t stride = size_t(width) * 4;
    size_t i = 0;  // next pixel number
    size_t x = 0, y = 0;
    // Stores pixel i. Bottom-up files fill the last image row first. Blue and red are swapped, and
    // 24-bit pixels get alpha 255.
    auto put = [&](const uint8_t* src) {
        const size_t row = top_down ? y : size_t(height) - 1 - y;
        uint8_t* dst = pixels + row * stride + x * 4;
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = b == 4 ? src[3] : 255;
        ++i;
        if (++x == size_t(width)) {
            x = 0;
            ++y;
        }
    };

    if (image_type == 2) {
        for (size_t k = 0; k < count; ++k) put(bytes + p + k * b);
        return true;
    }
    while (i < count) {
        if (p >= size) return fail(out, error, "TGA run-length data is truncated");
        const uint8_t h = bytes[p++];
        // The low 7 bits plus 1 give 1 to 128 pixels. A header of 0x85 is a run of 6 copies of one
        // pixel.
        const size_t n = size_t(h & 0x7F) + 1;
        if (h & 0x80) {
            if (b > size - p) return fail(out, error, "TGA run-length data is truncated");
            const uint8_t* src = bytes + p;
            p += b;
            // The `i < count` test cuts off a packet that runs past the last pixel.
            for (size_t k = 0; k < n && i < count; ++k) put(src);
        } else {
            if (n * b > size - p) return fail(out, error, "TGA run-length data is truncated");
            for (size_t k = 0; k < n && i < count; ++k) put(bytes + p + k * b);
            // Advances past the whole packet, even when part of it was cut off.
            p += n * b;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Picture dispatch
// ---------------------------------------------------------------------------

bool decode_picture(const uint8_t* bytes, size_t size, const std::string& extension, Image& out,
                    std::string* error) {
    // The extension test is exact: "tga" and ".TGA" go to the general codec.
    if (size == 0) return fail(out, error, "picture file is empty");
    if (extension == "TGA") return decode_tga(bytes, size, out, error);
    if (!decode_image(bytes, size, out)) return fail(out, error, "picture could not be decoded");
    return true;
}
