/*
 * Runs the stage's click tools (measuring, sightlines, and what can be seen from a spot) and keeps
 * chosen lines in the edit document as undoable edits. It turns all of this into line vertices,
 * labels and overview strokes. update_stage_tools runs after clicks and each frame: it installs a
 * finished viewshed, relaunches a stale one, and reworks sightline answers when answers_key or the
 * kept list changes. The viewshed runs on a worker thread over a ViewshedJob that holds its own
 * copies of everything it reads. The GUI thread only reads the job's atomics until done is set,
 * then joins the worker.
 */
#include "app/stage_tools.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/stage_access.h"
#include "base/log.h"
#include "base/settings.h"
#include "edit/undo.h"
#include "platform/system.h"
#include "scene/picking.h"

// The worker's record: its own copy of everything the rays read, so the GUI
// thread may edit, refit or close the map while it runs.
struct ViewshedJob {
    // Set by stop_job. The row loop checks it before each row and also hands it to viewshed_rows,
    // so a cancel stops work inside a row too.
    std::atomic<bool> cancel{false};
    // Stored last by the worker, after rays and ms. install_viewshed reads the results only once
    // it sees this flag.
    std::atomic<bool> done{false};
    // Rows finished so far, read by viewshed_progress.
    std::atomic<int> rows_done{0};
    // Shared row counter: each fetch_add hands a row to exactly one of the two threads.
    std::atomic<int> next_row{0};

    // The tree is copied so that rebuilding the app's tree cannot touch the worker.
    RayTree tree;
    std::vector<SceneVertex> vertices;
    std::vector<int32_t> piece_of_triangle;
    MapScene scene;  // only the ranges and the bounds
    // Per range, what hittable_ranges gave for the app's view at launch.
    std::vector<uint8_t> hittable;
    bool props_on = false;
    // Owns the vertex bytes and indices that view.meshes point into, so the job never reads the
    // prop model cache.
    struct PropCopy {
        bool loaded = false;
        PropView view;
        std::vector<std::vector<uint8_t>> vertex_bytes;
        std::vector<std::vector<uint32_t>> indices;
        std::vector<PickMesh> meshes;
    };
    std::vector<PropCopy> props;

    std::shared_ptr<Viewshed> shed;
    // Totals for the log line written on install.
    uint64_t rays = 0;
    double ms = 0;
};

namespace {

// Answers from the copies taken at launch. A prop whose lookup failed then stays unloaded and
// answers false.
bool job_prop(const void* context, std::size_t index, PropView& out) {
    const ViewshedJob& job = *static_cast<const ViewshedJob*>(context);
    if (index >= job.props.size() || !job.props[index].loaded) return false;
    out = job.props[index].view;
    return true;
}

// Only the fields the rays read are set; the others keep MapView's defaults.
MapView job_view(const ViewshedJob& job) {
    MapView v;
    v.scene = &job.scene;
    v.edited_vertices = &job.vertices;
    v.piece_of_triangle = &job.piece_of_triangle;
    v.props.count = job.props.size();
    v.props.context = &job;
    v.props.lookup = &job_prop;
    return v;
}

// Copies a loaded prop's picking meshes into the job.
void copy_prop(ViewshedJob::PropCopy& out, const PropView& view) {
    out.loaded = true;
    out.view = view;
    // The job draws nothing, so the draw batches are not copied.
    out.view.batches = nullptr;
    out.view.batch_count = 0;
    std::vector<std::size_t> strides;
    for (std::size_t i = 0; i < view.mesh_count; ++i) {
        const PickMesh& m = view.meshes[i];
        // A mesh without vertices or indices is dropped, so out.meshes can hold fewer meshes than
        // view.meshes.
        if (!m.vertices || !m.indices) continue;
        out.vertex_bytes.emplace_back(m.vertices, m.vertices + std::size_t(m.vertex_count) * m.stride);
        out.indices.emplace_back(m.indices, m.indices + m.index_count);
        strides.push_back(m.stride);
    }
    // The PickMesh records are built from the copied sizes. For example, 100 vertices at stride 32
    // are 3200 bytes and read back as 100 vertices; a stride of 0 is divided as 1.
    for (std::size_t i = 0; i < out.vertex_bytes.size(); ++i) {
        PickMesh m;
        m.vertices = out.vertex_bytes[i].data();
        m.stride = strides[i];
        m.vertex_count = uint32_t(out.vertex_bytes[i].size() / std::max<std::size_t>(m.stride, 1));
        m.indices = out.indices[i].data();
        m.index_count = uint32_t(out.indices[i].size());
        out.meshes.push_back(m);
    }
    // Taken after the last push_back, since growth of meshes moves its storage.
    out.view.meshes = out.meshes.data();
    out.view.mesh_count = out.meshes.size();
}

// Blocks until the worker and its helper have left their loop. It runs before any job state is
// dropped, because destroying a joinable std::thread ends the program.
void stop_job(StageTools& t) {
    if (t.job) t.job->cancel.store(true);
    if (t.worker.joinable()) t.worker.join();
    t.job.reset();
}

// The tools work on the edited map only, never while the original map is shown.
bool map_ready(const App& app) { return app.map.open && app.map.scene.ready && !app.map.showing_original; }

std::string one_decimal(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", v);
    // snprintf prints a small negative such as -0.04 as -0.0, which is shown as 0.0.
    return std::strcmp(text, "-0.0") == 0 ? "0.0" : text;
}

// A sightline's answer as the stage labels it.
std::string sight_label(const MapView& view, const RayHit& hit, Vec3 from, Vec3 to) {
    if (hit.kind == RayHitKind::none) return "Clear, " + one_decimal(length(to - from)) + " units";
    std::string text = sightline_text(view, hit);  // "blocked by ..."
    text[0] = 'B';
    return text;
}

void push_line(std::vector<LineVertex>& out, Vec3 a, Vec3 b, uint32_t colour) {
    out.push_back({a, colour});
    out.push_back({b, colour});
}

// A small cross at a point, so an end stays visible on any floor.
void push_cross(std::vector<LineVertex>& out, Vec3 p, float r, uint32_t colour) {
    push_line(out, p - Vec3{r, 0, 0}, p + Vec3{r, 0, 0}, colour);
    push_line(out, p - Vec3{0, 0, r}, p + Vec3{0, 0, r}, colour);
}

uint32_t dimmed(uint32_t argb) {
    // Each channel is scaled to three fifths with integer division, so 200 becomes 120; the alpha
    // is forced opaque.
    uint32_t r = ((argb >> 16) & 0xFF) * 3 / 5, g = ((argb >> 8) & 0xFF) * 3 / 5, b = (argb & 0xFF) * 3 / 5;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// A sightline drawn green up to its first hit and red after it.
void push_sightline(std::vector<LineVertex>& out, Vec3 from, Vec3 to, const RayHit& hit, bool bright) {
    uint32_t clear = bright ? kSightClearColour : dimmed(kSightClearColour);
    uint32_t blocked = bright ? kSightBlockedColour : dimmed(kSightBlockedColour);
    if (hit.kind == RayHitKind::none) {
        push_line(out, from, to, clear);
    } else {
        push_line(out, from, hit.point, clear);
        push_line(out, hit.point, to, blocked);
        push_cross(out, hit.point, 6, blocked);
    }
}

// y is the vertical axis: crosses lie in x and z, and the eye marker drops along y.
Vec3 raised(Vec3 p, float h) { return p + Vec3{0, h, 0}; }

// What the sightlines' answers depend on besides their ends: the shown
// triangles (their version), the placed props and whether props count.
uint64_t answers_key(const App& app) {
    // Folds the bytes in, in a fixed order, with a xor-and-multiply hash. The "|" after each prop
    // keeps the number and order of props in the key.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const uint64_t version = app.map.lists.vertices_version;
    mix(&version, sizeof version);
    const bool props = app.overlay.props;
    mix(&props, sizeof props);
    for (const Prop& p : app.edit.document.edits.props) {
        mix(p.matrix.m, sizeof p.matrix.m);
        mix(p.model.data(), p.model.size());
        mix(p.skin.data(), p.skin.size());
        mix("|", 1);
    }
    return h;
}

}  // namespace

// Cancels and joins any running viewshed worker.
StageTools::~StageTools() { stop_job(*this); }

float sight_eye_height(const App& app) {
    // Whichever height is in use is clamped to 1..1000, whatever the settings hold.
    return std::clamp(app.tools.crouch ? app.settings.crouch_height : app.settings.eye_height, 1.0f, 1000.0f);
}

void toggle_crouch(App& app) {
    app.tools.crouch = !app.tools.crouch;
    // The picked sightline's answer depends on the eye height, so it is worked out again.
    app.tools.sight_done = false;
}

void set_eye_height(App& app, bool crouching, float height, bool save) {
    float& h = crouching ? app.settings.crouch_height : app.settings.eye_height;
    // A non-finite height keeps the current value. Otherwise 0.5 becomes 1 and 5000 becomes 1000.
    const float v = std::isfinite(height) ? std::clamp(height, 1.0f, 1000.0f) : h;
    if (v != h) {
        h = v;
        // Only a change to the height in use makes the picked sightline stale.
        if (app.tools.crouch == crouching) app.tools.sight_done = false;
    }
    // With save set, the settings are written even when the value did not change.
    if (save) save_settings(app.settings);
}

void select_stage_tool(App& app, StageTool tool) {
    StageTools& t = app.tools;
    // Choosing the active tool again turns it off; either way the picked points are dropped.
    t.tool = t.tool == tool ? StageTool::none : tool;
    t.points = 0;
    t.sight_done = false;
    // The tool takes the stage's clicks: nothing stays selected (and no
    // gizmo stands in the way).
    if (t.tool != StageTool::none) app.selection = Selection{};
    switch (t.tool) {
    case StageTool::measure: set_status_line("Measure: click two points"); break;
    case StageTool::sightline: set_status_line("Sightline: click two points or markers"); break;
    case StageTool::viewshed: set_status_line("What can be seen from here: click a spot or a marker"); break;
    default: break;
    }
}

bool escape_stage_tool(App& app) {
    StageTools& t = app.tools;
    if (t.tool == StageTool::none) return false;
    // Escape clears one layer at a time: first a viewshed (running, waiting or shown), then the
    // picked points, then the tool itself. It returns false only when no tool is active, so the
    // caller can give Escape to something else.
    if (t.tool == StageTool::viewshed && (t.job || t.viewshed || t.viewshed_pending)) {
        clear_viewshed(t);
        return true;
    }
    if (t.points > 0) {
        t.points = 0;
        t.sight_done = false;
        return true;
    }
    t.tool = StageTool::none;
    return true;
}

bool stage_tool_point(App& app, float x, float y, Vec3& out) {
    if (!map_ready(app)) return false;
    // A marker under the pointer (within the picking radius) gives its place.
    if (app.overlay.markers) {
        // The nearest marker on screen within the radius wins. Because of d <= best, a later
        // marker at the same distance takes over. Markers that do not project onto the screen are
        // skipped.
        float best = kPickRadiusSquared;
        bool found = false;
        for (const Marker& m : app.edit.document.edits.markers) {
            float sx = 0, sy = 0;
            if (!project_to_screen(app.fly, app.stage, m.pos, sx, sy)) continue;
            float d = (sx - x) * (sx - x) + (sy - y) * (sy - y);
            if (d <= best) {
                best = d;
                out = m.pos;
                found = true;
            }
        }
        if (found) return true;
    }
    map_rays_current(app.rays, app.map, false);  // brings a built tree up to date after edits
    return surface_point_at(app_map_view(app), app.overlay, app.fly, app.stage, x, y, out);
}

bool stage_tool_click(App& app, float x, float y) {
    StageTools& t = app.tools;
    // Returns true for every click while a tool is active on a ready map, even a miss, so the
    // caller can treat the click as taken.
    if (t.tool == StageTool::none || !map_ready(app)) return false;
    Vec3 p;
    if (!stage_tool_point(app, x, y, p)) {
        set_status_line("Nothing there to measure from: click on the map");
        return true;
    }
    // The viewshed's eye is the clicked point raised by the eye height in use.
    if (t.tool == StageTool::viewshed) {
        start_viewshed(app, raised(p, sight_eye_height(app)));
        return true;
    }
    // The points cycle: with none or two picked, a click starts a new pair at a; with one picked,
    // it sets b. A third click starts over.
    if (t.points != 1) {
        t.a = p;
        t.points = 1;
        t.sight_done = false;
    } else {
        t.b = p;
        t.points = 2;
        t.sight_done = false;
        if (t.tool == StageTool::measure) set_status_line(measurement_text(measure(t.a, t.b)));
    }
    // Works out the sightline at once when the tree is ready, instead of on the next frame.
    update_stage_tools(app);
    return true;
}

std::string stage_tool_text(const App& app) {
    const StageTools& t = app.tools;
    if (t.points < 2) return "";
    if (t.tool == StageTool::measure) return measurement_text(measure(t.a, t.b));
    // Until update_stage_tools has an answer, the label says it is waiting for the tree.
    if (t.tool == StageTool::sightline) return t.sight_done ? t.sight_text : "Waiting for the map's ray tree...";
    return "";
}

bool can_keep_stage_line(const App& app) {
    const StageTools& t = app.tools;
    return map_ready(app) && t.points == 2 && (t.tool == StageTool::measure || t.tool == StageTool::sightline);
}

bool keep_stage_line(App& app) {
    if (!can_keep_stage_line(app)) return false;
    StageTools& t = app.tools;
    // The undo step is recorded before the push, so one undo removes the kept line.
    record_undo(app.edit);
    EditSet& edits = app.edit.document.edits;
    if (t.tool == StageTool::measure) {
        edits.measures.push_back(KeptLine{t.a, t.b});
        t.selected_measure = int(edits.measures.size()) - 1;
        set_status_line("Kept the measurement");
    } else {
        // A kept sightline stores its ends already raised by the current eye height, so later
        // height changes do not move it. A measurement keeps the surface points.
        float h = sight_eye_height(app);
        edits.sightlines.push_back(KeptLine{raised(t.a, h), raised(t.b, h)});
        t.selected_sightline = int(edits.sightlines.size()) - 1;
        set_status_line("Kept the sightline");
    }
    // Keeping ends the pick, so the next click starts a new pair.
    t.points = 0;
    t.sight_done = false;
    return true;
}

namespace {

// Deletes entry `index` of a kept list as one undo step, and the selection
// in that list with it.
bool delete_kept_line(App& app, std::vector<KeptLine>& list, int index, int& selected, const char* done) {
    if (index < 0 || std::size_t(index) >= list.size()) return false;
    record_undo(app.edit);
    list.erase(list.begin() + index);
    // The list's selection is cleared whichever entry was deleted, since later indices shift down
    // by one.
    selected = -1;
    set_status_line(done);
    return true;
}

}  // namespace

bool delete_kept_measure(App& app, int index) {
    return delete_kept_line(app, app.edit.document.edits.measures, index, app.tools.selected_measure,
                            "Deleted the measurement");
}

bool delete_kept_sightline(App& app, int index) {
    return delete_kept_line(app, app.edit.document.edits.sightlines, index, app.tools.selected_sightline,
                            "Deleted the sightline");
}

// ---------------------------------------------------------------------------
// What can be seen from here
// ---------------------------------------------------------------------------
void clear_viewshed(StageTools& t) {
    // The job is stopped first so the worker has finished before its results are dropped;
    // shrink_to_fit gives back the mesh's memory.
    stop_job(t);
    t.viewshed_pending = false;
    t.viewshed.reset();
    t.viewshed_mesh.clear();
    t.viewshed_mesh.shrink_to_fit();
    t.viewshed_text.clear();
    t.viewshed_props.clear();
}

namespace {

void launch_viewshed(App& app, const RayTree& tree) {
    StageTools& t = app.tools;
    // Everything below is copied on the GUI thread at launch, so the worker never reads app. Edits
    // made while it runs show only through viewshed_out_of_date.
    auto job = std::make_shared<ViewshedJob>();
    const MapView view = app_map_view(app);
    job->tree = tree;
    job->vertices = shown_vertices(app.map.scene, app.map.lists);
    job->piece_of_triangle = app.map.lists.piece_of_triangle;
    job->scene.ranges = app.map.scene.ranges;
    job->scene.bounds_min = app.map.scene.bounds_min;
    job->scene.bounds_max = app.map.scene.bounds_max;
    job->hittable = hittable_ranges(view);
    // Props are copied only when they count as obstacles.
    job->props_on = app.overlay.props;
    if (job->props_on && view.props.lookup) {
        job->props.resize(view.props.count);
        for (std::size_t i = 0; i < view.props.count; ++i) {
            PropView p;
            if (view.props.lookup(view.props.context, i, p)) copy_prop(job->props[i], p);
        }
    }
    job->shed = std::make_shared<Viewshed>(
        viewshed_grid(job->scene, t.viewshed_eye, kStageViewshedSamples, kStageViewshedSamples));
    // The triangle version and the prop list at launch, which viewshed_out_of_date compares later.
    t.viewshed_version = app.map.lists.vertices_version;
    t.viewshed_props = app.edit.document.edits.props;
    t.job = job;
    // The lambda holds its own shared_ptr, so the job lives as long as the thread even after t.job
    // is reset.
    t.worker = std::thread([job] {
        auto start = std::chrono::steady_clock::now();
        const MapView v = job_view(*job);
        std::atomic<uint64_t> rays{0};
        // Rows handed out one at a time to two threads (this one and a
        // helper); each writes only its own rows.
        auto work = [&] {
            lower_thread_priority();  // the interface stays smooth while it works
            uint64_t mine = 0;
            for (;;) {
                if (job->cancel.load()) break;
                int r = job->next_row.fetch_add(1);
                if (r >= job->shed->rows) break;
                // Rows are taken one at a time, so a cancel waits for at most one row per thread.
                // Rays are summed per thread and then added once to the shared total.
                mine += viewshed_rows(*job->shed, job->tree, v, job->hittable, job->props_on, r, r + 1, &job->cancel);
                job->rows_done.fetch_add(1);
            }
            rays.fetch_add(mine);
        };
        // This thread works too, then joins the helper, so done is set only after both threads
        // have finished.
        std::thread helper(work);
        work();
        helper.join();
        job->rays = rays.load();
        job->ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        job->done.store(true);
    });
}

void install_viewshed(App& app) {
    StageTools& t = app.tools;
    // Polled each frame. Once done is seen the join is short, because done is stored at the end of
    // the thread's body.
    if (!t.job || !t.job->done.load()) return;
    t.worker.join();
    std::shared_ptr<ViewshedJob> job = std::move(t.job);
    t.job.reset();
    // The partial grid of a cancelled job is thrown away.
    if (job->cancel.load()) return;
    // Example: 10000 samples, 2000 of them with no floor and 5000 seen, give "5000 of 8000 floor
    // samples in sight".
    uint64_t floor = 0, seen = 0;
    for (uint8_t s : job->shed->state) {
        floor += s != viewshed_no_floor;
        seen += s == viewshed_seen;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%llu of %llu floor samples in sight", (unsigned long long)seen,
                  (unsigned long long)floor);
    t.viewshed_text = text;
    viewshed_mesh(*job->shed, t.viewshed_mesh);
    t.viewshed = job->shed;
    set_status_line("What can be seen from here: " + t.viewshed_text);
    log_message(log_info, "Viewshed: %llu rays in %.0f ms", (unsigned long long)job->rays, job->ms);
}

}  // namespace

void start_viewshed(App& app, Vec3 eye) {
    StageTools& t = app.tools;
    // A new spot always drops the old viewshed and any running job first.
    clear_viewshed(t);
    if (!map_ready(app)) return;
    t.viewshed_eye = eye;
    const RayTree* tree = map_rays_current(app.rays, app.map, false);
    if (!tree) {
        // With no tree yet, the launch waits. update_stage_tools launches it from the eye kept
        // here once map_rays_current returns a tree.
        t.viewshed_pending = true;
        return;
    }
    launch_viewshed(app, *tree);
}

// A launch that is waiting for the tree counts as running.
bool viewshed_running(const App& app) { return app.tools.job != nullptr || app.tools.viewshed_pending; }

float viewshed_progress(const App& app) {
    const StageTools& t = app.tools;
    // Example: 64 of 256 rows done gives 0.25; with no job the result is 0.
    if (!t.job || !t.job->shed || t.job->shed->rows <= 0) return 0;
    return std::clamp(float(t.job->rows_done.load()) / float(t.job->shed->rows), 0.0f, 1.0f);
}

bool viewshed_out_of_date(const App& app) {
    const StageTools& t = app.tools;
    // Only a shown viewshed can be out of date. A moved or hidden piece changes the version; a
    // placed, moved or removed prop changes the prop list.
    return t.viewshed && (t.viewshed_version != app.map.lists.vertices_version ||
                          !(t.viewshed_props == app.edit.document.edits.props));
}

void viewshed_mesh(const Viewshed& shed, std::vector<LineVertex>& out) {
    out.clear();
    // A little above the floor, so the depth test keeps it over the floor it shades.
    const float lift = 1.5f;
    // One quad per run of samples along a row with the same state at the
    // same height: a flat floor is a few quads a row, not one per sample.
    for (int r = 0; r < shed.rows; ++r)
        for (int c = 0; c < shed.columns;) {
            std::size_t at = std::size_t(r) * std::size_t(shed.columns) + std::size_t(c);
            uint8_t state = shed.state[at];
            // A run grows while the next sample has the same state and exactly the same floor
            // height. For example, states seen, seen, no floor, seen, seen at one height give two
            // quads (12 vertices) and nothing for the gap.
            int end = c + 1;
            while (end < shed.columns && shed.state[at + std::size_t(end - c)] == state &&
                   shed.floor_y[at + std::size_t(end - c)] == shed.floor_y[at])
                ++end;
            const int first = c;
            // c jumps to the run's end, so each sample belongs to exactly one run.
            c = end;
            if (state == viewshed_no_floor) continue;
            uint32_t colour = state == viewshed_seen ? 0x7028E65Au : 0x8C1A0606u;
            float y = shed.floor_y[at] + lift;
            // A run of columns first..end−1 spans x from min_x + first·step_x to min_x +
            // end·step_x; row r spans one step in z.
            float x0 = shed.min_x + float(first) * shed.step_x, z0 = shed.min_z + float(r) * shed.step_z;
            float x1 = shed.min_x + float(end) * shed.step_x, z1 = z0 + shed.step_z;
            // Two triangles per quad, sharing p00 and p11.
            Vec3 p00{x0, y, z0}, p10{x1, y, z0}, p11{x1, y, z1}, p01{x0, y, z1};
            out.push_back({p00, colour});
            out.push_back({p10, colour});
            out.push_back({p11, colour});
            out.push_back({p00, colour});
            out.push_back({p11, colour});
            out.push_back({p01, colour});
        }
}

const std::vector<LineVertex>* viewshed_overlay(const App& app) {
    const StageTools& t = app.tools;
    // Null until an installed viewshed has at least one quad.
    return t.viewshed && !t.viewshed_mesh.empty() ? &t.viewshed_mesh : nullptr;
}

// ---------------------------------------------------------------------------
// Each frame
// ---------------------------------------------------------------------------
void reset_stage_tools(App& app) {
    StageTools& t = app.tools;
    clear_viewshed(t);
    t.points = 0;
    t.sight_done = false;
    t.selected_measure = -1;
    t.selected_sightline = -1;
    t.kept_answers.clear();
    // kept_answers is emptied and kept_version set to UINT64_MAX, so the kept sightlines are
    // compared afresh on the next update with a map.
    t.kept_version = UINT64_MAX;
}

void update_stage_tools(App& app) {
    StageTools& t = app.tools;
    if (!app.map.open) {
        // With no map nothing is worked out. The state is reset once, and after that this returns
        // at once.
        if (t.points || t.job || t.viewshed || t.viewshed_pending || !t.kept_answers.empty()) reset_stage_tools(app);
        return;
    }
    // A finished viewshed is installed before the staleness check below, so that check also
    // catches a result worked out under an edit made while it ran.
    install_viewshed(app);
    // A viewshed the map was edited under (a piece moved or hidden, a prop
    // placed) is worked out again from the same spot once the edit is done
    // (not on every frame of a drag); the old one stays shown meanwhile.
    if (t.viewshed && !t.job && !t.viewshed_pending && !app.edit.gesture && viewshed_out_of_date(app))
        t.viewshed_pending = true;
    const EditSet& edits = app.edit.document.edits;
    // Selections past the end of their list, after an undo or delete shortened it, are cleared.
    if (t.selected_measure >= int(edits.measures.size())) t.selected_measure = -1;
    if (t.selected_sightline >= int(edits.sightlines.size())) t.selected_sightline = -1;

    // An edit (a piece moved or hidden, a prop placed or moved, props shown or
    // not) changes what the sightlines meet: they are worked out again.
    const uint64_t key = answers_key(app);
    // A changed key makes the picked sightline stale as well as the kept ones.
    if (key != t.kept_version) t.sight_done = false;
    const bool sight_wanted = t.tool == StageTool::sightline && t.points == 2 && !t.sight_done;
    // The kept answers are redone when the key changed, when the count differs, or when any line
    // no longer matches its answer's copy, for example after an undo that swapped one line.
    bool kept_changed = t.kept_version != key || t.kept_answers.size() != edits.sightlines.size();
    for (std::size_t i = 0; !kept_changed && i < edits.sightlines.size(); ++i)
        kept_changed = !(t.kept_answers[i].line == edits.sightlines[i]);
    if (!sight_wanted && !kept_changed && !t.viewshed_pending) return;
    // The stale flags stay set while the map is not ready, so the work happens on a later frame.
    if (!map_ready(app)) return;
    const RayTree* tree = map_rays_current(app.rays, app.map, false);
    if (!tree) return;  // the tree is still being built: asked again next frame
    if (t.viewshed_pending) {
        t.viewshed_pending = false;
        // launch_viewshed does not clear the old viewshed, so it stays shown until
        // install_viewshed replaces it.
        launch_viewshed(app, *tree);
    }
    const MapView view = app_map_view(app);
    // Computed once and shared by the picked sightline and all kept ones.
    const std::vector<uint8_t> hittable = hittable_ranges(view);
    if (sight_wanted) {
        const float h = sight_eye_height(app);
        Vec3 from = raised(t.a, h), to = raised(t.b, h);
        t.sight_hit = sightline(*tree, view, hittable, app.overlay.props, from, to);
        t.sight_text = sight_label(view, t.sight_hit, from, to);
        t.sight_done = true;
        set_status_line("Sightline: " + t.sight_text);
    }
    if (kept_changed) {
        t.kept_answers.clear();
        for (const KeptLine& l : edits.sightlines) {
            KeptSightAnswer a;
            a.line = l;
            a.hit = sightline(*tree, view, hittable, app.overlay.props, l.from, l.to);
            a.text = sight_label(view, a.hit, l.from, l.to);
            t.kept_answers.push_back(std::move(a));
        }
    }
    // Stored only once the answers are worked out. The early returns above keep the old key, so
    // the check repeats next frame.
    t.kept_version = key;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------
void stage_tool_lines(const App& app, std::vector<LineVertex>& lines) {
    // Drawn in this order: kept measurements, kept sightlines, the pick in progress, then the
    // viewshed's eye.
    lines.clear();
    if (!app.map.open || app.map.showing_original) return;
    const StageTools& t = app.tools;
    const EditSet& edits = app.edit.document.edits;
    for (std::size_t i = 0; i < edits.measures.size(); ++i) {
        const KeptLine& l = edits.measures[i];
        // Only the selected measurement is drawn bright.
        uint32_t colour = int(i) == t.selected_measure ? kSelectionColour : dimmed(kMeasureColour);
        push_line(lines, l.from, l.to, colour);
        push_cross(lines, l.from, 6, colour);
        push_cross(lines, l.to, 6, colour);
    }
    // Bounded by both lists, because kept_answers can be longer or shorter than the list until the
    // next update.
    for (std::size_t i = 0; i < t.kept_answers.size() && i < edits.sightlines.size(); ++i)
        push_sightline(lines, t.kept_answers[i].line.from, t.kept_answers[i].line.to, t.kept_answers[i].hit,
                       int(i) == t.selected_sightline);
    if (t.points >= 1 && (t.tool == StageTool::measure || t.tool == StageTool::sightline)) {
        const uint32_t colour = t.tool == StageTool::measure ? kMeasureColour : kSightClearColour;
        push_cross(lines, t.a, 8, colour);
        if (t.points == 2) push_cross(lines, t.b, 8, colour);
        if (t.tool == StageTool::measure && t.points == 2) push_line(lines, t.a, t.b, colour);
        if (t.tool == StageTool::sightline) {
            const float h = sight_eye_height(app);
            // A stalk runs from each picked point up to the eye height, where the sightline runs.
            // Until the answer is ready, the sightline is drawn in the stalk's colour.
            push_line(lines, t.a, raised(t.a, h), 0xFFB0B0B8);
            if (t.points == 2) {
                push_line(lines, t.b, raised(t.b, h), 0xFFB0B0B8);
                if (t.sight_done)
                    push_sightline(lines, raised(t.a, h), raised(t.b, h), t.sight_hit, true);
                else
                    push_line(lines, raised(t.a, h), raised(t.b, h), 0xFFB0B0B8);
            }
        }
    }
    if (t.viewshed || t.job) {
        const uint32_t eye = 0xFFFFFFFF;
        push_cross(lines, t.viewshed_eye, 10, eye);
        // A cross at the eye, with a drop line the length of the current eye height below it.
        push_line(lines, t.viewshed_eye, t.viewshed_eye - Vec3{0, sight_eye_height(app), 0}, eye);
    }
}

std::vector<StageLabel> stage_tool_labels(const App& app) {
    // Labels sit at line midpoints: the selected kept measurement, the selected kept sightline,
    // and the pair being picked.
    std::vector<StageLabel> out;
    if (!app.map.open || app.map.showing_original) return out;
    const StageTools& t = app.tools;
    const EditSet& edits = app.edit.document.edits;
    if (t.selected_measure >= 0 && std::size_t(t.selected_measure) < edits.measures.size()) {
        const KeptLine& l = edits.measures[std::size_t(t.selected_measure)];
        out.push_back({(l.from + l.to) * 0.5f, measurement_text(measure(l.from, l.to)), kSelectionColour});
    }
    if (t.selected_sightline >= 0 && std::size_t(t.selected_sightline) < t.kept_answers.size()) {
        const KeptSightAnswer& a = t.kept_answers[std::size_t(t.selected_sightline)];
        out.push_back({(a.line.from + a.line.to) * 0.5f, a.text,
                       a.hit.kind == RayHitKind::none ? kSightClearColour : kSightBlockedColour});
    }
    if (t.points == 2 && t.tool == StageTool::measure)
        out.push_back({(t.a + t.b) * 0.5f, stage_tool_text(app), kMeasureColour});
    if (t.points == 2 && t.tool == StageTool::sightline) {
        const float h = sight_eye_height(app);
        // The waiting colour until sight_done is set, then the clear or the blocked colour by the
        // hit.
        uint32_t colour = !t.sight_done ? 0xFFB0B0B8
                          : t.sight_hit.kind == RayHitKind::none ? kSightClearColour
                                                                 : kSightBlockedColour;
        out.push_back({(raised(t.a, h) + raised(t.b, h)) * 0.5f, stage_tool_text(app), colour});
    }
    return out;
}

// ---------------------------------------------------------------------------
// Overview pictures
// ---------------------------------------------------------------------------
void draw_overview_segments(Image& picture, const OverviewTransform& t, const std::vector<OverviewSegment>& segments) {
    const int w = picture.width, h = picture.height;
    // A picture whose pixel count is not width×height×4 is left untouched.
    if (w <= 0 || h <= 0 || picture.pixels.size() != std::size_t(w) * std::size_t(h) * 4) return;
    // The line radius in pixels is 1.5 up to 1800 pixels on the long side, then a 1200th of that
    // side, e.g. 2.0 at 2400.
    const double radius = std::max(1.5, double(std::max(w, h)) / 1200.0);
    // Fills the pixels within r of the centre, clipped to the picture, with the colour's RGB bytes
    // and full alpha; the colour's own alpha is not used.
    auto disc = [&](double cx, double cy, double r, uint32_t colour) {
        int x0 = std::max(0, int(std::floor(cx - r))), x1 = std::min(w - 1, int(std::ceil(cx + r)));
        int y0 = std::max(0, int(std::floor(cy - r))), y1 = std::min(h - 1, int(std::ceil(cy + r)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double dx = double(x) - cx, dy = double(y) - cy;
                if (dx * dx + dy * dy > r * r) continue;
                uint8_t* p = &picture.pixels[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                p[0] = uint8_t((colour >> 16) & 0xFF);
                p[1] = uint8_t((colour >> 8) & 0xFF);
                p[2] = uint8_t(colour & 0xFF);
                p[3] = 255;
            }
    };
    for (const OverviewSegment& s : segments) {
        double ax = 0, ay = 0, bx = 0, by = 0;
        // Only x and z reach the picture, since the overview looks straight down.
        t.pixel(s.from.x, s.from.z, ax, ay);
        t.pixel(s.to.x, s.to.z, bx, by);
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) continue;
        const double len = std::hypot(bx - ax, by - ay);
        if (len > 1e6) continue;  // far outside any picture
        // Discs every half radius overlap into a solid stroke: 30 pixels at radius 1.5 take 40
        // steps, or 41 discs.
        const int steps = std::max(1, int(std::ceil(len / (radius * 0.5))));
        for (int i = 0; i <= steps; ++i) {
            double k = double(i) / double(steps);
            disc(ax + (bx - ax) * k, ay + (by - ay) * k, radius, s.colour);
        }
    }
    // End dots over the lines.
    for (const OverviewSegment& s : segments) {
        double ax = 0, ay = 0, bx = 0, by = 0;
        t.pixel(s.from.x, s.from.z, ax, ay);
        t.pixel(s.to.x, s.to.z, bx, by);
        // Ends get discs 2.2 times the line radius, drawn after all the lines so no line covers
        // them.
        if (std::isfinite(ax) && std::isfinite(ay)) disc(ax, ay, radius * 2.2, s.colour);
        if (std::isfinite(bx) && std::isfinite(by)) disc(bx, by, radius * 2.2, s.colour);
    }
}

std::vector<OverviewSegment> kept_line_segments(App& app) {
    std::vector<OverviewSegment> out;
    // Measurements are drawn whole. Each sightline is split at its first hit, worked out here.
    if (!app.map.open) return out;
    const EditSet& edits = app.edit.document.edits;
    for (const KeptLine& l : edits.measures) out.push_back({l.from, l.to, kMeasureColour});
    if (edits.sightlines.empty()) return out;
    // Passes true to map_rays_current, unlike the stage code. Without a tree, each sightline gets
    // a default RayHit.
    const RayTree* tree = map_rays_current(app.rays, app.map, true);
    const MapView view = app_map_view(app);
    const std::vector<uint8_t> hittable = hittable_ranges(view);
    for (const KeptLine& l : edits.sightlines) {
        RayHit hit = tree ? sightline(*tree, view, hittable, app.overlay.props, l.from, l.to) : RayHit{};
        if (hit.kind == RayHitKind::none) {
            out.push_back({l.from, l.to, kSightClearColour});
        } else {
            out.push_back({l.from, hit.point, kSightClearColour});
            out.push_back({hit.point, l.to, kSightBlockedColour});
        }
    }
    return out;
}

OverviewLayer kept_lines_overview_layer(App& app) {
    std::vector<OverviewSegment> segments = kept_line_segments(app);
    // The segments are worked out once, when the layer is made, and the lambda owns them, so later
    // drawing reads nothing from app.
    return [segments = std::move(segments)](Image& picture, const OverviewTransform& t) {
        draw_overview_segments(picture, t, segments);
    };
}
