/*
 * Turns a texture name or a library entry into a decoded Image. load_named_texture sends "asset:"
 * names to the embedded pictures it is given, and every other name through find_texture to
 * decode_texture_asset, which hands the entry to decode_texture_entry. That function reads the
 * bytes and picks the picture decoder or the DTX decoder by extension. Every path empties `out`
 * first and again on failure, so a false return always leaves it empty.
 */
#include "scene/texture_loading.h"

#include "formats/dtx.h"

namespace {
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}
}  // namespace

bool decode_texture_asset(const AssetLibrary& library, const AssetRef& asset, Image& out) {
    (void)library;  // the asset names its own source; the library is where it came from
    return decode_texture_entry(asset, out);
}

AssetRef entry_for_reading(const AssetRef& found) {
    AssetRef entry;
    entry.source = found.source;
    entry.ext = found.ext;
    entry.offset = found.offset;
    entry.size = found.size;
    entry.loose = found.loose;
    return entry;
}

bool decode_texture_entry(const AssetRef& asset, Image& out) {
    out = Image{};
    std::vector<uint8_t> bytes;
    if (!read(asset, bytes) || bytes.empty()) return false;
    bool ok = is_picture_extension(asset.ext) ? decode_picture(bytes.data(), bytes.size(), asset.ext, out)
                                              : decode_dtx(bytes.data(), bytes.size(), out);
    if (!ok || out.width <= 0) {
        out = Image{};
        return false;
    }
    return true;
}

bool load_named_texture(const AssetLibrary& library, const std::vector<EmbeddedAsset>& assets,
                        const std::string& name, Image& out) {
    out = Image{};
    // The six-byte prefix alone passes too, which leaves an empty id.
    if (name.size() > 5 && name.compare(0, 6, "asset:") == 0) {
        std::string id = name.substr(6);
        for (const EmbeddedAsset& asset : assets) {
            if (asset.id != id) continue;
            if (asset.data.empty()) return false;
            // upper() changes only ASCII a to z, so "png" arrives as "PNG".
            bool ok = decode_picture(asset.data.data(), asset.data.size(), upper(asset.ext), out);
            if (!ok || out.width <= 0) {
                out = Image{};
                return false;
            }
            return true;
        }
        return false;
    }
    const AssetRef* asset = find_texture(library, name);
    return asset && decode_texture_asset(library, *asset, out);
}
