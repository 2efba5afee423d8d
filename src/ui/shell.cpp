// The shell: everything around the stage and the order the interface is
// drawn in each frame.
//
// [SECTION] Drawing helpers
// [SECTION] Deck
// [SECTION] Rail
// [SECTION] Status line
// [SECTION] Gutters
// [SECTION] draw_shell
#include "ui/shell.h"

#include <imgui.h>
#include <imgui_internal.h>  // BringWindowToDisplayFront for the gutters

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/settings_flows.h"
#include "app/stage_layout.h"
#include "base/log.h"
#include "base/settings.h"
#include "library/archive_report.h"
#include "scene/texture_stream.h"
#include "platform/window.h"
#include "scene/map_scene.h"
#include "toolkit/icons.h"
#include "toolkit/notify.h"
#include "toolkit/palette.h"
#include "toolkit/widgets.h"
#include "ui/commands.h"
#include "ui/panels.h"
#include "ui/theme.h"

// ---------------------------------------------------------------------------
// [SECTION] Drawing helpers
// ---------------------------------------------------------------------------
namespace {

// Flags for the fixed shell regions: no title or moving, no saved settings, never raised on focus,
// no wheel scrolling, no keyboard navigation and no focus when they appear.
constexpr ImGuiWindowFlags kRegionFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav |
    ImGuiWindowFlags_NoFocusOnAppearing;

// One fixed region of the shell as a window without padding, filled with the
// deck's colour. Always followed by end_region().
void begin_region(const char* id, const LayoutRect& r, bool background = true) {
    ImGui::SetNextWindowPos(ImVec2(r.left, r.top));
    ImGui::SetNextWindowSize(ImVec2(r.right - r.left, r.bottom - r.top));
    // Four style vars and one colour are pushed here, and end_region pops exactly these counts, so
    // both must change together.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kDeckBg);
    // Passing background false adds NoBackground, which the gutters use. Begin's result is not
    // checked, because end_region always calls End.
    ImGui::Begin(id, nullptr, kRegionFlags | (background ? 0 : ImGuiWindowFlags_NoBackground));
}
void end_region() {
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
}

// Measures at the scaled pixel size from font_px, the same size draw_text draws at, so measured
// and drawn text agree.
ImVec2 text_size(ImFont* font, float size, const char* text) { return kiln_text_size(font, font_px(size), text); }

// Text at size n (× s) with its top-left at `pos`.
void draw_text(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 colour, const char* text) {
    // The position is rounded to whole pixels so glyphs land on the pixel grid.
    dl->AddText(font, font_px(size), ImVec2(std::round(pos.x), std::round(pos.y)), colour, text);
}

// Text at size n centred vertically on `cy`, starting at x. Returns its width.
float draw_text_mid(ImDrawList* dl, ImFont* font, float size, float x, float cy, ImU32 colour, const char* text) {
    ImVec2 t = text_size(font, size, text);
    // The top sits at cy less half the text height, so cy 20 with a height of 14 gives a top of
    // 13.
    draw_text(dl, font, size, ImVec2(x, cy - t.y * 0.5f), colour, text);
    return t.x;
}

// An invisible button over `r`, registered as one of the deck's controls.
bool deck_button(const char* id, const LayoutRect& r, ImGuiButtonFlags flags = 0) {
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
    // Each side is at least 1, because ImGui::InvisibleButton does not accept a zero size.
    bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(r.right - r.left, 1.0f), std::max(r.bottom - r.top, 1.0f)),
                                          flags);
    // draw_shell clears this list at the start of each frame, so it holds only this frame's deck
    // controls.
    deck_hit_test().controls.push_back(r);
    return clicked;
}

ImVec2 rect_min(const LayoutRect& r) { return ImVec2(r.left, r.top); }
ImVec2 rect_max(const LayoutRect& r) { return ImVec2(r.right, r.bottom); }

// ---------------------------------------------------------------------------
// [SECTION] Deck
// ---------------------------------------------------------------------------
const char* const kMenuTitles[4] = {"File", "Edit", "View", "Help"};
// Matches kMenuTitles by index, and sh.open_menu indexes both arrays.
const char* const kMenuPopups[4] = {"##menuFile", "##menuEdit", "##menuView", "##menuHelp"};

// The open document's name and kind for the title pill; false when nothing
// with a name is open.
bool document_title(const App& app, std::string& name, const char*& kind) {
    // Indexed by view_state: 1 is a map, 2 to 4 are the viewer kinds, and 0 has no kind.
    static const char* const kinds[5] = {"", "Map", "Model", "Texture", "File"};
    if (app.view_state == 1 && app.map.open) {
        name = map_display_name(app.map.asset_path);
        // An unsaved map shows a star after two spaces.
        if (app.edit.dirty) name += "  *";
        kind = kinds[1];
        return !name.empty();
    }
    // Any other state, including 1 without an open map, has no title pill.
    if (app.view_state < 2 || app.view_state > 4) return false;
    name = file_name(viewer_file_path(app));
    size_t dot = name.rfind('.');
    // The extension is cut at the last dot unless the dot starts the name: "wall.dds" gives "wall"
    // and ".cfg" stays as it is.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    kind = kinds[app.view_state];
    return !name.empty();
}

}  // namespace

// Covers the same cases as document_title but keeps the extension and puts one space before the
// star. An empty name, or any other state, gives the bare program name.
std::string window_title(const App& app) {
    static const char* const tail = " \xE2\x80\x93 Kestrome";  // an en dash
    if (app.view_state == 1 && app.map.open) {
        std::string name = map_display_name(app.map.asset_path);
        if (!name.empty()) return name + (app.edit.dirty ? " *" : "") + tail;
    } else if (app.view_state >= 2 && app.view_state <= 4) {
        std::string name = file_name(viewer_file_path(app));
        if (!name.empty()) return name + tail;
    }
    return "Kestrome";
}

namespace {

// The window buttons' glyphs, drawn with lines.
void draw_window_glyph(ImDrawList* dl, int which, ImVec2 c, ImU32 colour, float s) {
    // h is the glyph's half size, 5 at scale 1, and t is the line thickness, never below 1.
    float h = std::round(5 * s), t = std::max(1.0f, std::round(s));
    // The centre is snapped to a pixel centre at .5, so lines one pixel thick fill whole pixels.
    c = ImVec2(std::floor(c.x) + 0.5f, std::floor(c.y) + 0.5f);
    // which selects the glyph: 0 a bar, 1 a square, 2 two overlapping squares, anything else a
    // cross.
    switch (which) {
    case 0: dl->AddLine(ImVec2(c.x - h, c.y), ImVec2(c.x + h, c.y), colour, t); break;
    case 1: dl->AddRect(ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), colour, 0, 0, t); break;
    case 2: {
        // o offsets the back square. The front square is drawn lower left, and the four lines
        // trace only the back square's part that shows above and to the right.
        float o = std::round(2 * s);
        dl->AddRect(ImVec2(c.x - h, c.y - h + o), ImVec2(c.x + h - o, c.y + h), colour, 0, 0, t);
        dl->AddLine(ImVec2(c.x - h + o, c.y - h + o), ImVec2(c.x - h + o, c.y - h), colour, t);
        dl->AddLine(ImVec2(c.x - h + o, c.y - h), ImVec2(c.x + h, c.y - h), colour, t);
        dl->AddLine(ImVec2(c.x + h, c.y - h), ImVec2(c.x + h, c.y + h - o), colour, t);
        dl->AddLine(ImVec2(c.x + h, c.y + h - o), ImVec2(c.x + h - o, c.y + h - o), colour, t);
        break;
    }
    default:
        dl->AddLine(ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), colour, t);
        dl->AddLine(ImVec2(c.x + h, c.y - h), ImVec2(c.x - h, c.y + h), colour, t);
        break;
    }
}

// A square toggle of the deck (30 wide) with an icon and a tooltip.
bool deck_toggle(const char* id, int icon, const LayoutRect& r, bool on, const char* tooltip) {
    bool clicked = deck_button(id, r);
    bool hovered = ImGui::IsItemHovered();
    // h weighs the hover fill and the icon colour's blend, and both are skipped below 0.01.
    float h = hover_amount(ImGui::GetItemID(), hovered, 16);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const KilnStyle& k = kiln_style();
    if (on)
        dl->AddRectFilled(rect_min(r), rect_max(r), k.accent_soft, px(6));
    if (h > 0.01f) dl->AddRectFilled(rect_min(r), rect_max(r), with_alpha(IM_COL32(255, 255, 255, 14), h), px(6));
    // An on toggle keeps the light accent colour; an off one blends from secondary toward text as
    // h grows.
    ImU32 colour = on ? k.accent_light : blend(kSecondary, kText, h);
    draw_icon(dl, icon, ImVec2((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f), px(16), colour);
    if (hovered) kiln_tooltip("%s", tooltip);
    return clicked;
}

// Logo, a thin line, the program name.
float draw_deck_brand(const App& app, ImDrawList* dl, const LayoutRect& d, float cy) {
    float x = d.left + px(12);
    // The logo is drawn only with a valid texture and a positive height, and the height test also
    // keeps the aspect division from dividing by zero.
    if (gpu_valid(app.logo.texture) && app.logo.height > 0) {
        float h = px(kDeckHeight - 20);
        // The width keeps the logo's aspect at the drawn height, so a 128 x 64 logo drawn 28 high
        // is 56 wide.
        float w = std::round(h * float(app.logo.width) / float(app.logo.height));
        float top = std::round(cy - h * 0.5f);
        dl->AddImage(ImTextureRef(ImTextureID(gpu_native_texture(app.logo.texture))), ImVec2(x, top),
                     ImVec2(x + w, top + h));
        x += w + px(10);
        // The divider sits on a half pixel so a 1-pixel line is not spread over two.
        float lx = std::floor(x) + 0.5f;
        dl->AddLine(ImVec2(lx, cy - px(11)), ImVec2(lx, cy + px(11)), IM_COL32(255, 255, 255, 30), 1.0f);
        x += px(10);
    }
    x += draw_text_mid(dl, font_bold(), 17, x, cy, kTextBright, "Kestrome");
    return x;
}

// The menus and the open one's popup. Returns the right edge of the last
// title.
float draw_deck_menus(App& app, ImDrawList* dl, const LayoutRect& d, float cy, float x) {
    ShellState& sh = app.ui.shell;
    x += px(12);
    // When the open menu's popup has been closed, its index is forgotten so no title stays lit.
    if (sh.open_menu >= 0 && !ImGui::IsPopupOpen(kMenuPopups[sh.open_menu])) sh.open_menu = -1;
    float menu_h = px(28);
    LayoutRect titles[4];
    for (int i = 0; i < 4; ++i) {
        float w = std::round(text_size(font_regular(), 12.5f, kMenuTitles[i]).x + px(20));
        titles[i] = {x, std::round(cy - menu_h * 0.5f), x + w, std::round(cy - menu_h * 0.5f) + menu_h};
        ImGui::PushID(i);
        // PressedOnClick opens on mouse down. The hover test lets popups through, so moving along
        // the titles while a menu is open switches to the one under the mouse.
        bool clicked = deck_button("##menu", titles[i], ImGuiButtonFlags_PressedOnClick);
        bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
        ImGui::PopID();
        if (clicked) {
            // Clicking the open menu's title clears open_menu, so its popup is no longer begun
            // below.
            if (sh.open_menu == i) {
                sh.open_menu = -1;
            } else {
                sh.open_menu = i;
                ImGui::OpenPopup(kMenuPopups[i]);
            }
        } else if (hovered && sh.open_menu >= 0 && sh.open_menu != i) {
            sh.open_menu = i;
            ImGui::OpenPopup(kMenuPopups[i]);
        }
        // An open title gets the brighter fill, and a merely hovered one the fainter fill.
        bool lit = sh.open_menu == i || hovered;
        if (lit)
            dl->AddRectFilled(rect_min(titles[i]), rect_max(titles[i]),
                              sh.open_menu == i ? IM_COL32(255, 255, 255, 22) : IM_COL32(255, 255, 255, 14), px(6));
        ImVec2 t = text_size(font_regular(), 12.5f, kMenuTitles[i]);
        draw_text(dl, font_regular(), 12.5f, ImVec2(x + (w - t.x) * 0.5f, cy - t.y * 0.5f),
                  lit ? kTextBright : kSecondary, kMenuTitles[i]);
        x += w;
    }
    const float menus_right = x;
    if (sh.open_menu >= 0) {
        int m = sh.open_menu;
        // The popup opens 2 below the deck, lined up with its title's left edge.
        ImGui::SetNextWindowPos(ImVec2(titles[m].left, d.bottom + px(2)));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(8), px(8)));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(8), px(6)));
        if (ImGui::BeginPopup(kMenuPopups[m], ImGuiWindowFlags_NoMove)) {
            // Escape inside the popup closes the open menu.
            if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) ImGui::CloseCurrentPopup();
            draw_deck_menu(app, m);
            ImGui::EndPopup();
        }
        ImGui::PopStyleVar(2);
    }
    return menus_right;
}

// The window buttons at the right edge. Returns the left edge of the
// leftmost one.
float draw_window_buttons(App& app, ImDrawList* dl, const LayoutRect& d, float cy) {
    const KilnStyle& k = kiln_style();
    float right = d.right;
    const char* const win_ids[3] = {"##min", "##max", "##close"};
    bool maximised = window_maximised();
    // The buttons are placed right to left, 44 wide each, so close is at the far right. i still
    // stands for minimise 0, maximise 1 and close 2.
    for (int i = 2; i >= 0; --i) {
        // Each button stops 1 above the deck's bottom, leaving the divider line at bottom less 0.5
        // uncovered.
        LayoutRect r = {right - px(44), d.top, right, d.bottom - 1};
        right = r.left;
        if (deck_button(win_ids[i], r)) {
            if (i == 0) window_minimise();
            else if (i == 1) maximised ? window_restore() : window_maximise();
            else run_command(app, cmd_exit);
        }
        bool hovered = ImGui::IsItemHovered();
        float h = hover_amount(ImGui::GetItemID(), hovered, 16);
        if (h > 0.01f) {
            // Close fades to red on hover, and the other buttons fade to a faint white.
            ImU32 fill = i == 2 ? with_alpha(IM_COL32(0xE8, 0x11, 0x23, 0xFF), h) : with_alpha(IM_COL32(255, 255, 255, 20), h);
            dl->AddRectFilled(rect_min(r), rect_max(r), fill);
        }
        // A maximised window shows the two-square glyph on the middle button.
        int glyph = i == 0 ? 0 : i == 1 ? (maximised ? 2 : 1) : 3;
        draw_window_glyph(dl, glyph, ImVec2((r.left + r.right) * 0.5f, cy),
                          i == 2 && hovered ? kWhite : blend(kSecondary, kText, h), k.s);
    }
    return right;
}

// The panel toggles, left to right: shortcuts, tray (+ issue badge),
// inspector, stage only; they end 8 left of `right` (the window buttons).
// Returns their left edge.
float draw_panel_toggles(App& app, float cy, float right) {
    const LayoutSettings& layout = app.settings.layout;
    right -= px(8);
    float side = px(30);
    // The badge counts the general issues and the library's issues together.
    size_t issue_count = issues().size() + library_issue_count(app.assets);
    char issue_text[16] = "";
    float badge_w = 0;
    if (issue_count > 0) {
        // The count is capped at 999, so the text always fits in its 16 bytes.
        std::snprintf(issue_text, sizeof issue_text, "%d", int(std::min<size_t>(issue_count, 999)));
        badge_w = badge_size(issue_text).x + px(4);
    }
    // The group's left edge is four 30-wide squares, three gaps of 4 and the badge width. At scale
    // 1 with no badge, that is 132 left of right, which is already 8 in from the window buttons.
    float toggles_left = right - 4 * side - 3 * px(4) - badge_w;
    float tx = toggles_left;
    // Each call hands out the next square and moves tx past it and one gap.
    auto next_toggle = [&](void) {
        LayoutRect r = {tx, std::round(cy - side * 0.5f), tx + side, std::round(cy - side * 0.5f) + side};
        tx += side + px(4);
        return r;
    };
    bool stage_only = layout.stage_only;
    if (deck_toggle("##deckHelp", icon_keyboard, next_toggle(), shortcuts_window_shown(app),
                    "Keyboard shortcuts  (F1)"))
        run_command(app, cmd_shortcuts);
    // The tray and inspector toggles show as on only while they are open and stage-only mode is
    // off.
    if (deck_toggle("##deckTray", icon_console, next_toggle(), layout.tray_open && !stage_only,
                    "Console, issues and stats  (Ctrl+`)"))
        run_command(app, cmd_toggle_tray);
    // The badge follows the tray toggle, drawn 2 back into the gap, and shifts the later toggles
    // right by its width.
    if (issue_count > 0) {
        ImVec2 bs = badge_size(issue_text);
        badge(ImVec2(tx - px(2), std::round(cy - bs.y * 0.5f)), issue_text, kAmber, false);
        tx += badge_w;
    }
    if (deck_toggle("##deckInspect", icon_edit, next_toggle(), layout.inspect_open && !stage_only,
                    "Inspector  (Ctrl+2)"))
        run_command(app, cmd_toggle_inspector);
    if (deck_toggle("##deckStage", icon_view, next_toggle(), stage_only, "Stage only  (F11)"))
        run_command(app, cmd_stage_only);
    return toggles_left;
}

// The title pill, centred but never left of the menus + 20.
// Returns the pill's right edge (the menus' right + 20 without one).
float draw_title_pill(const App& app, ImDrawList* dl, const LayoutRect& d, float cy, float menus_right) {
    const KilnStyle& k = kiln_style();
    float title_right = menus_right + px(20);
    std::string name;
    const char* kind = "";
    if (document_title(app, name, kind)) {
        ImVec2 nt = text_size(font_regular(), 12.5f, name.c_str());
        ImVec2 kt = text_size(font_bold(), 10.5f, kind);
        float tag_w = kt.x + px(12), tag_h = kt.y + px(4);
        float pill_h = px(28);
        // The pill's width is 14 of padding, the name, a 10 gap, the kind tag and 7 of padding.
        float pill_w = px(14) + nt.x + px(10) + tag_w + px(7);
        // The pill is centred on the deck but pushed right to start at least 20 after the menus.
        float left = std::max(std::round((d.left + d.right - pill_w) * 0.5f), menus_right + px(20));
        float top = std::round(cy - pill_h * 0.5f);
        dl->AddRectFilled(ImVec2(left, top), ImVec2(left + pill_w, top + pill_h), IM_COL32(255, 255, 255, 8),
                          pill_h * 0.5f);
        dl->AddRect(ImVec2(left, top), ImVec2(left + pill_w, top + pill_h), IM_COL32(255, 255, 255, 18),
                    pill_h * 0.5f);
        draw_text(dl, font_regular(), 12.5f, ImVec2(left + px(14), cy - nt.y * 0.5f), kText, name.c_str());
        float tag_x = left + px(14) + nt.x + px(10);
        float tag_top = std::round(cy - tag_h * 0.5f);
        dl->AddRectFilled(ImVec2(tag_x, tag_top), ImVec2(tag_x + tag_w, tag_top + tag_h), k.accent_soft, tag_h * 0.5f);
        draw_text(dl, font_bold(), 10.5f, ImVec2(tag_x + px(6), cy - kt.y * 0.5f), k.accent_light, kind);
        title_right = left + pill_w;
    }
    return title_right;
}

// The search box, left of the toggles, when there is room for it.
void draw_search_box(App& app, ImDrawList* dl, float cy, float toggles_left, float title_right) {
    ShellState& sh = app.ui.shell;
    // room is the space between the title and 12 before the toggles, less 220 kept free. A room of
    // 180 gives a 180-wide box, and a room of 100 gives no box at all.
    float room = toggles_left - px(12) - title_right - px(220);
    float box_w = std::min(px(250), room);
    // Cleared every frame, so it is true only on the frame of the click, when draw_shell opens the
    // palette.
    sh.search_clicked = false;
    if (box_w >= px(120)) {
        float box_h = px(28);
        LayoutRect r = {toggles_left - px(12) - box_w, std::round(cy - box_h * 0.5f), toggles_left - px(12),
                        std::round(cy - box_h * 0.5f) + box_h};
        r.left = std::round(r.left);
        if (deck_button("##deckSearch", r)) sh.search_clicked = true;
        float h = hover_amount(ImGui::GetItemID(), ImGui::IsItemHovered(), 16);
        dl->AddRectFilled(rect_min(r), rect_max(r), kFrameBg, px(6));
        dl->AddRect(rect_min(r), rect_max(r), blend(IM_COL32(255, 255, 255, 20), IM_COL32(255, 255, 255, 46), h), px(6));
        draw_icon(dl, icon_search, ImVec2(r.left + px(15), cy), px(13), blend(kHint, kSecondary, h));
        draw_text_mid(dl, font_regular(), 12.5f, r.left + px(28), cy, kHint, "Search commands");
        const char* hint = "Ctrl K";
        ImVec2 ht = text_size(font_mono(), 11, hint);
        float cap_w = ht.x + px(10), cap_h = ht.y + px(4);
        float cap_x = r.right - px(6) - cap_w;
        // The key cap is drawn only when it fits to the right of the placeholder text with 6 to
        // spare.
        if (cap_x > r.left + px(28) + text_size(font_regular(), 12.5f, "Search commands").x + px(6)) {
            float cap_top = std::round(cy - cap_h * 0.5f);
            dl->AddRectFilled(ImVec2(cap_x, cap_top), ImVec2(cap_x + cap_w, cap_top + cap_h), kButton, px(3.5f));
            dl->AddRect(ImVec2(cap_x, cap_top), ImVec2(cap_x + cap_w, cap_top + cap_h), kBorder, px(3.5f));
            draw_text(dl, font_mono(), 11, ImVec2(cap_x + px(5), cy - ht.y * 0.5f), kSecondary, hint);
        }
    }
}

void draw_deck(App& app, const ShellLayout& l) {
    const LayoutRect& d = l.deck;
    begin_region("##deck", d);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float cy = std::round((d.top + d.bottom) * 0.5f);
    // The deck's bottom divider sits on a half pixel so it stays one pixel thick.
    dl->AddLine(ImVec2(d.left, d.bottom - 0.5f), ImVec2(d.right, d.bottom - 0.5f), IM_COL32(255, 255, 255, 26), 1.0f);

    // The order matters. The brand's right edge places the menus, the window buttons' left edge
    // places the toggles, and the pill's right edge and the toggles' left edge bound the search
    // box.
    const float brand_right = draw_deck_brand(app, dl, d, cy);
    const float menus_right = draw_deck_menus(app, dl, d, cy, brand_right);
    const float buttons_left = draw_window_buttons(app, dl, d, cy);
    const float toggles_left = draw_panel_toggles(app, cy, buttons_left);
    const float title_right = draw_title_pill(app, dl, d, cy, menus_right);
    draw_search_box(app, dl, cy, toggles_left, title_right);
    end_region();
}

// ---------------------------------------------------------------------------
// [SECTION] Rail
// ---------------------------------------------------------------------------
struct RailCategory {
    int category;
    int icon;
};
const RailCategory kRail[3] = {{kCategoryMaps, icon_map}, {kCategoryProps, icon_box}, {kCategoryTextures, icon_texture}};

void draw_rail(App& app, const ShellLayout& l) {
    const LayoutRect& r = l.rail;
    const KilnStyle& k = kiln_style();
    begin_region("##rail", r);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    bool loaded = app.assets.loaded;
    float side = px(44);
    // The 44-wide buttons are centred across the rail.
    float left = std::round(r.left + (r.right - r.left - side) * 0.5f);
    float y = r.top + px(8);
    for (const RailCategory& c : kRail) {
        LayoutRect b = {left, y, left + side, y + side};
        ImGui::PushID(c.category);
        ImGui::SetCursorScreenPos(rect_min(b));
        bool clicked = ImGui::InvisibleButton("##rail", ImVec2(side, side));
        bool hovered = ImGui::IsItemHovered();
        float h = hover_amount(ImGui::GetItemID(), hovered, 16);
        // With no assets loaded the count is 0, so every category button is drawn in the disabled
        // colour.
        int count = loaded ? app.assets.catalog.categories[c.category].count : 0;
        const char* name = category_name(c.category);
        if (hovered) {
            if (loaded)
                kiln_tooltip("%s  \xC2\xB7  %d\n%s", name, count, category_description(c.category));
            else
                kiln_tooltip("%s\n%s", name, category_description(c.category));
        }
        ImGui::PopID();
        if (clicked) {
            // Clicking the category already shown closes the browser; any other click shows the
            // browser on that category.
            if (app.settings.layout.browser_open && app.browser_category == c.category)
                close_panel(app, LayoutPanel::browser);
            else
                browser_show_category(app, c.category);
        }
        // Read after the click has been handled.
        bool current = app.settings.layout.browser_open && app.browser_category == c.category;
        if (current) {
            dl->AddRectFilled(rect_min(b), rect_max(b), with_alpha(k.accent, 0.16f), px(8));
            // The current category also gets a 3-wide accent bar at the rail's left edge, 8 in
            // from the button's top and bottom.
            dl->AddRectFilled(ImVec2(r.left, b.top + px(8)), ImVec2(r.left + px(3), b.bottom - px(8)), k.accent, px(1.5f));
        } else if (h > 0.01f) {
            dl->AddRectFilled(rect_min(b), rect_max(b), with_alpha(IM_COL32(255, 255, 255, 14), h), px(8));
        }
        bool empty = count == 0;
        ImU32 colour = empty ? kTextDisabled : current ? k.accent_light : blend(kSecondary, kText, h);
        float cx = (b.left + b.right) * 0.5f;
        draw_icon(dl, c.icon, ImVec2(cx, b.top + px(17)), px(18), colour);
        ImVec2 t = text_size(font_regular(), 9.5f, name);
        draw_text(dl, font_regular(), 9.5f, ImVec2(cx - t.x * 0.5f, b.top + px(29)), colour, name);
        y += side + px(4);
    }
    // The folder button at the bottom.
    LayoutRect b = {left, r.bottom - px(8) - side, left + side, r.bottom - px(8)};
    ImGui::SetCursorScreenPos(rect_min(b));
    bool clicked = ImGui::InvisibleButton("##railFolder", ImVec2(side, side));
    bool hovered = ImGui::IsItemHovered();
    float h = hover_amount(ImGui::GetItemID(), hovered, 16);
    if (hovered) kiln_tooltip("Copy the game files from a CrossFire folder");
    if (h > 0.01f) dl->AddRectFilled(rect_min(b), rect_max(b), with_alpha(IM_COL32(255, 255, 255, 14), h), px(8));
    draw_icon(dl, icon_folder_open, ImVec2((b.left + b.right) * 0.5f, (b.top + b.bottom) * 0.5f), px(18),
              blend(kSecondary, kText, h));
    if (clicked) run_command(app, cmd_copy_game_files);
    end_region();
}

// ---------------------------------------------------------------------------
// [SECTION] Status line
// ---------------------------------------------------------------------------

// One status item drawn from `right` leftwards: an icon and a text. Returns
// the new right edge.
float status_item(ImDrawList* dl, float right, float cy, int icon, ImU32 colour, const char* text) {
    ImVec2 t = text_size(font_regular(), 12.5f, text);
    // The text ends at right, the 12-wide icon ends 5 before the text, and the next item's right
    // edge is 16 further left.
    float x = right - t.x;
    draw_text(dl, font_regular(), 12.5f, ImVec2(x, cy - t.y * 0.5f), colour, text);
    float icon_size = px(12);
    x -= px(5) + icon_size;
    draw_icon(dl, icon, ImVec2(x + icon_size * 0.5f, cy), icon_size, colour);
    return x - px(16);
}

void draw_status(App& app, const ShellLayout& l) {
    const LayoutRect& r = l.status;
    const KilnStyle& k = kiln_style();
    begin_region("##status", r);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float cy = std::round((r.top + r.bottom) * 0.5f);
    dl->AddLine(ImVec2(r.left, r.top + 0.5f), ImVec2(r.right, r.top + 0.5f), IM_COL32(255, 255, 255, 18), 1.0f);

    // Busy while the loader works or while an open map's textures have not settled.
    bool busy = (app.loader && app.loader->busy.load()) || (app.map.open && !textures_settled(app.map.scene));
    float x = r.left + px(12);
    if (busy) {
        float t = float(ImGui::GetTime());
        for (int i = 0; i < 3; ++i) {
            // Each dot's alpha runs from 0.35 to 1 on a sine that is shifted 0.9 per dot, so the
            // pulse moves across the three dots.
            float a = (std::sin(6 * t - 0.9f * float(i)) * 0.5f + 0.5f) * 0.65f + 0.35f;
            dl->AddCircleFilled(ImVec2(r.left + px(15) + px(7) * float(i), cy), px(2.2f), with_alpha(k.accent, a), 12);
        }
        // The status text starts after the dots when they are shown.
        x += px(26);
    }
    // Right to left.
    const ImGuiIO& io = ImGui::GetIO();
    float right = r.right - px(12);
    char text[96];
    float fps = io.Framerate;
    // The frame time comes from the frame rate, which is floored at 1 for the division, so 50 fps
    // shows 20.0 ms. Below 24 fps the item turns amber.
    std::snprintf(text, sizeof text, "%.0f fps  %.1f ms", fps, 1000.0f / std::max(fps, 1.0f));
    right = status_item(dl, right, cy, icon_stats, fps < 24 ? kAmber : kSecondary, text);
    if (app.assets.loaded) {
        std::snprintf(text, sizeof text, "%s assets", format_count((long long)app.assets.entries.size()));
        right = status_item(dl, right, cy, icon_layers, kSecondary, text);
        std::snprintf(text, sizeof text, "%d archives", app.assets.archive_count);
        right = status_item(dl, right, cy, icon_archive, kSecondary, text);
    }
    // A folder whose every archive was unreadable loads nothing, and says so here too.
    if (app.assets.loaded || !app.assets.unreadable_archives.empty()) {
        // Enciphered archives: "decrypting" only when the decoder read some,
        // the count of those it could not read, or no server.dll at all.
        const ArchiveStatus archives = archive_status(app.assets);
        ShellState& sh = app.ui.shell;
        // The text and colour are kept in ShellState every frame, and a colour of 0 means no
        // archive item was drawn. The click box is written only when there is a tooltip.
        sh.archive_status = archives.text;
        sh.archive_status_colour = 0;
        if (archives.kind != ArchiveStatus::none) {
            const bool good = archives.kind == ArchiveStatus::decrypting;
            const ImU32 colour = good ? kGreen : kAmber;
            const float item_right = right;
            right = status_item(dl, right, cy, good ? icon_unlock : icon_lock, colour, archives.text.c_str());
            sh.archive_status_colour = colour;
            if (!archives.tooltip.empty()) {
                // Hovering names the archives; a click opens the Issues tab that lists them.
                const ImVec2 a(right + px(12), r.top), b(item_right + px(4), r.bottom);
                sh.archive_status_box[0] = a.x, sh.archive_status_box[1] = a.y;
                sh.archive_status_box[2] = b.x, sh.archive_status_box[3] = b.y;
                ImGui::SetCursorScreenPos(a);
                const bool clicked = ImGui::InvisibleButton("##archiveStatus", ImVec2(b.x - a.x, b.y - a.y));
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
                    ImGui::SetTooltip("%s", archives.tooltip.c_str());
                if (clicked) run_command(app, cmd_issues);
            }
        }
    }
    if (app.map.open && app.map.scene.ready) {
        std::snprintf(text, sizeof text, "%zu edits%s", edit_count(app.edit.document.edits),
                      app.edit.dirty ? ", not saved" : "");
        right = status_item(dl, right, cy, icon_pencil, app.edit.dirty ? kAmber : kSecondary, text);
    }
    if (app.map.open && app.slice.on) {
        std::snprintf(text, sizeof text, "slice %.0f to %.0f", app.slice.min_y, app.slice.max_y);
        right = status_item(dl, right, cy, icon_layers, kAmber, text);
    }
    // Always drawn, and last, so it is the leftmost item.
    right = status_item(dl, right, cy, icon_lock, kGreen, "game files read-only");

    // The status text: at most 46 % of the line, and never into the items.
    float room = std::min((r.right - r.left) * 0.46f, right + px(4) - x);
    // room is the smaller of 46 % of the line and the space up to 4 past the leftmost item, so a
    // 1000-wide line with items from 700 gives 460. With no room, shorten is not called and the
    // text is empty.
    const char* status = room > 0 ? shorten(status_line().c_str(), room, font_px(12.5f)) : "";
    draw_text_mid(dl, font_regular(), 12.5f, x, cy, busy ? k.accent_light : kSecondary, status);
    end_region();
}

// ---------------------------------------------------------------------------
// [SECTION] Gutters
// ---------------------------------------------------------------------------

// A splitter strip 3 wide on each side of an edge. `vertical` edges move
// left and right; `sign` is +1 when dragging right (or down) grows the
// value. The value is in unscaled pixels.
void gutter(App& app, LayoutPanel panel, const char* id, const LayoutRect& strip, bool vertical, float sign,
            float lo, float hi, float value) {
    const int index = int(panel);
    ShellState& sh = app.ui.shell;
    float s = sh.scale;
    begin_region(id, strip, false);
    // Above the panels it borders (not above pop-ups).
    if (!ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::SetCursorScreenPos(rect_min(strip));
    ImGui::InvisibleButton("##drag", ImVec2(std::max(strip.right - strip.left, 1.0f), std::max(strip.bottom - strip.top, 1.0f)));
    bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    const ImGuiIO& io = ImGui::GetIO();
    float mouse = vertical ? io.MousePos.x : io.MousePos.y;
    // On press, the starting size and mouse position are recorded, and each later size is worked
    // out from them plus the total mouse travel.
    if (ImGui::IsItemActivated()) {
        sh.gutter = index;
        sh.gutter_start_value = value;
        sh.gutter_start_mouse = mouse;
    }
    if (active && sh.gutter == index && ImGui::IsMousePosValid())
        set_panel_size(app, panel, std::clamp(sh.gutter_start_value + sign * (mouse - sh.gutter_start_mouse) / s, lo, hi));
    // Releasing the drag frees sh.gutter so another gutter can take it.
    if (!active && sh.gutter == index) sh.gutter = -1;
    if (hovered || active) ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    float h = hover_amount(ImGui::GetItemID(), hovered || active, 16);
    if (h > 0.01f) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Fully opaque while dragging, and fading with hover otherwise.
        ImU32 colour = with_alpha(kiln_style().accent, active ? 1.0f : 0.7f * h);
        // The highlight bar is at least 2 thick.
        float t = std::max(2.0f, std::round(2 * s));
        if (vertical) {
            float cx = std::round((strip.left + strip.right) * 0.5f);
            dl->AddRectFilled(ImVec2(cx - t * 0.5f, strip.top), ImVec2(cx + t * 0.5f, strip.bottom), colour);
        } else {
            float cy = std::round((strip.top + strip.bottom) * 0.5f);
            dl->AddRectFilled(ImVec2(strip.left, cy - t * 0.5f), ImVec2(strip.right, cy + t * 0.5f), colour);
        }
    }
    end_region();
}

void draw_gutters(App& app, const ShellLayout& l, float viewport_h) {
    const LayoutSettings& layout = app.settings.layout;
    // Each strip reaches g, 3 times the scale, to each side of its edge.
    float s = app.ui.shell.scale, g = 3 * s;
    if (l.has_browser) {
        float e = l.browser.right;
        // The browser's right edge: dragging right grows it, within 240 to 620.
        gutter(app, LayoutPanel::browser, "##bgutter", {e - g, l.browser.top, e + g, l.browser.bottom}, true, +1, 240, 620, layout.browser_w);
    }
    if (l.has_inspector) {
        float e = l.inspector.left;
        // The inspector's left edge: dragging left grows it, so sign is -1, within 260 to 620.
        gutter(app, LayoutPanel::inspector, "##igutter", {e - g, l.inspector.top, e + g, l.inspector.bottom}, true, -1, 260, 620,
               layout.inspect_w);
    }
    if (l.has_tray) {
        float e = l.tray.top;
        // The tray's limit is 62 % of the viewport height in unscaled pixels, but never below 120,
        // so lo never exceeds hi in std::clamp. A 900-high viewport at scale 1.5 gives 372.
        float hi = std::max(120.0f, 0.62f * viewport_h / s);
        gutter(app, LayoutPanel::tray, "##tgutter", {l.tray.left, e - g, l.tray.right, e + g}, false, -1, 120, hi, layout.tray_h);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] draw_shell
// ---------------------------------------------------------------------------
void draw_shell(App& app, float dpi_scale) {
    ShellState& sh = app.ui.shell;
    // 1. The scale, and the style rebuilt when it or the accent changed.
    float s = shell_scale(dpi_scale, app.settings.layout.ui_scale);
    sh.scale = s;
    update_theme(s, app.settings.layout.accent);

    // 2. The deck's controls are collected anew; the keyboard.
    deck_hit_test().controls.clear();
    handle_shortcuts(app);

    // 3. The regions, and the stage rectangle in back-buffer pixels.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImGuiIO& io = ImGui::GetIO();
    // A framebuffer scale of zero or less is taken as 1.
    float fx = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    float fy = io.DisplayFramebufferScale.y > 0 ? io.DisplayFramebufferScale.y : 1.0f;
    const ShellLayout l = place_stage(app, vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y, s, fx, fy);

    // 4. Deck, rail, status line.
    draw_deck(app, l);
    if (l.has_rail) draw_rail(app, l);
    draw_status(app, l);

    // 5. Gutters.
    draw_gutters(app, l, vp->Size.y);

    // 6. Panels, stage, dialogs, palette and notifications.
    if (l.has_browser) draw_browser(app, l.browser);
    if (l.has_inspector) draw_inspector(app, l.inspector);
    if (l.has_tray) draw_tray(app, l.tray);
    draw_stage_view(app);
    draw_dialogs(app);
    // search_clicked was set while the deck was drawn this frame, so the palette opens after the
    // panels and dialogs.
    if (sh.search_clicked) palette_open();
    palette_frame();
    draw_toasts();

    // 7. Settings on change.
    save_layout_on_change(app, ImGui::IsMouseDown(ImGuiMouseButton_Left));
}
