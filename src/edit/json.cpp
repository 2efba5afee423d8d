// JSON tree, reader and writer.
//
// [SECTION] JsonValue: construction, moves, lookups and edits
// [SECTION] Reader
// [SECTION] Writer

#include "edit/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

// ---------------------------------------------------------------------------
// [SECTION] JsonValue: construction, moves, lookups and edits
// ---------------------------------------------------------------------------

JsonValue::JsonValue(const Vec3& v) : kind(kJsonArray) {
    // Widening float to double is exact, so to_json_text can write the stored values without
    // losing digits.
    items.reserve(3);
    items.emplace_back(static_cast<double>(v.x));
    items.emplace_back(static_cast<double>(v.y));
    items.emplace_back(static_cast<double>(v.z));
}

// Writes the 16 elements in m[0] to m[15] order, the order read_matrix fills them back.
JsonValue::JsonValue(const Mat4& m) : kind(kJsonArray) {
    items.reserve(16);
    for (float f : m.m) items.emplace_back(static_cast<double>(f));
}

// A default JsonValue is null; only the kind is changed, so the array starts empty.
JsonValue JsonValue::array() {
    JsonValue v;
    v.kind = kJsonArray;
    return v;
}

JsonValue JsonValue::object() {
    JsonValue v;
    v.kind = kJsonObject;
    return v;
}

// The source is left as an empty null value, so it can be reused or destroyed without keeping any
// of the moved tree.
JsonValue::JsonValue(JsonValue&& o) noexcept
    : kind(o.kind),
      flag(o.flag),
      number(o.number),
      text(std::move(o.text)),
      items(std::move(o.items)),
      members(std::move(o.members)) {
    o.kind = kJsonNull;
    o.flag = false;
    o.number = 0;
    o.text.clear();
    o.items.clear();
    o.members.clear();
}

JsonValue& JsonValue::operator=(JsonValue&& o) noexcept {
    if (this == &o) return *this;
    kind = o.kind;
    flag = o.flag;
    number = o.number;
    text = std::move(o.text);
    // Moving a subtree into one of its own descendants' slots must not free
    // the source first: take the containers out before assigning.
    std::vector<JsonValue> new_items = std::move(o.items);
    std::vector<std::pair<std::string, JsonValue>> new_members = std::move(o.members);
    o.kind = kJsonNull;
    o.flag = false;
    o.number = 0;
    o.text.clear();
    o.items.clear();
    o.members.clear();
    // Only here is this value's old tree released; o may have lived inside it, which is why o was
    // emptied first.
    items = std::move(new_items);
    members = std::move(new_members);
    return *this;
}

// The copy is taken before anything here is overwritten, so copying from one of this value's own
// descendants works. Because the move assignment is noexcept, a copy that throws leaves this value
// unchanged.
JsonValue& JsonValue::operator=(const JsonValue& o) {
    if (this == &o) return *this;
    JsonValue copy(o);
    return *this = std::move(copy);
}

// Lookups that miss return this shared null; the reference stays valid for the rest of the
// program.
const JsonValue& json_null() {
    static const JsonValue shared;  // thread-safe initialisation
    return shared;
}

// Linear search where the first member with the key wins. The reader keeps duplicate keys, so
// later duplicates are never found here.
const JsonValue& JsonValue::member(std::string_view key) const {
    if (kind != kJsonObject) return json_null();
    for (const auto& m : members)
        if (m.first == key) return m.second;
    return json_null();
}

// Takes a 64-bit index and checks it against the size before the cast, so a large index cannot
// wrap into range.
const JsonValue& JsonValue::at(uint64_t index) const {
    if (kind != kJsonArray || index >= items.size()) return json_null();
    return items[static_cast<size_t>(index)];
}

// Only a string value yields its text; a number or bool gives the fallback rather than a
// conversion.
std::string JsonValue::string_or(std::string_view fallback) const {
    if (kind == kJsonString) return text;
    return std::string(fallback);
}

// Fails only on a non-array or a wrong length. Non-number elements still succeed and read as 0, so
// [1, "x", 3] gives 1, 0, 3.
static bool read_floats(const JsonValue& v, size_t count, float* out) {
    if (v.kind != kJsonArray || v.items.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        const JsonValue& e = v.items[i];
        out[i] = e.kind == kJsonNumber ? static_cast<float>(e.number) : 0.0f;
    }
    return true;
}

// Reads into a local buffer first, so out keeps its old value when the read fails.
bool JsonValue::read_vec3(Vec3& out) const {
    float f[3];
    if (!read_floats(*this, 3, f)) return false;
    out = {f[0], f[1], f[2]};
    return true;
}

bool JsonValue::read_matrix(float out[16]) const {
    float f[16];
    if (!read_floats(*this, 16, f)) return false;
    std::memcpy(out, f, sizeof f);
    return true;
}

// A non-array target is first replaced by an empty array, discarding its previous content, e.g. a
// string's text.
void JsonValue::push_back(JsonValue v) {
    if (kind != kJsonArray) *this = JsonValue::array();
    items.push_back(std::move(v));
}

// An existing key keeps its position and gets the new value; new keys go at the end, so members
// are written in insertion order.
void JsonValue::set_member(std::string_view key, JsonValue v) {
    if (kind != kJsonObject) *this = JsonValue::object();
    for (auto& m : members) {
        if (m.first == key) {
            m.second = std::move(v);
            return;
        }
    }
    members.emplace_back(std::string(key), std::move(v));
}

// ---------------------------------------------------------------------------
// [SECTION] Reader
// ---------------------------------------------------------------------------

namespace {

// start anchors the byte offsets in error text, pos is the cursor and end is one past the last
// byte; nothing past end is read.
struct Reader {
    const char* start;
    const char* pos;
    const char* end;
    std::string error;

    // Only the first failure is recorded; outer calls that fail on the way back up return false
    // without overwriting it. The offset counts bytes from the start of the text.
    bool fail(const char* message, const char* where) {
        if (error.empty()) {
            error = message;
            error += " at byte ";
            error += std::to_string(static_cast<size_t>(where - start));
        }
        return false;
    }

    // Skips exactly the four JSON white-space bytes; other bytes, such as a form feed, end the
    // skip.
    void skip_space() {
        while (pos != end && (*pos == ' ' || *pos == '\n' || *pos == '\r' || *pos == '\t')) ++pos;
    }

    size_t left() const { return static_cast<size_t>(end - pos); }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits at pos; false when fewer than four bytes are
    // left or one of them is not a hex digit.
    bool read_hex4(uint32_t& code) {
        // The length check comes first, so pos[0] to pos[3] are always inside the text.
        if (left() < 4) return false;
        uint32_t c = 0;
        for (int i = 0; i < 4; ++i) {
            int d = hex_digit(pos[i]);
            if (d < 0) return false;
            c = c * 16 + static_cast<uint32_t>(d);
        }
        pos += 4;
        code = c;
        return true;
    }

    // Standard UTF-8 layout by code point range, e.g. U+00E9 gives 0xC3 0xA9 (0xC0 | 3, then 0x80
    // | 0x29).
    static void append_utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // pos is on the opening quote.
    bool read_string(std::string& out) {
        ++pos;
        for (;;) {
            // Copy a run of plain bytes in one go.
            const char* run = pos;
            while (pos != end) {
                unsigned char c = static_cast<unsigned char>(*pos);
                // Bytes 0x80 and above are plain bytes here and are copied unchanged, without
                // UTF-8 checks.
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++pos;
            }
            out.append(run, static_cast<size_t>(pos - run));
            if (pos == end) return fail("unterminated string", pos);
            unsigned char c = static_cast<unsigned char>(*pos);
            if (c == '"') {
                ++pos;
                return true;
            }
            if (c < 0x20) return fail("control character in string", pos);
            // Backslash.
            ++pos;
            if (pos == end) return fail("unterminated string", pos);
            char e = *pos;
            switch (e) {
                case '"': out.push_back('"'); break;
                case '/': out.push_back('/'); break;
                case '\\': out.push_back('\\'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    ++pos;
                    uint32_t code = 0;
                    if (!read_hex4(code)) return fail("bad \\u escape", pos);
                    // A high surrogate must be followed directly by another escape holding a low
                    // surrogate. For example D83D then DE00 combine to 0x10000 + 0x3D * 0x400 +
                    // 0x200 = 0x1F600.
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (left() < 2 || pos[0] != '\\' || pos[1] != 'u')
                            return fail("lone surrogate", pos);
                        const char* second = pos;
                        pos += 2;
                        uint32_t low = 0;
                        if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return fail("bad surrogate pair", second);
                        code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00);
                    }
                    append_utf8(out, code);
                    continue;  // pos is already past the escape
                }
                default:
                    return fail("bad escape", pos);
            }
            // Steps past the single-character escape just handled.
            ++pos;
        }
    }

    static bool is_number_char(char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    }

    // pos is on '-' or a digit.
    bool read_number(double& out) {
        const char* first = pos;
        // Takes the whole run of number-like bytes and validates it as one token. So "1-2" fails
        // as a bad number instead of stopping after the 1.
        const char* last = pos;
        while (last != end && is_number_char(*last)) ++last;

        // The accepted shape: -? digits* (. digits*)? with at least one digit
        // in the mantissa, then (e|E) (+|-)? digits+ optionally.
        const char* p = first;
        if (p != last && *p == '-') ++p;
        size_t mantissa_digits = 0;
        while (p != last && *p >= '0' && *p <= '9') ++p, ++mantissa_digits;
        if (p != last && *p == '.') {
            ++p;
            while (p != last && *p >= '0' && *p <= '9') ++p, ++mantissa_digits;
        }
        bool ok = mantissa_digits > 0;
        if (ok && p != last && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != last && (*p == '+' || *p == '-')) ++p;
            size_t exp_digits = 0;
            while (p != last && *p >= '0' && *p <= '9') ++p, ++exp_digits;
            ok = exp_digits > 0;
        }
        // Rejects tokens such as "-", "1.5e" (no exponent digits) and "1e5e2" (bytes left after
        // the shape); "2E+3" passes.
        if (!ok || p != last) return fail("bad number", first);

        // Subnormal results convert; overflow and underflow to nothing report
        // out of range, which is outside what a double holds.
        double value = 0;
        // Numbers that overflow to infinity or cannot convert are reported at the token's first
        // byte, the same place as a bad shape.
        auto res = std::from_chars(first, last, value, std::chars_format::general);
        if (res.ec != std::errc() || res.ptr != last || !std::isfinite(value))
            return fail("bad number", first);
        pos = last;
        out = value;
        return true;
    }

    // Depth counts container levels, with the top value at 0; each nested object or array adds one
    // before its children are read.
    bool read_value(JsonValue& v, int depth) {
        if (depth > kJsonMaxDepth) return fail("nesting too deep", pos);
        if (pos == end) return fail("unexpected end", pos);
        char c = *pos;
        if (c == '{') {
            v.kind = kJsonObject;
            ++pos;
            skip_space();
            if (pos != end && *pos == '}') {
                ++pos;
                return true;
            }
            for (;;) {
                skip_space();
                // After a comma a key is required, so a trailing comma such as {"a":1,} fails
                // here.
                if (pos == end || *pos != '"') return fail("expected a key", pos);
                std::string key;
                if (!read_string(key)) return false;
                skip_space();
                if (pos == end || *pos != ':') return fail("expected ':'", pos);
                ++pos;
                skip_space();
                // The member is appended before its value is read, so the value is parsed in
                // place. On failure the partial tree is dropped by parse_json.
                v.members.emplace_back(std::move(key), JsonValue());
                if (!read_value(v.members.back().second, depth + 1)) return false;
                skip_space();
                if (pos == end || (*pos != ',' && *pos != '}')) return fail("expected ',' or '}'", pos);
                // The post-increment consumes the separator in both cases; a comma loops back for
                // the next key.
                if (*pos++ == '}') return true;
            }
        }
        if (c == '[') {
            v.kind = kJsonArray;
            ++pos;
            skip_space();
            if (pos != end && *pos == ']') {
                ++pos;
                return true;
            }
            for (;;) {
                skip_space();
                // After a comma a value is required, so [1,] fails in read_value on the ']'.
                v.items.emplace_back();
                if (!read_value(v.items.back(), depth + 1)) return false;
                skip_space();
                if (pos == end || (*pos != ',' && *pos != ']')) return fail("expected ',' or ']'", pos);
                if (*pos++ == ']') return true;
            }
        }
        if (c == '"') {
            v.kind = kJsonString;
            return read_string(v.text);
        }
        // Literals match by their exact bytes only. In "trueX" the X is left for the caller, which
        // then fails on a separator or on trailing characters.
        if (c == 't' && left() >= 4 && std::memcmp(pos, "true", 4) == 0) {
            v.kind = kJsonBool;
            v.flag = true;
            pos += 4;
            return true;
        }
        if (c == 'f' && left() >= 5 && std::memcmp(pos, "false", 5) == 0) {
            v.kind = kJsonBool;
            v.flag = false;
            pos += 5;
            return true;
        }
        if (c == 'n' && left() >= 4 && std::memcmp(pos, "null", 4) == 0) {
            v.kind = kJsonNull;
            pos += 4;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = kJsonNumber;
            return read_number(v.number);
        }
        return fail("unexpected character", pos);
    }
};

}  // namespace

// A null pointer is swapped for a pointer to a static byte before the reader computes its end.
bool parse_json(const char* text, size_t size, JsonValue& out, std::string* error) {
    static const char empty = 0;
    if (!text) text = &empty;
    Reader r{text, text, text + size, {}};
    JsonValue value;
    r.skip_space();
    // A text of nothing but white space is reported at its very start.
    bool ok = r.pos == r.end ? r.fail("unexpected end", r.start) : r.read_value(value, 0);
    if (ok) {
        r.skip_space();
        if (r.pos != r.end) ok = r.fail("trailing characters", r.pos);
    }
    if (!ok) {
        if (error) *error = r.error;
        // On failure out is reset to null and never holds a partial tree; the message is stored
        // only when an error string was given.
        out = JsonValue();
        return false;
    }
    out = std::move(value);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Writer
// ---------------------------------------------------------------------------

namespace {

void write_number(std::string& out, double n) {
    char buf[64];
    // NaN and infinities have no JSON form and are written as null, so they read back as a null
    // value rather than a number.
    if (!std::isfinite(n)) {
        out += "null";
        return;
    }
    // Whole values below 2^53 in magnitude are written as plain integers, e.g. 3.0 as "3" and 1e20
    // as twenty-one digits. The bound also keeps the int64 cast in range; larger values such as
    // 1e300 use the general form.
    if (n == std::trunc(n) && std::fabs(n) < 9007199254740992.0) {
        auto i = static_cast<int64_t>(n);  // -0.0 becomes 0
        auto res = std::to_chars(buf, buf + sizeof buf, i);
        out.append(buf, res.ptr);
        return;
    }
    // Shortest round-trip form, fixed or scientific (fixed on a tie), with at
    // least two exponent digits: 0.5, 1e-07, 1e+21.
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
}

void write_string(std::string& out, const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    const char* p = s.data();
    const char* e = p + s.size();
    while (p != e) {
        const char* run = p;
        while (p != e) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++p;
        }
        out.append(run, static_cast<size_t>(p - run));
        if (p == e) break;
        unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(u, 6);
            }
        }
    }
    out.push_back('"');
}

// Null and any unknown kind both write null; the output has no spaces or newlines.
void write_compact(std::string& out, const JsonValue& v) {
    switch (v.kind) {
        case kJsonBool: out += v.flag ? "true" : "false"; return;
        case kJsonNumber: write_number(out, v.number); return;
        case kJsonString: write_string(out, v.text); return;
        case kJsonArray: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v.items) {
                if (!first) out.push_back(',');
                first = false;
                write_compact(out, e);
            }
            out.push_back(']');
            return;
        }
        case kJsonObject: {
            out.push_back('{');
            bool first = true;
            for (const auto& m : v.members) {
                if (!first) out.push_back(',');
                first = false;
                write_string(out, m.first);
                out.push_back(':');
                write_compact(out, m.second);
            }
            out.push_back('}');
            return;
        }
        default: out += "null"; return;
    }
}

// Objects always break their members onto separate lines. Arrays go on one line only when they
// have at most eight scalar items, so a Vec3 prints as [1, 2, 3] while a 16-number matrix gets one
// element per line.
void write_indented(std::string& out, const JsonValue& v, int indent, int depth) {
    if (v.kind == kJsonArray) {
        if (v.items.empty()) {
            out += "[]";
            return;
        }
        bool one_line = v.items.size() <= 8;
        for (const auto& e : v.items)
            if (e.kind == kJsonArray || e.kind == kJsonObject) one_line = false;
        if (one_line) {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v.items) {
                if (!first) out += ", ";
                first = false;
                write_compact(out, e);
            }
            out.push_back(']');
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& e : v.items) {
            if (!first) out.push_back(',');
            first = false;
            out.push_back('\n');
            // Each level indents by indent * (depth + 1) spaces; the closing bracket returns to
            // indent * depth.
            out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth + 1), ' ');
            write_indented(out, e, indent, depth + 1);
        }
        out.push_back('\n');
        out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
        out.push_back(']');
        return;
    }
    if (v.kind == kJsonObject) {
        if (v.members.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        bool first = true;
        for (const auto& m : v.members) {
            if (!first) out.push_back(',');
            first = false;
            out.push_back('\n');
            out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth + 1), ' ');
            write_string(out, m.first);
            out += ": ";
            write_indented(out, m.second, indent, depth + 1);
        }
        out.push_back('\n');
        out.append(static_cast<size_t>(indent) * static_cast<size_t>(depth), ' ');
        out.push_back('}');
        return;
    }
    write_compact(out, v);
}

}  // namespace

// A negative indent gives compact text with no trailing newline. Indent 0 still breaks lines, only
// without leading spaces, and ends with a newline.
std::string to_json_text(const JsonValue& value, int32_t indent) {
    std::string out;
    if (indent < 0) {
        write_compact(out, value);
    } else {
        write_indented(out, value, indent, 0);
        out.push_back('\n');
    }
    return out;
}
