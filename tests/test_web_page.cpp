// The web page export's page: the GLB it embeds, escaping of texts from
// shared files, the Content-Security-Policy, and the viewer built into the
// program.

#include "export/web_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "edit/base64.h"
#include "edit/json.h"
#include "test_export_support.h"

using namespace export_test;

namespace {

// A tiny script and style with fixed hash texts, so the page and the policy can be checked without
// the built viewer; the policy must copy the hashes as given.
WebViewer fake_viewer() {
    WebViewer v;
    v.available = true;
    v.script = "document.documentElement.dataset.state='drawn';";
    v.style = "body{margin:0}";
    v.script_hash = "sha256-SCRIPTHASH=";
    v.style_hash = "sha256-STYLEHASH=";
    return v;
}

// One triangle with a 4×4 picture, enough for build_glb to emit a mesh and an image.
ExportModel small_model() {
    ExportModel model;
    ExportTexture t;
    t.name = "brick";
    t.image = make_picture(4, 4, 3);
    model.textures.push_back(t);
    ExportMesh m;
    m.name = "brick";
    m.texture = 0;
    m.positions = {0, 0, 0, 100, 0, 0, 0, 100, 0};
    m.uvs = {0, 0, 1, 0, 0, 1};
    m.indices = {0, 1, 2};
    model.meshes.push_back(m);
    return model;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search restarts one byte after each hit, so overlapping occurrences are counted too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The text between `open` and the next "</script>" after it.
std::string block(const std::string& page, const std::string& open) {
    // Returns an empty string when the opening tag, or a closing tag after it, is absent.
    const size_t at = page.find(open);
    if (at == std::string::npos) return {};
    const size_t start = at + open.size();
    const size_t end = page.find("</script>", start);
    return end == std::string::npos ? std::string() : page.substr(start, end - start);
}

}  // namespace

TEST(WebPage, EmbedsTheGlbWriteGlbWrites) {
    TempDir dir;
    const ExportModel model = small_model();
    std::string error;
    // write_glb and build_glb get the same 0.01 scale, so the file on disk must match
    // glb_file_bytes byte for byte.
    ASSERT_TRUE(write_glb(model, dir.file("m.glb"), 0.01f, error)) << error;
    const std::vector<uint8_t> glb = glb_file_bytes(build_glb(model, 0.01f));
    EXPECT_EQ(glb, read_file(dir.file("m.glb")));

    const std::string page = build_web_page(glb, WebPageContent{}, fake_viewer());
    std::vector<uint8_t> back;
    // The GLB sits as base64 in a non-executed octet-stream script with id kst-glb, and decoding
    // it must give back the exact bytes.
    ASSERT_TRUE(base64_decode(block(page, "<script type=\"application/octet-stream\" id=\"kst-glb\">"), back));
    EXPECT_EQ(back, glb);
    // Base64 costs a third more; the rest of the page is small.
    EXPECT_LE(page.size(), glb.size() * 4 / 3 + 4 + 8192);
}

TEST(WebPage, HostileTextsStayText) {
    const std::string hostile[] = {
        "</script><script>alert(1)</script>",
        "<img src=x onerror=alert(1)>",
        "\"><svg onload=alert(1)>",
        "<!--<script>",
        "a & b ' \" < >",
        "line\xE2\x80\xA8separator\xE2\x80\xA9paragraph",
        "</SCRIPT><style>*{}</style>",
    };
    // Each hostile text goes into every field at once, so an escape missing from any one field
    // shows up in the counts.
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        WebPageContent c;
        c.title = text;
        c.author = text;
        c.description = text;
        c.map_name = text;
        WebPageMarker m;
        m.name = text;
        m.kind = text;
        m.spawn = true;
        c.markers.push_back(m);
        c.legend = {{text, 0xFF102030u}};
        const std::string page = build_web_page({}, c, fake_viewer());

        // Exactly the page's own elements: three scripts, one style, one title.
        EXPECT_EQ(count_of(page, "<script"), 3u);
        // Exactly three closing tags means no text closed a script early. The lower-case count at
        // 761 also catches "</SCRIPT>".
        EXPECT_EQ(count_of(page, "</script>"), 3u);
        EXPECT_EQ(count_of(page, "<style>"), 1u);
        EXPECT_EQ(count_of(page, "<title>"), 1u);
        EXPECT_EQ(count_of(page, "<img"), 0u);
        EXPECT_EQ(count_of(page, "<svg"), 0u);
        EXPECT_EQ(count_of(page, "<!--"), 0u);
        std::string lower = page;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        EXPECT_EQ(count_of(lower, "</script"), 3u);
        // Title, heading and author appear only through html_escape.
        EXPECT_NE(page.find("<title>" + html_escape(text) + "</title>"), std::string::npos);
        EXPECT_NE(page.find("<h1 id=\"title\">" + html_escape(text) + "</h1>"), std::string::npos);
        EXPECT_NE(page.find("<p id=\"author\">by " + html_escape(text) + "</p>"), std::string::npos);

        // The facts block reads back to the same texts, and holds no byte
        // that could end its element or a script line.
        const std::string facts = block(page, "<script type=\"application/json\" id=\"kst-data\">");
        // The JSON block may hold no <, > or &, nor the U+2028 and U+2029 bytes, yet it must parse
        // back to the original texts.
        EXPECT_EQ(facts.find_first_of("<>&"), std::string::npos);
        EXPECT_EQ(facts.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(facts.find("\xE2\x80\xA9"), std::string::npos);
        JsonValue j;
        std::string err;
        ASSERT_TRUE(parse_json(facts, j, &err)) << err;
        EXPECT_EQ(j.member("map").string_or(""), text);
        EXPECT_EQ(j.member("markers").at(0).member("name").string_or(""), text);
        EXPECT_EQ(j.member("markers").at(0).member("kind").string_or(""), text);
        // The legend colour 0xFF102030 loses its top byte and becomes "#102030".
        EXPECT_EQ(j.member("legend").at(0).string_or(""), "#102030");
    }
}

TEST(WebPage, EscapingTables) {
    // The five HTML-special characters become entities, and multi-byte UTF-8 passes through
    // unchanged.
    EXPECT_EQ(html_escape("a<b>&\"'c"), "a&lt;b&gt;&amp;&quot;&#39;c");
    EXPECT_EQ(html_escape("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(json_for_script_element(R"({"a":"</script>&"})"), R"({"a":"\u003c/script\u003e\u0026"})");
    EXPECT_EQ(json_for_script_element("\"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA7\""), "\"\\u2028\\u2029\xE2\x80\xA7\"");
    // A separator cut at the end of the text is left as it is.
    EXPECT_EQ(json_for_script_element("\xE2\x80"), "\xE2\x80");
    // The top byte is dropped and six lower-case hex digits are printed, zero-padded: 0x00000001
    // gives "#000001".
    EXPECT_EQ(css_colour(0xFF5FCF8Fu), "#5fcf8f");
    EXPECT_EQ(css_colour(0x00000001u), "#000001");
}

TEST(WebPage, PolicyAllowsOnlyWhatThePageHolds) {
    const WebViewer v = fake_viewer();
    // Everything is denied except the one hashed script and style, plus blob: URLs for images and
    // fetches.
    const std::string csp = web_page_csp(v);
    EXPECT_EQ(csp, "default-src 'none'; script-src 'sha256-SCRIPTHASH='; style-src 'sha256-STYLEHASH='; "
                   "img-src blob:; connect-src blob:; base-uri 'none'; form-action 'none'");
    const std::string page = build_web_page({}, WebPageContent{}, v);
    // The policy comes before anything it governs.
    const size_t meta = page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"" + html_escape(csp) + "\">");
    // The meta element must come before the first style and script elements so the policy covers
    // them.
    ASSERT_NE(meta, std::string::npos);
    EXPECT_LT(meta, page.find("<style>"));
    EXPECT_LT(meta, page.find("<script"));
    // No attribute that runs code or loads anything.
    for (const char* part : {" style=", " onload", " onerror", " onclick", " src=", " href=", "http:", "https:"})
        EXPECT_EQ(page.find(part), std::string::npos) << part;
    EXPECT_NE(page.find("Made with Kestrome"), std::string::npos);
    EXPECT_NE(page.find(">Frame</button>"), std::string::npos);
    EXPECT_NE(page.find(">Next spawn</button>"), std::string::npos);
}

TEST(WebPage, BuiltInViewerCarriesTheLicenceAndFitsInAScriptElement) {
    const WebViewer v = built_in_web_viewer();
    // A build without the viewer skips here, except in CI, where it fails.
    if (!v.available) {
        if (in_ci()) FAIL() << "the web page viewer was not built (npm ci in tools/)";
        GTEST_SKIP() << "this build has no web page viewer: run `npm ci` in tools/ and configure again";
    }
    EXPECT_EQ(v.script.rfind("/*! three.js ", 0), 0u);
    EXPECT_NE(v.script.find("Permission is hereby granted, free of charge"), std::string::npos);
    EXPECT_NE(v.script.find("three.js authors"), std::string::npos);
    std::string lower(v.script);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    // The script is inlined, so any "</script" or "<!--" in any case would break its element.
    EXPECT_EQ(lower.find("</script"), std::string::npos);
    EXPECT_EQ(lower.find("<!--"), std::string::npos);
    EXPECT_EQ(v.script_hash.rfind("sha256-", 0), 0u);
    EXPECT_EQ(v.style_hash.rfind("sha256-", 0), 0u);
    // "sha256-" is 7 characters, and a 32-byte digest in base64 is ceil(32/3) × 4 = 44.
    EXPECT_EQ(v.script_hash.size(), 7u + 44u);
    // The style sheet names nothing to load.
    EXPECT_EQ(std::string(v.style).find("url("), std::string::npos);
}
