// The web page export on the demo game's courtyard: in this process on the
// null device (the page carries the same GLB as the .glb export, its markers
// and caption, and the errors), and through the real kestrome binary in a
// batch run whose page headless Chromium opens: the map is drawn, the
// caption shows, a hostile title stays text, and nothing is fetched.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "demo_folder_env.h"
#include "base/log.h"
#include "base/settings.h"
#include "edit/edit_document.h"
#include "edit/base64.h"
#include "edit/json.h"
#include "edit/map_edit_file.h"
#include "export/export_map.h"
#include "export/web_export.h"
#include "formats/image_codec.h"
#include "library/asset_library.h"
#include "library/loader.h"
#include "scene/texture_stream.h"
#include "platform/gpu.h"
#include "scene/map_objects.h"
#include "scene/map_open.h"
#include "scene/texture_loading.h"
#include "courtyard_export_fixture.h"
#include "test_export_support.h"

using namespace export_test;
namespace fs = std::filesystem;

namespace {

const char* const kHostileTitle = "</script><script>alert(1)</script>";

// The text between `open` and the next "</script>".
std::string block(const std::string& page, const std::string& open) {
    const size_t at = page.find(open);
    if (at == std::string::npos) return {};
    const size_t start = at + open.size();
    const size_t end = page.find("</script>", start);
    return end == std::string::npos ? std::string() : page.substr(start, end - start);
}

std::vector<uint8_t> embedded_glb(const std::string& page) {
    std::vector<uint8_t> glb;
    base64_decode(block(page, "<script type=\"application/octet-stream\" id=\"kst-glb\">"), glb);
    return glb;
}

class WebPageExport : public CourtyardExport {
protected:
    void SetUp() override {
        CourtyardExport::SetUp();
        if (HasFatalFailure()) return;
        // The document the program gives a map it has just opened.
        const MapScene& scene = map.scene;
        const float bounds[6] = {scene.bounds_min.x, scene.bounds_min.y, scene.bounds_min.z,
                                 scene.bounds_max.x, scene.bounds_max.y, scene.bounds_max.z};
        reset_for_map(edit, world_path, map.display_name, uint32_t(scene.triangle_count),
                      uint32_t(map.lists.pieces.size()), bounds);
    }
};

}  // namespace

// The page carries the map's lighting as glTF lightmaps: the same GLB as a
// .glb export with the uv2 lighting.
TEST_F(WebPageExport, PageCarriesTheGlbTheGlbExportWrites) {
    if (!built_in_web_viewer().available) {
        if (in_ci()) FAIL() << "the web page viewer was not built (npm ci in tools/)";
        GTEST_SKIP() << "this build has no web page viewer";
    }
    const ExportServices s = services();
    ExportLightingOptions uv2;
    uv2.mode = ExportLightingMode::uv2;
    ASSERT_FALSE(map.scene.lightmaps.empty());
    ASSERT_TRUE(export_map(map, edit.document.edits, s, dir->file("same.glb"), uv2));
    clear_log();
    ASSERT_TRUE(export_web_page(map, edit.document, s, dir->file("same.html"))) << last_logged(log_error);
    EXPECT_EQ(last_logged(log_success).rfind("Exported same.html: ", 0), 0u) << last_logged(log_success);
    const std::string page = read_text(dir->file("same.html"));
    const std::vector<uint8_t> glb = embedded_glb(page);
    EXPECT_EQ(glb, read_file(dir->file("same.glb")));
    EXPECT_LE(page.size(), glb.size() * 14 / 10 + built_in_web_viewer().script.size() + 16384);
}

TEST_F(WebPageExport, MarkersFollowTheEdits) {
    // The map's spawn points and cameras, where the edits put them.
    size_t spawns = 0, shown = 0;
    const MapObject* hidden_spawn = nullptr;
    for (const MapObject& o : map.objects) {
        if (classify_object(o.name) == ObjectClass::other) continue;
        ++shown;
        if (is_spawn_point(o.name)) {
            ++spawns;
            if (!hidden_spawn) hidden_spawn = &o;
        }
    }
    ASSERT_GT(spawns, 1u);
    WebPageContent c = web_page_content(map, edit.document);
    ASSERT_EQ(c.markers.size(), shown);
    EXPECT_EQ(size_t(std::count_if(c.markers.begin(), c.markers.end(), [](const WebPageMarker& m) { return m.spawn; })),
              spawns);
    EXPECT_EQ(c.title, map.display_name + " (edited)");

    // One spawn hidden, one marker added: the page follows.
    ObjectEdit hide;
    hide.name = hidden_spawn->name;
    hide.from = hide.to = hidden_spawn->position;
    hide.hidden = true;
    edit.document.edits.objects[int32_t(hidden_spawn->index)] = hide;
    Marker bl;
    bl.kind = "spawn_bl";
    bl.name = "Alpha";
    bl.pos = {100, 50, 200};
    edit.document.edits.markers.push_back(bl);
    c = web_page_content(map, edit.document);
    ASSERT_EQ(c.markers.size(), shown);
    for (const WebPageMarker& m : c.markers)
        EXPECT_FALSE(m.name == hidden_spawn->name && m.kind == "spawn") << m.name;
    const WebPageMarker& last = c.markers.back();
    EXPECT_EQ(last.name, "Alpha");
    EXPECT_TRUE(last.spawn);
    EXPECT_FLOAT_EQ(last.x, 1.0f);
    EXPECT_FLOAT_EQ(last.y, 0.5f);
    EXPECT_FLOAT_EQ(last.z, -2.0f);
    EXPECT_EQ(css_colour(last.colour), "#4f8bff");
    for (int i = 0; i < 3; ++i) EXPECT_LT(c.bounds_min[i], c.bounds_max[i]);
}

TEST_F(WebPageExport, CameraPathBecomesPosesAndAPlayButton) {
    WebPageContent c = web_page_content(map, edit.document);
    EXPECT_TRUE(c.path.empty());
    // (The viewer's script names the button too: look for the element.)
    EXPECT_EQ(build_web_page({}, c, built_in_web_viewer()).find("<button id=\"play-path\""), std::string::npos);

    // Two keyframes 1 second apart: 21 poses 0.05 s apart, from the first
    // keyframe's eye to the last, in metres with z turned.
    edit.document.edits.path = {PathKey{{100, 200, 300}, 90, 0, 1}, PathKey{{500, 200, 300}, 90, -30, 3}};
    c = web_page_content(map, edit.document);
    ASSERT_EQ(c.path.size(), 21u * 6);
    EXPECT_NEAR(c.path[0], 1.0f, 1e-5);
    EXPECT_NEAR(c.path[1], 2.0f, 1e-5);
    EXPECT_NEAR(c.path[2], -3.0f, 1e-5);
    EXPECT_NEAR(c.path[3], 1.0f, 1e-5);  // yaw 90 looks along +x
    EXPECT_NEAR(c.path[5], 0.0f, 1e-5);
    EXPECT_NEAR(c.path[20 * 6], 5.0f, 1e-4);
    EXPECT_NEAR(c.path[20 * 6 + 4], -0.5f, 1e-4);  // looking 30 degrees down at the end
    const std::string page = build_web_page({}, c, built_in_web_viewer());
    EXPECT_NE(page.find("<button id=\"play-path\" type=\"button\">Play path</button>"), std::string::npos);
    EXPECT_NE(page.find("\"poses\""), std::string::npos);
    edit.document.edits.path.clear();
}

TEST_F(WebPageExport, FailuresAreReported) {
    WebViewer none;
    clear_log();
    EXPECT_FALSE(export_web_page(map, edit.document, services(), dir->file("none.html"), none));
    EXPECT_EQ(last_logged(log_error), std::string("Export failed: ") + kWebViewerMissing);
    EXPECT_FALSE(fs::exists(dir->file("none.html")));

    if (built_in_web_viewer().available) {
        const std::string missing = dir->file("missing/m.html");
        clear_log();
        EXPECT_FALSE(export_web_page(map, edit.document, services(), missing));
        EXPECT_EQ(last_logged(log_error).rfind("Export failed: cannot write " + missing + ": ", 0), 0u)
            << last_logged(log_error);
    }

    OpenMap closed;
    clear_log();
    EXPECT_FALSE(export_web_page(closed, edit.document, services(), dir->file("closed.html")));
    EXPECT_EQ(last_logged(log_warning), "Open a map first.");
}

TEST_F(WebPageExport, ChromiumShowsTheBatchExportedPage) {
#ifdef _WIN32
    GTEST_SKIP() << "the browser check runs headless Chromium, which the Windows tests under Wine do not have";
#else
    const fs::path out = dir->path / "browser";
    fs::create_directories(out);
    if (!built_in_web_viewer().available) {
        if (in_ci()) FAIL() << "the web page viewer was not built (npm ci in tools/)";
        GTEST_SKIP() << "this build has no web page viewer";
    }

    // A map edit with a hostile title and author, saved by the program's writer.
    edit.document.title = kHostileTitle;
    edit.document.author = "<b>me</b> & \"friends\"";
    edit.document.description = "Walk it.\nTwo lines \xE2\x80\xA8 and a separator.";
    Marker gr;
    gr.kind = "spawn_gr";
    gr.name = "</script><img src=x onerror=alert(2)>";
    gr.pos = {0, 100, 0};
    edit.document.edits.markers.push_back(gr);
    // A short camera path: the page gets "Play path".
    edit.document.edits.path = {PathKey{{0, 300, -600}, 0, -10, 0.6f}, PathKey{{200, 250, 0}, 40, -20, 3}};
    std::string message;
    const std::string kst = (out / "hostile.kst").string();
    ASSERT_TRUE(write_map_edit_file(kst, edit.document, message)) << message;

    const std::string page = (out / "page.html").string();
    Run r = run_kestrome({"--load", kst, "--export-html", page}, out.string());
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_TRUE(fs::exists(page));

    // Unwritable targets end with 5, as the other exports do.
    Run bad = run_kestrome({"--load", kst, "--export-html", (out / "missing" / "p.html").string()}, out.string());
    EXPECT_EQ(bad.code, 5) << bad.output;

    const RunResult which = run("sh", {"-c", "command -v chromium"});
    if (which.exit_code != 0) {
        if (in_ci()) FAIL() << "chromium is missing (tools/install-deps.sh installs it)";
        GTEST_SKIP() << "chromium is not installed: the page was written but not opened";
    }
    std::string chromium = which.output;
    while (!chromium.empty() && (chromium.back() == '\n' || chromium.back() == '\r')) chromium.pop_back();
    const std::string shot = (out / "page.png").string();
    const RunResult check = run("node", {std::string(KESTROME_SOURCE_DIR) + "/tools/check_web_page.mjs", chromium,
                                         page, shot, "960", "600"});
    ASSERT_EQ(check.exit_code, 0) << check.output;
    const size_t brace = check.output.rfind("\n{");
    const std::string text = check.output.substr(brace == std::string::npos ? 0 : brace + 1);
    JsonValue report;
    std::string err;
    ASSERT_TRUE(parse_json(text, report, &err)) << err << "\n" << check.output;

    EXPECT_EQ(report.member("state").string_or(""), "drawn") << check.output;
    // The hostile texts are shown as text, and no script of theirs ran.
    EXPECT_EQ(report.member("title").string_or(""), kHostileTitle);
    const std::string caption = report.member("caption").string_or("");
    EXPECT_NE(caption.find(kHostileTitle), std::string::npos) << caption;
    EXPECT_NE(caption.find("by <b>me</b> & \"friends\""), std::string::npos) << caption;
    EXPECT_NE(caption.find("Made with Kestrome"), std::string::npos) << caption;
    EXPECT_EQ(report.member("scripts").number_or(-1), 3);
    EXPECT_TRUE(report.member("dialogs").items.empty()) << check.output;
    EXPECT_EQ(report.member("csp").string_or("").rfind("default-src 'none'; ", 0), 0u);

    // No console error, no exception, no policy violation, no request to
    // anywhere but the page itself and the loader's own blob: and data: URLs.
    for (const JsonValue& c : report.member("console").items) {
        const std::string level = c.member("level").string_or("");
        EXPECT_TRUE(level != "error" && level != "exception" && level != "assert") << c.member("text").string_or("");
    }
    for (const JsonValue& l : report.member("log").items)
        EXPECT_NE(l.member("level").string_or(""), "error") << l.member("text").string_or("");
    EXPECT_TRUE(report.member("failed").items.empty()) << check.output;
    for (const JsonValue& u : report.member("requests").items) {
        const std::string url = u.string_or("");
        EXPECT_TRUE(url.rfind("file:", 0) == 0 || url.rfind("blob:", 0) == 0 || url.rfind("data:", 0) == 0) << url;
    }

    // W flies, a drag orbits; "Next spawn" visits the spawn points, "Frame"
    // clears the line.
    EXPECT_TRUE(report.member("flew").flag) << check.output;
    EXPECT_TRUE(report.member("orbited").flag) << check.output;
    const JsonValue& clicks = report.member("clicks");
    ASSERT_EQ(clicks.items.size(), 3u);
    EXPECT_EQ(clicks.at(0).string_or("").rfind("Spawn 1 of ", 0), 0u) << clicks.at(0).string_or("");
    EXPECT_EQ(clicks.at(1).string_or("").rfind("Spawn 2 of ", 0), 0u) << clicks.at(1).string_or("");
    EXPECT_EQ(clicks.at(2).string_or("x"), "");
    // "Play path" flies the path, then ends by itself.
    EXPECT_EQ(report.member("path_started").string_or(""), "Playing the camera path") << check.output;
    EXPECT_TRUE(report.member("path_ended").flag) << check.output;
    EXPECT_TRUE(report.member("path_moved").flag) << check.output;
    EXPECT_EQ(report.member("path_button").string_or(""), "Play path");

    // The screenshot shows the map: the middle of the view is not one flat
    // colour, and not the page's background.
    std::vector<uint8_t> png = read_file(shot);
    Image img;
    ASSERT_TRUE(decode_image(png.data(), png.size(), img));
    ASSERT_EQ(img.width, 960);
    size_t distinct = 0, background = 0, samples = 0;
    std::vector<uint32_t> seen;
    for (int y = img.height / 3; y < img.height * 2 / 3; y += 4)
        for (int x = img.width / 4; x < img.width * 3 / 4; x += 4) {
            const uint8_t* p = &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            ++samples;
            if (p[0] < 20 && p[1] < 20 && p[2] < 24) ++background;
            if (std::find(seen.begin(), seen.end(), rgb) == seen.end() && seen.size() < 4096) seen.push_back(rgb);
        }
    distinct = seen.size();
    EXPECT_GT(distinct, 50u) << shot;
    EXPECT_LT(background, samples / 2) << shot;
    RecordProperty("first_frame_ms", std::to_string(report.member("firstFrameMs").number_or(-1)));
#endif
}
