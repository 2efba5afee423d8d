// JSON: the program's one JSON tree, reader and writer.
//
// JsonValue is a plain tree record. Every field exists at once; only the one
// that matches `kind` is meaningful, the others stay zero or empty. A value
// owns its whole subtree: copying copies it deeply, moving leaves the source
// as null. Objects keep their members in insertion order; a parsed object
// keeps every member in document order, duplicate keys included.
//
// Lookups that find nothing (`member`, `at`) never fail: they return one
// shared immutable null that lives for the whole program.
//
// parse_json reads exactly one JSON text. On failure it reports the first
// problem as "<message> at byte <offset>", the offset counting bytes from the
// start of the text. Nesting is limited to 200 levels below the top value, so
// the recursion (and the stack) is bounded on any input. Numbers are read a
// little more leniently than strict JSON: leading zeros ("007"), a point with
// no digits after it ("1.") and "-.5" are accepted.
//
// to_json_text writes a tree either compact (indent < 0, no white space, no
// final line feed) or indented by `indent` spaces per level with one line
// feed at the end; in the indented layout short arrays of plain values (at
// most 8, none an array or object) stay on one line. Numbers are written in
// the shortest form that reads back to the same double; NaN and infinities
// are written as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/math_types.h"

enum JsonKind : int32_t {
    kJsonNull = 0,
    kJsonBool = 1,
    kJsonNumber = 2,
    kJsonString = 3,
    kJsonArray = 4,
    kJsonObject = 5,
};

// Deepest allowed depth of a value; the top value has depth 0.
constexpr int kJsonMaxDepth = 200;

struct JsonValue {
    int32_t kind = kJsonNull;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    JsonValue() = default;
    JsonValue(bool b) : kind(kJsonBool), flag(b) {}
    JsonValue(int32_t n) : kind(kJsonNumber), number(n) {}
    JsonValue(uint32_t n) : kind(kJsonNumber), number(n) {}
    JsonValue(double n) : kind(kJsonNumber), number(n) {}
    JsonValue(const char* s) : kind(kJsonString), text(s ? s : "") {}
    JsonValue(std::string s) : kind(kJsonString), text(std::move(s)) {}
    // An array of three numbers x, y, z.
    explicit JsonValue(const Vec3& v);
    // An array of sixteen numbers in the matrix's storage (column) order.
    explicit JsonValue(const Mat4& m);

    static JsonValue array();
    static JsonValue object();

    JsonValue(const JsonValue&) = default;
    // Copies first, then takes the copy over, so a value can be assigned
    // one of its own descendants.
    JsonValue& operator=(const JsonValue& o);
    JsonValue(JsonValue&& o) noexcept;
    JsonValue& operator=(JsonValue&& o) noexcept;

    bool is_null() const { return kind == kJsonNull; }
    bool is_bool() const { return kind == kJsonBool; }
    bool is_number() const { return kind == kJsonNumber; }
    bool is_string() const { return kind == kJsonString; }
    bool is_array() const { return kind == kJsonArray; }
    bool is_object() const { return kind == kJsonObject; }

    // The value of the first member whose key equals `key` byte for byte;
    // the shared null when there is none or this is not an object.
    const JsonValue& member(std::string_view key) const;
    // The element at `index`; the shared null when out of range or when this
    // is not an array.
    const JsonValue& at(uint64_t index) const;
    // The string's bytes when this is a string, else `fallback`.
    std::string string_or(std::string_view fallback) const;
    // The number when this is a number, else `fallback`.
    double number_or(double fallback) const { return kind == kJsonNumber ? number : fallback; }

    // Succeeds only for an array of exactly 3 (16) elements; a number element
    // gives its value narrowed to float, any other element gives 0. On failure
    // `out` is left unchanged.
    bool read_vec3(Vec3& out) const;
    bool read_matrix(float out[16]) const;

    // Turns this into an empty array first when it is not an array, then
    // appends `v`.
    void push_back(JsonValue v);
    // Turns this into an empty object first when it is not an object; the
    // first member named `key` gets `v`, else a new member is appended.
    void set_member(std::string_view key, JsonValue v);
};

// The shared null value (created once, on first use; safe from any thread).
const JsonValue& json_null();

// Reads one JSON text of `size` bytes into `out`. Returns false on the first
// problem, sets `*error` (when given) to "<message> at byte <offset>" and
// leaves `out` null. The text need not be zero-terminated.
bool parse_json(const char* text, size_t size, JsonValue& out, std::string* error = nullptr);
inline bool parse_json(std::string_view text, JsonValue& out, std::string* error = nullptr) {
    return parse_json(text.data(), text.size(), out, error);
}

// Writes `value`: compact when `indent` < 0, else indented by `indent`
// spaces per level and ended with one line feed.
std::string to_json_text(const JsonValue& value, int32_t indent);
