// JSON tree, reader and writer.

#include "edit/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// One malformed input and the exact error message, including its byte offset, that the parser must
// report.
struct BadCase {
    std::string text;
    std::string error;
};

// Offsets point at the offending spot. Examples: "  {} x" reports byte 5 where the x sits. A bad
// number reports where the number starts (byte 4 in "[0, 1e]"). A lone high surrogate reports byte
// 7, just after the quote and the six-character escape. Input that is empty or only white space
// reports byte 0.
TEST(JsonParse, ErrorsCarryMessageAndOffset) {
    const BadCase cases[] = {
        {"", "unexpected end at byte 0"},
        {" \t\r\n ", "unexpected end at byte 0"},
        {"[1,", "unexpected end at byte 3"},
        {"  {} x", "trailing characters at byte 5"},
        {"truex", "trailing characters at byte 4"},
        {"{\"a\":1,}", "expected a key at byte 7"},
        {"{1:2}", "expected a key at byte 1"},
        {"{\"a\" 1}", "expected ':' at byte 5"},
        {"{\"a\":1 \"b\":2}", "expected ',' or '}' at byte 7"},
        {"{\"a\":1", "expected ',' or '}' at byte 6"},
        {"[1 2]", "expected ',' or ']' at byte 3"},
        {"[1,]", "unexpected character at byte 3"},
        {"1.5.2", "bad number at byte 0"},
        {"1e999", "bad number at byte 0"},
        {"-1e999", "bad number at byte 0"},
        {"1e-999", "bad number at byte 0"},
        {"-", "bad number at byte 0"},
        {"[0, 1e]", "bad number at byte 4"},
        {"1e+", "bad number at byte 0"},
        {"-.", "bad number at byte 0"},
        {"1-2", "bad number at byte 0"},
        {"nan", "unexpected character at byte 0"},
        {".5", "unexpected character at byte 0"},
        {"tru", "unexpected character at byte 0"},
        {"\xEF\xBB\xBF{}", "unexpected character at byte 0"},  // a byte-order mark is not white space
        {"\"abc", "unterminated string at byte 4"},
        {"\"ab\\", "unterminated string at byte 4"},
        {"\"a\tb\"", "control character in string at byte 2"},
        {"\"a\\xb\"", "bad escape at byte 3"},
        {"\"\\u12\"", "bad \\u escape at byte 3"},
        {"\"\\u12g4\"", "bad \\u escape at byte 3"},
        {"\"\\ud800\"", "lone surrogate at byte 7"},
        {"\"\\ud800x\"", "lone surrogate at byte 7"},
        {"\"\\ud800\\u0041\"", "bad surrogate pair at byte 7"},
        {"\"\\ud800\\ud800\"", "bad surrogate pair at byte 7"},
        {"\"\\ud800\\u00\"", "bad surrogate pair at byte 7"},
    };
    for (const auto& c : cases) {
        // The value starts as a string so the check below proves that a failed parse resets the
        // output to null.
        JsonValue v = JsonValue("left over");
        std::string error;
        EXPECT_FALSE(parse_json(c.text, v, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(v.is_null()) << c.text;
    }
    // Without an error text the failure is still reported.
    JsonValue v;
    // The error pointer is optional, and the return value alone still signals failure.
    EXPECT_FALSE(parse_json("[", v));
}

TEST(JsonParse, ValuesAndLenientNumbers) {
    struct NumCase {
        const char* text;
        double value;
    };
    // Leading zeros, a trailing dot and "-.5" are accepted, although ".5" is not. The text
    // 9007199254740993 is 2^53+1, halfway between two doubles, and reads as 2^53.
    const NumCase nums[] = {
        {"007", 7},           {"1.", 1},         {"-.5", -0.5},   {"0", 0},
        {"-0", -0.0},         {"1E2", 100},      {"1e+2", 100},   {"25e-1", 2.5},
        {"5e-324", 5e-324},   {"1.7976931348623157e308", 1.7976931348623157e308},
        {"9007199254740993", 9007199254740992.0},
    };
    for (const auto& c : nums) {
        JsonValue v;
        std::string error;
        ASSERT_TRUE(parse_json(c.text, v, &error)) << c.text << ": " << error;
        ASSERT_TRUE(v.is_number()) << c.text;
        EXPECT_EQ(v.number, c.value) << c.text;
        // Needed because -0.0 == 0.0; only the sign bit shows that "-0" kept its sign.
        EXPECT_EQ(std::signbit(v.number), std::signbit(c.value)) << c.text;
    }

    JsonValue v;
    ASSERT_TRUE(parse_json(" {\"t\":true,\"f\":false,\"n\":null,\"s\":\"x\",\"a\":[1,[2]],\"o\":{}} \n", v));
    ASSERT_TRUE(v.is_object());
    EXPECT_TRUE(v.member("t").is_bool() && v.member("t").flag);
    EXPECT_TRUE(v.member("f").is_bool() && !v.member("f").flag);
    EXPECT_TRUE(v.member("n").is_null());
    EXPECT_EQ(v.member("s").string_or("?"), "x");
    EXPECT_EQ(v.member("a").at(1).at(0).number, 2);
    EXPECT_TRUE(v.member("o").is_object());
    // Member lookup is case-sensitive, and a missing member gives a null, so `string_or` returns
    // the fallback.
    EXPECT_EQ(v.member("T").string_or("case matters"), "case matters");
}

TEST(JsonParse, StringEscapesAndBytes) {
    struct StrCase {
        std::string json;
        std::string bytes;
    };
    const StrCase cases[] = {
        {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"/\\\b\f\n\r\t"},
        {"\"\\u0041\\u00e9\\u20AC\"", "A\xC3\xA9\xE2\x82\xAC"},
        {"\"\\udc00\"", "\xED\xB0\x80"},  // a lone low surrogate is kept
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\udbff\\udfff\"", "\xF4\x8F\xBF\xBF"},
        {"\"a\\u0000b\"", std::string("a\0b", 3)},
        {"\"\xFF\xC0\x80\x7F\"", "\xFF\xC0\x80\x7F"},  // bytes that are no UTF-8 pass unchanged
    };
    for (const auto& c : cases) {
        JsonValue v;
        std::string error;
        ASSERT_TRUE(parse_json(c.json, v, &error)) << c.json << ": " << error;
        ASSERT_TRUE(v.is_string());
        EXPECT_EQ(v.text, c.bytes) << c.json;
        // What was read writes back to text that reads to the same bytes.
        JsonValue again;
        // The compact writer (indent -1) must produce text that reads back to the same bytes,
        // including the embedded zero and the non-UTF-8 bytes.
        ASSERT_TRUE(parse_json(to_json_text(v, -1), again, &error)) << error;
        EXPECT_EQ(again.text, c.bytes);
    }
    // A zero byte inside the text ends nothing: it is a control character.
    JsonValue v;
    std::string error;
    // The length is passed explicitly so the zero byte stays inside the text. Its position, byte
    // 2, is the reported offset.
    EXPECT_FALSE(parse_json(std::string("\"a\0\"", 4), v, &error));
    EXPECT_EQ(error, "control character in string at byte 2");
}

TEST(JsonParse, NestingLimit) {
    // Builds `levels` opening brackets, the inner text, then the same number of closing brackets.
    auto nested = [](int levels, const std::string& inner) {
        return std::string(static_cast<size_t>(levels), '[') + inner + std::string(static_cast<size_t>(levels), ']');
    };
    JsonValue v;
    std::string error;
    // 201 arrays: the innermost one sits at depth 200, the deepest allowed.
    EXPECT_TRUE(parse_json(nested(201, ""), v, &error)) << error;
    // The "1" would sit at depth 201. The error offset is where that value starts: 201 brackets
    // put it at byte 201.
    EXPECT_FALSE(parse_json(nested(201, "1"), v, &error));
    EXPECT_EQ(error, "nesting too deep at byte 201");
    // Objects count the same way.
    std::string objects;
    // Each `{"k":` prefix is 5 bytes, so the too-deep "1" starts at byte 201 * 5 = 1005.
    for (int i = 0; i < 201; ++i) objects += "{\"k\":";
    objects += "1" + std::string(201, '}');
    EXPECT_FALSE(parse_json(objects, v, &error));
    EXPECT_EQ(error, "nesting too deep at byte " + std::to_string(201 * 5));
    // Hostile depth stops at the limit instead of running out of stack.
    EXPECT_FALSE(parse_json(std::string(1000000, '['), v, &error));
    // The error comes at the first value past the limit, byte 201. The remaining brackets are
    // never descended into.
    EXPECT_EQ(error, "nesting too deep at byte 201");
}

// Duplicate keys are both kept in order. `member` returns the first match, `set_member` replaces
// only that first match, and a new key is appended at the end.
TEST(JsonTree, DuplicateMembersAndEdits) {
    JsonValue v;
    ASSERT_TRUE(parse_json("{\"a\":1,\"a\":2}", v));
    ASSERT_EQ(v.members.size(), 2u);
    EXPECT_EQ(v.member("a").number, 1);
    EXPECT_EQ(to_json_text(v, -1), "{\"a\":1,\"a\":2}");
    v.set_member("a", 3);
    EXPECT_EQ(to_json_text(v, -1), "{\"a\":3,\"a\":2}");
    v.set_member("b", "x");
    EXPECT_EQ(to_json_text(v, -1), "{\"a\":3,\"a\":2,\"b\":\"x\"}");

    // Edits turn a value of another kind into the container they need.
    JsonValue n = 5;
    // Pushing onto a number makes it an array and drops the 5. `set_member` then turns that array
    // into an object.
    n.push_back(true);
    EXPECT_EQ(to_json_text(n, -1), "[true]");
    n.set_member("k", JsonValue());
    EXPECT_EQ(to_json_text(n, -1), "{\"k\":null}");
}

// Every failed lookup returns a reference to the same shared null. This covers the wrong container
// kind, an index out of range (even UINT64_MAX) and a chain of lookups through missing members.
TEST(JsonTree, MissingLookupsYieldTheSharedNull) {
    JsonValue arr;
    ASSERT_TRUE(parse_json("[1,2]", arr));
    JsonValue obj;
    ASSERT_TRUE(parse_json("{\"a\":1}", obj));
    EXPECT_EQ(&arr.member("a"), &json_null());
    EXPECT_EQ(&obj.at(0), &json_null());
    EXPECT_EQ(&arr.at(2), &json_null());
    EXPECT_EQ(&arr.at(UINT64_MAX), &json_null());
    EXPECT_EQ(&obj.member("b").member("c").at(3), &json_null());
    EXPECT_TRUE(json_null().is_null());
    EXPECT_EQ(arr.string_or("d"), "d");
}

TEST(JsonTree, CopyIsDeepAndMoveEmptiesTheSource) {
    JsonValue a;
    ASSERT_TRUE(parse_json("{\"x\":[1,{\"y\":\"z\"}]}", a));
    // The copy is deep, so changing b below leaves a's nested array and object unchanged.
    JsonValue b = a;
    b.set_member("x", 0);
    EXPECT_EQ(to_json_text(a, -1), "{\"x\":[1,{\"y\":\"z\"}]}");
    JsonValue c = std::move(a);
    EXPECT_TRUE(a.is_null());
    EXPECT_TRUE(a.members.empty());
    EXPECT_EQ(to_json_text(c, -1), "{\"x\":[1,{\"y\":\"z\"}]}");
    // Moving a child over its own parent keeps the child intact.
    JsonValue child_first = c.members[0].second;
    // The source lives inside `c` itself, so the assignment must keep the child's contents while
    // replacing its parent. The check compares against the copy taken beforehand.
    c = std::move(c.members[0].second);
    EXPECT_EQ(to_json_text(c, -1), to_json_text(child_first, -1));
    // Copying a descendant over its ancestor copies the descendant as it was.
    JsonValue d;
    ASSERT_TRUE(parse_json("[[[1,2],[3]],{\"k\":\"v\"}]", d));
    // Copy-assigning from an element of `d` itself must copy it before the old contents are
    // destroyed.
    d = d.items[0];
    EXPECT_EQ(to_json_text(d, -1), "[[1,2],[3]]");
    d = d.items[1];
    EXPECT_EQ(to_json_text(d, -1), "[3]");
    JsonValue s("text");
    JsonValue t = std::move(s);
    EXPECT_TRUE(s.is_null());
    EXPECT_TRUE(s.text.empty());
    EXPECT_EQ(t.text, "text");
}

TEST(JsonTree, VectorsAndMatrices) {
    Mat4 m;
    // Each element holds its index plus 0.5, so position 12 holding 12.5 shows the array follows
    // `m.m` storage order.
    for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i) + 0.5f;
    JsonValue jm(m);
    EXPECT_EQ(jm.items.size(), 16u);
    EXPECT_EQ(jm.at(12).number, 12.5);  // storage order
    float back[16] = {};
    ASSERT_TRUE(jm.read_matrix(back));
    EXPECT_EQ(std::memcmp(back, m.m, sizeof back), 0);

    JsonValue jv(Vec3{1, 2.5f, -3});
    // A short numeric array stays on one line even in the indented layout.
    EXPECT_EQ(to_json_text(jv, 2), "[1, 2.5, -3]\n");
    Vec3 out{9, 9, 9};
    ASSERT_TRUE(jv.read_vec3(out));
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.z, -3);

    JsonValue mixed;
    ASSERT_TRUE(parse_json("[1,\"a\",null]", mixed));
    // Items that are not numbers read as 0, so `[1,"a",null]` gives (1, 0, 0).
    ASSERT_TRUE(mixed.read_vec3(out));
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 0);

    JsonValue wrong;
    ASSERT_TRUE(parse_json("[1,2,3,4]", wrong));
    out = {7, 7, 7};
    // Any length other than 3 fails and leaves `out` untouched, still (7, 7, 7).
    EXPECT_FALSE(wrong.read_vec3(out));
    EXPECT_EQ(out.x, 7);
    EXPECT_FALSE(JsonValue(3).read_matrix(back));
}

TEST(JsonWrite, Numbers) {
    const double inf = std::numeric_limits<double>::infinity();
    struct NumOut {
        double value;
        const char* text;
    };
    // The writer prints -0 as "0" and every non-finite value as "null". 1e20 and 1e-7 take an
    // exponent form ("1e+20", "1e-07"), while whole numbers up to 2^53 are written in full digits.
    const NumOut cases[] = {
        {3.0, "3"},
        {-0.0, "0"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
        {1e20, "1e+20"},
        {1e21, "1e+21"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {1e-7, "1e-07"},
        {-1.5, "-1.5"},
        {9007199254740992.0, "9007199254740992"},
        {9007199254740991.0, "9007199254740991"},
        {-9007199254740991.0, "-9007199254740991"},
        {123456.789, "123456.789"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json_text(JsonValue(c.value), -1), c.text) << c.text;
    // The 32-bit integer constructors keep the extremes exact.
    EXPECT_EQ(to_json_text(JsonValue(int32_t{-2147483647 - 1}), -1), "-2147483648");
    EXPECT_EQ(to_json_text(JsonValue(uint32_t{4294967295u}), -1), "4294967295");
}

TEST(JsonWrite, EveryNumberClassReadsBackExactly) {
    std::vector<double> values = {
        0.0, 1.0, -1.0, 42.0, 0.1, 0.2, 1.0 / 3.0, 2.0 / 3.0, 1e-7, 1e21, 1e22, 123456789012345678.0,
        9007199254740992.0, 9007199254740994.0, 4503599627370495.5,
        std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::epsilon(), 1.0 + std::numeric_limits<double>::epsilon(),
        static_cast<double>(0.1f), static_cast<double>(16777217.0f), 3.4028234663852886e38,
    };
    // The fixed seed makes the 20000 rounds the same on every run.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Random bit patterns cover every double class; NaN and infinities are skipped because
        // they are written as null.
        if (std::isfinite(d)) values.push_back(d);
        // `rng() >> 11` keeps 53 bits, so every such integer is exactly representable. The sign
        // alternates with i.
        values.push_back(static_cast<double>(static_cast<int64_t>(rng() >> 11)) * ((i & 1) ? 1 : -1));
        // Values in [-1000, 999.999] with three decimals, rounded to float and widened, exercise
        // float-origin numbers.
        values.push_back(static_cast<double>(static_cast<float>(static_cast<double>(rng() % 2000000) / 1000.0 - 1000.0)));
    }
    JsonValue arr = JsonValue::array();
    for (double d : values) arr.push_back(d);
    // Both the compact and the indented layout must read back every value exactly, with no
    // tolerance.
    for (int indent : {-1, 2}) {
        JsonValue back;
        std::string error;
        ASSERT_TRUE(parse_json(to_json_text(arr, indent), back, &error)) << error;
        ASSERT_EQ(back.items.size(), values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_TRUE(back.items[i].is_number());
            ASSERT_EQ(back.items[i].number, values[i]) << "value " << i;
        }
    }
}

TEST(JsonWrite, StringEscapes) {
    std::string s = "q\" b\\ \b\t\n\f\r \x01\x1f\x7f / \xC3\xA9";
    EXPECT_EQ(to_json_text(JsonValue(s), -1), "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f / \xC3\xA9\"");
    EXPECT_EQ(to_json_text(JsonValue(std::string("\0", 1)), -1), "\"\\u0000\"");
}

// In these cases an array of up to eight scalars, strings included, stays on one line. Arrays of 9
// or 16 numbers, and arrays that hold a container, break one item per line. Empty containers are
// written as [] or {}.
TEST(JsonWrite, Layouts) {
    JsonValue v = JsonValue::object();
    v.set_member("name", "hall");
    v.set_member("at", JsonValue(Vec3{1, 2.5f, -3}));
    Mat4 m;
    v.set_member("matrix", JsonValue(m));
    JsonValue holder = JsonValue::array();
    holder.push_back(JsonValue::object());
    v.set_member("one", std::move(holder));
    v.set_member("none", JsonValue::array());
    v.set_member("empty", JsonValue::object());
    JsonValue nine = JsonValue::array();
    for (int i = 0; i < 9; ++i) nine.push_back(i);
    v.set_member("nine", std::move(nine));
    JsonValue eight = JsonValue::array();
    for (int i = 0; i < 7; ++i) eight.push_back(i);
    eight.push_back("s");
    v.set_member("eight", std::move(eight));

    EXPECT_EQ(to_json_text(v, -1),
              "{\"name\":\"hall\",\"at\":[1,2.5,-3],\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"
              "\"one\":[{}],\"none\":[],\"empty\":{},\"nine\":[0,1,2,3,4,5,6,7,8],"
              "\"eight\":[0,1,2,3,4,5,6,\"s\"]}");

    std::string matrix_lines;
    for (int i = 0; i < 16; ++i)
        matrix_lines += std::string(i ? ",\n" : "\n") + "    " + ((i % 5 == 0) ? "1" : "0");
    std::string nine_lines;
    for (int i = 0; i < 9; ++i) nine_lines += std::string(i ? ",\n" : "\n") + "    " + std::to_string(i);
    const std::string expected = "{\n"
                                 "  \"name\": \"hall\",\n"
                                 "  \"at\": [1, 2.5, -3],\n"
                                 "  \"matrix\": [" + matrix_lines + "\n  ],\n"
                                 "  \"one\": [\n    {}\n  ],\n"
                                 "  \"none\": [],\n"
                                 "  \"empty\": {},\n"
                                 "  \"nine\": [" + nine_lines + "\n  ],\n"
                                 "  \"eight\": [0, 1, 2, 3, 4, 5, 6, \"s\"]\n"
                                 "}\n";
    EXPECT_EQ(to_json_text(v, 2), expected);

    // Both layouts read back to the same tree.
    JsonValue a, b;
    ASSERT_TRUE(parse_json(to_json_text(v, 2), a));
    ASSERT_TRUE(parse_json(to_json_text(v, -1), b));
    EXPECT_EQ(to_json_text(a, -1), to_json_text(v, -1));
    EXPECT_EQ(to_json_text(b, -1), to_json_text(v, -1));

    // Scalars: one line feed in the indented layout, none in the compact one.
    EXPECT_EQ(to_json_text(JsonValue(), 4), "null\n");
    EXPECT_EQ(to_json_text(JsonValue(true), -1), "true");
    EXPECT_EQ(to_json_text(JsonValue::array(), 0), "[]\n");
    // Indent 0 still breaks lines, with no spaces.
    JsonValue obj = JsonValue::object();
    obj.set_member("a", JsonValue::object());
    obj.members[0].second.set_member("b", 1);
    // Indent 0 still uses the indented layout: one member per line, with no leading spaces.
    EXPECT_EQ(to_json_text(obj, 0), "{\n\"a\": {\n\"b\": 1\n}\n}\n");
}

}  // namespace
