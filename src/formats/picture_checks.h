// Structure checks made before a picture reaches a decoder, the same on
// every platform (stb_image on Linux, WIC on Windows):
// - a PNG must be whole: every chunk fits in the bytes given and an IEND
//   chunk ends it (decoders fill the rows of a cut-off file with garbage,
//   which would reach the user as a half-broken texture);
// - a JPEG's Huffman tables must fit their 256 symbol slots, every scan must
//   use tables defined before it, and DC tables must hold no symbol above 15.
// Bytes that are neither PNG nor JPEG pass unchecked.
#pragma once

#include <cstddef>
#include <cstdint>

bool picture_structure_is_sound(const uint8_t* bytes, size_t size);
