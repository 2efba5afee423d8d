// The map-edit file.
//
// [SECTION] number helpers
// [SECTION] writer
// [SECTION] memory guard
// [SECTION] reader
// [SECTION] open flow helpers
// [SECTION] save flow helpers

#include "edit/map_edit_file.h"
#include "platform/files.h"
#include "formats/ascii.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>

#include "edit/base64.h"
#include "edit/json.h"

namespace {

// [SECTION] number helpers ------------------------------------------------------

// A float field from a JSON number. Values beyond float range become
// infinities (what a narrowing conversion gives on IEEE hardware, done here
// without relying on it).
float to_float(double d) {
    // NaN fails both comparisons and falls through to the plain conversion. A double such as 1e39
    // becomes +infinity, and -1e39 becomes -infinity.
    if (d > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
    if (d < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Anything that is not a number reads as 0, such as a string in the bounds array or a missing
// marker yaw.
float float_or_zero(const JsonValue& v) { return v.is_number() ? to_float(v.number) : 0.0f; }

// Keys ("id", "index"): rounded to the nearest integer, halves to even. A
// value that is no number, or that rounds outside the int32 range, gives -1
// (the key of edits that are dropped).
int32_t rounded_key(const JsonValue& v) {
    if (!v.is_number()) return -1;
    // Under the default rounding mode, 2.5 rounds to 2 and 3.5 rounds to 4.
    const double r = std::nearbyint(v.number);
    // The test is written negated so that NaN and the infinities also give -1. So does 3e9, which
    // rounds outside int32.
    if (!(r >= double(INT32_MIN) && r <= double(INT32_MAX))) return -1;
    return static_cast<int32_t>(r);
}

// Counts ("triangles", "pieces", "tris"): truncated toward zero. A value that
// is no number or lies outside the uint32 range reads as 0.
uint32_t truncated_count(const JsonValue& v) {
    if (!v.is_number()) return 0;
    // Truncation maps -0.5 to -0, which passes the range test and reads as 0. A value such as -1.5
    // becomes -1 and is refused.
    const double t = std::trunc(v.number);
    // The negated test sends NaN, negatives below -1 and anything above UINT32_MAX to 0.
    if (!(t >= 0 && t <= double(UINT32_MAX))) return 0;
    return static_cast<uint32_t>(t);
}

JsonValue json_vec3(Vec3 v) { return JsonValue(v); }

// Each float is widened exactly to double before it goes into the tree. `n` must not exceed the
// number of floats behind `f`.
JsonValue json_floats(const float* f, int n) {
    JsonValue a = JsonValue::array();
    for (int i = 0; i < n; ++i) a.push_back(JsonValue(static_cast<double>(f[i])));
    return a;
}

}  // namespace

// [SECTION] writer ----------------------------------------------------------------

std::string write_map_edit(const MapEdit& doc, std::string_view app) {
    // Each object here is fresh, so every set_member appends. Keys therefore appear in the file in
    // exactly the order they are set below.
    JsonValue root = JsonValue::object();
    root.set_member("format", JsonValue(kMapEditFormat));
    // The braces make the int32_t constructor of JsonValue the one chosen.
    root.set_member("version", JsonValue(int32_t{kMapEditVersion}));
    root.set_member("app", JsonValue(std::string(app)));

    JsonValue map = JsonValue::object();
    map.set_member("path", JsonValue(doc.map.path));
    map.set_member("name", JsonValue(doc.map.name));
    map.set_member("triangles", JsonValue(doc.map.triangles));
    map.set_member("pieces", JsonValue(doc.map.pieces));
    map.set_member("bounds", json_floats(doc.map.bounds, 6));
    root.set_member("map", std::move(map));

    JsonValue meta = JsonValue::object();
    meta.set_member("title", JsonValue(doc.title));
    meta.set_member("author", JsonValue(doc.author));
    meta.set_member("description", JsonValue(doc.description));
    root.set_member("meta", std::move(meta));

    JsonValue pieces = JsonValue::array();
    // Pieces are written in the container's own iteration order, one object per id. The reader
    // keys them by "id" again.
    for (const auto& [id, e] : doc.edits.pieces) {
        JsonValue p = JsonValue::object();
        p.set_member("id", JsonValue(id));
        p.set_member("tris", JsonValue(e.tris));
        p.set_member("centre", json_vec3(e.centre));
        p.set_member("hidden", JsonValue(e.hidden));
        // Sixteen numbers, in the matrix's column storage order.
        p.set_member("matrix", JsonValue(e.matrix));
        pieces.push_back(std::move(p));
    }
    root.set_member("pieces", std::move(pieces));

    JsonValue objects = JsonValue::array();
    for (const auto& [index, e] : doc.edits.objects) {
        JsonValue o = JsonValue::object();
        o.set_member("index", JsonValue(index));
        o.set_member("name", JsonValue(e.name));
        o.set_member("from", json_vec3(e.from));
        o.set_member("to", json_vec3(e.to));
        o.set_member("hidden", JsonValue(e.hidden));
        objects.push_back(std::move(o));
    }
    root.set_member("objects", std::move(objects));

    JsonValue markers = JsonValue::array();
    for (const Marker& m : doc.edits.markers) {
        JsonValue o = JsonValue::object();
        o.set_member("kind", JsonValue(m.kind));
        o.set_member("name", JsonValue(m.name));
        o.set_member("pos", json_vec3(m.pos));
        o.set_member("yaw", JsonValue(static_cast<double>(m.yaw)));
        // An empty note is left out. The reader turns a missing note back into "", so the round
        // trip gives the same marker.
        if (!m.note.empty()) o.set_member("note", JsonValue(m.note));
        markers.push_back(std::move(o));
    }
    root.set_member("markers", std::move(markers));

    JsonValue props = JsonValue::array();
    for (const Prop& p : doc.edits.props) {
        JsonValue o = JsonValue::object();
        o.set_member("name", JsonValue(p.name));
        o.set_member("model", JsonValue(p.model));
        // An empty skin is omitted in the same way as an empty note. A missing skin reads back as
        // "".
        if (!p.skin.empty()) o.set_member("skin", JsonValue(p.skin));
        o.set_member("matrix", JsonValue(p.matrix));
        props.push_back(std::move(o));
    }
    root.set_member("props", std::move(props));

    JsonValue textures = JsonValue::array();
    for (const TextureSwap& t : doc.edits.textures) {
        JsonValue o = JsonValue::object();
        o.set_member("from", JsonValue(t.from));
        o.set_member("to", JsonValue(t.to));
        textures.push_back(std::move(o));
    }
    root.set_member("textures", std::move(textures));

    JsonValue path = JsonValue::array();
    for (const PathKey& k : doc.edits.path) {
        JsonValue o = JsonValue::object();
        o.set_member("pos", json_vec3(k.pos));
        o.set_member("yaw", JsonValue(static_cast<double>(k.yaw)));
        o.set_member("pitch", JsonValue(static_cast<double>(k.pitch)));
        o.set_member("seconds", JsonValue(static_cast<double>(k.seconds)));
        path.push_back(std::move(o));
    }
    root.set_member("path", std::move(path));

    // Kept measurements and sightlines: always written, [] when there are
    // none. Builds from before them ignore the keys (and drop them when they
    // save), so the format version stays 1.
    auto kept_lines = [](const std::vector<KeptLine>& lines) {
        JsonValue a = JsonValue::array();
        for (const KeptLine& l : lines) {
            JsonValue o = JsonValue::object();
            o.set_member("from", json_vec3(l.from));
            o.set_member("to", json_vec3(l.to));
            a.push_back(std::move(o));
        }
        return a;
    };
    // Both lists share one shape, pairs of "from" and "to" points. So one lambda builds both.
    root.set_member("measures", kept_lines(doc.edits.measures));
    root.set_member("sightlines", kept_lines(doc.edits.sightlines));

    JsonValue assets = JsonValue::array();
    for (const EmbeddedAsset& a : doc.assets) {
        JsonValue o = JsonValue::object();
        o.set_member("id", JsonValue(a.id));
        o.set_member("kind", JsonValue(a.kind));
        o.set_member("name", JsonValue(a.name));
        o.set_member("ext", JsonValue(a.ext));
        // The raw bytes are stored as one base64 string, so the memory guard counts the whole file
        // as a single value.
        o.set_member("data", JsonValue(base64_encode(a.data)));
        assets.push_back(std::move(o));
    }
    root.set_member("assets", std::move(assets));

    // The file is written with two-space indentation and a final line feed. Vec3 arrays and the
    // six bounds fit the one-line rule. The 16-number matrices exceed it and take one line per
    // element.
    return to_json_text(root, 2);
}

// [SECTION] memory guard ------------------------------------------------------------
//
// A parsed JSON value costs about a hundred bytes of tree however short its
// text is, so a text of nothing but "[0,0,0,..." would need some fifty times
// its own size. Before parsing, the values are counted from above (every
// value is the top value or follows '[', ',' or ':' outside a string) and the
// text is refused when the tree could outgrow a fixed floor or a fixed
// multiple of the text. A file this program writes has well over ten bytes
// of text per value and always passes; embedded files are single strings and
// cost nothing here.

namespace {

// This is the estimated tree cost of one value, covering the value itself, a member pair and
// vector slack.
constexpr uint64_t kTreeBytesPerValue = 256;  // value, member pair, vector slack
// The floor is 64 MiB, so small texts always get at least this budget.
constexpr uint64_t kTreeFloorBytes = 64ull << 20;
constexpr uint64_t kTreeBytesPerTextByte = 32;

// The count starts at 1 for the top value and overestimates. For `{"a":1,"b":2}` it counts 1 + ':'
// + ',' + ':' = 4, while the tree holds 3 values. An empty "[]" counts 2.
uint64_t value_upper_bound(std::string_view text) {
    uint64_t n = 1;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // A backslash skips the next byte, so `\"` does not end the string. If the backslash
            // is the last byte, the loop simply ends.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == ',' || c == ':') {
            ++n;
        }
    }
    return n;
}

// The budget is max(64 MiB, size × 32), divided by 256 bytes per value. Up to 2 MiB of text, at
// most 262144 values are allowed. Above that the limit is size / 8, one value per eight bytes of
// text.
bool tree_fits(std::string_view text) {
    const uint64_t budget = std::max<uint64_t>(kTreeFloorBytes, uint64_t(text.size()) * kTreeBytesPerTextByte);
    return value_upper_bound(text) <= budget / kTreeBytesPerValue;
}

// [SECTION] reader --------------------------------------------------------------------

bool read_document(const JsonValue& root, MapEdit& out, std::string& error) {
    // A missing member, or a root that is not an object, yields the shared null. That gives ""
    // here and fails the format check.
    if (root.member("format").string_or("") != kMapEditFormat) {
        error = "not a Kestrome map edit (.kst)";
        return false;
    }
    const JsonValue& version = root.member("version");
    // A missing or non-numeric version counts as 0 and is accepted. Rounding decides the edge
    // cases: 1.4 becomes 1 and opens, while 1.5 rounds to 2 and is refused.
    const double v = version.is_number() ? std::nearbyint(version.number) : 0.0;
    if (v >= 2) {
        // 400 bytes holds the "%.0f" digits of any double up to DBL_MAX, which has 309 digits, or
        // the text of an infinity.
        char digits[400];
        std::snprintf(digits, sizeof digits, "%.0f", v);
        error = std::string("made by a newer Kestrome (format ") + digits + "); update Kestrome to open it";
        return false;
    }

    // `out` is reset only after the header checks pass. A header failure therefore leaves it
    // untouched. A later asset failure leaves it partly filled.
    out = MapEdit{};

    const JsonValue& map = root.member("map");
    out.map.path = map.member("path").string_or("");
    out.map.name = map.member("name").string_or("");
    out.map.triangles = truncated_count(map.member("triangles"));
    out.map.pieces = truncated_count(map.member("pieces"));
    const JsonValue& bounds = map.member("bounds");
    // Bounds are taken only from an array of exactly six elements. Otherwise they keep MapEdit's
    // defaults.
    if (bounds.is_array() && bounds.items.size() == 6)
        for (int i = 0; i < 6; ++i) out.map.bounds[i] = float_or_zero(bounds.items[i]);

    const JsonValue& meta = root.member("meta");
    out.title = meta.member("title").string_or("");
    out.author = meta.member("author").string_or("");
    out.description = meta.member("description").string_or("");

    // The items of a missing or non-array member are empty, so the loop does nothing. A later
    // entry with the same id overwrites an earlier one. Entries whose id is unusable all collect
    // under key -1.
    for (const JsonValue& p : root.member("pieces").items) {
        PieceEdit e;
        const JsonValue& hidden = p.member("hidden");
        if (hidden.is_bool()) e.hidden = hidden.flag;
        e.tris = truncated_count(p.member("tris"));
        p.member("centre").read_vec3(e.centre);
        // Without a readable 16-element matrix, the piece gets a translation to its centre. If the
        // centre was also unreadable, it stays at its default.
        if (!p.member("matrix").read_matrix(e.matrix.m)) e.matrix = translation(e.centre);
        out.edits.pieces[rounded_key(p.member("id"))] = e;
    }
    // One erase removes every piece whose id could not be turned into a key.
    out.edits.pieces.erase(-1);

    for (const JsonValue& o : root.member("objects").items) {
        ObjectEdit e;
        e.name = o.member("name").string_or("");
        o.member("from").read_vec3(e.from);
        o.member("to").read_vec3(e.to);
        const JsonValue& hidden = o.member("hidden");
        if (hidden.is_bool()) e.hidden = hidden.flag;
        out.edits.objects[rounded_key(o.member("index"))] = std::move(e);
    }
    out.edits.objects.erase(-1);

    for (const JsonValue& m : root.member("markers").items) {
        Marker k;
        // A missing or non-string kind defaults to "point".
        k.kind = m.member("kind").string_or("point");
        k.name = m.member("name").string_or("");
        k.note = m.member("note").string_or("");
        m.member("pos").read_vec3(k.pos);
        k.yaw = float_or_zero(m.member("yaw"));
        out.edits.markers.push_back(std::move(k));
    }

    for (const JsonValue& p : root.member("props").items) {
        Prop prop;
        prop.name = p.member("name").string_or("");
        prop.model = p.member("model").string_or("");
        prop.skin = p.member("skin").string_or("");
        if (!p.member("matrix").read_matrix(prop.matrix.m)) prop.matrix = Mat4{};
        // A prop with no model is dropped without being recorded as left out.
        if (!prop.model.empty()) out.edits.props.push_back(std::move(prop));
    }

    for (const JsonValue& t : root.member("textures").items) {
        TextureSwap s{t.member("from").string_or(""), t.member("to").string_or("")};
        // A texture swap needs both names. A swap missing either one is dropped silently.
        if (!s.from.empty() && !s.to.empty()) out.edits.textures.push_back(std::move(s));
    }

    // Camera path keyframes: a position of three finite numbers, finite yaw
    // and pitch, and seconds within range (3 when missing). Anything else is
    // left out and remembered, so the Issues list can name it.
    int position = 0;
    // The position is 1-based and counts every entry, kept or not. If the third entry is bad,
    // path_dropped gets 3.
    for (const JsonValue& k : root.member("path").items) {
        ++position;
        PathKey key;
        const JsonValue& yaw = k.member("yaw");
        const JsonValue& pitch = k.member("pitch");
        const JsonValue& seconds = k.member("seconds");
        // read_vec3 turns non-number elements into 0, which pass the finiteness test. In practice
        // only overflow to infinity, as with [1e39,0,0], or a non-array position fails here. Yaw
        // and pitch must be actual numbers.
        bool ok = k.member("pos").read_vec3(key.pos) && std::isfinite(key.pos.x) && std::isfinite(key.pos.y) &&
                  std::isfinite(key.pos.z) && yaw.is_number() && pitch.is_number() &&
                  std::isfinite(to_float(yaw.number)) && std::isfinite(to_float(pitch.number));
        if (ok) {
            key.yaw = to_float(yaw.number);
            // An out-of-range pitch is clamped to ±89 degrees rather than dropping the key. For
            // example, 120 becomes 89.
            key.pitch = std::clamp(to_float(pitch.number), -89.0f, 89.0f);
            // A missing seconds value, or an explicit null, keeps PathKey's default. The range
            // check is done on the double before narrowing.
            if (!seconds.is_null()) {
                ok = seconds.is_number() && seconds.number >= kPathMinSeconds && seconds.number <= kPathMaxSeconds;
                if (ok) key.seconds = to_float(seconds.number);
            }
        }
        if (ok)
            out.edits.path.push_back(key);
        else
            out.path_dropped.push_back(position);
    }

    // Kept measurements and sightlines: two end points of three finite
    // numbers each. Anything else is left out and its place remembered.
    auto strict_point = [](const JsonValue& v, Vec3& out) {
        // Unlike read_vec3, any non-number element rejects the point here instead of reading as 0.
        if (!v.is_array() || v.items.size() != 3) return false;
        float f[3];
        for (int i = 0; i < 3; ++i) {
            if (!v.items[std::size_t(i)].is_number()) return false;
            f[i] = to_float(v.items[std::size_t(i)].number);
            if (!std::isfinite(f[i])) return false;
        }
        out = {f[0], f[1], f[2]};
        return true;
    };
    // `place` is 1-based. A line is dropped when either of its end points fails.
    auto read_kept = [&](const JsonValue& list, std::vector<KeptLine>& kept, std::vector<int>& dropped) {
        int place = 0;
        for (const JsonValue& e : list.items) {
            ++place;
            KeptLine line;
            const bool ok = strict_point(e.member("from"), line.from) && strict_point(e.member("to"), line.to);
            if (ok)
                kept.push_back(line);
            else
                dropped.push_back(place);
        }
    };
    read_kept(root.member("measures"), out.edits.measures, out.measures_dropped);
    read_kept(root.member("sightlines"), out.edits.sightlines, out.sightlines_dropped);

    for (const JsonValue& a : root.member("assets").items) {
        EmbeddedAsset asset;
        asset.id = a.member("id").string_or("");
        asset.kind = a.member("kind").string_or("");
        asset.name = a.member("name").string_or("");
        asset.ext = a.member("ext").string_or("");
        // The data is decoded straight from the tree's string: embedded files
        // are the one part of a map edit that can be large.
        const JsonValue& data = a.member("data");
        // If the data is not a string, an empty view is passed to the decoder.
        const std::string_view coded = data.is_string() ? std::string_view(data.text) : std::string_view();
        // A single bad asset fails the whole read. The message shows the asset's name, which may
        // be empty.
        if (asset.id.empty() || !base64_decode(coded, asset.data)) {
            error = "an embedded asset is damaged (" + asset.name + ")";
            return false;
        }
        out.assets.push_back(std::move(asset));
    }
    return true;
}

}  // namespace

// The steps run in this order: memory guard, then parse, then reading into MapEdit. Running out of
// memory in any of them ends in the catch below.
bool read_map_edit(std::string_view text, MapEdit& out, std::string& error) {
    try {
        // The guard runs before parsing, so an oversized tree is refused before any of it is
        // allocated.
        if (!tree_fits(text)) {
            error = "too many values to be a map edit";
            return false;
        }
        JsonValue root;
        std::string parse_error;
        if (!parse_json(text, root, &parse_error)) {
            // The parse error already carries its byte offset.
            error = "not valid JSON: " + parse_error;
            return false;
        }
        return read_document(root, out, error);
    } catch (const std::bad_alloc&) {
        // `out` may be half filled when memory runs out, so it is reset.
        out = MapEdit{};
        error = "not enough memory to read it";
        return false;
    }
}

// [SECTION] open flow helpers -----------------------------------------------------------

namespace {

// Asset paths compare after '\' becomes '/', ASCII letters are lower-cased and
// leading '/' and '.' are removed.
std::string normalised_path(std::string_view path) {
    // For example, ".\\Maps\\Town.BSP" becomes "maps/town.bsp". All leading '/', '\' and '.' are
    // stripped, so "../x" becomes "x". Interior ones are kept.
    size_t start = 0;
    while (start < path.size() && (path[start] == '/' || path[start] == '\\' || path[start] == '.')) ++start;
    std::string out;
    // `start` never exceeds the size, so the reservation cannot underflow.
    out.reserve(path.size() - start);
    for (size_t i = start; i < path.size(); ++i) {
        char c = path[i];
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += c;
    }
    return out;
}


bool read_whole_file(const std::string& path, std::string& out) {
    std::error_code ec;
    // The error_code keeps is_directory from throwing. On an error it reports false and the open
    // below decides.
    if (std::filesystem::is_directory(utf8_path(path), ec)) return false;
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    // tellg reports -1 on failure, and the read is then refused.
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    // Resizing can throw bad_alloc for a huge file. load_map_edit_file catches that.
    out.resize(static_cast<size_t>(size));
    // An empty file succeeds with empty text. Parsing then rejects it.
    if (size > 0 && !in.read(out.data(), size)) return false;
    return true;
}

}  // namespace

// Both separators count: "a/b\\c.kst" gives "c.kst". A path with no separator is returned whole. A
// trailing separator gives "".
std::string_view file_name_of(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// A read failure and running out of memory give the same message with the full path. Content
// errors are prefixed with the file name only.
bool load_map_edit_file(const std::string& path, MapEdit& out, std::string& message) {
    std::string text;
    try {
        if (!read_whole_file(path, text)) {
            message = "Could not read " + path;
            return false;
        }
    } catch (const std::bad_alloc&) {
        message = "Could not read " + path;
        return false;
    }
    std::string error;
    if (!read_map_edit(text, out, error)) {
        message = std::string(file_name_of(path)) + ": " + error;
        return false;
    }
    return true;
}

// The first pass compares normalised full paths. The fallback compares lower-cased file names. The
// earliest match in list order wins, and -1 means none. For example, "Maps\\Town.bsp" matches
// "other/town.bsp" only in the second pass.
int find_map_entry(std::string_view map_path, const std::vector<std::string>& world_paths) {
    const std::string wanted = normalised_path(map_path);
    for (size_t i = 0; i < world_paths.size(); ++i)
        if (normalised_path(world_paths[i]) == wanted) return static_cast<int>(i);
    const std::string wanted_name = ascii::lower(file_name_of(map_path));
    for (size_t i = 0; i < world_paths.size(); ++i)
        if (ascii::lower(file_name_of(world_paths[i])) == wanted_name) return static_cast<int>(i);
    return -1;
}

// The message names the opened file and the map path stored inside it.
std::string map_missing_message(std::string_view kst_path, std::string_view map_path) {
    return std::string(file_name_of(kst_path)) + ": its map (" + std::string(map_path) +
           ") is not in this CrossFire folder";
}

// The stored triangle count is compared before the document is replaced. The installed map's info
// then replaces the one read from the file. The function returns true when the counts differ.
// History and any gesture in progress are cleared.
bool adopt_opened_edit(EditState& state, MapEdit&& read, const std::string& path) {
    const bool differs = read.map.triangles != state.document.map.triangles;
    MapInfo installed = std::move(state.document.map);
    state.document = std::move(read);
    state.document.map = std::move(installed);
    state.file_path = path;
    state.dirty = false;
    state.undo.clear();
    state.redo.clear();
    state.gesture = false;
    return differs;
}

// For example, "Opened a.kst: 5 edits, 2 left out (see Issues)". The clause about left-out entries
// appears only when there are issues.
std::string opened_message(std::string_view path, size_t edits, size_t issues) {
    std::string s = "Opened " + std::string(file_name_of(path)) + ": " + std::to_string(edits) + " edits";
    if (issues > 0) s += ", " + std::to_string(issues) + " left out (see Issues)";
    return s;
}

bool is_map_edit_path(std::string_view path) {
    // The extension is compared without regard to case, so ".KST" also counts. A path that is
    // exactly ".kst" is accepted too.
    return path.size() >= 4 && ascii::lower(path.substr(path.size() - 4)) == ".kst";
}

// [SECTION] save flow helpers ----------------------------------------------------------------

std::string suggested_save_name(std::string_view map_path) {
    const std::string_view name = file_name_of(map_path);
    // The name is cut at its first '.': "town.v2.bsp" gives "town.kst". A name with no dot keeps
    // its whole text.
    return std::string(name.substr(0, name.find('.'))) + ".kst";
}

bool write_map_edit_file(const std::string& path, const MapEdit& doc, std::string& message) {
    std::string text;
    try {
        // Running out of memory while building the text reports a write failure with no system
        // reason.
        text = write_map_edit(doc, kMapEditApp);
    } catch (const std::bad_alloc&) {
        message = "Write failed: " + path;
        return false;
    }
    return write_map_edit_text(path, text, message);
}

bool write_map_edit_text(const std::string& path, std::string_view text, std::string& message) {
    std::string why;
    switch (write_file_atomically(path, text, why)) {
    // Success leaves `message` untouched.
    case FileWriteResult::ok: return true;
    // The system's reason follows the file's name: a full disk, a missing
    // folder and a refused permission each need something else done.
    case FileWriteResult::not_created: message = "Cannot write " + path + " (" + why + ")"; break;
    case FileWriteResult::not_written: message = "Write failed: " + path + " (" + why + ")"; break;
    }
    return false;
}

void mark_saved(EditState& state, const std::string& path) {
    // This only records the path and clears the dirty flag. Undo and redo history are kept.
    state.file_path = path;
    state.dirty = false;
}

std::string saved_message(std::string_view path, const MapEdit& doc) {
    // The count of edits comes from edit_count, and embedded files are counted separately.
    return "Saved " + std::string(file_name_of(path)) + " (" + std::to_string(edit_count(doc.edits)) +
           " edits, " + std::to_string(doc.assets.size()) + " embedded files)";
}

bool needs_save_prompt(const EditState& state, bool batch_run, bool map_open) {
    // The prompt is shown only when there are unsaved changes, an interactive run and a map open,
    // all three together.
    return state.dirty && !batch_run && map_open;
}

std::string save_prompt_text(const EditState& state) {
    // A document never saved has no file path, so the map's name is used instead.
    const std::string name =
        state.file_path.empty() ? state.document.map.name : std::string(file_name_of(state.file_path));
    return "Save your edits to " + name + " first?";
}
