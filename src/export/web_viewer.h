// The viewer an exported web page carries: a minified script (three.js with
// its glTF loader and orbit controls, and the program's own viewer code,
// three.js's licence text at its head) and a style sheet, with the
// Content-Security-Policy hashes ("sha256-" + base64) of both.
//
// The build makes them from src/export/web_viewer/ with esbuild and the npm
// packages of tools/ (tools/bundle_web_viewer.mjs) and compiles them into the
// program. A build made without Node.js or those packages carries none:
// `available` is false and the web page export says so.
#pragma once

#include <string_view>

struct WebViewer {
    bool available = false;
    std::string_view script;       // the text of the page's one inline script
    std::string_view style;        // the text of its one inline style element
    std::string_view script_hash;  // "sha256-..." of the script's UTF-8 bytes
    std::string_view style_hash;   // "sha256-..." of the style's UTF-8 bytes
    std::string_view three_version;
};

// The viewer compiled into this program. The views point at static text.
WebViewer built_in_web_viewer();
