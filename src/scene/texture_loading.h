// Loading one texture or picture by name, for texture swaps, the exporters,
// the viewers and thumbnails.
//
// Pure CPU work: reads through the asset library and decodes into an Image.
// Safe on any thread as long as the library and the assets are not being
// replaced meanwhile.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "edit/edit_document.h"
#include "formats/image.h"
#include "library/asset_library.h"

// Reads an asset's bytes (asset library `read`) and decodes them: assets whose
// extension is "PNG", "TGA", "JPG", "JPEG" or "BMP" as pictures
// (decode_picture), anything else as DTX. True only when the read succeeded,
// the bytes are not empty, the decode succeeded and the width is above 0; on
// failure `out` is left empty.
bool decode_texture_asset(const AssetLibrary& library, const AssetRef& asset, Image& out);

// The same, for an entry that stands alone (a copy of the library's, as a
// worker thread holds it): only its source, offset, size, loose flag and
// extension are read.
bool decode_texture_entry(const AssetRef& asset, Image& out);

// Such a stand-alone copy of a library entry: only what reading and decoding
// look at, so a worker's copy depends on nothing the library keeps.
AssetRef entry_for_reading(const AssetRef& found);

// A name longer than 5 bytes that begins with "asset:" names a picture
// embedded in the edit document (`assets`, matched by id byte for byte),
// decoded with decode_picture by its recorded extension (upper-cased). Any
// other name is looked up with find_texture and decoded with
// decode_texture_asset. True only when a picture with a width above 0 came out.
bool load_named_texture(const AssetLibrary& library, const std::vector<EmbeddedAsset>& assets,
                        const std::string& name, Image& out);
