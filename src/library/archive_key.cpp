#include "library/archive_key.h"

std::optional<std::vector<uint8_t>> builtin_archive_key(const std::string& server_dll) {
    // Where the game keeps the directory key inside server.dll is not known
    // to this program; every server.dll yields no key.
    return std::nullopt;
}

lodesdk::ArchiveDecoder builtin_archive_decoder(const std::vector<uint8_t>& key) {
    // The game's directory cipher is not known to this program.
    return {};
}

ArchiveCipher builtin_archive_cipher() { return {builtin_archive_key, builtin_archive_decoder}; }

lodesdk::ArchiveDecoder make_archive_decoder(const ArchiveCipher& cipher, const std::string& server_dll) {
    if (server_dll.empty() || !cipher.key_provider || !cipher.decoder_factory) return {};
    std::optional<std::vector<uint8_t>> key = cipher.key_provider(server_dll);
    if (!key || key->empty()) return {};
    return cipher.decoder_factory(*key);
}
