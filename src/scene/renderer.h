// The stage renderer: the map in two passes with its lightmaps, the props,
// objects, markers and selection box over it, or the single model of a
// viewer. Draws through the GPU device (platform/gpu.h) and sets every state
// it depends on before each draw; it keeps no state of its own beyond a
// scratch list of point and line vertices whose capacity is reused from
// frame to frame.
//
// What the caller provides each frame is a StageFrame: the mode, the stage
// rectangle, the cameras, the map view (map_view.h) with its overlay
// switches and selection, or the viewer's model. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu.h"
#include "scene/camera.h"
#include "scene/map_objects.h"
#include "scene/map_view.h"
#include "scene/picking.h"
#include "scene/view_math.h"

// Colours (ARGB).
inline constexpr uint32_t kClearColour = 0xFF0A0A0C;
inline constexpr uint32_t kUntexturedFactor = 0xFF9A9AA2;
inline constexpr uint32_t kModelAmbient = 0xFF76767E;
inline constexpr uint32_t kCameraColour = 0xFF7FC3DE;
inline constexpr uint32_t kOtherObjectColour = 0xFFE8B650;
inline constexpr uint32_t kSelectionColour = 0xFFFFCC30;
inline constexpr uint32_t kMaxTrianglesPerDraw = 300000;

// The colour of a marker kind ("spawn_bl", "spawn_gr", "spawn", "camera",
// "note"; anything else gets magenta).
uint32_t marker_colour(std::string_view kind);

// A point or line vertex (the coloured layout, 16 bytes).
struct LineVertex {
    Vec3 position;
    uint32_t colour = 0;  // ARGB
};
static_assert(sizeof(LineVertex) == 16, "coloured vertex layout");

// The viewer's model and switches (viewer mode).
struct ViewerDraw {
    const ModelBatchDraw* batches = nullptr;
    std::size_t batch_count = 0;
    bool wireframe = false;  // "Wireframe"
    bool lit = true;         // "Lit"
    bool textured = true;    // "Textured"
    bool turntable = false;  // turns the model 0.6 radian per second of gui_time
    double gui_time = 0;
};

struct StageFrame {
    StageMode mode = StageMode::none;
    StageRect stage;
    const FlyCamera* fly = nullptr;
    const OrbitCamera* orbit = nullptr;
    // Map mode.
    MapView map;
    OverlayOptions overlay;
    Selection selection;
    // Extra line segments over the map (the camera path while its section is
    // open): pairs of vertices, drawn with the markers' lines. May be null.
    const std::vector<LineVertex>* extra_lines = nullptr;
    // Translucent coloured triangles over the map (what a spot can see):
    // three vertices each, depth tested against the map but not written,
    // blended by their colours' alpha. May be null.
    const std::vector<LineVertex>* extra_triangles = nullptr;
    // Viewer mode.
    ViewerDraw viewer;
};

// The whole stage, between the clear and the GUI's draw. Does nothing in
// mode none; restores the viewport to the whole back buffer.
void draw_stage(const StageFrame& frame);

// The two-pass map draw with the given matrices (in `base`). Only when the
// scene is ready and has a vertex buffer.
void draw_map(const MapView& view, const GpuDrawState& base);

// Props, objects, markers and the selection box.
void draw_map_overlays(const StageFrame& frame, const GpuDrawState& base);

// Writes the slice into the state's height clip (off when the slice is).
// draw_map and draw_map_overlays apply the map view's slice themselves.
void apply_height_slice(GpuDrawState& state, const HeightSlice& slice);
// The map alone as the stage draws it, for pictures: the pieces (with the
// sky, lighting and textures as the view options say) and the props when
// the frame's props switch is on; no object dots, markers, hover or
// selection outlines. Draws with the given matrices into whatever target and
// viewport are set.
void draw_map_picture(const StageFrame& frame, const Mat4& view, const Mat4& projection);

// The lights, material and stage states of props, the viewer and thumbnails,
// written into `state` (matrices untouched).
void setup_model_lighting(GpuDrawState& state);

// Draws one mesh of a model with `state` (usually from setup_model_lighting)
// and the batch's texture on stage 0. A batch without a vertex buffer, an
// index buffer or triangles is skipped. This is the call the props and the
// viewer draw through.
void draw_model_batch(GpuDrawState& state, const ModelBatchDraw& batch);

// Appends the 12 edges of the box (min, max) transformed by m (row-vector
// convention, translation in m[12..14]) as 24 line vertices.
void add_box_lines(Vec3 min, Vec3 max, const Mat4& m, uint32_t colour, std::vector<LineVertex>& out);

// A texture from RGBA rows (top row first); with mipmaps the full chain,
// retried without when that fails. None for a size below 1.
GpuTexture create_rgba_texture(int width, int height, const uint8_t* rgba, bool mipmaps);

// The view and projection draw_stage uses for the current mode and stage
// size; false in mode none.
bool stage_matrices(const StageFrame& frame, Mat4& view, Mat4& projection);
