// Image codec: general pictures in and PNG out.
//
// decode_image decodes the first frame of a PNG, JPEG or BMP picture into
// 8-bit RGBA (top row first). It fails when the codec fails or when the
// decoded width or height is 0 or above 16384; `out` is then left with width 0.
//
// encode_png returns a complete PNG file holding the image as 8-bit RGBA, or
// an empty result on any failure or when width or height is not above 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/image.h"

constexpr int32_t kMaxPictureSide = 16384;

bool decode_image(const uint8_t* bytes, size_t size, Image& out);
std::vector<uint8_t> encode_png(const Image& image);
