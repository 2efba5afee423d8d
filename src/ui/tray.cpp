// The tray along the bottom of the window: the console (the log), the Issues
// list, frame and library statistics, and a short help.
//
// It reads the log, the Issues list and the counts fresh every frame; the
// one thing it changes is the log ("Clear"). The chosen tab is kept in the
// settings (layout.tray_tab), the console filter in TrayState.
//
// [SECTION] Helpers
// [SECTION] Console
// [SECTION] Issues
// [SECTION] Stats
// [SECTION] Help
// [SECTION] Window
#include "ui/tray.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app.h"
#include "app/settings_flows.h"
#include "base/log.h"
#include "edit/edit_document.h"
#include "library/archive_report.h"
#include "toolkit/kiln.h"
#include "ui/browser.h"
#include "ui/commands.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------

// A row of a stats column: the label in dim text, the value right-aligned.
void stat_row(const char* label, ImU32 label_colour, const char* value, ImU32 value_colour) {
    // The font is pushed before the value is measured, so CalcTextSize uses the same 12.5 size the
    // text is drawn at. The label is a normal item that moves the cursor; the value goes straight
    // onto the draw list and takes no layout space.
    push_font(font_regular(), 12.5f);
    const float W = ImGui::GetContentRegionAvail().x;
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::PushStyleColor(ImGuiCol_Text, label_colour);
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    float vw = ImGui::CalcTextSize(value).x;
    // The value's left edge is p.x + W − vw, rounded to a whole pixel. For example, W 200 and vw
    // 40 puts it at p.x + 160. A value wider than the row starts left of it and can overlap the
    // label.
    ImGui::GetWindowDrawList()->AddText(ImVec2(std::round(p.x + W - vw), p.y), value_colour, value);
    ImGui::PopFont();
}

// ---------------------------------------------------------------------------
// [SECTION] Console
// ---------------------------------------------------------------------------
void draw_console(const App& app, TrayState& t) {
    const char* const filters[] = {"Everything", "Warnings and errors"};
    // The filter is clamped before it indexes filters[], so an out-of-range value stored in
    // TrayState cannot read past the two entries.
    t.console_filter = std::clamp(t.console_filter, 0, 1);
    ImGui::SetNextItemWidth(px(260));
    if (ImGui::BeginCombo("##logFilter", filters[t.console_filter])) {
        for (int i = 0; i < 2; ++i)
            if (ImGui::Selectable(filters[i], i == t.console_filter)) t.console_filter = i;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // Clear is enabled only while the log has entries. Its rectangle is read at once, while it is
    // still the last item, and stored as min x, min y, max x, max y in t.clear_box.
    const bool cleared = button("##logClear", "Clear", ImVec2(0, 0), log_count() > 0);
    const ImVec2 c0 = ImGui::GetItemRectMin(), c1 = ImGui::GetItemRectMax();
    t.clear_box[0] = c0.x, t.clear_box[1] = c0.y, t.clear_box[2] = c1.x, t.clear_box[3] = c1.y;
    // The log is cleared before the rows are built below, so the same frame already shows the
    // empty state.
    if (cleared) clear_log();

    // The passing rows, built once per frame.
    static std::vector<int> rows;
    rows.clear();
    const std::size_t n = log_count();
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (t.console_filter == 0 || log_entry(i).level >= log_warning) rows.push_back(int(i));
    t.console_rows = int(rows.size());
    // The laid-out count is reset here and raised only for rows the clipper actually submits. It
    // therefore counts this frame's visible rows, while console_rows holds the whole filtered
    // total.
    t.console_rows_laid_out = 0;

    ImGui::PushStyleColor(ImGuiCol_ChildBg, kFrameBg);
    if (ImGui::BeginChild("##logBody", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_None)) {
        // This tests the whole log, not the filtered rows. When entries exist but none pass
        // "Warnings and errors", the body is blank rather than the empty state.
        if (n == 0) {
            empty_state(icon_console, "Nothing yet", "What Kestrome opens, finds and skips is written here.");
        } else {
            // Whether the view sat at its bottom before this frame's rows:
            // then it follows new entries.
            const bool follow = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4.0f;
            push_font(font_regular(), 11);
            // The time column is as wide as "00000.0s " in the 11-pixel font. SameLine(time_w)
            // starts every message at that same offset, so messages line up whatever the time's
            // digits.
            const float time_w = ImGui::CalcTextSize("00000.0s ").x;
            ImGuiListClipper clipper;
            // The clipper submits only the visible range of rows. rows[r] maps display row r back
            // to its log index.
            clipper.Begin(int(rows.size()));
            while (clipper.Step()) {
                for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                    const LogEntry& e = log_entry(std::size_t(rows[std::size_t(r)]));
                    ImGui::PushStyleColor(ImGuiCol_Text, kHint);
                    ImGui::Text("%6.1fs", e.time);
                    ImGui::PopStyleColor();
                    ImGui::SameLine(time_w);
                    ImGui::PushStyleColor(ImGuiCol_Text, log_level_colour(e.level));
                    ImGui::TextUnformatted(e.text.c_str());
                    ImGui::PopStyleColor();
                    ++t.console_rows_laid_out;
                }
            }
            ImGui::PopFont();
            // SetScrollHereY(1.0) after the last row scrolls so the cursor sits at the bottom,
            // which keeps the newest entry in view.
            if (follow) ImGui::SetScrollHereY(1.0f);
        }
        // The scroll values are stored only when BeginChild returned true. Otherwise the previous
        // frame's values stay.
        t.console_scroll_y = ImGui::GetScrollY();
        t.console_scroll_max = ImGui::GetScrollMaxY();
    }
    // EndChild is called whatever BeginChild returned, as ImGui requires; the ChildBg colour is
    // popped after it.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// ---------------------------------------------------------------------------
// [SECTION] Issues
// ---------------------------------------------------------------------------
void draw_issues(const App& app, TrayState& tray) {
    // The library's issues (archives it could not read) stay while the
    // library does and come first; the edit's come and go with the open map.
    const std::vector<std::string> library = library_issues(app.assets);
    const auto& list = issues();
    // issue_rows is rebuilt every frame from the texts actually submitted. That is every library
    // issue, but only the edit issues in the clipper's visible range.
    std::vector<std::string>& shown = tray.issue_rows;
    shown.clear();
    auto row = [&](const std::string& text, bool wrap) {
        // The icon is sized to the current text line height, so it matches the 12.5 font pushed
        // below.
        icon_item(icon_warning, ImGui::GetTextLineHeight(), kAmber);
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, kSecondary);
        // PushTextWrapPos(0.0f) wraps at the child window's right edge.
        if (wrap) ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text.c_str());
        if (wrap) ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        shown.push_back(text);
    };
    if (ImGui::BeginChild("##issuesBody", ImVec2(0, 0))) {
        if (list.empty() && library.empty()) {
            // Either an open map or a non-zero view state counts as something open, and picks the
            // first message.
            const bool something_open = app.map.open || app.view_state != 0;
            empty_state(icon_check_circle, "No issues",
                        something_open ? "Every edit fits the installed map."
                                       : "Open something to see what it is missing.");
        } else {
            push_font(font_regular(), 12.5f);
            // A list of archive names can be long: it wraps within the tray.
            for (const std::string& text : library) row(text, true);
            ImGuiListClipper clipper;
            clipper.Begin(int(list.size()));
            while (clipper.Step()) {
                // Edit issues are single lines of equal height, so only the visible ones are laid
                // out.
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(list[std::size_t(i)], false);
            }
            ImGui::PopFont();
        }
    }
    ImGui::EndChild();
}

// ---------------------------------------------------------------------------
// [SECTION] Stats
// ---------------------------------------------------------------------------
void column_header(const char* title) { text_bold(title, kText, 12.5f); }

void draw_stats(const App& app) {
    // Three columns share the width minus 24 for the two 12-pixel gaps, each at least 60. For
    // example, 600 available gives (600 − 24) / 3 = 192 per column.
    const float col_w = std::max((ImGui::GetContentRegionAvail().x - px(24)) / 3.0f, px(60));
    const ImGuiIO& io = ImGui::GetIO();
    const float rate = io.Framerate;

    if (ImGui::BeginChild("##statFrame", ImVec2(col_w, 0))) {
        column_header("Frame");
        stat_row("Rate", kMuted, kiln_format("%.0f fps", rate), kSecondary);
        // The frame time is derived from the averaged rate rather than measured: 60 fps gives
        // 16.67 ms. max(rate, 1) keeps a zero rate from dividing by zero.
        stat_row("Time", kMuted, kiln_format("%.2f ms", 1000.0f / std::max(rate, 1.0f)), kSecondary);
        float plot[App::frame_ring];
        // The ring is copied starting at frame_index and wrapping round. With frame_ring 4 and
        // frame_index 1, the order is slots 1, 2, 3, 0.
        for (int i = 0; i < App::frame_ring; ++i) plot[i] = app.frame_ms[(app.frame_index + i) % App::frame_ring];
        ImGui::Dummy(ImVec2(1, px(4)));
        sparkline(plot, App::frame_ring, ImGui::GetContentRegionAvail().x, px(40));
    }
    ImGui::EndChild();
    ImGui::SameLine(0, px(12));

    if (ImGui::BeginChild("##statLibrary", ImVec2(col_w, 0))) {
        column_header("Library");
        long long total = 0;
        // The asset total is summed in long long over every category count.
        for (int c = 0; c < kCategoryCount; ++c) total += app.assets.catalog.categories[c].count;
        stat_row("Assets", kMuted, format_count(total), kSecondary);
        stat_row("Archives", kMuted, kiln_format("%d", app.assets.archive_count), kSecondary);
        for (int c = 0; c < kCategoryCount; ++c)
            stat_row(category_name(c), kMuted, format_count(app.assets.catalog.categories[c].count), kMuted);
    }
    ImGui::EndChild();
    ImGui::SameLine(0, px(12));

    if (ImGui::BeginChild("##statOpen", ImVec2(col_w, 0))) {
        column_header("Open asset");
        // An open map wins over view_state 2, so a model's numbers show only while no map is open.
        if (app.map.open) {
            const MapScene& s = app.map.scene;
            stat_row("Triangles", kMuted, format_count((long long)s.triangle_count), kSecondary);
            stat_row("Textures", kMuted, kiln_format("%zu", s.materials.size()), kSecondary);
            stat_row("Lightmaps", kMuted, kiln_format("%zu", s.lightmaps.size()), kSecondary);
            stat_row("Pieces", kMuted, kiln_format("%zu", app.map.lists.pieces.size()), kSecondary);
            stat_row("Edits", kMuted, kiln_format("%zu", edit_count(app.edit.document.edits)), kSecondary);
        } else if (app.view_state == 2) {
            long long vertices = 0, triangles = 0;
            for (const ModelMesh& m : app.viewer.model.model.meshes) {
                // Three floats make one vertex and three indices one triangle. For example, 300
                // positions and 600 indices give 100 vertices and 200 triangles.
                vertices += (long long)(m.positions.size() / 3);
                triangles += (long long)(m.indices.size() / 3);
            }
            stat_row("Vertices", kMuted, format_count(vertices), kSecondary);
            stat_row("Triangles", kMuted, format_count(triangles), kSecondary);
            stat_row("Pieces", kMuted, format_count((long long)app.viewer.model.model.meshes.size()), kSecondary);
        } else {
            wrapped_text("Nothing 3D open.", kMuted, 12.5f);
        }
    }
    ImGui::EndChild();
}

// ---------------------------------------------------------------------------
// [SECTION] Help
// ---------------------------------------------------------------------------
void draw_help(App& app) {
    if (ImGui::BeginChild("##helpBody", ImVec2(0, 0))) {
        column_header("Getting around");
        wrapped_text("Open a map from Maps. Drag to look and fly with WASD; click a surface, prop or spawn to select it and "
                     "drag the gizmo. With a map open, a prop or texture clicked in the browser is picked: place or swap "
                     "it from the inspector. Save keeps your edits in a .kst; Export writes glTF or OBJ.",
                     kSecondary, 12.5f);
        ImGui::Dummy(ImVec2(1, px(4)));
        column_header("Where things come from");
        wrapped_text("Everything comes from the .rez archives in your CrossFire folder and any loose files. The index is "
                     "cached, so the next start is instant; Rescan rebuilds it after a game patch.",
                     kSecondary, 12.5f);
        ImGui::Dummy(ImVec2(1, px(2)));
        // kArchivesReadSentence is a shared sentence drawn as its own paragraph.
        wrapped_text(kArchivesReadSentence, kSecondary, 12.5f);
        ImGui::Dummy(ImVec2(1, px(4)));
        column_header("Skins");
        wrapped_text("CrossFire models do not name their textures: the game picks them from the model's name. Kestrome "
                     "follows the same rules (team, gender, weapon, mercenary). The Issues tab lists anything the game "
                     "files do not have.",
                     kSecondary, 12.5f);
        ImGui::Dummy(ImVec2(1, px(6)));
        // The button goes through run_command with cmd_shortcuts, the same command the welcome
        // card's button uses.
        if (button("##helpKeys", "Keyboard shortcuts", ImVec2(0, 0), true, button_plain, icon_keyboard))
            run_command(app, cmd_shortcuts);
    }
    ImGui::EndChild();
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Window
// ---------------------------------------------------------------------------
int tray_console_badge() {
    // Every log entry is scanned on each call; draw_tray calls this once per frame for the Console
    // badge.
    int count = 0;
    const std::size_t n = log_count();
    for (std::size_t i = 0; i < n; ++i)
        if (log_entry(i).level >= log_warning) ++count;
    return count;
}

void draw_tray(App& app, const LayoutRect& region) {
    // An empty or inverted region returns before any push or Begin, so there is nothing to undo.
    if (region.right <= region.left || region.bottom <= region.top) return;
    ImGui::SetNextWindowPos(ImVec2(region.left, region.top));
    ImGui::SetNextWindowSize(ImVec2(region.right - region.left, region.bottom - region.top));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kWindowBg);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(10), px(4)));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar;
    if (ImGui::Begin("##tray", nullptr, flags)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 wp = ImGui::GetWindowPos();
        const float W = ImGui::GetWindowWidth();
        // The 0.5 offset centres the 1-pixel border on the window's top pixel row.
        dl->AddLine(ImVec2(wp.x, wp.y + 0.5f), ImVec2(wp.x + W, wp.y + 0.5f), kBorder, 1.0f);

        // The stored tab is clamped to the four tabs before use; the value tab_strip returns is
        // written back through set_panel_tab.
        int tab = std::clamp(app.settings.layout.tray_tab, 0, 3);
        Tab tabs[4];
        tabs[0].label = "Console";
        tabs[0].icon = icon_console;
        tabs[0].badge_count = tray_console_badge();
        tabs[0].badge_colour = kAmber;
        tabs[1].label = "Issues";
        tabs[1].icon = icon_warning;
        tabs[1].badge_count = int(issues().size() + library_issue_count(app.assets));
        tabs[1].badge_colour = kAmber;
        tabs[2].label = "Stats";
        tabs[2].icon = icon_stats;
        // Both badge counts are copied into the tray state each frame, for the shell and the tests
        // to read.
        app.ui.tray.console_badge = tabs[0].badge_count;
        app.ui.tray.issues_badge = tabs[1].badge_count;
        tabs[3].label = "Help";
        tabs[3].icon = icon_help;
        // The strip's position and width are taken before tab_strip moves the cursor, so the close
        // button can be placed over the strip's right end afterwards.
        const ImVec2 strip_pos = ImGui::GetCursorScreenPos();
        const float strip_w = ImGui::GetContentRegionAvail().x;
        tab = tab_strip("##trayTabs", tabs, 4, tab);
        set_panel_tab(app, LayoutPanel::tray, tab);
        const ImVec2 after = ImGui::GetCursorScreenPos();

        // The close button at the strip's right end.
        const float cb = px(24);
        // The 24-pixel button is centred in a 32-pixel strip: (32 − 24) / 2 = 4 pixels down,
        // scaled.
        ImGui::SetCursorScreenPos(ImVec2(strip_pos.x + strip_w - cb, strip_pos.y + (px(32) - cb) * 0.5f));
        // Closing takes effect through close_panel; the rest of this frame's tray is still drawn.
        if (ImGui::InvisibleButton("##trayClose", ImVec2(cb, cb))) close_panel(app, LayoutPanel::tray);
        const bool hov = ImGui::IsItemHovered();
        const ImVec2 c0 = ImGui::GetItemRectMin(), c1 = ImGui::GetItemRectMax();
        if (hov) dl->AddRectFilled(c0, c1, IM_COL32(255, 255, 255, 14), px(6));
        draw_icon(dl, icon_cross, ImVec2((c0.x + c1.x) * 0.5f, (c0.y + c1.y) * 0.5f), px(12), hov ? kText : kMuted);
        // The tooltip appears only after the normal hover delay.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) kiln_tooltip("Close the tray  (Ctrl+`)");
        // The cursor goes back below the strip, plus 4 pixels, because the close button moved it.
        ImGui::SetCursorScreenPos(ImVec2(after.x, after.y + px(4)));

        switch (tab) {
        case 0: draw_console(app, app.ui.tray); break;
        case 1: draw_issues(app, app.ui.tray); break;
        case 2: draw_stats(app); break;
        // default handles tab 3, the only value left after the clamp.
        default: draw_help(app); break;
        }
    }
    // End is called even when Begin returned false; the padding and colour are popped after it, in
    // the reverse order of the pushes.
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}
