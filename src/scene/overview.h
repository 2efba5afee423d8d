// Overview (radar) pictures of a map: the map seen straight down, with its
// spawns, cameras and markers, a scale bar and a +Z arrow, and the affine
// transform that places any world point on the picture.
//
// The rules:
// - Floors. An upward-facing triangle has a unit normal with y >= 0.7. The
//   map's upward-facing area (sky and blank pieces left out) is summed in
//   8-unit height bins; a floor is the 40-unit window (the bin and two on
//   each side) with the most area left, as long as that window holds at
//   least 5% of the whole upward-facing area and lies at least 128 units
//   from every floor already found. Thin wall tops and stair steps hold too
//   little area to count. A floor's height is the area-weighted mean of its
//   window.
// - Bands. Floor i (lowest first) is drawn from its height - 32 (the lowest
//   floor: from the bottom of the map) up to its height + 256, but never
//   within 64 units of the next floor up, so that floor's slab does not
//   cover it. The whole-map picture cuts everything above the highest floor
//   + 256 (nothing when the map has no floor).
// - Transform. From the map's x/z bounds (whatever the slice), 4% margin on
//   each side; +Z points up the picture and +X right. The longer side has
//   `size` pixels. A pixel's centre is at whole coordinates: the pixel of a
//   world point is px = a*x + b*z + c, py = d*x + e*z + f.
//
// Drawing the items, the scale bar and the arrow happens on the CPU over the
// rendered picture, through the same transform, so a dot lands exactly where
// the JSON says it is. More layers (measurements, sight lines) can be drawn
// the same way: OverviewLayer takes the picture and the transform.
//
// Pure functions except render_overview_picture (GUI thread, GPU).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/image.h"
#include "formats/math_types.h"
#include "formats/world.h"
#include "scene/map_view.h"
#include "scene/renderer.h"

inline constexpr float kFloorUpY = 0.7f;
inline constexpr double kFloorShare = 0.05;
inline constexpr float kFloorSpacing = 128.0f;
inline constexpr float kCeilingAbove = 256.0f;
inline constexpr float kFloorBelow = 32.0f;
inline constexpr float kNextFloorGap = 64.0f;
// Metres per game unit: the exports' scale (export_map.h's kExportScale).
inline constexpr double kOverviewMetresPerUnit = 0.01;

struct FloorLevel {
    float height = 0;   // area-weighted mean height of the floor's window
    double area = 0;    // upward-facing area in the window (square units)
    float band_min = 0, band_max = 0;  // what the floor's own picture shows
};

// The map's floors, lowest first, with their bands. Reads the drawable
// ranges of view.scene over view.edited_vertices (as edited). Empty when no
// window holds 5% of the upward-facing area (or there is none).
std::vector<FloorLevel> find_floors(const MapView& view);

// The default band of a whole-map picture: the map's full height range cut
// at the highest floor + 256.
HeightSlice default_overview_slice(const MapView& view, const std::vector<FloorLevel>& floors);

struct OverviewTransform {
    int width = 0, height = 0;
    double units_per_pixel = 1;
    double left = 0, top = 0;  // world x of the picture's left edge, world z of its top edge
    // px = a*x + b*z + c, py = d*x + e*z + f (pixel centres at whole numbers).
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    // The height band the picture shows (off: the whole map), for layers
    // that draw only what lies in it.
    HeightSlice slice;
    void pixel(double x, double z, double& px, double& py) const {
        px = a * x + b * z + c;
        py = d * x + e * z + f;
    }
};

// The transform of a picture whose longer side is `size` pixels over the
// x/z bounds (min, max); the shorter side is at least 1 pixel.
OverviewTransform overview_transform(Vec3 bounds_min, Vec3 bounds_max, int size);

// The orthographic projection (view: identity) that draws world x/z onto
// the picture of `t`, looking down, with depth 0 at height y_top and 1 at
// y_bottom.
Mat4 overview_projection(const OverviewTransform& t, float y_bottom, float y_top);

enum OverviewLayerBits : unsigned {
    overview_spawns = 1,
    overview_cameras = 2,
    overview_markers = 4,
    overview_scale = 8,
    overview_all_layers = 15,
};

struct OverviewItem {
    std::string name;
    std::string kind;  // "spawn", "camera" or "marker"
    std::string team;  // "BL", "GR" or ""
    Vec3 world;
    double px = 0, py = 0;
    uint32_t colour = 0;  // ARGB
    bool label = false;   // its name is written beside it
};

// The spawns and cameras of the map (moved and hidden as edited) and the
// edit's markers, for the layers asked, inside `slice` (when on), placed
// with `t`.
std::vector<OverviewItem> overview_items(const MapView& view, const HeightSlice& slice, unsigned layers,
                                         const OverviewTransform& t);

// A layer drawn over the finished picture (after the items).
using OverviewLayer = std::function<void(Image& picture, const OverviewTransform& t)>;

enum class OverviewStyle { textured, plan };

struct OverviewRequest {
    int size = 2048;
    OverviewStyle style = OverviewStyle::textured;
    unsigned layers = overview_all_layers;
    HeightSlice slice;           // on: cut the map to it
    int max_tile = 0;            // 0: the device's own; > 0: force smaller tiles
    std::string font_file;       // the labels' TrueType font; empty: no labels
    std::vector<OverviewLayer> extra_layers;
};

struct OverviewResult {
    OverviewTransform transform;
    std::vector<OverviewItem> items;
    bool empty_slice = false;  // nothing of the map lies in the slice
    bool labels_drawn = true;  // false when labels were asked but no font could be read
};

// Renders the map (frame.map as edited, frame.overlay.props for props)
// straight down into `out` (RGBA; transparent where nothing is drawn) and
// draws the items, scale bar and arrow. `progress` as render_offscreen's.
// GUI thread. False with `error` on a failure (`out` then empty).
bool render_overview_picture(const MapView& view, bool props, const OverviewRequest& request, Image& out,
                             OverviewResult& result, std::string& error,
                             const std::function<bool(int, int)>& progress = {});

// The same in three steps, so a large picture can be drawn a band of rows
// at a time with the interface answering in between:
// begin_overview_picture works out the transform and projection (and the
// plan style's geometry) once; render_overview_rows draws rows y0 .. y0 +
// rows - 1 of the picture (before the items; RGBA, transparent where
// nothing is drawn); finish_overview_picture draws the items, scale bar,
// arrow and extra layers over the assembled picture. The plan holds no
// pointers into `view`: the view is given again to each step.
struct OverviewPicturePlan {
    OverviewTransform transform;
    Mat4 projection;
    bool empty_slice = false;
    std::vector<LineVertex> faces, edges;  // the plan style's geometry
};
bool begin_overview_picture(const MapView& view, const OverviewRequest& request, OverviewPicturePlan& plan,
                            std::string& error);
bool render_overview_rows(const MapView& view, bool props, const OverviewRequest& request,
                          const OverviewPicturePlan& plan, int y0, int rows, Image& out, std::string& error,
                          const std::function<bool(int, int)>& progress = {});
void finish_overview_picture(const MapView& view, const OverviewRequest& request, const OverviewPicturePlan& plan,
                             Image& picture, OverviewResult& result);

// The CPU half, on its own (tests): dots, labels, the scale bar and the
// arrow over `picture`.
void draw_overview_items(Image& picture, const OverviewTransform& t, const std::vector<OverviewItem>& items,
                         unsigned layers, const std::string& font_file, bool& labels_drawn);
