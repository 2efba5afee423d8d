/*
 * Turns argv into CommandLineOptions and classifies the result as a batch or storage run.
 * parse_command_line walks the arguments once. It checks the flag table first, then the
 * text-option table, whose pointer-to-member fields store the value as given. Options that need a
 * check or conversion are handled one by one after that. Every numeric value goes through the
 * strict parsers here: plain ASCII decimal, no locale, no exponent. Only the first error message
 * is kept, and options after a bad one are still read.
 */
#include "app/command_line.h"
#include "formats/ascii.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {


// Compares against ASCII '0'..'9' directly, so the answer never depends on the locale, and a char
// with its high bit set is simply not a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Accepts leading zeros ("0007" gives 7) but no spaces.
bool parse_decimal_int(std::string_view text, int& out) {
    if (text.empty()) return false;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    // A lone "+" or "-" has no digits and is rejected.
    if (i == text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
        // The bound is one past INT_MAX, so "-2147483648" survives the loop and becomes INT_MIN.
        // It also stops the long long from ever overflowing on long digit strings.
        if (value > 2147483648LL) return false;
    }
    if (negative) value = -value;
    // Only a positive 2147483648 can reach this point above range, e.g. "2147483648" or
    // "+2147483648".
    if (value > 2147483647LL) return false;
    out = int(value);
    return true;
}

// Checks the grammar by hand before converting. `digits` counts both sides of the point, so ".5"
// and "-2." pass, while "", "." and "-" have no digits and fail.
bool parse_decimal_number(std::string_view text, double& out) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    // Anything left over fails here: an exponent ("1e5"), a second point, or a space.
    if (digits == 0 || i != text.size()) return false;
    // The text is now known to be plain decimal; from_chars reads it without
    // the locale. It does not take a leading '+', so skip that.
    std::string_view body = text;
    if (!body.empty() && body[0] == '+') body.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    // A number too large for a double makes from_chars report an error, which also ends in false.
    if (ec != std::errc() || ptr != body.data() + body.size()) return false;
    out = v;
    return true;
}

// Splits at the first "x" or "X". So "640x480x2" fails, because its second side "480x2" holds a
// non-digit.
bool parse_picture_size(std::string_view text, int& width, int& height) {
    std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    auto side = [](std::string_view part, int& out) {
        // At most five digits keeps `v` at or below 99999, so the loop cannot overflow an int
        // before the 1..16384 check.
        if (part.empty() || part.size() > 5) return false;
        int v = 0;
        for (char c : part) {
            if (!is_digit(c)) return false;
            v = v * 10 + (c - '0');
        }
        // A side of 0 fails, so "0x10" is rejected even though its "x" makes it look like hex.
        if (v < 1 || v > 16384) return false;
        out = v;
        return true;
    };
    int w = 0, h = 0;
    if (!side(text.substr(0, x), w) || !side(text.substr(x + 1), h)) return false;
    width = w;
    height = h;
    return true;
}

// Compares a lower-cased copy, so "Trip.MP4" counts. A bare ".webm" also counts as a video name.
bool flythrough_is_video(std::string_view target) {
    std::string lowered = ascii::lower(target);
    auto ends = [&](std::string_view tail) {
        return lowered.size() >= tail.size() && lowered.compare(lowered.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends(".mp4") || ends(".webm");
}

// `out` is reset first. On failure it keeps the name with u and v at their defaults, 0.5.
bool parse_drop(std::string_view value, DropRequest& out) {
    out = DropRequest{};
    std::size_t at = value.rfind('@');
    if (at == std::string_view::npos) {
        out.name = std::string(value);
        return true;
    }
    out.name = std::string(value.substr(0, at));
    std::string_view rest = value.substr(at + 1);
    std::size_t comma = rest.find(',');
    double a = 0, b = 0;
    if (comma == std::string_view::npos) {
        // A single number sets v only, and u stays 0.5. An empty tail such as "crate@" has no
        // digits and fails.
        if (!parse_decimal_number(rest, a)) return false;
        out.v = float(a);
        return true;
    }
    if (!parse_decimal_number(rest.substr(0, comma), a) ||
        !parse_decimal_number(rest.substr(comma + 1), b))
        return false;
    out.u = float(a);
    out.v = float(b);
    return true;
}

// Reads into a local array so `out` changes only once all five numbers are good.
bool parse_camera(std::string_view text, float (&out)[5]) {
    float values[5];
    for (int i = 0; i < 5; ++i) {
        std::size_t comma = text.find(',');
        // A comma must follow each of the first four numbers and none may follow the fifth.
        // "1,2,3,4" fails at the fourth, and "1,2,3,4,5,6" fails at the fifth.
        if ((comma == std::string_view::npos) != (i == 4)) return false;  // too few or too many
        double v = 0;
        if (!parse_decimal_number(text.substr(0, comma), v)) return false;
        values[i] = float(v);
        // A double beyond float range, such as a 40-digit number, turns into infinity when
        // narrowed and is rejected.
        if (!std::isfinite(values[i])) return false;  // too large for the camera's floats
        if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
    }
    for (int i = 0; i < 5; ++i) out[i] = values[i];
    return true;
}

// Splits at the first comma, so "1,2,3" fails on "2,3". Equal heights ("2,2") are allowed.
bool parse_slice(std::string_view text, float& min_y, float& max_y) {
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    double a = 0, b = 0;
    if (!parse_decimal_number(text.substr(0, comma), a) || !parse_decimal_number(text.substr(comma + 1), b))
        return false;
    float fa = float(a), fb = float(b);
    if (!std::isfinite(fa) || !std::isfinite(fb) || fa > fb) return false;
    min_y = fa;
    max_y = fb;
    return true;
}

// Each word takes the bit of its index in `names`, e.g. "cameras,scale" gives 2 | 8 = 10. "none"
// must be the whole value.
bool parse_overview_layers(std::string_view text, unsigned& out) {
    if (text == "none") {
        out = 0;
        return true;
    }
    static const char* const names[] = {"spawns", "cameras", "markers", "scale"};
    unsigned bits = 0;
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view word = text.substr(0, comma);
        unsigned bit = 0;
        for (unsigned i = 0; i < 4; ++i)
            if (word == names[i]) bit = 1u << i;
        // An unknown word fails, and so does an empty one from a doubled or trailing comma
        // ("spawns,"). A word given twice is also rejected.
        if (bit == 0 || (bits & bit)) return false;
        bits |= bit;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    out = bits;
    return true;
}

// Same scheme as parse_camera with three numbers, writing `out` only on success.
bool parse_point(std::string_view text, float (&out)[3]) {
    float values[3];
    for (int i = 0; i < 3; ++i) {
        std::size_t comma = text.find(',');
        if ((comma == std::string_view::npos) != (i == 2)) return false;  // too few or too many
        double v = 0;
        if (!parse_decimal_number(text.substr(0, comma), v)) return false;
        values[i] = float(v);
        if (!std::isfinite(values[i])) return false;
        if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
    }
    for (int i = 0; i < 3; ++i) out[i] = values[i];
    return true;
}

bool parse_point_pair(std::string_view text, float (&first)[3], float (&second)[3]) {
    std::size_t colon = text.find(':');
    // Exactly one ":" is allowed: none, or a second one, fails.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return false;
    float a[3], b[3];
    if (!parse_point(text.substr(0, colon), a) || !parse_point(text.substr(colon + 1), b)) return false;
    for (int i = 0; i < 3; ++i) first[i] = a[i], second[i] = b[i];
    return true;
}

// The two tables map option names to CommandLineOptions members, so adding a plain text or flag
// option means adding one row.
CommandLineOptions parse_command_line(int argc, const char* const* argv) {
    CommandLineOptions o;
    struct TextOption {
        const char* name;
        std::string CommandLineOptions::*field;
    };
    static const TextOption text_options[] = {
        {"--root", &CommandLineOptions::root},
        {"--open", &CommandLineOptions::open},
        {"--load", &CommandLineOptions::load},
        {"--shot", &CommandLineOptions::shot},
        {"--save", &CommandLineOptions::save},
        {"--export-glb", &CommandLineOptions::export_glb},
        {"--export-obj", &CommandLineOptions::export_obj},
        {"--export-html", &CommandLineOptions::export_html},
        {"--list-pieces", &CommandLineOptions::list_pieces},
        {"--list-library", &CommandLineOptions::list_library},
        {"--list-catalog", &CommandLineOptions::list_catalog},
        {"--props", &CommandLineOptions::props},
        {"--textures", &CommandLineOptions::textures},
        {"--copy-to", &CommandLineOptions::copy_to},
        {"--estimate", &CommandLineOptions::estimate},
        {"--camera", &CommandLineOptions::camera},
        {"--export-png", &CommandLineOptions::export_png},
        {"--render", &CommandLineOptions::render},
        {"--flythrough", &CommandLineOptions::flythrough},
        {"--export-overview", &CommandLineOptions::export_overview},
        {"--measure", &CommandLineOptions::measure},
        {"--sightline", &CommandLineOptions::sightline},
        {"--viewshed", &CommandLineOptions::viewshed},
    };
    struct FlagOption {
        const char* name;
        bool CommandLineOptions::*field;
    };
    static const FlagOption flag_options[] = {
        {"--spawn", &CommandLineOptions::spawn},
        {"--test-pick", &CommandLineOptions::test_pick},
        {"--first-run", &CommandLineOptions::first_run},
        {"--pick-texture", &CommandLineOptions::pick_texture},
        {"--help", &CommandLineOptions::help},
        {"--version", &CommandLineOptions::version},
        {"--original", &CommandLineOptions::original},
    };

    // A value option takes the next argument whatever it looks like: "--shot --spawn" stores
    // "--spawn" as the shot path and does not set the flag.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool has_value = i + 1 < argc;
        bool matched = false;
        for (const FlagOption& f : flag_options) {
            if (std::strcmp(arg, f.name) == 0) {
                o.*(f.field) = true;
                matched = true;
                break;
            }
        }
        // With no argument left, any name that is not a flag is skipped. A value option in last
        // position is therefore dropped silently, with no error.
        if (matched || !has_value) continue;
        const char* value = argv[i + 1];
        for (const TextOption& t : text_options) {
            if (std::strcmp(arg, t.name) == 0) {
                o.*(t.field) = value;
                matched = true;
                break;
            }
        }
        if (!matched && std::strcmp(arg, "--place") == 0) {
            o.places.emplace_back(value);
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--drop") == 0) {
            // The lower-cased value is both checked and stored. It is stored even when invalid,
            // since the set error stops the run anyway.
            std::string lowered = ascii::lower(value);
            DropRequest check;
            // Each check writes `error` only while it is empty, so the message names the first bad
            // option on the line.
            if (!parse_drop(lowered, check) && o.error.empty())
                o.error = "--drop " + std::string(value) +
                          ": after \"@\" give one number, or two separated by \",\"";
            o.drops.push_back(std::move(lowered));
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--export-lighting") == 0) {
            const std::string_view v(value);
            if (v == "none" || v == "uv2" || v == "baked")
                o.export_lighting = value;
            else if (o.error.empty())
                o.error = "--export-lighting " + std::string(value) + ": give none, uv2 or baked";
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--export-texel-scale") == 0) {
            double n = 0;
            // The range test runs only after a successful parse, so a non-number and an
            // out-of-range number get the same message.
            if (parse_decimal_number(value, n) && n >= 0.125 && n <= 4)
                o.export_texel_scale = float(n);
            else if (o.error.empty())
                o.error = "--export-texel-scale " + std::string(value) + ": give a number from 0.125 to 4";
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--size") == 0) {
            if (!parse_picture_size(value, o.size_width, o.size_height) && o.error.empty())
                o.error = "--size " + std::string(value) + ": give <width>x<height>, each 1 to 16384";
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--samples") == 0) {
            const std::string_view v(value);
            if (v == "1" || v == "4" || v == "16")
                o.samples = v == "1" ? 1 : v == "4" ? 4 : 16;
            else if (o.error.empty())
                o.error = "--samples " + std::string(value) + ": give 1, 4 or 16";
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--fps") == 0) {
            int n = 0;
            // Bounds are 1..240 inclusive; "+30" is accepted, because parse_decimal_int takes a
            // sign.
            if (parse_decimal_int(value, n) && n >= 1 && n <= 240)
                o.fps = n;
            else if (o.error.empty())
                o.error = "--fps " + std::string(value) + ": give a whole number from 1 to 240";
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--seconds") == 0) {
            double n = 0;
            // Zero is rejected here; 0 in the options means "not given" and takes the path's
            // length.
            if (parse_decimal_number(value, n) && n > 0 && n <= 86400)
                o.seconds = n;
            else if (o.error.empty())
                o.error = "--seconds " + std::string(value) + ": give a number of seconds above 0, at most 86400";
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--slice") == 0) {
            if (parse_slice(value, o.slice_min, o.slice_max))
                o.slice = true;
            else if (o.error.empty())
                o.error = "--slice " + std::string(value) +
                          ": give two decimal heights \"min,max\" with min not above max";
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--overview-size") == 0) {
            int n = 0;
            if (parse_decimal_int(value, n) && n >= 256 && n <= 16384)
                o.overview_size = n;
            else if (o.error.empty())
                o.error = "--overview-size " + std::string(value) + ": give a whole number of pixels from 256 to 16384";
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--overview-style") == 0) {
            const std::string_view v(value);
            if (v == "textured" || v == "plan")
                o.overview_style = value;
            else if (o.error.empty())
                o.error = "--overview-style " + std::string(value) + ": give textured or plan";
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--overview-floors") == 0) {
            if (std::string_view(value) == "auto")
                o.overview_floors = true;
            else if (o.error.empty())
                o.error = "--overview-floors " + std::string(value) + ": give auto";
            matched = true;
        }
        if (!matched && std::strcmp(arg, "--overview-layers") == 0) {
            if (!parse_overview_layers(value, o.overview_layers) && o.error.empty())
                o.error = "--overview-layers " + std::string(value) +
                          ": give spawns, cameras, markers and scale separated by \",\", or none";
            matched = true;
        }
        // Sits after the --overview-* branches and before --select-piece, so it fires only for a
        // recognised --overview-* option. "--export-overview" does not start with this prefix.
        if (matched && std::strncmp(arg, "--overview-", 11) == 0) o.overview_options_given = true;
        if (!matched && std::strcmp(arg, "--select-piece") == 0) {
            int n = -1;
            if (parse_decimal_int(value, n))
                o.select_piece = n;
            else if (o.error.empty())
                o.error = "--select-piece " + std::string(value) + ": not a whole decimal number";
            matched = true;
        }
        // --camera was already stored as text by the table, and this only checks it. The
        // --measure, --sightline and --viewshed checks below work the same way.
        if (matched && std::strcmp(arg, "--camera") == 0) {
            float check[5];
            if (!parse_camera(value, check) && o.error.empty())
                o.error = "--camera " + std::string(value) +
                          ": give five decimal numbers separated by \",\": x,y,z,yaw,pitch";
        }
        if (matched && (std::strcmp(arg, "--measure") == 0 || std::strcmp(arg, "--sightline") == 0)) {
            float a[3], b[3];
            if (!parse_point_pair(value, a, b) && o.error.empty())
                o.error = std::string(arg) + " " + value +
                          ": give two points of three decimal numbers, as x,y,z:x,y,z";
        }
        if (matched && std::strcmp(arg, "--viewshed") == 0) {
            float a[3];
            if (!parse_point(value, a) && o.error.empty())
                o.error = "--viewshed " + std::string(value) + ": give one point of three decimal numbers, as x,y,z";
        }
        // Skips the value so it is not read as an option itself.
        if (matched) ++i;  // the value was consumed
    }
    // A video's frames are encoded in 2 x 2 colour blocks: its sides are even.
    if (o.error.empty() && flythrough_is_video(o.flythrough) && o.size_width > 0 &&
        (o.size_width % 2 != 0 || o.size_height % 2 != 0))
        o.error = "--size " + std::to_string(o.size_width) + "x" + std::to_string(o.size_height) +
                  ": a video's width and height must be even";
    return o;
}

// --root, --open, --load, --camera, --props, --textures, --select-piece and the flags other than
// --test-pick do not make a batch run on their own.
bool is_batch_run(const CommandLineOptions& o) {
    return !o.shot.empty() || !o.save.empty() || !o.export_glb.empty() || !o.export_obj.empty() ||
           !o.export_html.empty() ||
           !o.list_pieces.empty() || !o.list_library.empty() || !o.list_catalog.empty() ||
           o.test_pick || !o.places.empty() || !o.drops.empty() || !o.export_png.empty() || !o.render.empty() ||
           !o.flythrough.empty() || !o.export_overview.empty() || o.overview_options_given || o.slice ||
           !o.measure.empty() || !o.sightline.empty() || !o.viewshed.empty();
}

// Clears --shot and --slice in a copy, so "--shot a.png --slice 0,10" alone asks for no further
// steps.
bool batch_steps_asked(const CommandLineOptions& o) {
    CommandLineOptions without_shot = o;
    without_shot.shot.clear();
    without_shot.slice = false;  // --slice shapes the screenshot; it is no step of its own
    return is_batch_run(without_shot);
}

// Tells a storage run from a batch run only by --copy-to and --estimate; the other options play no
// part.
bool is_storage_run(const CommandLineOptions& o) {
    return !o.copy_to.empty() || !o.estimate.empty();
}
