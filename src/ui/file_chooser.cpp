// The in-program file chooser (see file_chooser.h).
#include "ui/file_chooser.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "toolkit/kiln.h"
#include "platform/files.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {

// The chooser's single state, shared by open_file_chooser, file_chooser_confirm and
// draw_file_chooser. `open` keeps the modal drawn. `want_open` asks the next draw to call
// OpenPopup. `listed` set to false makes the next draw read `folder` into `items` again. `then` is
// the continuation that receives the chosen path.
struct Chooser {
    bool open = false;
    bool want_open = false;
    FileRequest request;
    FileChosen then;
    std::string folder;
    // The name field's buffer; every write into it goes through snprintf with sizeof, so a longer
    // name is cut to 511 bytes plus the terminator.
    char name[512] = {};
    std::vector<ChooserItem> items;
    bool listed = false;
    std::string error;
    // The frame number of the last draw that had something to show; -1 never equals a frame count,
    // so the first call always draws.
    int drawn_frame = -1;
};

// A function-local static, made on first use, so there is one chooser for the whole program.
Chooser& chooser() {
    static Chooser c;
    return c;
}

// Lowers the ASCII letters only; every other byte, including the bytes of multi-byte UTF-8
// characters, passes through unchanged.
std::string lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return s;
}

// Each filter entry's second member is its pattern. "*.obj" keeps its tail ".obj" and matches
// "Crate.OBJ" on its last four characters. A pattern that does not start with '*' (other than
// "*.*") matches nothing. An empty filter lets every file through.
bool matches(const std::string& file, const FileFilter& filter) {
    if (filter.empty()) return true;
    const std::string f = lower(file);
    for (const auto& entry : filter) {
        const std::string p = lower(entry.second);
        if (p == "*" || p == "*.*") return true;
        if (p.size() > 1 && p[0] == '*') {
            const std::string tail = p.substr(1);
            if (f.size() >= tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0) return true;
        }
    }
    return false;
}

// Moving to a folder clears `listed`, so the next draw reads the new folder, and clears any error
// left from the old one.
void enter(Chooser& c, const std::string& folder) {
    c.folder = folder;
    c.listed = false;
    c.error.clear();
}

}  // namespace

std::vector<ChooserItem> list_chooser_folder(const std::string& folder, const FileFilter& filter, bool folders_only) {
    std::vector<ChooserItem> folders, files;
    std::error_code ec;
    // Errors end the listing quietly: a folder that can't be opened gives an empty list, and an
    // error part-way keeps the entries already read.
    for (fs::directory_iterator it(utf8_path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8_text(it->path().filename());
        if (name.empty() || name[0] == '.') continue;
        std::error_code e2;
        // With its own error code, an entry whose type can't be read counts as not a folder and is
        // tested against the filter as a file.
        if (it->is_directory(e2))
            folders.push_back({name, true});
        else if (!folders_only && matches(name, filter))
            files.push_back({name, false});
    }
    auto by_name = [](const ChooserItem& a, const ChooserItem& b) { return lower(a.name) < lower(b.name); };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    // The sorted files are appended after the sorted folders, so every folder comes before every
    // file.
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

void open_file_chooser(const FileRequest& request, FileChosen then) {
    Chooser& c = chooser();
    c.request = request;
    c.then = std::move(then);
    std::error_code ec;
    // For a folder request, a suggested name that is an existing folder becomes the starting
    // folder; for other requests the name only fills the field.
    if (request.folder && !request.suggested_name.empty() && fs::is_directory(utf8_path(request.suggested_name), ec))
        c.folder = utf8_text(utf8_path(request.suggested_name).lexically_normal());
    // Otherwise the folder left by the previous request is kept while it still exists; failing
    // that, the process's current directory.
    if (c.folder.empty() || !fs::is_directory(utf8_path(c.folder), ec)) c.folder = utf8_text(fs::current_path(ec));
    // A folder request starts in its folder with the field empty (this folder).
    std::snprintf(c.name, sizeof c.name, "%s", request.folder ? "" : request.suggested_name.c_str());
    c.listed = false;
    c.error.clear();
    c.want_open = true;
    c.open = true;
}

bool file_chooser_open() { return chooser().open; }

bool file_chooser_confirm(const std::string& folder, const std::string& typed) {
    Chooser& c = chooser();
    // An empty field confirms nothing, except in a folder request, where it means the folder
    // shown.
    if (typed.empty() && !c.request.folder) return false;
    fs::path p = utf8_path(typed);
    if (typed.empty()) p = utf8_path(folder);
    else if (p.is_relative()) p = utf8_path(folder) / p;
    std::error_code ec;
    // When opening a file, a typed folder is entered rather than chosen, and the field is cleared.
    // It returns false, so the modal stays open.
    if (!c.request.save && !c.request.folder && fs::is_directory(p, ec)) {
        enter(c, utf8_text(p.lexically_normal()));
        c.name[0] = 0;
        return false;
    }
    // An empty result means the path did not pass checked_chosen_path. The message then depends on
    // the kind of request.
    std::string path = checked_chosen_path(c.request, utf8_text(p.lexically_normal()));
    if (path.empty()) {
        c.error = c.request.save || c.request.folder ? "That folder does not exist." : "There is no such file.";
        return false;
    }
    // The continuation is moved out and the chooser marked closed before it runs. A continuation
    // that opens a new chooser therefore sets fresh state that nothing here overwrites afterwards.
    FileChosen then = std::move(c.then);
    c.then = nullptr;
    c.open = false;
    if (then) then(path);
    return true;
}

void draw_file_chooser() {
    Chooser& c = chooser();
    const char* id = "##fileChooser";
    const int frame = ImGui::GetFrameCount();
    if (c.drawn_frame == frame) return;
    // A frame is marked only when there is something to draw. A chooser opened later in the same
    // frame can still be drawn by a later call.
    if (c.open || c.want_open) c.drawn_frame = frame;
    if (c.want_open) {
        ImGui::OpenPopup(id);
        c.want_open = false;
    }
    if (!c.open) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Centred on the display. The width is 640 by px and the height 480 by px, each shrunk to
    // leave 20 pixels on each side of a small display.
    ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 40.0f, px(640)), std::min(display.y - 40.0f, px(480))));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        // The modal was closed from elsewhere: the state is closed and the continuation dropped
        // without being called.
        c.open = false;
        c.then = nullptr;
        return;
    }
    if (!c.listed) {
        c.items = list_chooser_folder(c.folder, c.request.filter, c.request.folder);
        c.listed = true;
    }
    text_bold(c.request.title.c_str(), kText, 14.5f);
    text_sized(c.folder.c_str(), kMuted, 11);
    if (button("##fcUp", "Up", ImVec2(0, 0), true, button_plain, icon_arrow_up)) {
        fs::path parent = utf8_path(c.folder).parent_path();
        // The folder stays as it is when the path has no parent.
        if (!parent.empty()) enter(c, utf8_text(parent));
    }
    // Room kept below the list for the name field and the button row, each 28 by px, three item
    // spacings, and 16 by px more.
    const float footer = px(28) * 2 + ImGui::GetStyle().ItemSpacing.y * 3 + px(16);
    std::string confirm_name;
    bool confirm = false;
    if (ImGui::BeginChild("##fcList", ImVec2(0, -footer), ImGuiChildFlags_Borders)) {
        for (const ChooserItem& item : c.items) {
            std::string label = (item.folder ? "[folder]  " : "") + item.name;
            // Folders can show as selected only in a folder request; in a file request only files
            // can.
            const bool pickable = c.request.folder || !item.folder;
            if (ImGui::Selectable(label.c_str(), pickable && item.name == c.name,
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
                if (item.folder) {
                    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                        enter(c, utf8_text(utf8_path(c.folder) / utf8_path(item.name)));
                        c.name[0] = 0;
                        // The folder has changed, so the rest of the old listing is not drawn this
                        // frame; the next draw lists the new folder.
                        break;
                    }
                    if (c.request.folder) std::snprintf(c.name, sizeof c.name, "%s", item.name.c_str());
                } else {
                    std::snprintf(c.name, sizeof c.name, "%s", item.name.c_str());
                    // A double-clicked file confirms with its own name, not the field's text.
                    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) confirm = true, confirm_name = item.name;
                }
            }
        }
    }
    ImGui::EndChild();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputTextWithHint("##fcName", c.request.folder ? "Folder (empty: the one shown above)" : "File name",
                                 c.name, sizeof c.name, ImGuiInputTextFlags_EnterReturnsTrue))
        confirm = true;
    if (!c.error.empty()) text_sized(c.error.c_str(), kRose, 11);
    const char* ok = c.request.folder ? "Choose" : c.request.save ? "Save" : "Open";
    // For a file the button is enabled only while the field has text. For a folder it is always
    // enabled, since an empty field means the folder shown.
    if (button("##fcOk", ok, ImVec2(120, 0), c.request.folder || c.name[0] != 0, button_primary)) confirm = true;
    ImGui::SameLine();
    bool cancel = button("##fcCancel", "Cancel", ImVec2(120, 0)) || ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    // A failed confirm leaves the modal open with its error shown. Cancel and Escape are acted on
    // only when no confirm closed the modal.
    if (confirm && file_chooser_confirm(c.folder, confirm_name.empty() ? std::string(c.name) : confirm_name))
        ImGui::CloseCurrentPopup();
    else if (cancel) {
        c.open = false;
        c.then = nullptr;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
