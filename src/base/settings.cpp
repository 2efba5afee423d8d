/*
 * Turns Settings into key=value text and back, and stores that text in settings.ini in the data
 * folder. apply_settings_text parses each line with small number readers that clamp values to the
 * ranges the interface allows. settings_text writes the fields in a fixed order. The load and save
 * functions wrap these two with file reads and atomic writes, and every write is skipped in a
 * batch run. add_recent changes the recent list and then saves at once.
 */
#include "base/settings.h"
#include "platform/files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/data_folder.h"

namespace fs = std::filesystem;

namespace {

// A leading decimal number, as a C runtime's string-to-float reads it (no
// locale, trailing text ignored). False when there is none or it is not finite.
bool read_number(std::string_view text, double& out) {
    // A leading '+' is skipped here because from_chars rejects it, while a '-' is accepted.
    // from_chars takes the longest numeric prefix, so "12px" reads as 12, but leading spaces make
    // it fail. "inf" and "nan" parse and are then rejected by isfinite.
    std::string_view body = text;
    if (!body.empty() && body[0] == '+') body.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// On unreadable text, the value given as current is returned; callers pass either the field's own
// value or a fixed default. Otherwise the value is clamped, so browser_w=900 gives 620.
float read_clamped(std::string_view text, float current, float lo, float hi) {
    double v = 0;
    if (!read_number(text, v)) return current;
    return float(std::clamp(v, double(lo), double(hi)));
}

// Unreadable text becomes 0 before clamping, so it lands on lo when lo is above 0
// (overview_size=abc gives 256). The value is clamped before it is truncated and cast, so the int
// conversion stays in range; 3.9 for tray_tab gives 3.
int read_int_clamped(std::string_view text, int lo, int hi) {
    double v = 0;
    if (!read_number(text, v)) v = 0;
    v = std::trunc(std::clamp(v, double(lo), double(hi)));
    return int(v);
}

// Uses the shorter of fixed or scientific notation with six significant digits: 340 becomes "340"
// and 0.125 becomes "0.125". If formatting fails, "0" is written.
std::string number_text(float v) {
    char buf[32];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

}  // namespace

// Indexed by export_lighting; the name, not the number, is what the file stores.
const char* const kExportLightingNames[3] = {"none", "uv2", "baked"};

// Compares every layout field, including stage_only and inspect_tab, which are never written to
// the file.
bool operator==(const LayoutSettings& a, const LayoutSettings& b) {
    return a.browser_open == b.browser_open && a.inspect_open == b.inspect_open &&
           a.tray_open == b.tray_open && a.browser_w == b.browser_w && a.inspect_w == b.inspect_w &&
           a.tray_h == b.tray_h && a.tray_tab == b.tray_tab && a.accent == b.accent &&
           a.ui_scale == b.ui_scale && a.stage_only == b.stage_only && a.inspect_tab == b.inspect_tab;
}

// Keys are matched exactly, with no trimming. Unknown keys are ignored, and a repeated key
// overwrites the earlier value, except recent, which appends.
void apply_settings_text(Settings& s, std::string_view text) {
    // Counts only the recent lines taken in this call, capped at ten; entries already in s.recent
    // are not counted.
    std::size_t recent_read = 0;
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        std::size_t eq = line.find('=');
        if (line.empty() || eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        LayoutSettings& l = s.layout;
        if (key == "game_folder") {
            // game_folder sets both the remembered root and the root in use.
            s.stored_root = value;
            s.library_root = value;
        } else if (key == "setup_done") {
            s.setup_done = value == "1";
        } else if (key == "browser_open") {
            l.browser_open = value == "1";
        } else if (key == "inspect_open") {
            l.inspect_open = value == "1";
        } else if (key == "tray_open") {
            l.tray_open = value == "1";
        } else if (key == "source") {
            s.source = value;
        } else if (key == "data") {
            s.data = value;
        } else if (key == "recent") {
            // Empty recent values are skipped and do not count toward the ten.
            if (!value.empty() && recent_read < 10) {
                s.recent.emplace_back(value);
                ++recent_read;
            }
        } else if (key == "browser_w") {
            l.browser_w = read_clamped(value, l.browser_w, 240, 620);
        } else if (key == "inspect_w") {
            l.inspect_w = read_clamped(value, l.inspect_w, 260, 620);
        } else if (key == "tray_h") {
            l.tray_h = read_clamped(value, l.tray_h, 120, 700);
        } else if (key == "ui_scale") {
            // An unreadable scale falls back to 1.0 rather than keeping the current value.
            l.ui_scale = read_clamped(value, 1.0f, 0.75f, 2.0f);
        } else if (key == "tray_tab") {
            l.tray_tab = read_int_clamped(value, 0, 3);
        } else if (key == "accent") {
            l.accent = read_int_clamped(value, 0, 5);
        } else if (key == "category") {
            double v = 0;
            // Magnitudes of 1e9 or more become 0 before the int conversion, so the cast cannot
            // overflow. Only 4 and 6 are kept; every other value becomes 0.
            int c = read_number(value, v) && std::fabs(v) < 1e9 ? int(std::trunc(v)) : 0;
            s.category = (c == 4 || c == 6) ? c : 0;
        } else if (key == "export_lighting") {
            // Reset to 0 first, so an unknown name means none.
            s.export_lighting = 0;
            for (int m = 0; m < 3; ++m)
                if (value == kExportLightingNames[m]) s.export_lighting = m;
        } else if (key == "export_texel_scale") {
            s.export_texel_scale = read_clamped(value, 1.0f, 0.125f, 4.0f);
        } else if (key == "overview_size") {
            s.overview_size = read_int_clamped(value, 256, 16384);
        } else if (key == "overview_style") {
            // Anything other than "plan" means textured.
            s.overview_style = value == "plan" ? 1 : 0;
        } else if (key == "overview_floors") {
            s.overview_floors = value == "1";
        } else if (key == "overview_layers") {
            s.overview_layers = read_int_clamped(value, 0, 15);
        } else if (key == "eye_height") {
            s.eye_height = read_clamped(value, 110.0f, 1.0f, 1000.0f);
        } else if (key == "crouch_height") {
            s.crouch_height = read_clamped(value, 70.0f, 1.0f, 1000.0f);
        }
    }
}

std::string settings_text(const Settings& s) {
    const LayoutSettings& l = s.layout;
    std::string out;
    auto line = [&out](const char* key, const std::string& value) {
        out += key;
        out += value;
        out += '\n';
    };
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    line("game_folder=", s.root_from_command_line ? s.stored_root : s.library_root);
    line("setup_done=", flag(s.setup_done));
    line("source=", s.source);
    line("data=", s.data);
    // Every recent entry is written, newest first; reading takes back only the first ten.
    for (const std::string& r : s.recent) line("recent=", r);
    line("browser_open=", flag(l.browser_open));
    line("inspect_open=", flag(l.inspect_open));
    line("tray_open=", flag(l.tray_open));
    line("browser_w=", number_text(l.browser_w));
    line("inspect_w=", number_text(l.inspect_w));
    line("tray_h=", number_text(l.tray_h));
    line("tray_tab=", std::to_string(l.tray_tab));
    line("accent=", std::to_string(l.accent));
    line("ui_scale=", number_text(l.ui_scale));
    line("category=", std::to_string(s.category));
    // These fields are clamped on write to the same ranges the reader applies.
    line("export_lighting=", kExportLightingNames[std::clamp(s.export_lighting, 0, 2)]);
    line("export_texel_scale=", number_text(s.export_texel_scale));
    line("overview_size=", std::to_string(std::clamp(s.overview_size, 256, 16384)));
    line("overview_style=", s.overview_style == 1 ? "plan" : "textured");
    line("overview_floors=", flag(s.overview_floors));
    line("overview_layers=", std::to_string(std::clamp(s.overview_layers, 0, 15)));
    line("eye_height=", number_text(std::clamp(s.eye_height, 1.0f, 1000.0f)));
    line("crouch_height=", number_text(std::clamp(s.crouch_height, 1.0f, 1000.0f)));
    return out;
}

void load_settings_file(Settings& s, const std::string& path) {
    std::ifstream in(utf8_path(path));
    if (!in) return;
    std::stringstream content;
    content << in.rdbuf();
    apply_settings_text(s, content.str());
}

bool save_settings_file(const Settings& s, const std::string& path) {
    // In a batch run this returns false before any file is touched.
    if (batch_run()) return false;
    std::string why;
    // The error text filled into why is not passed on; only ok counts as success.
    return write_file_atomically(path, settings_text(s), why) == FileWriteResult::ok;
}

std::string settings_path() { return utf8_text(utf8_path(data_folder()) / "settings.ini"); }

void load_settings(Settings& s) { load_settings_file(s, settings_path()); }

bool save_settings(const Settings& s) {
    if (batch_run()) return false;  // do not even create the data folder
    return save_settings_file(s, settings_path());
}

void add_recent(Settings& s, const std::string& path) {
    // An equal entry is removed first, so opening a file again moves it to the front instead of
    // duplicating it. The list is then cut to eight and saved, which writes nothing in a batch
    // run.
    s.recent.erase(std::remove(s.recent.begin(), s.recent.end(), path), s.recent.end());
    s.recent.insert(s.recent.begin(), path);
    if (s.recent.size() > 8) s.recent.resize(8);
    save_settings(s);
}

// Replaces the whole layout, including the unstored stage_only and inspect_tab.
void reset_layout(Settings& s) { s.layout = LayoutSettings{}; }
