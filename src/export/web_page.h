// The edited map as one self-contained web page (".html"): the page, the
// viewer (web_viewer.h) and the map as GLB with its textures, embedded, so
// that it opens offline in a browser by double-click.
//
// Page layout:
//   - a Content-Security-Policy meta element first in the head: nothing may
//     be loaded from anywhere; only the page's own inline script and style
//     run, named by their hashes; pictures and the loader's reads may use
//     only blob: URLs (the glTF loader hands the embedded PNG pictures to
//     the browser as blob: URLs the page makes itself);
//   - the caption (title, author, description, "Made with Kestrome"), the
//     "Frame" and "Next spawn" buttons, the marker legend and a line of help,
//     all written as escaped text;
//   - two data blocks the browser never runs: the page facts as JSON
//     (bounds, eye height, markers) with '<', '>', '&', U+2028 and U+2029
//     written as \u escapes, and the GLB as base64;
//   - the viewer script last.
// Texts from the edit document (title, author, description, marker names)
// come from files other people share: they only ever reach the page as
// escaped HTML text or inside the JSON block, never as markup.
//
// Pure functions over plain records; no file, GPU or GUI access except
// write_web_page, which writes through ReplacingFile (export_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/gltf_writer.h"
#include "export/web_viewer.h"

// A dot the page draws: a spawn point, a camera or a marker of the edit.
// Positions in metres, glTF axes (Y up, game Z negated).
struct WebPageMarker {
    std::string name;
    std::string kind;        // "spawn", "camera", or a marker kind of the edit
    float x = 0, y = 0, z = 0;
    uint32_t colour = 0;     // ARGB, as the program's legend draws it
    bool spawn = false;      // visited by "Next spawn"
};

struct WebPageContent {
    std::string title;
    std::string author;
    std::string description;
    std::string map_name;                 // the map's display name
    float bounds_min[3] = {0, 0, 0};      // metres, glTF axes
    float bounds_max[3] = {0, 0, 0};
    float eye_height = 1.1f;              // metres above a spawn point
    std::vector<WebPageMarker> markers;
    // The legend under the map: a label and its dot's colour (ARGB).
    std::vector<std::pair<std::string, uint32_t>> legend;
    // The edit's camera path flown ahead of time: six floats per pose (the
    // eye, then the direction it looks; metres, glTF axes), path_step
    // seconds apart. Empty without a path of two keyframes or more; the page
    // then has no "Play path" button.
    std::vector<float> path;
    float path_step = 0.05f;
};

// The GLB file's bytes for its two chunks: the 12-byte header, the JSON chunk
// and the binary chunk, as write_glb writes them. Empty when the total would
// not fit the format's 32-bit length.
std::vector<uint8_t> glb_file_bytes(const GlbChunks& chunks);

// Text as HTML character data or attribute value: '&', '<', '>', '"' and
// '\'' become character references; every other byte stays.
std::string html_escape(std::string_view text);

// JSON text made safe inside a <script type="application/json"> element:
// '<', '>', '&' and the line and paragraph separators U+2028 and U+2029
// become \u escapes (valid JSON for the same value).
std::string json_for_script_element(std::string_view json);

// The page's Content-Security-Policy for a viewer's hashes.
std::string web_page_csp(const WebViewer& viewer);

// "#rrggbb" of an ARGB colour.
std::string css_colour(uint32_t argb);

// The whole page for a GLB and its content. `viewer` must be available.
std::string build_web_page(const std::vector<uint8_t>& glb, const WebPageContent& content, const WebViewer& viewer);

// Writes `page` to `path` through a temporary file renamed over it. Errors
// as write_glb's: "cannot write " + path, "writing " + path + " failed".
bool write_web_page(const std::string& page, const std::string& path, std::string& error);
