// Textures and pictures: DTX textures, TGA pictures and the dispatch to the
// general picture codec.
//
// Every decoder here turns bytes into an Image (8-bit RGBA, top row first).
// Only the largest image of a DTX file is decoded; the mipmaps, sections and
// command string that may follow it are ignored.
//
// Behaviour shared by all decoders:
// - The caller passes the whole file as (bytes, size); nothing is kept.
// - The result is true on success. On failure `out` is left empty (width and
//   height 0) and, when `error` is given, it receives a short English message.
// - A picture with a side of 0 decodes to an empty Image (width 0); callers
//   treat width 0 as "no picture".
// - Pure functions of their inputs; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/image.h"

// Size of the DTX header; the largest image's pixel data starts here.
constexpr size_t kDtxHeaderSize = 164;
// Smallest file the header check accepts.
constexpr size_t kDtxMinSize = 36;
// The version word every DTX file we read carries (bytes FB FF FF FF).
constexpr int32_t kDtxVersion = -5;
// Largest side a TGA picture may have.
constexpr int32_t kMaxTgaSide = 16384;

// Pixel formats of the largest DTX image (byte 26 of the header).
enum DtxFormat : uint8_t {
    kDtxBgra32 = 3,  // 32-bit pixels stored B, G, R, A
    kDtxDxt1 = 4,    // 8-byte blocks (BC1)
    kDtxDxt3 = 5,    // 16-byte blocks (BC2)
    kDtxDxt5 = 6,    // 16-byte blocks (BC3)
};

// The fields of the DTX header this program uses.
struct DtxHeader {
    uint32_t resource_type = 0;  // must be 0
    int32_t version = 0;         // must be kDtxVersion
    uint16_t width = 0;          // of the largest image
    uint16_t height = 0;
    uint8_t format = 0;          // a DtxFormat, or something unsupported
};

// Reads the header fields from the first bytes of a DTX file. False (with a
// message) when fewer than kDtxMinSize bytes are given, the resource type is
// not 0 or the version is not kDtxVersion. The format is not checked here.
bool read_dtx_header(const uint8_t* bytes, size_t size, DtxHeader& header, std::string* error = nullptr);

// Bytes of pixel data the largest image of a width x height texture needs in
// `format`, or 0 for a format that is not supported. Never overflows for
// 16-bit sides.
uint64_t dtx_data_size(uint8_t format, uint32_t width, uint32_t height);

// Decodes the largest image of a DTX file (formats 3, 4, 5 and 6).
bool decode_dtx(const uint8_t* bytes, size_t size, Image& out, std::string* error = nullptr);

// Fills an already sized `out` from block data in format kDtxDxt1, kDtxDxt3 or
// kDtxDxt5. `data` must hold dtx_data_size(format, out.width, out.height)
// bytes: this is not checked. Blocks run left to right, top row of blocks
// first; pixels of edge blocks that fall outside the image are dropped.
void decode_dxt_blocks(const uint8_t* data, int32_t width, int32_t height, uint8_t format, Image& out);

// Decodes a TGA picture: colour-map type 0, image type 2 (uncompressed) or 10
// (run-length), 24 or 32 bits per pixel, sides 1 to 16384, top-down or
// bottom-up. A run-length packet that runs past the last pixel is cut off.
bool decode_tga(const uint8_t* bytes, size_t size, Image& out, std::string* error = nullptr);

// Decodes a picture file by its extension: exactly "TGA" (upper case, no dot)
// goes to decode_tga; anything else to the picture codec (decode_image, which
// reads PNG, JPEG and BMP). Empty bytes fail.
bool decode_picture(const uint8_t* bytes, size_t size, const std::string& extension, Image& out,
                    std::string* error = nullptr);
