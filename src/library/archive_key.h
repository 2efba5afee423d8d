// Where the decoder for enciphered archive directories comes from.
//
// The game's newer archives keep their directory blocks enciphered; the key
// lives in the installation's server.dll. Two steps, each replaceable:
//   key provider:    server.dll path -> key bytes, or nothing
//   decoder factory: key bytes       -> ArchiveDecoder, or nothing
// The built-in pair knows no cipher: the provider yields no key for every
// server.dll and the factory no decoder for any key, so enciphered archives
// list nothing (see docs/library.md). Tests and future ciphers plug their own
// pair in through `ArchiveCipher`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/rez.h"

using ArchiveKeyProvider = std::function<std::optional<std::vector<uint8_t>>(const std::string& server_dll)>;
using ArchiveDecoderFactory = std::function<lodesdk::ArchiveDecoder(const std::vector<uint8_t>& key)>;

struct ArchiveCipher {
    ArchiveKeyProvider key_provider;
    ArchiveDecoderFactory decoder_factory;
};

// The built-in key provider: no known key location, so no key.
std::optional<std::vector<uint8_t>> builtin_archive_key(const std::string& server_dll);

// The built-in decoder factory: no known cipher, so an empty decoder.
lodesdk::ArchiveDecoder builtin_archive_decoder(const std::vector<uint8_t>& key);

// The built-in pair above.
ArchiveCipher builtin_archive_cipher();

// Runs the two steps for `server_dll` (empty: none found). Returns an empty
// decoder when there is no server.dll, no key, or no decoder for the key.
lodesdk::ArchiveDecoder make_archive_decoder(const ArchiveCipher& cipher, const std::string& server_dll);
