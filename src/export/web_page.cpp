// The web page export's page: GLB bytes in memory, escaping, the
// Content-Security-Policy and the page text.
//
// [SECTION] GLB bytes
// [SECTION] Escaping
// [SECTION] The page
#include "export/web_page.h"

#include <cstdio>
#include <cstring>

#include "edit/base64.h"
#include "edit/json.h"
#include "export/export_file.h"

// ---------------------------------------------------------------------------
// [SECTION] GLB bytes
// ---------------------------------------------------------------------------

namespace {
// Copies the value's bytes in the machine's own order, with no byte swapping. Every GLB word
// therefore comes out little-endian only on a little-endian machine.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}
}  // namespace

std::vector<uint8_t> glb_file_bytes(const GlbChunks& chunks) {
    // 28 is the 12-byte file header plus two 8-byte chunk headers. For example, a 100-byte JSON
    // chunk and a 400-byte binary chunk give 528, the length stored in the header.
    const uint64_t total = 28ull + chunks.json.size() + chunks.bin.size();
    // The format's length fields are 32-bit, so an oversized total yields an empty vector. Callers
    // must treat empty as failure.
    if (total > UINT32_MAX) return {};
    std::vector<uint8_t> out;
    // The exact size is known, so the inserts below never reallocate.
    out.reserve(static_cast<size_t>(total));
    put_u32(out, 0x46546C67u);  // "glTF"
    put_u32(out, 2);
    put_u32(out, static_cast<uint32_t>(total));
    put_u32(out, static_cast<uint32_t>(chunks.json.size()));
    put_u32(out, 0x4E4F534Au);  // "JSON"
    // The chunk payloads are copied exactly as given; nothing here pads or aligns them.
    out.insert(out.end(), chunks.json.begin(), chunks.json.end());
    put_u32(out, static_cast<uint32_t>(chunks.bin.size()));
    put_u32(out, 0x004E4942u);  // "BIN\0"
    out.insert(out.end(), chunks.bin.begin(), chunks.bin.end());
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Escaping
// ---------------------------------------------------------------------------

std::string html_escape(std::string_view text) {
    std::string out;
    // The extra eighth is only a guess at room for escapes. More escapes just grow the string.
    out.reserve(text.size() + text.size() / 8);
    // Works byte by byte. Every byte of a multi-byte UTF-8 character is 0x80 or above, so it never
    // matches the five ASCII cases and passes through unchanged. For example, "a<b" becomes
    // "a&lt;b".
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string json_for_script_element(std::string_view json) {
    std::string out;
    out.reserve(json.size() + json.size() / 8);
    // Uses an index loop because the separator case consumes three bytes at once.
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < json.size() &&
                   static_cast<unsigned char>(json[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(json[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
            // U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR.
            out += static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips the two continuation bytes already written as part of the escape. The bound
            // check above guarantees both exist. A cut-off E2 80 at the very end falls through to
            // the default case and is copied as is.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string web_page_csp(const WebViewer& viewer) {
    // Everything not listed is blocked, and script and style run only when their text hashes to
    // the given values. So build_web_page must insert viewer.script and viewer.style byte for
    // byte.
    std::string csp = "default-src 'none'; script-src '";
    csp += viewer.script_hash;
    csp += "'; style-src '";
    csp += viewer.style_hash;
    csp += "'; img-src blob:; connect-src blob:; base-uri 'none'; form-action 'none'";
    return csp;
}

std::string css_colour(uint32_t argb) {
    char buf[8];
    // Masking keeps only the low 24 bits, which drops alpha: 0xFF3366CC becomes "#3366cc". The
    // buffer holds '#', six hex digits and the terminator.
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(argb & 0xFFFFFFu));
    return buf;
}

// ---------------------------------------------------------------------------
// [SECTION] The page
// ---------------------------------------------------------------------------

namespace {

// Builds the object written into the page's JSON data block. Every float is widened to double when
// stored as a JSON number.
JsonValue facts_json(const WebPageContent& c) {
    JsonValue facts = JsonValue::object();
    facts.set_member("format", "Kestrome web page");
    facts.set_member("map", c.map_name);
    JsonValue bounds = JsonValue::object();
    JsonValue mn = JsonValue::array(), mx = JsonValue::array();
    for (int i = 0; i < 3; ++i) {
        mn.push_back(static_cast<double>(c.bounds_min[i]));
        mx.push_back(static_cast<double>(c.bounds_max[i]));
    }
    bounds.set_member("min", std::move(mn));
    bounds.set_member("max", std::move(mx));
    facts.set_member("bounds", std::move(bounds));
    facts.set_member("eye_height", static_cast<double>(c.eye_height));
    JsonValue markers = JsonValue::array();
    for (const WebPageMarker& m : c.markers) {
        JsonValue j = JsonValue::object();
        j.set_member("name", m.name);
        j.set_member("kind", m.kind);
        j.set_member("x", static_cast<double>(m.x));
        j.set_member("y", static_cast<double>(m.y));
        j.set_member("z", static_cast<double>(m.z));
        j.set_member("colour", css_colour(m.colour));
        j.set_member("spawn", m.spawn);
        markers.push_back(std::move(j));
    }
    facts.set_member("markers", std::move(markers));
    JsonValue legend = JsonValue::array();
    // Only the colours go here. build_web_page writes the labels as spans in the same vector
    // order, so the n-th colour belongs to the n-th label.
    for (const auto& item : c.legend) legend.push_back(css_colour(item.second));
    facts.set_member("legend", std::move(legend));
    // The path member exists only when there are poses, the same condition under which
    // build_web_page adds the "Play path" button.
    if (!c.path.empty()) {
        JsonValue path = JsonValue::object();
        path.set_member("step", static_cast<double>(c.path_step));
        JsonValue poses = JsonValue::array();
        // The poses are one flat array, six floats per pose, so its length is a multiple of six.
        for (float f : c.path) poses.push_back(static_cast<double>(f));
        path.set_member("poses", std::move(poses));
        facts.set_member("path", std::move(path));
    }
    return facts;
}

}  // namespace

// The GLB is base64-encoded first so the reservation can include its size. The 8192 bytes cover
// the fixed markup.
std::string build_web_page(const std::vector<uint8_t>& glb, const WebPageContent& content, const WebViewer& viewer) {
    const std::string glb64 = base64_encode(glb);
    std::string page;
    page.reserve(glb64.size() + viewer.script.size() + viewer.style.size() + 8192);

    page += "<!DOCTYPE html>\n<html lang=\"en\" data-state=\"static\">\n<head>\n<meta charset=\"utf-8\">\n";
    // The policy goes in the head before the style and script elements it governs. Escaping turns
    // the single quotes into &#39;, which the browser decodes back to the same policy.
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + html_escape(web_page_csp(viewer)) + "\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<meta name=\"generator\" content=\"Kestrome\">\n";
    page += "<title>" + html_escape(content.title) + "</title>\n";
    page += "<style>";
    page += viewer.style;
    page += "</style>\n</head>\n<body>\n";
    page += "<canvas id=\"view\" tabindex=\"0\" aria-label=\"The map in 3D\"></canvas>\n";

    page += "<div id=\"caption\" class=\"card\">\n";
    page += "<h1 id=\"title\">" + html_escape(content.title) + "</h1>\n";
    // The author and description paragraphs are left out entirely when their text is empty.
    if (!content.author.empty()) page += "<p id=\"author\">by " + html_escape(content.author) + "</p>\n";
    if (!content.description.empty())
        page += "<p id=\"description\">" + html_escape(content.description) + "</p>\n";
    page += "<p class=\"made\">Made with Kestrome</p>\n";
    page += "<output id=\"status\"></output>\n</div>\n";

    page += "<div id=\"tools\" class=\"card\"><button id=\"frame\" type=\"button\">Frame</button>"
            "<button id=\"next-spawn\" type=\"button\">Next spawn</button>";
    if (!content.path.empty()) page += "<button id=\"play-path\" type=\"button\">Play path</button>";
    page += "</div>\n";
    // The dots' colours come from the facts block: the viewer sets them
    // through the style object (a style attribute would need the policy to
    // allow inline styles).
    page += "<div id=\"legend\" class=\"card\">";
    // Labels are escaped text, in the same order as the legend colours in the facts block.
    for (const auto& item : content.legend) page += "<span>" + html_escape(item.first) + "</span>";
    page += "</div>\n";
    page += "<div id=\"help\" class=\"card\">Drag: orbit \xC2\xB7 right-drag: pan \xC2\xB7 wheel: zoom \xC2\xB7 "
            "WASD: fly \xC2\xB7 Q/E: down/up \xC2\xB7 Shift: faster</div>\n";

    page += "<script type=\"application/json\" id=\"kst-data\">";
    // The type "application/json" keeps the browser from running the block, and the escaping keeps
    // the text from closing it early.
    page += json_for_script_element(to_json_text(facts_json(content), -1));
    page += "</script>\n";
    page += "<script type=\"application/octet-stream\" id=\"kst-glb\">";
    // The base64 alphabet contains no '<' or '&', so the GLB needs no further escaping.
    page += glb64;
    page += "</script>\n";
    page += "<script>";
    // Inserted unchanged so that its hash matches the script-src entry of the policy.
    page += viewer.script;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

// Returns true only when both open and commit succeed. Each error message names the path and adds
// ReplacingFile's own error text.
bool write_web_page(const std::string& page, const std::string& path, std::string& error) {
    ReplacingFile file;
    if (!file.open(export_fs_path(path))) {
        error = "cannot write " + path + ": " + file.error();
        return false;
    }
    file.write(page);
    if (!file.commit()) {
        error = "writing " + path + " failed: " + file.error();
        return false;
    }
    return true;
}
