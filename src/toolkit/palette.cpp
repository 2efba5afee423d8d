// The command palette: its command list, ranking and pop-up.
#include "toolkit/palette.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "toolkit/anim.h"

namespace {

// `matches` holds indices into `commands`, best first, and `selected` indexes `matches`, so every
// filter resets it; `focus_pending` marks the first drawn frame after opening, when the search
// field takes keyboard focus.
struct PaletteState {
    PaletteCommand commands[palette_capacity];
    int command_count = 0;
    PaletteMatch matches[palette_capacity];
    int match_count = 0;
    bool open = false;
    bool focus_pending = false;
    char query[palette_query_capacity] = {};
    int selected = 0;
    bool just_opened = false;  // the fade's target is 0 on the opening frame
};

PaletteState& state() {
    static PaletteState p;
    return p;
}

const AnimKey palette_fade_key = 0xC0FFEE01u;

bool same_byte(unsigned char a, unsigned char b) { return (a | 0x20) == (b | 0x20); }

bool is_boundary(unsigned char ch) {
    return ch == ' ' || ch == '-' || ch == '.' || ch == '/' || ch == ':' || ch == '_';
}

// The match indices change with the query, so the selection returns to the top row.
void filter() {
    PaletteState& p = state();
    p.selected = 0;
    p.match_count = palette_rank(p.commands, p.command_count, p.query, p.matches);
}

// The palette is marked closed before the callback runs, so a callback that opens it again is not
// turned away by palette_open's early return.
void run_command(int match) {
    PaletteState& p = state();
    const PaletteCommand& c = p.commands[p.matches[match].command];
    p.open = false;
    p.focus_pending = false;
    if (c.callback) c.callback(c.user_data);
}

// The pop-up stays on the GUI library's stack when the palette is closed
// from outside it (Ctrl+K, palette_close); take it off so it cannot hold the
// next pop-up's place.
void close_stale_popup() {
    ImGuiContext& g = *GImGui;
    ImGuiID id = ImGui::GetID("##CommandPalette");
    for (int i = 0; i < g.OpenPopupStack.Size; ++i)
        if (g.OpenPopupStack[i].PopupId == id) {
            ImGui::ClosePopupToLevel(i, true);
            break;
        }
}

}  // namespace

// Tries each start in the label in turn: for label "Save As" and query "as", start 1 fails at 'v'
// and start 5 matches, returning 5. The scan stops when the label ends inside a partial match, as
// no later start has room.
int palette_find(const char* label, const char* query) {
    if (!label || !query) return -1;
    size_t n = std::strlen(query);
    if (n == 0) return 0;
    for (size_t i = 0; label[i]; ++i) {
        size_t j = 0;
        while (j < n && label[i + j] &&
               same_byte(static_cast<unsigned char>(label[i + j]), static_cast<unsigned char>(query[j])))
            ++j;
        if (j == n) return int(i);
        if (!label[i + j]) break;
    }
    return -1;
}

// Matches the query's bytes greedily, in order, in one pass. Each matched byte adds 9 at a word
// start (the text's start or after a boundary byte) or 4 elsewhere, less 3 when it begins a new
// run, and the total plus 1 is returned once the query is used up: "Open file" with "of" gets 6
// for 'O' and 6 for 'f' after the space, so 13.
int fuzzy_score(const char* text, const char* query) {
    if (!query || !*query) return 1;
    if (!text) return 0;
    const unsigned char* q = reinterpret_cast<const unsigned char*>(query);
    int run = 0, sum = 0;
    bool boundary = true;
    for (const unsigned char* t = reinterpret_cast<const unsigned char*>(text); *t; ++t) {
        unsigned char ch = *t;
        if (same_byte(ch, *q)) {
            sum += (boundary ? 9 : 4) - (run == 0 ? 3 : 0);
            ++q;
            if (!*q) return sum + 1;
            ++run;
        } else {
            run = 0;
        }
        boundary = is_boundary(ch);
    }
    return 0;
}

int palette_score(const char* label, const char* query) {
    if (!query || !*query) return 1;
    int at = palette_find(label, query);
    int sub = 0;
    // Only a space before the match earns 1000 here, while fuzzy_score also treats - . / : _ as
    // boundaries. "Open file" scores 1000 for "file" and 600 for "pen", whose fuzzy score is only
    // 10.
    if (at == 0 || (at > 0 && label[at - 1] == ' '))
        sub = 1000;
    else if (at > 0)
        sub = 600;
    int fz = fuzzy_score(label, query);
    return sub > fz ? sub : fz;
}

// Insertion sort into `out`: a new match moves only past strictly lower scores, which keeps equal
// scores in list order; a null label is ranked as an empty one.
int palette_rank(const PaletteCommand* commands, int count, const char* query, PaletteMatch* out) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        int score = palette_score(commands[i].label ? commands[i].label : "", query);
        if (score <= 0) continue;
        // Stable insertion: after every match with a score at least as high.
        int j = n;
        while (j > 0 && out[j - 1].score < score) {
            out[j] = out[j - 1];
            --j;
        }
        out[j] = PaletteMatch{i, score};
        ++n;
    }
    return n;
}

// The open state and the query stay, so an open palette lists nothing until the next filter.
void palette_clear() {
    PaletteState& p = state();
    p.command_count = 0;
    p.match_count = 0;
    p.selected = 0;
}

bool palette_add(const char* label, PaletteCallback callback, uint64_t user_data) {
    PaletteState& p = state();
    if (p.command_count >= palette_capacity) return false;
    p.commands[p.command_count++] = PaletteCommand{label ? label : "", callback, user_data};
    if (p.open) filter();
    return true;
}

void palette_open() {
    PaletteState& p = state();
    if (p.open) return;
    // The old fade state is dropped and the first frame targets 0, so each opening fades in anew.
    anim_forget(palette_fade_key);
    p.open = true;
    p.focus_pending = true;
    p.just_opened = true;
    p.query[0] = 0;
    filter();
}

// Only clears the flags; the pop-up still on the library's stack is taken off by the next
// palette_frame.
void palette_close() {
    PaletteState& p = state();
    p.open = false;
    p.focus_pending = false;
}

bool palette_is_open() { return state().open; }
int palette_command_count() { return state().command_count; }
const PaletteCommand& palette_command(int index) { return state().commands[index]; }
int palette_match_count() { return state().match_count; }
const PaletteMatch& palette_match(int index) { return state().matches[index]; }
int palette_selected() { return state().selected; }
const char* palette_query() { return state().query; }

void palette_set_query(const char* query) {
    PaletteState& p = state();
    std::snprintf(p.query, sizeof p.query, "%s", query ? query : "");
    filter();
}

void palette_frame() {
    if (!ImGui::GetCurrentContext()) return;
    PaletteState& p = state();
    const ImGuiIO& io = ImGui::GetIO();
    // Ctrl must be the only modifier held, and a held K does not repeat, so one press toggles
    // once.
    bool ctrl_k = io.KeyMods == ImGuiMod_Ctrl && ImGui::IsKeyPressed(ImGuiKey_K, false);
    if (ctrl_k) {
        if (p.open) {
            p.open = false;
            p.focus_pending = false;
            close_stale_popup();
            return;
        }
        palette_open();
    } else {
        if (!p.open) {
            close_stale_popup();
            return;
        }
        // On the first drawn frame after opening the query is emptied again, so a query set
        // between palette_open and this frame is not kept.
        if (p.focus_pending) {
            p.query[0] = 0;
            filter();
        }
    }

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot puts the point 30 % down the 580-wide window at the viewport centre; the height
    // grows with the content up to 420.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.3f));
    ImGui::SetNextWindowSize(ImVec2(580, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(580, 0), ImVec2(580, 420));
    if (!ImGui::IsPopupOpen("##CommandPalette")) ImGui::OpenPopup("##CommandPalette");
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings;
    // The fade covers the whole pop-up, its background too, so it is pushed
    // before the pop-up begins.
    float fade = tween_value(palette_fade_key, p.just_opened ? 0.0f : 1.0f, 0.12f, Curve::ease_out_quad);
    p.just_opened = false;
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, fade);
    // BeginPopup fails when the library has closed the pop-up itself, such as on a click outside;
    // the state follows it.
    if (!ImGui::BeginPopup("##CommandPalette", flags)) {
        ImGui::PopStyleVar();
        p.open = false;
        p.focus_pending = false;
        return;
    }

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 6));
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (p.focus_pending) ImGui::SetKeyboardFocusHere();
    bool changed = ImGui::InputText("##search", p.query, sizeof p.query, ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopStyleVar();
    p.focus_pending = false;
    if (changed) filter();

    bool moved = false, run = false;
    // Up and Down wrap: with 5 matches, Down from 4 goes to 0 and Up from 0 goes to 4.
    if (p.match_count > 0 && ImGui::IsKeyPressed(ImGuiKey_DownArrow, true)) {
        p.selected = (p.selected + 1) % p.match_count;
        moved = true;
    }
    if (p.match_count > 0 && ImGui::IsKeyPressed(ImGuiKey_UpArrow, true)) {
        p.selected = p.selected <= 0 ? p.match_count - 1 : p.selected - 1;
        moved = true;
    }
    if (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)) run = true;
    // Escape ends the pop-up and pops the alpha here because the early return skips the closing
    // code below.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        ImGui::CloseCurrentPopup();
        p.open = false;
        ImGui::EndPopup();
        ImGui::PopStyleVar();
        return;
    }

    ImGui::Separator();
    int clicked = -1;
    if (ImGui::BeginChild("##results", ImVec2(-FLT_MIN, 300))) {
        const ImVec4 hl(1.0f, 0.85f, 0.3f, 1.0f);
        size_t qlen = std::strlen(p.query);
        for (int i = 0; i < p.match_count; ++i) {
            const char* label = p.commands[p.matches[i].command].label;
            ImGui::PushID(i);
            bool sel = i == p.selected;
            ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
            // An empty-labelled, overlapping Selectable makes the clickable row; the label is then
            // drawn over it on the same line.
            if (ImGui::Selectable("##s", sel, ImGuiSelectableFlags_AllowOverlap)) clicked = i;
            ImGui::PopStyleVar();
            if (sel) ImGui::SetItemDefaultFocus();
            if (sel && moved) ImGui::SetScrollHereY(0.5f);
            ImGui::SameLine(0, 0);
            // Only a substring match is highlighted: the label is split into the text before it,
            // the qlen matched bytes in yellow and the rest, with no spacing between the pieces; a
            // label matched only fuzzily is drawn whole.
            int at = qlen ? palette_find(label, p.query) : -1;
            if (at >= 0) {
                ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
                if (at > 0) {
                    ImGui::TextUnformatted(label, label + at);
                    ImGui::SameLine(0, 0);
                }
                ImGui::PushStyleColor(ImGuiCol_Text, hl);
                ImGui::TextUnformatted(label + at, label + at + qlen);
                ImGui::PopStyleColor();
                ImGui::SameLine(0, 0);
                ImGui::TextUnformatted(label + at + qlen);
                ImGui::PopStyleVar();
            } else {
                ImGui::TextUnformatted(label);
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::Separator();
    ImGui::TextColored(ImVec4(0.55f, 0.55f, 0.55f, 1.0f), "%d command%s", p.match_count,
                       p.match_count == 1 ? "" : "s");

    if (clicked >= 0) {
        p.selected = clicked;
        run = true;
    }
    // Enter with no matches runs nothing. The command runs after EndPopup and the alpha pop, so
    // the GUI stacks are balanced when its callback runs.
    bool will_run = run && p.match_count > 0;
    if (will_run) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    ImGui::PopStyleVar();
    if (will_run) run_command(p.selected);
}
