// Command line of the kestrome executable.
//
// parse_command_line turns argv into CommandLineOptions. Names are compared
// exactly (case-sensitive, whole argument). An option that takes a value uses
// the next argument, but only when there is one: a value option in last
// position is ignored. A repeated single-value option keeps the last value;
// --place and --drop collect every value in order. Anything else is skipped
// on its own, so the argument after it is examined next. --help and
// --version are flags like --spawn.
//
// Three values must be decimal numbers: --select-piece (an integer), the
// numbers after the last "@" of a --drop value, and the five numbers of
// --camera. When one is not, `error` holds a one-line message naming the
// option and the caller ends the run with result_bad_arguments (2) before
// anything starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Process exit codes of batch and storage runs. A failing step overwrites the
// code; steps that succeed leave it unchanged.
enum ResultCode : int {
    result_ok = 0,             // everything asked for succeeded
    result_no_device = 1,      // the window or the OpenGL context could not start
    result_no_library = 2,     // no game folder / library failed / storage run without --root
    result_bad_arguments = 2,  // a --select-piece, --drop or --camera number that is not decimal
    result_no_map = 3,         // --load failed, --open left no map, or no map for the steps
    result_step_not_run = 3,   // a step found nothing to act on (--pick-texture without a piece)
    result_save_failed = 4,    // --save failed, or the copy of a storage run failed
    result_write_failed = 4,   // a list file (--list-library, --list-catalog, --list-pieces) was not written
    result_export_failed = 5,  // --export-glb / --export-obj / --export-html failed
    result_shot_failed = 6,    // writing the screenshot failed
    result_capture_failed = 6, // --render or --flythrough could not draw, write or encode its output
    result_pick_missed = 7,    // --test-pick did not hit the --select-piece piece
    result_place_not_prop = 8, // after a --place the selection was not a prop
    result_drop_failed = 9,    // a --drop matched nothing or changed nothing
    // --measure, --sightline, --viewshed: a value that is not points of
    // finite decimal numbers ends with result_bad_arguments (2); --sightline
    // or --viewshed without a map (no --open or --load, or it failed) with
    // result_no_map (3).
};

struct CommandLineOptions {
    std::string root, open, load, shot, save, export_glb, export_obj, export_html, list_pieces,
        list_library, list_catalog, props, textures, copy_to, estimate, camera;
    // --export-png: the texture viewer's picture as a PNG (batch).
    std::string export_png;
    // --export-lighting: "none", "uv2" or "baked"; empty when absent (the
    // stored setting applies). --export-texel-scale: 0 when absent.
    std::string export_lighting;
    float export_texel_scale = 0;
    std::vector<std::string> places;  // each --place, in order
    std::vector<std::string> drops;   // each --drop, ASCII lower-cased, in order
    int select_piece = -1;            // --select-piece, -1 when absent
    bool spawn = false, test_pick = false, first_run = false, pick_texture = false;
    // --help and --version: print and exit before anything else starts.
    bool help = false, version = false;
    // --original: the batch screenshot shows the map without its edits.
    bool original = false;
    // Captures: --render (a picture of the map alone) and --flythrough (a
    // folder of frames, or an .mp4 / .webm video), drawn at --size (0 x 0
    // when absent: the stage's size) with --samples per pixel; a flythrough
    // takes --fps frames a second for --seconds (0 when absent: the path's
    // length).
    std::string render, flythrough;
    int size_width = 0, size_height = 0;
    int samples = 1;
    int fps = 30;
    double seconds = 0;

    // --slice min,max: cut the stage (and the overview) to that height band.
    bool slice = false;
    float slice_min = 0, slice_max = 0;
    // --export-overview and its settings. Layer bits: 1 spawns, 2 cameras,
    // 4 markers, 8 scale (0x0F: every layer).
    std::string export_overview;
    int overview_size = 2048;             // --overview-size, 256..16384
    std::string overview_style = "textured";  // --overview-style: textured or plan
    bool overview_floors = false;         // --overview-floors auto
    unsigned overview_layers = 0x0F;      // --overview-layers
    bool overview_options_given = false;  // any --overview-* option (makes a batch run)
    // --measure and --sightline: "x,y,z:x,y,z"; --viewshed: "x,y,z". Empty
    // when absent; checked when read (parse_point_pair, parse_point).
    std::string measure, sightline, viewshed;

    // Set when a value was present but unusable; the run must not start.
    std::string error;
};

// Parses argv[1..argc-1] (argv[0] is the program). argv must hold argc valid
// C strings in UTF-8.
CommandLineOptions parse_command_line(int argc, const char* const* argv);

// A batch run: any of --shot, --render, --flythrough, --save, --export-glb, --export-obj, --export-html,
// --list-pieces, --list-library, --list-catalog, --test-pick, --export-png,
// --export-overview, --slice, an --overview-* option, --measure, --sightline,
// --viewshed, or at least one --place or --drop.
bool is_batch_run(const CommandLineOptions& options);

// A batch run that asks for more than a screenshot: any batch option other
// than --shot.
bool batch_steps_asked(const CommandLineOptions& options);

// A storage run: --copy-to or --estimate was given.
bool is_storage_run(const CommandLineOptions& options);

// One --drop value split into its search text and viewport fractions.
struct DropRequest {
    std::string name;  // the text before the last "@" (the whole value without "@")
    float u = 0.5f;    // horizontal fraction of the viewport
    float v = 0.5f;    // vertical fraction of the viewport
};

// Splits a --drop value at its last "@". After it, "a,b" gives u = a and
// v = b; a single number gives v only. Returns false (leaving `out` with
// the name only) when the part after "@" is not one or two decimal numbers.
bool parse_drop(std::string_view value, DropRequest& out);

// True when `text` is a plain decimal integer that fits 32 bits:
// an optional sign and at least one digit, nothing else. Stores it in `out`.
bool parse_decimal_int(std::string_view text, int& out);

// A --camera value: exactly five plain decimal numbers (parse_decimal_number)
// separated by ",": x, y, z (game units), yaw, pitch (degrees), each finite
// as a 32-bit float. Returns false, leaving `out` unchanged, otherwise.
bool parse_camera(std::string_view text, float (&out)[5]);

// A --size value: "<width>x<height>" (or "X"), each plain digits, 1 to 16384.
// Returns false, leaving the outputs unchanged, otherwise.
bool parse_picture_size(std::string_view text, int& width, int& height);

// True when --flythrough names a video: the extension, case ignored, is
// ".mp4" or ".webm".
bool flythrough_is_video(std::string_view target);
// A point "x,y,z": three plain decimal numbers (parse_decimal_number)
// separated by ",", each finite as a 32-bit float. Returns false, leaving
// `out` unchanged, otherwise.
bool parse_point(std::string_view text, float (&out)[3]);
// Two points "x,y,z:x,y,z" (parse_point on each side of the one ":").
bool parse_point_pair(std::string_view text, float (&first)[3], float (&second)[3]);

// True when `text` is a plain decimal number: optional sign, digits with an
// optional fraction ("3", "0.25", ".5", "-2."), no exponent, no hex, no
// "inf" or "nan". Stores it in `out`.
bool parse_decimal_number(std::string_view text, double& out);

// A --slice value: two plain decimal numbers "min,max", finite as 32-bit
// floats, with min <= max. False (out unchanged) otherwise.
bool parse_slice(std::string_view text, float& min_y, float& max_y);

// An --overview-layers value: a comma-separated list of spawns, cameras,
// markers and scale (each at most once), or "none". Bits: 1 spawns, 2
// cameras, 4 markers, 8 scale. False for anything else.
bool parse_overview_layers(std::string_view text, unsigned& out);
