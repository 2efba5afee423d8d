/*
 * Builds the --help and --version texts from two constant tables, one row per option and one per
 * result code. help_options and help_result_codes hand out the same arrays as spans, so other code
 * reads exactly the rows that help_text prints. help_text writes a fixed usage block, then each
 * option's name and value from column 2 with its effect wrapped from column 32, then each result
 * code with its meaning wrapped after it. The version comes from KESTROME_VERSION, which the build
 * can define and which otherwise falls back to "0.0".
 */
#include "app/help_text.h"

#include <cstring>

#ifndef KESTROME_VERSION
// Used only when the build defines no version; program_version and version_text then both report
// "0.0".
#define KESTROME_VERSION "0.0"
#endif

namespace {

// Keep in step with the README's option table (tests/test_help.cpp compares them).
constexpr HelpOption kOptions[] = {
    {"--root", "folder", "The CrossFire folder to read this time (not remembered)."},
    {"--open", "file name",
     "Open the library entry with this file name (case ignored): a map, or a model or texture in its viewer."},
    {"--load", ".kst file", "Open this map-edit file (wins over --open)."},
    {"--camera", "x,y,z,yaw,pitch", "Place the camera (game units, degrees)."},
    {"--spawn", "", "Move the camera to the next spawn point."},
    {"--select-piece", "whole decimal number",
     "Select and frame that piece; the piece --test-pick must hit."},
    {"--shot", "file", "Batch: save a screenshot: a PNG when the name ends with .png (case ignored), else a 24-bit BMP."},
    {"--save", "file", "Batch: save the edits to this map-edit file."},
    {"--export-glb, --export-obj", "file",
     "Batch: export the edited map, or the model opened with --open (format follows the extension)."},
    {"--export-png", "file", "Batch: save the texture opened with --open as a PNG, alpha included."},
    {"--original", "", "Batch: --shot shows the map without its edits."},
    {"--render", "file",
     "Batch: save a picture of the map alone (no interface, dots, labels or outlines) from the camera that --camera or --spawn set, every texture loaded first; a PNG when the name ends with .png, else a BMP."},
    {"--size", "WxH, each 1 to 16384",
     "Batch: the size of --render and --flythrough pictures (default: the stage's size); a video's sides must be even."},
    {"--samples", "1, 4 or 16",
     "Batch: samples per pixel of --render and --flythrough, a 1x1, 2x2 or 4x4 grid (default 1)."},
    {"--flythrough", "folder, .mp4 or .webm file",
     "Batch: fly the edit's camera path (without one: the map's camera spots, then its spawns) into numbered PNG frames (frame_00001.png, ...; older frame_*.png there are removed) or into a video made by ffmpeg (found on PATH)."},
    {"--fps", "whole number, 1 to 240",
     "Batch: frames a second of --flythrough (default 30)."},
    {"--seconds", "number above 0",
     "Batch: the length of --flythrough (default: the path's length); round(seconds x fps) frames."},
    {"--export-html", "file",
     "Batch: export the edited map as one web page (viewer and map inside; opens offline)."},
    {"--export-lighting", "none, uv2 or baked",
     "Batch: the exports' baked lighting: none, glTF lightmaps (uv2, GLB only; an OBJ is then written without "
     "lighting), or baked into the textures (default: the setting)."},
    {"--export-texel-scale", "number, 0.125 to 4",
     "Batch: texel density of baked pictures against the textures' own (default: the setting, 1)."},
    {"--export-overview", "file.png",
     "Batch: write an overview (radar) picture of the open map seen from above, with spawns, cameras, markers, a scale bar and a +Z arrow, and a JSON file with the same stem that places world points on it."},
    {"--overview-size", "pixels, 256 to 16384",
     "Batch: the overview's longer side (default 2048; drawn in tiles where needed)."},
    {"--overview-style", "textured or plan",
     "Batch: the overview as the stage draws the map (default), or flat shading by height with wall edges."},
    {"--overview-floors", "auto",
     "Batch: find the map's floors and write one overview per floor (<stem>-1.png, ...), listed in one JSON."},
    {"--overview-layers", "list",
     "Batch: what the overview draws: spawns, cameras, markers and scale separated by \",\" (default all), or none."},
    {"--slice", "min,max",
     "Batch: cut the map to these heights (game units) for --shot and --export-overview."},
    {"--list-pieces", "file", "Batch: write the open map's pieces, textures and objects."},
    {"--list-library", "file", "Batch: write every library entry."},
    {"--list-catalog", "file", "Batch: write every prop library entry."},
    {"--place", "model reference", "Batch, repeatable: place a prop in front of the camera."},
    {"--drop", "text[@v] or text@u,v",
     "Batch, repeatable: drop the first matching prop at that fraction of the view."},
    {"--props", "filter, or -", "Batch: show the Props browser with this filter."},
    {"--textures", "filter", "Batch: show the Textures browser with this filter."},
    {"--pick-texture", "", "Batch: open the texture picker on the piece chosen with --select-piece."},
    {"--test-pick", "", "Batch: pick at the centre of the view and report the hit."},
    {"--measure", "x,y,z:x,y,z",
     "Print \"distance D units (M m), horizontal H units, height V units\" for two points (one decimal; V is "
     "the second height minus the first; metres at the exports' scale). Needs no map: given alone it prints and "
     "ends with 0 without a window."},
    {"--sightline", "x,y,z:x,y,z",
     "Batch: print \"clear\", \"blocked by piece N at x,y,z\" or \"blocked by prop NAME at x,y,z\" for the line "
     "between the points (as given, no eye height added) on the open map, as edited."},
    {"--viewshed", "x,y,z",
     "Batch: the floor of the open map in sight from the point (add the eye height yourself: 110 standing, 70 "
     "crouching), printed as \"viewshed: S of F floor samples in sight\"; with --shot the floor in sight is "
     "tinted green and the floor out of sight darkened, and so it is on the picture of --export-overview."},
    {"--first-run", "",
     "Open the copy dialog as on a first start; batch steps still run (--shot alone captures the dialog)."},
    {"--estimate", "destination", "Storage run: count what a copy of --root would take."},
    {"--copy-to", "destination",
     "Storage run: copy the game files of --root into the destination."},
    {"--help", "", "Print the options and result codes, then exit with 0 (no window)."},
    {"--version", "", "Print the version, then exit with 0 (no window)."},
};

// Listed by ascending code; help_result_codes returns the rows in this order and help_text prints
// them as they stand. Each meaning is one paragraph that append_wrapped breaks only at spaces.
constexpr HelpResultCode kResultCodes[] = {
    {0, "Everything asked for succeeded."},
    {1, "The window or OpenGL 3.3 could not start (\"OpenGL 3.3 could not start on this PC.\")."},
    {2, "Storage run without --root or on a folder without server.dll; batch run without a game "
        "folder; the library failed to load in a batch run; a non-decimal --select-piece, --drop or "
        "--camera number; an unknown --export-lighting or --export-texel-scale value; a malformed or out-of-range "
        "--size, --samples, --fps or --seconds, or an odd --size for a video; a bad --slice, "
        "--overview-size, --overview-style, --overview-floors or --overview-layers value; a --measure, "
        "--sightline or --viewshed value that is not points of three finite decimal numbers."},
    {3, "--load failed, --open left nothing open, the batch steps had no map (unless "
        "--list-library or --list-catalog was given, or a model or texture is open), --pick-texture "
        "had no selected piece, or --sightline or --viewshed was given without --open or --load."},
    {4, "--save failed, a list file could not be written, or the copy of a storage run failed."},
    {5, "An export failed (an overview included; no half-written file is left under the final name)."},
    {6, "Writing the screenshot failed, or --render or --flythrough could not draw, write or encode its output "
        "(a video also needs ffmpeg)."},
    {7, "--test-pick did not hit the --select-piece piece."},
    {8, "After a --place the selection was not a prop."},
    {9, "A --drop matched no prop, or changed nothing."},
};

// The right margin for append_wrapped: a word moves to a new line when it would pass column 100,
// but a single word wider than the room left after the indent is still written whole and can pass
// it.
constexpr std::size_t kWidth = 100;

// Appends `text` word-wrapped so that no line passes kWidth columns; the first
// line continues after `column`, later lines start with `indent` spaces.
void append_wrapped(std::string& out, const char* text, std::size_t column, std::size_t indent) {
    const char* p = text;
    // The first word always follows `column` directly, with no space before it and no wrap, even
    // if column already lies past kWidth.
    bool first_word = true;
    while (*p) {
        const char* end = std::strchr(p, ' ');
        std::size_t len = end ? std::size_t(end - p) : std::strlen(p);
        // The test counts the separating space: at column 95 a 5-letter word gives 95 + 1 + 5 =
        // 101 > 100, so it starts a new line at `indent`; at column 94 it fits and ends exactly at
        // column 100.
        if (!first_word && column + 1 + len > kWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (!first_word) {
            out += ' ';
            ++column;
        }
        out.append(p, len);
        column += len;
        first_word = false;
        p += len;
        while (*p == ' ') ++p;
    }
    // Each entry ends with a newline, also when the text is empty and no word was written.
    out += '\n';
}

}  // namespace

// The span covers the static constexpr array, so it stays valid for the whole run.
std::span<const HelpOption> help_options() { return kOptions; }

std::span<const HelpResultCode> help_result_codes() { return kResultCodes; }

const char* program_version() { return KESTROME_VERSION; }

std::string help_text() {
    std::string out =
        "Usage: kestrome [options]\n"
        "\n"
        "Views and edits the maps of an installed CrossFire game folder (never writes it).\n"
        "A storage run (--estimate, --copy-to) counts or copies the game files without a window.\n"
        "A batch run (any option marked Batch) reads the game folder, runs its steps once and\n"
        "exits with a result code. Any other run opens the window.\n"
        "Option names are matched exactly; a value option given last is ignored; unknown\n"
        "arguments are skipped.\n"
        "\n"
        "Options:\n";
    // Effects start at column 32; with the indent also 32, every wrapped line of an effect lines
    // up under its first line.
    constexpr std::size_t name_column = 32;
    for (const HelpOption& o : kOptions) {
        std::string head = "  ";
        head += o.option;
        // Flags have an empty value text and get no "<...>"; "  --root" plus " <folder>" makes a
        // 17-column head.
        if (*o.value) head += std::string(" <") + o.value + ">";
        out += head;
        std::size_t column = head.size();
        if (column + 2 > name_column) {
            out += '\n';
            column = 0;
        }
        // Pads to column 32: 15 spaces after the 17-column --root head, or all 32 after a line
        // break, since column was reset to 0.
        out.append(name_column - column, ' ');
        append_wrapped(out, o.effect, name_column, name_column);
    }
    out += "\nResult codes:\n";
    for (const HelpResultCode& r : kResultCodes) {
        // The head "  N  " is five columns for the single-digit codes 0 to 9, and the meaning's
        // later lines are indented by the same size so they line up under its first word.
        std::string head = "  " + std::to_string(r.code) + "  ";
        out += head;
        append_wrapped(out, r.meaning, head.size(), head.size());
    }
    return out;
}

std::string version_text() { return std::string("Kestrome ") + KESTROME_VERSION + "\n"; }
