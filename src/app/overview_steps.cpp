#include "app/overview_steps.h"

#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "app/stage_tools.h"
#include "base/log.h"
#include "edit/json.h"
#include "export/export_map.h"
#include "formats/image_codec.h"
#include "platform/files.h"
#include "platform/system.h"
#include "scene/texture_stream.h"

static_assert(float(kOverviewMetresPerUnit) == kExportScale, "the overview's scale bar uses the exports' scale");

namespace {

std::string with_suffix(const std::string& png_path, const std::string& tail) {
    std::filesystem::path p = utf8_path(png_path);
    std::filesystem::path name = p.stem();
    std::string stem = utf8_text(name);
    return utf8_text(p.parent_path() / utf8_path(stem + tail));
}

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

std::string overview_floor_path(const std::string& png_path, int number) {
    return with_suffix(png_path, "-" + std::to_string(number) + ".png");
}

OverviewExportOutcome export_overview(App& app, const std::string& png_path, const OverviewExportSettings& s,
                                      const std::function<bool(int, int)>& progress) {
    OverviewExportOutcome out;
    if (!app.map.open || !app.map.scene.ready) {
        out.no_map = true;
        out.message = "no map is open";
        return out;
    }
    load_every_texture(app.map.scene, app.assets);
    MapView view = app_map_view(app);
    view.slice = HeightSlice{};
    const std::vector<FloorLevel> floors = find_floors(view);

    OverviewRequest rq;
    rq.size = s.size;
    rq.style = s.style;
    rq.layers = s.layers;
    rq.max_tile = s.max_tile;
    rq.font_file = first_label_font();
    rq.extra_layers.push_back(kept_lines_overview_layer(app));  // kept measurements and sightlines

    struct Picture {
        HeightSlice slice;
        std::string path;
        const FloorLevel* floor = nullptr;
    };
    std::vector<Picture> pictures;
    if (s.floors) {
        for (std::size_t i = 0; i < floors.size(); ++i)
            pictures.push_back({HeightSlice{true, floors[i].band_min, floors[i].band_max},
                                overview_floor_path(png_path, int(i) + 1), &floors[i]});
        if (floors.empty()) {
            out.message = "the map has no floor (no height holds 5% of its level area)";
            return out;
        }
    } else {
        pictures.push_back({s.slice.on ? s.slice : default_overview_slice(view, floors), png_path, nullptr});
    }

    JsonValue json;
    JsonValue floor_list = JsonValue::array();
    const int total = int(pictures.size());
    for (int k = 0; k < total; ++k) {
        const Picture& pic = pictures[std::size_t(k)];
        rq.slice = pic.slice;
        Image image;
        OverviewResult result;
        std::string error;
        auto step = [&](int done, int tiles) {
            return !progress || progress(k * tiles + done, total * tiles);
        };
        if (!render_overview_picture(view, app.overlay.props, rq, image, result, error, step)) {
            out.message = error;
            return out;
        }
        out.empty_slice = out.empty_slice || result.empty_slice;
        if (!result.labels_drawn) report(log_warning, "Overview: no font for the labels was found; drawn without text");
        std::vector<uint8_t> png = encode_png(image);
        if (png.empty()) {
            out.message = "the picture could not be encoded";
            return out;
        }
        if (!write_whole(pic.path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), out))
            return out;
        if (k == 0) json = transform_json(result.transform, app.map.asset_path, s.style);
        if (pic.floor) {
            JsonValue f = JsonValue::object();
            f.set_member("file", utf8_text(utf8_path(pic.path).filename()));
            f.set_member("height", double(pic.floor->height));
            f.set_member("slice", pair(pic.slice.min_y, pic.slice.max_y));
            f.set_member("items", items_json(result.items));
            floor_list.push_back(std::move(f));
        } else {
            const MapScene& sc = app.map.scene;
            HeightSlice used = pic.slice.on ? pic.slice : HeightSlice{true, sc.bounds_min.y, sc.bounds_max.y};
            json.set_member("slice", pair(used.min_y, used.max_y));
            json.set_member("items", items_json(result.items));
        }
    }
    if (s.floors) json.set_member("floors", std::move(floor_list));
    if (!write_whole(overview_json_path(png_path), to_json_text(json, 2), out)) return out;
    out.ok = true;
    out.message = std::to_string(out.files.size() - 1) + (out.files.size() == 2 ? " overview picture" : " overview pictures") +
                  " written: " + png_path;
    return out;
}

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
    if (environment_value("KESTROME_MAX_TILE", tile) && parse_decimal_int(tile, n) && n > 0) s.max_tile = n;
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
