// The map's baked lighting in the exports.
//
// A gathered ExportModel (export_map.h, gathered with keep_lighting) carries,
// for every map triangle, the scene lightmap it is lit by and its lightmap
// coordinates. apply_export_lighting turns that into one of two forms:
//
//   - uv2: the lightmaps are packed into as few pages as fit
//     `page_size` x `page_size` (one texel of padding around each, copied
//     from its edge, so bilinear filtering never reaches a neighbour); every
//     lit triangle gets a second UV set into its page, and its material
//     refers to the page (the glTF writer makes it the occlusion texture read
//     through TEXCOORD_1). Props and unlit triangles keep one UV set.
//   - baked: for the lit triangles, pictures where each texel is the
//     texture times the lighting exactly as the renderer blends them (the
//     texture sampled with repeat, the lightmap bilinearly with clamp,
//     multiplied, doubled when "Brighter lighting (x2)" is on, clamped; the
//     texture's alpha kept). Triangles connected by edges whose corners have
//     the same positions and texture coordinates form one chart covering their texture
//     coordinate range, so a texture repeated over a large surface is baked
//     over the whole surface; a chart whose triangles cover less than half of
//     that range is cut in two, again and again, so its empty inside takes
//     no room. Charts are laid out at `texel_scale` times the
//     texture's own resolution, all scaled down together when their area
//     would pass `max_texels`, and a single chart larger than a page is
//     scaled to fit one. The charts are packed into atlas pages (one texel of
//     padding, filled from the nearest baked texels) and the lit triangles
//     are regrouped into one mesh per page whose first UV set addresses it.
//     A triangle that mostly lies on earlier triangles of its chart in
//     texture space (a face folded back over its neighbour) moves to a chart
//     of its own; where triangles still overlap a little, the first one drawn
//     keeps the shared texels.
//
// Both leave the model without its lightmap source data. Untextured lit
// geometry bakes the renderer's grey (0x9A9AA2) at 64 x 64 texels per unit.
// Pure: no GPU, no globals; any thread. Baking draws its charts on up to
// eight threads of its own, joined before it returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_model.h"
#include "scene/map_scene.h"

enum class ExportLightingMode : uint8_t { none = 0, uv2 = 1, baked = 2 };

struct ExportLightingOptions {
    ExportLightingMode mode = ExportLightingMode::none;
    // baked: texels per texel of the texture (1: the texture's own density).
    float texel_scale = 1.0f;
    // baked: the most texels all charts may take together (256 MiB of RGBA
    // at the default).
    uint64_t max_texels = 64ull << 20;
    // Largest page side, in texels.
    int32_t page_size = 4096;
    // The renderer's "Brighter lighting (x2)": lighting counts double.
    bool overbright = false;
};

// "none", "uv2", "baked".
const char* export_lighting_name(ExportLightingMode mode);
// Parses one of the names above (exactly); false for anything else.
bool parse_export_lighting(std::string_view text, ExportLightingMode& out);
// The interface's label: "none", "glTF lightmaps", "baked into textures".
const char* export_lighting_label(ExportLightingMode mode);

struct ExportLightingSummary {
    size_t pages = 0;          // lightmap or baked pages made
    uint64_t texels = 0;       // their total area
    size_t lit_triangles = 0;  // triangles that got lighting
    float scale = 1.0f;        // baked: the density used, relative to the textures' own
    std::string text;          // one line for the log
};

// Lays the lighting into `model` as `options.mode` says; `lightmaps` are
// the scene's (their pixels must still be there: a lightmap whose pixel
// count does not match its size counts as none). With mode none, only the
// source data is dropped.
ExportLightingSummary apply_export_lighting(ExportModel& model, const std::vector<Lightmap>& lightmaps,
                                            const ExportLightingOptions& options);

// One rectangle to place: `w` x `h` texels (padding included).
struct AtlasItem {
    int32_t w = 0, h = 0;
    int32_t page = -1, x = 0, y = 0;  // where it went
};

// Packing into pages no larger than `max_side` on either side: items sorted
// by height, each placed bottom-left on the skyline of those before it (where
// its top stays lowest), a new page when it would pass the bottom. The page width is the smallest power of two (at most
// `max_side`) that holds the total area in a square, or the widest item;
// each page's height is cut to its lowest free line. Every item must fit
// `max_side`. Returns the page sizes (width, height).
std::vector<std::pair<int32_t, int32_t>> pack_atlas(std::vector<AtlasItem>& items, int32_t max_side);
