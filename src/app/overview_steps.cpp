/*
 * Exports a top-down picture of the open map as one PNG, or one PNG per floor, plus a JSON file
 * giving the pixel-from-world transform, the height slice and the labelled items of each picture.
 * An OverviewExportRun is driven by repeated step calls: start plans the pictures, each step draws
 * a band of rows, a finished picture goes to a worker thread that encodes it into a temporary
 * file, and after the last picture the temporaries are put in place and the JSON is written. At
 * most one picture is being encoded at a time, since the next is handed over only after collect
 * has taken the previous. export_overview drives a run to its end in one call, while the dialog
 * path calls step_overview_export once per frame.
 */
#include "app/overview_steps.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <filesystem>

#include "app/analysis_steps.h"
#include "app/app.h"
#include "app/stage_tools.h"
#include "base/log.h"
#include "base/settings.h"
#include "edit/json.h"
#include "export/export_map.h"
#include "formats/image_codec.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/system.h"
#include "scene/texture_stream.h"
#include "util/file_stem.h"

// Checked at compile time: the scale bar drawn on the overview and the exported models must agree
// on metres per unit.
static_assert(float(kOverviewMetresPerUnit) == kExportScale, "the overview's scale bar uses the exports' scale");

namespace {

// Swaps the last extension of png_path for `tail`, keeping the directory: "out/a.b.png" with
// ".json" gives "out/a.b.json".
std::string with_suffix(const std::string& png_path, const std::string& tail) {
    std::filesystem::path p = utf8_path(png_path);
    std::filesystem::path name = p.stem();
    std::string stem = utf8_text(name);
    return utf8_text(p.parent_path() / utf8_path(stem + tail));
}

// The first label font file that exists as a regular file (links followed), or an empty string
// when none does.
std::string first_label_font() {
    for (const std::string& path : label_font_files()) {
        FileStatus st;
        if (file_status(path, FollowLinks::to_files, st) && st.kind == FileKind::file) return path;
    }
    return {};
}

JsonValue pair(double a, double b) {
    JsonValue v = JsonValue::array();
    v.push_back(a);
    v.push_back(b);
    return v;
}

// One JSON object per item, with its world position and its pixel position as a two-number array.
JsonValue items_json(const std::vector<OverviewItem>& items) {
    JsonValue out = JsonValue::array();
    for (const OverviewItem& it : items) {
        JsonValue o = JsonValue::object();
        o.set_member("name", it.name);
        o.set_member("kind", it.kind);
        o.set_member("team", it.team);
        o.set_member("world", JsonValue(it.world));
        o.set_member("pixel", pair(it.px, it.py));
        out.push_back(std::move(o));
    }
    return out;
}

// The members every overview JSON starts with.
JsonValue transform_json(const OverviewTransform& t, const std::string& map, OverviewStyle style) {
    // The transform goes out as a 2 x 3 array of rows [a, b, c] and [d, e, f], under
    // "pixel_from_world".
    JsonValue o = JsonValue::object();
    JsonValue m = JsonValue::array();
    JsonValue r0 = JsonValue::array(), r1 = JsonValue::array();
    r0.push_back(t.a), r0.push_back(t.b), r0.push_back(t.c);
    r1.push_back(t.d), r1.push_back(t.e), r1.push_back(t.f);
    m.push_back(std::move(r0));
    m.push_back(std::move(r1));
    o.set_member("pixel_from_world", std::move(m));
    o.set_member("units_per_pixel", t.units_per_pixel);
    JsonValue size = JsonValue::array();
    size.push_back(int32_t(t.width));
    size.push_back(int32_t(t.height));
    o.set_member("size", std::move(size));
    o.set_member("map", map);
    o.set_member("style", style == OverviewStyle::plan ? "plan" : "textured");
    return o;
}

// On success the path joins out.files; on failure only out.message is set and the caller decides
// the outcome.
bool write_whole(const std::string& path, std::string_view bytes, OverviewExportOutcome& out) {
    std::string error;
    if (write_file_atomically(path, bytes, error) == FileWriteResult::ok) {
        out.files.push_back(path);
        return true;
    }
    out.message = "could not write " + path + ": " + error;
    return false;
}

}  // namespace

std::string overview_json_path(const std::string& png_path) { return with_suffix(png_path, ".json"); }

// With "out/map.png" and 2 this gives "out/map-2.png"; floors are numbered from 1 by start.
std::string overview_floor_path(const std::string& png_path, int number) {
    // Appended piece by piece: "-" + std::to_string(...) trips GCC 12's
    // -Wrestrict false alarm at -O3 (the Windows build).
    std::string tail = "-";
    tail += std::to_string(number);
    tail += ".png";
    return with_suffix(png_path, tail);
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------
namespace {

// One picture's PNG encoded and written into a temporary file beside its
// name on a second thread. The thread touches nothing but this record.
struct Encoding {
    Image image;
    std::string path;
    ReplacingWrite write;
    bool ok = false;
    std::string error;
    std::atomic<bool> done{false};
    std::thread worker;  // last: starts once the rest is built

    // Runs on the worker thread; the image is released as soon as the PNG bytes exist, so the
    // pixels are not held twice while the file is written.
    void run() {
        std::vector<uint8_t> png = encode_png(image);
        image = Image{};
        if (png.empty()) {
            error = "the picture could not be encoded";
        } else if (begin_replacing_file(path, write, error)) {
            if (std::fwrite(png.data(), 1, png.size(), write.file) == png.size()) {
                ok = true;
            } else {
                // A short write keeps errno for the message and abandons the temporary, so a
                // failed encoding leaves nothing for drop_files to remove.
                write.write_error = errno;
                abandon_replacing_file(write);
                error = "could not write " + path + ": " + std::strerror(write.write_error);
            }
        } else {
            error = "could not write " + path + ": " + error;
        }
        // Set last, after ok and error, so the GUI thread's non-waiting check in collect sees a
        // finished record and its join does not block.
        done = true;
    }
};

}  // namespace

// The whole state of one run; start overwrites it, so one OverviewExportRun can be started again.
struct OverviewExportRun::Impl {
    struct Picture {
        HeightSlice slice;
        std::string path;
        bool is_floor = false;
        FloorLevel floor;
    };
    OverviewExportSettings settings;
    std::string png_path, map_path;
    OverviewRequest rq;
    std::vector<Picture> pictures;
    int total_rows = 0;

    // Where the run is: picture k, its next row, the rows of the pictures
    // before it.
    std::size_t k = 0;
    bool planned = false;  // picture k's plan is made
    OverviewPicturePlan plan;
    Image image;
    // next_row counts the drawn rows of picture k; rows_before sums the heights of finished
    // pictures and feeds rows_done.
    int next_row = 0, rows_before = 0;

    std::unique_ptr<Encoding> encoding;    // the picture being encoded
    std::vector<ReplacingWrite> written;   // encoded pictures waiting to be put in place
    // The top-level JSON object, built from the first picture's transform; floor_list is added to
    // it under "floors" only in a floor run.
    JsonValue json;
    JsonValue floor_list = JsonValue::array();

    bool cancelled = false, done = false;
    OverviewExportOutcome out;

    // The worker is joined before its write record is touched; a successful temporary and every
    // waiting one are abandoned, so no picture from this run reaches its target.
    void drop_files() {
        if (encoding) {
            if (encoding->worker.joinable()) encoding->worker.join();
            if (encoding->ok) abandon_replacing_file(encoding->write);
            encoding.reset();
        }
        for (ReplacingWrite& w : written) abandon_replacing_file(w);
        written.clear();
    }
    // Ends the run with the message, frees the picture being drawn and removes the temporaries;
    // callers check done after collect for this case.
    void fail(const std::string& message) {
        out.ok = false;
        out.message = message;
        drop_files();
        image = Image{};
        done = true;
    }
    // Takes the encoder's result once it is done (or, with `wait`, waits for
    // it). False while it is still busy.
    bool collect(bool wait) {
        if (!encoding) return true;
        if (!wait && !encoding->done) return false;
        encoding->worker.join();
        if (!encoding->ok) {
            // The error is copied before the record is destroyed, because fail reports it after
            // the reset.
            std::string error = encoding->error;
            encoding.reset();
            fail(error);
            return true;
        }
        // A good temporary waits in `written` until every picture is encoded; it is put in place
        // only at the end.
        written.push_back(encoding->write);
        encoding.reset();
        return true;
    }
};

OverviewExportRun::OverviewExportRun() : impl_(std::make_unique<Impl>()) {}

// Joins any running worker and removes temporaries, so a run dropped halfway leaves no thread or
// temporary file behind.
OverviewExportRun::~OverviewExportRun() { impl_->drop_files(); }

bool OverviewExportRun::start(App& app, const std::string& png_path, const OverviewExportSettings& s) {
    Impl& r = *impl_;
    // A previous run's worker and temporaries are cleared before the state is replaced.
    r.drop_files();
    r = Impl{};
    r.settings = s;
    r.png_path = png_path;
    OverviewExportOutcome& out = r.out;
    if (!app.map.open || !app.map.scene.ready) {
        out.no_map = true;
        out.message = "no map is open";
        r.done = true;
        return false;
    }
    r.map_path = app.map.asset_path;
    // Every texture of the scene is loaded before any row is drawn.
    load_every_texture(app.map.scene, app.assets);
    MapView view = app_map_view(app);
    // The slice is cleared so floors are found from the whole map, not from the stage's current
    // slice.
    view.slice = HeightSlice{};
    const std::vector<FloorLevel> floors = find_floors(view);

    r.rq.size = s.size;
    r.rq.style = s.style;
    r.rq.layers = s.layers;
    r.rq.max_tile = s.max_tile;
    r.rq.font_file = first_label_font();
    r.rq.extra_layers = s.extra_layers;
    r.rq.extra_layers.push_back(kept_lines_overview_layer(app));  // kept measurements and sightlines

    // A floor run with no floor fails at once; otherwise each floor becomes one picture sliced to
    // its height band.
    if (s.floors) {
        if (floors.empty()) {
            out.message = "the map has no floor (no height holds 5% of its level area)";
            r.done = true;
            return false;
        }
        for (std::size_t i = 0; i < floors.size(); ++i)
            r.pictures.push_back({HeightSlice{true, floors[i].band_min, floors[i].band_max},
                                  overview_floor_path(png_path, int(i) + 1), true, floors[i]});
    } else {
        r.pictures.push_back({s.slice.on ? s.slice : default_overview_slice(view, floors), png_path, false, {}});
    }
    // The row total for progress is one transform's height at the requested size times the number
    // of pictures.
    const OverviewTransform t = overview_transform(app.map.scene.bounds_min, app.map.scene.bounds_max, s.size);
    r.total_rows = t.height * int(r.pictures.size());
    return true;
}

// Does one unit of work per call: plan a picture, draw one band of it, hand it to the encoder, or
// finish the files; `wait` decides whether to block on the encoder.
void OverviewExportRun::step(App& app, bool wait) {
    Impl& r = *impl_;
    if (r.done) return;
    // A cancelled run still collects the encoder first; if that encoding had failed, the run ends
    // with its error and is not marked cancelled.
    if (r.cancelled) {
        if (!r.collect(wait)) return;
        if (!r.done) {
            r.fail("cancelled");
            r.out.cancelled = true;
        }
        return;
    }
    // A closed map, or a different map opened since start, ends the run.
    if (!app.map.open || !app.map.scene.ready || app.map.asset_path != r.map_path) {
        r.fail("the map was closed");
        return;
    }
    MapView view = app_map_view(app);
    std::string error;
    if (r.k < r.pictures.size()) {
        const Impl::Picture& pic = r.pictures[r.k];
        r.rq.slice = pic.slice;
        if (!r.planned) {
            if (!begin_overview_picture(view, r.rq, r.plan, error)) return r.fail(error);
            r.planned = true;
            r.next_row = 0;
            // A picture at the largest sizes may not fit in memory; that ends the run with a
            // message rather than an exception.
            try {
                r.image = Image{};
                r.image.resize(r.plan.transform.width, r.plan.transform.height);
            } catch (const std::bad_alloc&) {
                return r.fail("not enough memory for a picture of " + std::to_string(r.plan.transform.width) + " x " +
                              std::to_string(r.plan.transform.height) + " pixels");
            }
        }
        const OverviewTransform& t = r.plan.transform;
        if (r.next_row < t.height) {
            // Without band_rows a band holds about 2097152 pixels: a width of 4096 gives 512 rows,
            // 16384 gives 128, and very wide pictures still get at least 1.
            const int band = band_rows > 0 ? band_rows : std::max(1, int(2097152 / std::max(t.width, 1)));
            const int rows = std::min(band, t.height - r.next_row);
            Image part;
            if (!render_overview_rows(view, app.overlay.props, r.rq, r.plan, r.next_row, rows, part, error))
                return r.fail(error);
            // Four bytes per pixel: with a width of 1000 and next_row 300 the band is copied from
            // byte 1,200,000 of the picture.
            const std::size_t stride = std::size_t(t.width) * 4;
            std::copy(part.pixels.begin(), part.pixels.end(),
                      r.image.pixels.begin() + std::ptrdiff_t(stride * std::size_t(r.next_row)));
            r.next_row += rows;
            return;
        }
        // The picture is drawn: its items over it, then to the encoder (once
        // the previous picture is through it).
        if (!r.collect(wait) || r.done) return;
        OverviewResult result;
        finish_overview_picture(view, r.rq, r.plan, r.image, result);
        r.out.empty_slice = r.out.empty_slice || result.empty_slice;
        if (!result.labels_drawn) report(log_warning, "Overview: no font for the labels was found; drawn without text");
        if (r.k == 0) r.json = transform_json(result.transform, r.map_path, r.settings.style);
        if (pic.is_floor) {
            JsonValue f = JsonValue::object();
            f.set_member("file", utf8_text(utf8_path(pic.path).filename()));
            f.set_member("height", double(pic.floor.height));
            f.set_member("slice", pair(pic.slice.min_y, pic.slice.max_y));
            f.set_member("items", items_json(result.items));
            r.floor_list.push_back(std::move(f));
        } else {
            const MapScene& sc = app.map.scene;
            // With no slice on, the JSON reports the scene's full height range as the slice.
            HeightSlice used = pic.slice.on ? pic.slice : HeightSlice{true, sc.bounds_min.y, sc.bounds_max.y};
            r.json.set_member("slice", pair(used.min_y, used.max_y));
            r.json.set_member("items", items_json(result.items));
        }
        auto enc = std::make_unique<Encoding>();
        enc->image = std::move(r.image);
        enc->path = pic.path;
        r.image = Image{};
        // The worker gets a raw pointer; the record stays owned by r.encoding and is destroyed
        // only after a join in collect or drop_files.
        Encoding* e = enc.get();
        r.encoding = std::move(enc);
        e->worker = std::thread([e] { e->run(); });
        r.rows_before += t.height;
        // Clearing planned makes rows_done count only rows_before until the next picture is
        // planned.
        r.planned = false;
        r.plan = OverviewPicturePlan{};
        ++r.k;
        return;
    }
    // Every picture is drawn: once the last is encoded, put them in place,
    // then the JSON.
    if (!r.collect(wait) || r.done) return;
    for (std::size_t i = 0; i < r.written.size(); ++i) {
        if (!finish_replacing_file(r.written[i], false, error)) {
            // The temporaries already put in place and the failing one are erased, so fail
            // abandons only the rest and the earlier pictures stay written.
            r.written.erase(r.written.begin(), r.written.begin() + std::ptrdiff_t(i) + 1);
            return r.fail(error);
        }
        r.out.files.push_back(r.written[i].target);
    }
    r.written.clear();
    if (r.settings.floors) r.json.set_member("floors", std::move(r.floor_list));
    // The JSON is written last, after every picture is in place; if it fails, write_whole has set
    // the message and ok stays false.
    if (!write_whole(overview_json_path(r.png_path), to_json_text(r.json, 2), r.out)) {
        r.done = true;
        return;
    }
    r.out.ok = true;
    // files also holds the JSON, so size() - 1 counts the pictures: three floors give four files
    // and "3 overview pictures written".
    r.out.message = std::to_string(r.out.files.size() - 1) +
                    (r.out.files.size() == 2 ? " overview picture" : " overview pictures") + " written: " + r.png_path;
    r.done = true;
}

// A finished run ignores cancel; otherwise the next step does the cancelling.
void OverviewExportRun::cancel() {
    if (!impl_->done) impl_->cancelled = true;
}
bool OverviewExportRun::finished() const { return impl_->done; }
bool OverviewExportRun::cancelling() const { return impl_->cancelled && !impl_->done; }
// Rows of the current picture count only while it is planned, so rows_done and rows_before never
// count a picture twice.
int OverviewExportRun::rows_done() const { return impl_->rows_before + (impl_->planned ? impl_->next_row : 0); }
int OverviewExportRun::rows_total() const { return impl_->total_rows; }
const OverviewExportOutcome& OverviewExportRun::outcome() const { return impl_->out; }

std::string OverviewExportRun::status() const {
    const Impl& r = *impl_;
    if (r.cancelled) return "Cancelling";
    const std::size_t n = r.pictures.size();
    if (r.k >= n) return n == 1 ? "Writing the picture" : "Writing the pictures";
    if (n == 1) return "Drawing the picture";
    return "Drawing picture " + std::to_string(r.k + 1) + " of " + std::to_string(n);
}

// Drives a run to its end, waiting on the encoder each step; progress returning false cancels, and
// it is no longer called once cancelling.
OverviewExportOutcome export_overview(App& app, const std::string& png_path, const OverviewExportSettings& s,
                                      const std::function<bool(int, int)>& progress) {
    OverviewExportRun run;
    // With this band size each drawing step renders a picture's remaining rows at once.
    run.band_rows = 1 << 20;  // a whole picture a step: the tiles are the device's largest
    if (run.start(app, png_path, s)) {
        while (!run.finished()) {
            run.step(app, true);
            if (progress && !run.cancelling() && !progress(run.rows_done(), run.rows_total())) run.cancel();
        }
    }
    return run.outcome();
}

// Settings are saved only when one of the four choices changed.
void remember_overview_choice(App& app, int size, int style, bool floors, unsigned layers) {
    Settings& s = app.settings;
    if (s.overview_size == size && s.overview_style == style && s.overview_floors == floors &&
        s.overview_layers == int(layers))
        return;
    s.overview_size = size;
    s.overview_style = style;
    s.overview_floors = floors;
    s.overview_layers = int(layers);
    save_settings(s);
}

// The suggested file name is the edit file's stem, or the map's when no edit file is set, plus
// "-overview.png"; `start` is both passed to choose_file and called with a non-empty returned
// path.
void export_overview_with_file_dialog(App& app) {
    const std::string stem =
        file_stem(app.edit.file_path.empty() ? app.map.asset_path : app.edit.file_path, LeadingDot::name);
    auto start = [&app](const std::string& path) {
        // The map may have been closed by the time a path is chosen.
        if (!app.map.open) return;
        const Settings& s = app.settings;
        OverviewExportSettings o;
        // The stored size is held to 256..16384 and the layer bits to 0..15 before the run sees
        // them.
        o.size = std::clamp(s.overview_size, 256, 16384);
        o.style = s.overview_style == 1 ? OverviewStyle::plan : OverviewStyle::textured;
        o.floors = s.overview_floors;
        o.layers = unsigned(std::clamp(s.overview_layers, 0, 15));
        o.slice = app.slice;  // the stage's height slice, when one is on
        auto run = std::make_shared<OverviewExportRun>();
        OverviewDialogState& d = app.ui.overview_dialog;
        if (!run->start(app, path, o)) {
            report(log_error, "Overview not written: " + run->outcome().message);
            return;
        }
        d.run = std::move(run);
        d.open = true;  // the dialog shows the progress
    };
    std::string path = choose_file(true, FileFilter{{"PNG picture (*.png)", "*.png"}}, "png", "Export overview image",
                                   stem + "-overview.png", start);
    if (!path.empty()) start(path);
}

// Advances the dialog's run once and, when it has finished, closes the dialog and reports its
// outcome, copied before the run is released.
void step_overview_export(App& app) {
    OverviewDialogState& d = app.ui.overview_dialog;
    if (!d.run) return;
    d.run->step(app);
    if (!d.run->finished()) return;
    const OverviewExportOutcome r = d.run->outcome();
    d.run.reset();
    d.open = false;
    if (r.cancelled) {
        report(log_info, "Overview cancelled; no file was written");
    } else if (!r.ok) {
        report(log_error, "Overview not written: " + r.message);
    } else if (r.empty_slice) {
        report(log_warning, "Nothing of the map lies in the height slice; the overview shows what remains");
    } else {
        report(log_success, r.message);
    }
}

void cancel_overview_export(App& app) {
    if (app.ui.overview_dialog.run) app.ui.overview_dialog.run->cancel();
}

// The batch form: settings come from the command line, and a failure sets app.result and prints to
// stderr as well as the log.
void run_overview_step(App& app) {
    const CommandLineOptions& o = app.options;
    OverviewExportSettings s;
    s.size = o.overview_size;
    s.style = o.overview_style == "plan" ? OverviewStyle::plan : OverviewStyle::textured;
    s.floors = o.overview_floors;
    s.layers = o.overview_layers;
    if (o.slice) s.slice = HeightSlice{true, o.slice_min, o.slice_max};
    // A test aid: tiles of at most this many pixels a side.
    std::string tile;
    int n = 0;
    // KESTROME_MAX_TILE is used only when it parses as a positive whole number.
    if (environment_value("KESTROME_MAX_TILE", tile) && parse_decimal_int(tile, n) && n > 0) s.max_tile = n;
    // A viewshed layer is added only when overview_viewshed_layer returns one that converts to
    // true.
    if (OverviewLayer viewshed = overview_viewshed_layer(app)) s.extra_layers.push_back(std::move(viewshed));
    OverviewExportOutcome r = export_overview(app, o.export_overview, s);
    if (r.no_map) {
        std::fprintf(stderr, "--export-overview: no map is open\n");
        app.result = result_no_map;
        return;
    }
    if (!r.ok) {
        std::fprintf(stderr, "--export-overview: %s\n", r.message.c_str());
        log_message(log_error, "--export-overview: %s", r.message.c_str());
        app.result = result_export_failed;
        return;
    }
    if (r.empty_slice) {
        std::fprintf(stderr, "warning: --export-overview: nothing of the map lies in the slice; the picture shows what remains\n");
        log_message(log_warning, "Overview: nothing of the map lies in the slice");
    }
    report(log_success, r.message);
}
