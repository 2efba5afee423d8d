#include "platform/dialogs.h"

#include "app/settings.h"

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

void set_message_box_hook(MessageBoxHook hook) { g_message_box = hook; }

MessageAnswer ask_yes_no_cancel(const std::string& title, const std::string& text) {
    if (batch_run() || !g_message_box) return MessageAnswer::no;
    return g_message_box(title, text);
}
