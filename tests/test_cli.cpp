// Command-line parsing: option rules, batch/storage decision, number checks.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// Prepends a program name as argv[0] so parse_command_line sees the options from index 1, as in a
// real launch.
CommandLineOptions parse(std::initializer_list<const char*> args) {
    std::vector<const char*> argv{"kestrome"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parse_command_line(int(argv.size()), argv.data());
}

}  // namespace

TEST(CommandLine, ValueOptionsFlagsAndSkipping) {
    struct Case {
        std::vector<const char*> args;
        std::string root, open, shot;
        bool spawn;
        bool batch;
    };
    // Each row gives the expected root, open and shot values, the spawn flag and whether the
    // result counts as a batch run; every row must parse without an error.
    const Case cases[] = {
        // --root as the last argument is ignored.
        {{"--root"}, "", "", "", false, false},
        {{"--open", "m1", "--root"}, "", "m1", "", false, false},
        // Last value wins.
        {{"--root", "a", "--root", "b"}, "b", "", "", false, false},
        // A value option takes the next argument whatever it looks like.
        {{"--root", "--spawn"}, "--spawn", "", "", false, false},
        // Unknown arguments are skipped one at a time; the next is still examined.
        {{"--bogus", "--spawn", "x", "--open", "m"}, "", "m", "", true, false},
        // Names are case-sensitive.
        {{"--ROOT", "r", "--Spawn"}, "", "", "", false, false},
        // Flags are recognised anywhere, including last.
        {{"--root", "r", "--spawn"}, "r", "", "", true, false},
        // --shot makes a batch run; --shot without a value does not.
        {{"--shot", "s.bmp"}, "", "", "s.bmp", false, true},
        {{"--open", "m", "--shot"}, "", "m", "", false, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"kestrome"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o = parse_command_line(int(argv.size()), argv.data());
        // The arguments joined by spaces label each row, so a failing row can be found.
        std::string label = c.args.empty() ? "" : c.args[0];
        for (std::size_t i = 1; i < c.args.size(); ++i) label += std::string(" ") + c.args[i];
        SCOPED_TRACE(label);
        EXPECT_EQ(o.root, c.root);
        EXPECT_EQ(o.open, c.open);
        EXPECT_EQ(o.shot, c.shot);
        EXPECT_EQ(o.spawn, c.spawn);
        EXPECT_EQ(is_batch_run(o), c.batch);
        EXPECT_TRUE(o.error.empty());
    }
}

TEST(CommandLine, EveryOptionReachesItsField) {
    // One run sets every value option and flag together, showing that none of them takes another's
    // value; "-" is taken as an ordinary value.
    CommandLineOptions o = parse({"--root", "R", "--open", "O", "--load", "L", "--shot", "S",
                                  "--save", "V", "--export-glb", "G", "--export-obj", "J",
                                  "--export-html", "H", "--list-pieces", "P", "--list-library", "B",
                                  "--list-catalog", "C", "--props", "-", "--textures", "T", "--camera", "1,2,3,4,5",
                                  "--select-piece", "12", "--test-pick", "--first-run",
                                  "--pick-texture", "--spawn"});
    EXPECT_EQ(o.root, "R");
    EXPECT_EQ(o.open, "O");
    EXPECT_EQ(o.load, "L");
    EXPECT_EQ(o.shot, "S");
    EXPECT_EQ(o.save, "V");
    EXPECT_EQ(o.export_glb, "G");
    EXPECT_EQ(o.export_obj, "J");
    EXPECT_EQ(o.export_html, "H");
    EXPECT_EQ(o.list_pieces, "P");
    EXPECT_EQ(o.list_library, "B");
    EXPECT_EQ(o.list_catalog, "C");
    EXPECT_EQ(o.props, "-");
    EXPECT_EQ(o.textures, "T");
    EXPECT_EQ(o.camera, "1,2,3,4,5");
    EXPECT_EQ(o.select_piece, 12);
    EXPECT_TRUE(o.test_pick && o.first_run && o.pick_texture && o.spawn);
    // None of these options asks for a storage run, even in combination.
    EXPECT_FALSE(is_storage_run(o));
}

TEST(CommandLine, BatchAndStorageDecision) {
    struct Case {
        std::vector<const char*> args;
        bool batch, storage;
    };
    // A run can be batch or storage, but no row here is both; --copy-to without a value is
    // dropped, so it asks for neither.
    const Case cases[] = {
        {{}, false, false},
        {{"--open", "m", "--spawn", "--select-piece", "3", "--camera", "0,0,0,0,0"}, false, false},
        {{"--props", "x", "--textures", "y", "--pick-texture"}, false, false},
        {{"--save", "a.kst"}, true, false},
        {{"--export-glb", "a.glb"}, true, false},
        {{"--export-obj", "a.obj"}, true, false},
        {{"--export-html", "a.html"}, true, false},
        {{"--list-pieces", "p.txt"}, true, false},
        {{"--list-library", "l.txt"}, true, false},
        {{"--list-catalog", "c.txt"}, true, false},
        {{"--test-pick"}, true, false},
        {{"--place", "props/a.ltb"}, true, false},
        {{"--drop", "chair"}, true, false},
        {{"--export-overview", "o.png"}, true, false},
        {{"--slice", "0,100"}, true, false},
        {{"--overview-style", "plan"}, true, false},
        {{"--estimate", "dest"}, false, true},
        {{"--copy-to", "dest"}, false, true},
        {{"--copy-to"}, false, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"kestrome"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o = parse_command_line(int(argv.size()), argv.data());
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(is_batch_run(o), c.batch);
        EXPECT_EQ(is_storage_run(o), c.storage);
    }
}

TEST(CommandLine, RepeatedPlaceAndDropKeepOrderAndDropsAreLowerCased) {
    // --place and --drop may repeat, and each is collected into its own list in command-line
    // order.
    CommandLineOptions o = parse({"--place", "B.ltb", "--drop", "Chair@0.3", "--place", "a:Z",
                                  "--drop", "BARREL"});
    EXPECT_EQ(o.places, (std::vector<std::string>{"B.ltb", "a:Z"}));
    // Drop names are lower-cased, while place values keep their case.
    EXPECT_EQ(o.drops, (std::vector<std::string>{"chair@0.3", "barrel"}));
    EXPECT_TRUE(o.error.empty());
}

TEST(CommandLine, DropValuesSplitAtTheLastAt) {
    struct Case {
        const char* value;
        bool ok;
        std::string name;
        float u, v;
    };
    // With no '@', u and v default to 0.5; one number after the last '@' sets only v, and two set
    // u then v; each must be a plain decimal.
    const Case cases[] = {
        {"chair", true, "chair", 0.5f, 0.5f},
        {"chair@0.3", true, "chair", 0.5f, 0.3f},
        {"chair@0.2,0.8", true, "chair", 0.2f, 0.8f},
        {"a@b@.25", true, "a@b", 0.5f, 0.25f},
        {"@1", true, "", 0.5f, 1.0f},
        {"", true, "", 0.5f, 0.5f},
        {"chair@", false, "chair", 0.5f, 0.5f},
        {"chair@x", false, "chair", 0.5f, 0.5f},
        {"chair@0.2,", false, "chair", 0.5f, 0.5f},
        {"chair@1e2", false, "chair", 0.5f, 0.5f},
        {"chair@0x1", false, "chair", 0.5f, 0.5f},
        {"chair@nan", false, "chair", 0.5f, 0.5f},
        {"chair@0.1,0.2,0.3", false, "chair", 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        DropRequest d;
        EXPECT_EQ(parse_drop(c.value, d), c.ok);
        // The name before the last '@' is stored even when the numbers are refused, as the
        // rejected rows that expect "chair" show.
        EXPECT_EQ(d.name, c.name);
        if (c.ok) {
            EXPECT_FLOAT_EQ(d.u, c.u);
            EXPECT_FLOAT_EQ(d.v, c.v);
        }
    }
}

TEST(CommandLine, NonDecimalNumbersRejectTheRun) {
    struct Case {
        std::vector<const char*> args;
        int select_piece;  // expected when accepted
        bool rejected;
    };
    // 2147483647, the largest 32-bit int, is accepted; one more is refused as out of range.
    const Case cases[] = {
        {{"--select-piece", "7"}, 7, false},
        {{"--select-piece", "-1"}, -1, false},
        {{"--select-piece", "+4"}, 4, false},
        {{"--select-piece", "2147483647"}, 2147483647, false},
        {{"--select-piece", "2147483648"}, -1, true},
        {{"--select-piece", "7x"}, -1, true},
        {{"--select-piece", ""}, -1, true},
        {{"--select-piece", "3.0"}, -1, true},
        {{"--select-piece", "0x10"}, -1, true},
        {{"--drop", "crate@half"}, -1, true},
        // A valid value after a rejected one does not clear the error.
        {{"--select-piece", "z", "--select-piece", "1"}, 1, true},
        // As the last argument --select-piece is ignored, not rejected.
        {{"--select-piece"}, -1, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"kestrome"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o = parse_command_line(int(argv.size()), argv.data());
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        // The error is set once and never cleared, so the "z" then "1" row is rejected even though
        // select_piece ends as 1.
        EXPECT_EQ(!o.error.empty(), c.rejected);
        if (!c.rejected) {
            EXPECT_EQ(o.select_piece, c.select_piece);
        }
    }
    CommandLineOptions o = parse({"--drop", "Crate@Half"});
    // The message quotes the value as given, before the drop is lower-cased.
    EXPECT_NE(o.error.find("--drop Crate@Half"), std::string::npos) << o.error;
}

TEST(CommandLine, CameraTakesFiveFiniteDecimalNumbers) {
    struct Case {
        const char* value;
        bool ok;
    };
    // Only plain decimals with an optional sign and point are accepted, exactly five of them, with
    // no spaces, exponents, hex, nan or infinity.
    const Case cases[] = {
        {"1,2,3,90,0", true},
        {"-1.5,+2,.25,360,-89.", true},
        {"1,2", false},               // too few
        {"1,2,3,4", false},
        {"1,2,3,4,5,6", false},       // too many
        {"", false},
        {"nan,nan,nan,0,0", false},   // what %f would take
        {"inf,0,0,0,0", false},
        {"0x10,0,0,0,0", false},
        {"1e3,0,0,0,0", false},
        {"1,2,3,4,5junk", false},
        {"1,2,3,4,", false},
        {"1,,3,4,5", false},
        {" 1,2,3,4,5", false},
        {"a,b,c,d,e", false},
        // Decimal, but past what the camera's 32-bit floats hold.
        {"1000000000000000000000000000000000000000,0,0,0,0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        float v[5] = {7, 7, 7, 7, 7};
        // A refused value leaves the array as it was, which is checked through the sentinel 7 in
        // the first element.
        EXPECT_EQ(parse_camera(c.value, v), c.ok);
        // The command line rejects the same values, naming the option.
        CommandLineOptions o = parse({"--camera", c.value});
        EXPECT_EQ(o.error.empty(), c.ok) << o.error;
        if (!c.ok) {
            EXPECT_EQ(v[0], 7.0f);  // untouched
            // rfind at position 0 checks that the error starts with the option name.
            EXPECT_EQ(o.error.rfind("--camera ", 0), 0u) << o.error;
        }
    }
    float v[5];
    ASSERT_TRUE(parse_camera("-1.5,+2,.25,360,-89.", v));
    EXPECT_FLOAT_EQ(v[0], -1.5f);
    EXPECT_FLOAT_EQ(v[1], 2.0f);
    EXPECT_FLOAT_EQ(v[2], 0.25f);
    EXPECT_FLOAT_EQ(v[3], 360.0f);
    EXPECT_FLOAT_EQ(v[4], -89.0f);
}

TEST(CommandLine, SliceAndOverviewValues) {
    struct Slice {
        const char* text;
        bool ok;
        float lo, hi;
    };
    // The low bound may equal the high bound but not exceed it; both must be plain decimals within
    // float range.
    const Slice slices[] = {
        {"0,256", true, 0, 256},     {"-16.5,+40", true, -16.5f, 40}, {"7,7", true, 7, 7},
        {"10,5", false, 0, 0},       {"5", false, 0, 0},             {"5,", false, 0, 0},
        {",5", false, 0, 0},         {"1,2,3", false, 0, 0},         {" 1,2", false, 0, 0},
        {"1e3,2e3", false, 0, 0},    {"nan,1", false, 0, 0},         {"1,1e999", false, 0, 0},
        {"1,99999999999999999999999999999999999999999", false, 0, 0},  // past a float
    };
    for (const Slice& c : slices) {
        float lo = -1, hi = -1;
        EXPECT_EQ(parse_slice(c.text, lo, hi), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(lo, c.lo) << c.text;
            EXPECT_EQ(hi, c.hi) << c.text;
        }
        if (!c.ok) {
            EXPECT_EQ(lo, -1) << c.text;  // left alone
        }
    }
    struct Layers {
        const char* text;
        bool ok;
        unsigned bits;
    };
    // From these rows: spawns is 1 and scale with markers is 12, so with all four at 15, cameras
    // is 2; "spawns,scale" below gives 9, so scale is 8 and markers 4. Names are case-sensitive
    // and may not repeat, and "none" stands alone.
    const Layers layers[] = {
        {"spawns", true, 1},  {"scale,markers", true, 12}, {"spawns,cameras,markers,scale", true, 15},
        {"none", true, 0},    {"", false, 0},             {"spawns,", false, 0},
        {"Spawns", false, 0}, {"spawns,spawns", false, 0}, {"none,spawns", false, 0},
    };
    for (const Layers& c : layers) {
        unsigned bits = 99;
        EXPECT_EQ(parse_overview_layers(c.text, bits), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bits, c.bits) << c.text;
        }
    }
    // The eleven entries match the count passed as argc.
    const char* argv[] = {"kestrome", "--overview-size", "4096", "--overview-style", "plan", "--overview-floors",
                          "auto", "--overview-layers", "spawns,scale", "--slice", "-5,300"};
    CommandLineOptions o = parse_command_line(11, argv);
    EXPECT_TRUE(o.error.empty()) << o.error;
    EXPECT_EQ(o.overview_size, 4096);
    EXPECT_EQ(o.overview_style, "plan");
    // The value "auto" turns on overview_floors.
    EXPECT_TRUE(o.overview_floors);
    EXPECT_EQ(o.overview_layers, 9u);
    EXPECT_TRUE(o.slice);
    EXPECT_EQ(o.slice_min, -5);
    EXPECT_EQ(o.slice_max, 300);
    // --slice shapes a screenshot; with --shot alone no other step is asked for.
    const char* shot[] = {"kestrome", "--shot", "s.bmp", "--slice", "0,1"};
    // --shot alone makes a batch run, but --slice only shapes the screenshot, so batch_steps_asked
    // reports no further step.
    EXPECT_FALSE(batch_steps_asked(parse_command_line(5, shot)));
}

TEST(CommandLine, PointsAreThreeFiniteDecimals) {
    // Points take exactly three plain decimals with nothing trailing, and a refused text leaves
    // the array unchanged.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"1,2,3", true},     {"-1.5,.25,+7", true}, {"1,2", false},   {"1,2,3,4", false}, {"1,,3", false},
        {"1e3,0,0", false},  {"nan,0,0", false},    {"0x1,0,0", false}, {"1,2,3 ", false},
        {"1,2,1" "0000000000000000000000000000000000000000", false},  // beyond a 32-bit float
    };
    for (const Case& c : cases) {
        float p[3] = {9, 9, 9};
        EXPECT_EQ(parse_point(c.text, p), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(p[0], 9.0f) << c.text;  // left unchanged
        }
    }
    float a[3], b[3];
    // The pair splits at ':' into two points; a missing or extra ':', or an empty first point, is
    // refused.
    ASSERT_TRUE(parse_point_pair("1,2,3:-4,5.5,6", a, b));
    EXPECT_EQ(a[2], 3.0f);
    EXPECT_EQ(b[0], -4.0f);
    EXPECT_EQ(b[1], 5.5f);
    EXPECT_FALSE(parse_point_pair("1,2,3", a, b));
    EXPECT_FALSE(parse_point_pair("1,2,3:4,5,6:7,8,9", a, b));
    EXPECT_FALSE(parse_point_pair(":1,2,3", a, b));

    const char* argv[] = {"kestrome", "--sightline", "1,2,3", "--measure", "0,0,0:1,1,1"};
    CommandLineOptions o = parse_command_line(5, argv);
    // A single point for --sightline sets the error, yet parsing continues: --measure is still
    // read and the run still counts as batch.
    EXPECT_EQ(o.error, "--sightline 1,2,3: give two points of three decimal numbers, as x,y,z:x,y,z");
    EXPECT_EQ(o.measure, "0,0,0:1,1,1");
    EXPECT_TRUE(is_batch_run(o));
}
