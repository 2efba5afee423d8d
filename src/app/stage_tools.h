// The stage's analysis tools: the measuring tape, the sightline and "What
// can be seen from here", and the measurements and sightlines kept in the
// edit document.
//
// A tool takes the stage's clicks while it is on (select_stage_tool):
// measure and sightline take two points (a click on a surface, or on a
// marker), the viewshed one spot. A sightline's ends are raised by the eye
// height (settings: standing or crouching); the viewshed's eye is its spot
// raised the same way. The sightline is worked out through the open map's
// ray tree once it is in; the viewshed runs on worker threads over a copy
// of what it needs (the tree, the shown triangles, the loaded props), so an
// edit or a map change never races it: a new map cancels it, and after an
// edit it is worked out again from the same spot (update_stage_tools).
//
// The interface draws what these functions give (stage_tool_lines,
// stage_tool_labels, viewshed_overlay) and calls them on clicks and keys.
// GUI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "edit/edit_document.h"
#include "scene/analysis.h"
#include "scene/overview.h"
#include "scene/renderer.h"

struct App;

enum class StageTool : int { none = 0, measure = 1, sightline = 2, viewshed = 3 };

// The grid the stage's viewshed is worked out on, samples per side.
inline constexpr int kStageViewshedSamples = 512;

struct ViewshedJob;

// A label over the stage, anchored at a world point.
struct StageLabel {
    Vec3 at;
    std::string text;
    uint32_t colour = 0;  // ARGB of the text
};

// The kept sightlines' answers, worked out again whenever the map or the
// list changes.
struct KeptSightAnswer {
    KeptLine line;
    RayHit hit;
    std::string text;
};

struct StageTools {
    StageTool tool = StageTool::none;
    int points = 0;  // points of the line being made: 0, 1 or 2
    Vec3 a, b;       // as clicked (a sightline's ends before the eye height)
    bool crouch = false;  // sightlines and the viewshed from the crouching eye

    // The sightline between the two points, once the ray tree could answer.
    bool sight_done = false;
    RayHit sight_hit;
    std::string sight_text;

    // The kept lines selected in the inspector's lists (-1: none).
    int selected_measure = -1;
    int selected_sightline = -1;
    std::vector<KeptSightAnswer> kept_answers;
    uint64_t kept_version = UINT64_MAX;  // the map state the answers are for (shown triangles, props)

    // What can be seen from here: the running job, the last result and the
    // triangles drawn for it.
    std::shared_ptr<ViewshedJob> job;
    std::thread worker;
    bool viewshed_pending = false;  // a spot chosen, waiting for the ray tree
    Vec3 viewshed_eye;
    std::shared_ptr<const Viewshed> viewshed;
    uint64_t viewshed_version = 0;    // vertices version it was worked out on
    std::vector<Prop> viewshed_props;  // the props it was worked out with
    std::vector<LineVertex> viewshed_mesh;
    std::string viewshed_text;  // "S of F floor samples in sight"

    StageTools() = default;
    StageTools(const StageTools&) = delete;
    StageTools& operator=(const StageTools&) = delete;
    ~StageTools();  // cancels and joins a running job
};

// Turns `tool` on (the line in progress and the selection are cleared), or
// off when it is on.
void select_stage_tool(App& app, StageTool tool);
// Escape: clears the line in progress, or the viewshed (cancelling a
// running one); with nothing to clear turns the tool off. False when no
// tool is on (Escape then means something else).
bool escape_stage_tool(App& app);
// A click on the stage at (x, y) (back-buffer pixels) while a tool is on:
// a marker within the picking radius gives its position, else the surface
// under the pointer. True when the click was the tool's.
bool stage_tool_click(App& app, float x, float y);
// The point a click at (x, y) gives: a marker's position or a surface point.
bool stage_tool_point(App& app, float x, float y, Vec3& out);

// Standing or crouching: the sightline in progress is worked out again.
void toggle_crouch(App& app);
// Sets the standing or crouching eye height (clamped to 1..1000); `save`
// writes the settings (at the end of a drag).
void set_eye_height(App& app, bool crouching, float height, bool save);
// The eye above the floor now (standing or crouching, from the settings).
float sight_eye_height(const App& app);

// The text of the line in progress ("" until it has two points).
std::string stage_tool_text(const App& app);

// "Keep": pins the finished measurement or sightline into the edit
// document as one undo step. False when there is nothing to keep.
bool keep_stage_line(App& app);
bool can_keep_stage_line(const App& app);
// Deletes a kept measurement or sightline (one undo step).
bool delete_kept_measure(App& app, int index);
bool delete_kept_sightline(App& app, int index);

// Starts working out what can be seen from `eye` (the eye itself, no
// height added): cancels a running job; waits for the ray tree when it is
// not in yet (update_stage_tools starts it then).
void start_viewshed(App& app, Vec3 eye);
// Cancels a running viewshed and drops the result.
void clear_viewshed(StageTools& tools);
bool viewshed_running(const App& app);
// Rows done over rows, 0..1, of the running job.
float viewshed_progress(const App& app);
// The result no longer matches the map (an edit since).
bool viewshed_out_of_date(const App& app);

// Everything the tools keep about the open map: the line in progress, the
// viewshed (cancelled) and the selections. A map opened or closed.
void reset_stage_tools(App& app);

// Once a frame: drops the tools' state when the map closed, works out the
// sightline once the tree is in, installs a finished viewshed, refreshes
// the kept sightlines' answers after an edit.
void update_stage_tools(App& app);

// The lines the stage draws: the line in progress, the kept measurements and
// sightlines (the selected ones brighter), end ticks.
void stage_tool_lines(const App& app, std::vector<LineVertex>& lines);
// Labels of the line in progress and of the selected kept lines.
std::vector<StageLabel> stage_tool_labels(const App& app);
// The viewshed's translucent triangles, or null.
const std::vector<LineVertex>* viewshed_overlay(const App& app);

// The triangles of a viewshed, a little above the floor: green where it is
// seen, dark where not; one quad per run of like samples along a row.
void viewshed_mesh(const Viewshed& shed, std::vector<LineVertex>& out);

// A segment drawn over an overview picture.
struct OverviewSegment {
    Vec3 from, to;
    uint32_t colour = 0;  // ARGB
};
// Draws the segments over the picture where `t` places them (x and z), a
// line about 1/600 of the picture's longer side wide with a dot at each
// end; pixels outside the picture are skipped.
void draw_overview_segments(Image& picture, const OverviewTransform& t, const std::vector<OverviewSegment>& segments);
// The kept measurements and sightlines of the open map as segments (a
// blocked sightline green to its first hit, red after it; worked out with
// the ray tree, waited for when still building).
std::vector<OverviewSegment> kept_line_segments(App& app);
// The overview layer that draws them.
OverviewLayer kept_lines_overview_layer(App& app);

// The colours the tools draw with (ARGB).
inline constexpr uint32_t kMeasureColour = 0xFF5CC8FF;
inline constexpr uint32_t kSightClearColour = 0xFF3DDC6E;
inline constexpr uint32_t kSightBlockedColour = 0xFFFF4A4A;
