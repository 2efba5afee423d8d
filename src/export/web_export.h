// Exporting the open map as a web page: the entry the File menu, the palette
// and `--export-html` share (web_page.h builds the page).
//
// The page's GLB is the one the ".glb" export writes (the same gathering and
// build_glb), so whatever the map exports carry, the page carries too; the
// viewer already takes a picture on a mesh's second UV set as its lightmap.
//
// GUI thread only (it reads the open map and lets the texture streamer fill
// its slots, as export_map does).
#pragma once

#include <string>

#include "edit/edit_document.h"
#include "export/export_map.h"
#include "export/web_page.h"
#include "export/web_viewer.h"
#include "scene/open_map.h"

// The error text when this program carries no viewer.
inline constexpr const char* kWebViewerMissing =
    "this build of Kestrome has no web page viewer (Node.js or the npm packages of tools/ were missing "
    "when it was built): run \"npm ci\" in tools/, then configure and build again";

// The caption, bounds, markers and legend of the page for the open map and
// its document: the document's title, author and description; the map's
// spawn points and cameras where they are shown (moved or hidden by the
// edits), then the edit's own markers, each in its legend colour; "Next
// spawn" visits the map's spawn points, then the edit's spawn markers.
WebPageContent web_page_content(const OpenMap& map, const MapEdit& document);

// The export entry, like export_map:
//   1. without an open map whose scene is ready: report (warning) "Open a map
//      first." and return false; 2. an empty path: return false;
//   3. without a viewer: report (error) "Export failed: " + kWebViewerMissing;
//   4. stream every texture, gather, build the GLB in memory and the page,
//      write it through a temporary file;
//   5. report (success) "Exported <file name>: <N> triangles, <M> materials",
//      or (error) "Export failed: " + the reason.
bool export_web_page(const OpenMap& map, const MapEdit& document, const ExportServices& services,
                     const std::string& path, const WebViewer& viewer = built_in_web_viewer());
