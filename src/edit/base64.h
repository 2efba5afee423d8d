// Base64 with the standard alphabet (A-Z, a-z, 0-9, '+', '/').
//
// Encoding pads the last group with '=' to four characters and never breaks
// lines. Decoding is lenient about layout: line feeds, carriage returns,
// spaces and '=' are skipped wherever they stand; any other character outside
// the alphabet makes the data damaged. Bits left over at the end are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string base64_encode(const uint8_t* data, size_t size);
inline std::string base64_encode(const std::vector<uint8_t>& data) {
    return base64_encode(data.data(), data.size());
}

// Decodes text into out (replacing its contents). Returns false, with out
// emptied, when a character is outside the alphabet. The output never exceeds
// three quarters of the text's length.
bool base64_decode(std::string_view text, std::vector<uint8_t>& out);
