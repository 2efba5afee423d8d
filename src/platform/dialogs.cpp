#include "platform/dialogs.h"

#include <filesystem>

#include "base/settings.h"
#include "library/install.h"

namespace fs = std::filesystem;

namespace {
MessageBoxHook g_message_box = nullptr;

std::string patterns_of(const std::pair<std::string, std::string>& f) {
    std::string p = f.second;
    return p == "*.*" ? std::string("*") : p;
}
}  // namespace

std::vector<std::vector<std::string>> file_chooser_commands(bool save, const FileFilter& filter,
                                                            const std::string& title,
                                                            const std::string& suggested_name) {
    std::vector<std::string> zenity = {"zenity", "--file-selection", "--title=" + title};
    if (save) {
        zenity.push_back("--save");
        zenity.push_back("--confirm-overwrite");
    }
    if (!suggested_name.empty()) zenity.push_back("--filename=" + suggested_name);
    for (const auto& f : filter) zenity.push_back("--file-filter=" + f.first + " | " + patterns_of(f));

    std::string kfilter;
    for (const auto& f : filter) {
        if (!kfilter.empty()) kfilter += "\n";
        kfilter += patterns_of(f) + "|" + f.first;
    }
    std::vector<std::string> kdialog = {"kdialog", "--title", title, save ? "--getsavefilename" : "--getopenfilename",
                                        suggested_name.empty() ? std::string(".") : suggested_name};
    if (!kfilter.empty()) kdialog.push_back(kfilter);
    return {zenity, kdialog};
}

std::string choose_file(bool save, const FileFilter& filter, const std::string& default_ext,
                        const std::string& title, const std::string& suggested_name) {
    if (batch_run()) return {};
    for (const auto& command : file_chooser_commands(save, filter, title, suggested_name)) {
        std::string output;
        int status = -1;
        if (!run_chooser(command, output, status)) continue;  // not installed
        if (status != 0) return {};                         // cancelled
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        if (output.empty()) return {};
        std::error_code ec;
        if (save) {
            fs::path p(output);
            if (!p.has_extension() && !default_ext.empty()) output += "." + default_ext;
            fs::path folder = fs::path(output).parent_path();
            if (!folder.empty() && !fs::is_directory(folder, ec)) return {};
        } else if (!fs::is_regular_file(output, ec)) {
            return {};
        }
        return output;
    }
    return {};
}

void set_message_box_hook(MessageBoxHook hook) { g_message_box = hook; }

MessageAnswer ask_yes_no_cancel(const std::string& title, const std::string& text) {
    if (batch_run() || !g_message_box) return MessageAnswer::no;
    return g_message_box(title, text);
}
