/*
 * Turns an AssetLibrary's record of archives whose directories could not be read into text: one
 * sentence for the summary and Issues tab, a shorter hint without names, and the status-line item
 * with its tooltip. count_and_reason builds the shared "N of M archives ..." clause, which changes
 * with has_decoder, and names joins file names. The public functions add names, a "more" tail or a
 * pointer to the Issues tab. Nothing is kept between calls.
 */
#include "library/archive_report.h"

#include <algorithm>

namespace {

// Joins the file names of paths[first, first + count), stopping at the end of paths; the separator
// goes only between names.
std::string names(const std::vector<std::string>& paths, size_t first, size_t count, const char* separator) {
    std::string out;
    for (size_t i = first; i < first + count && i < paths.size(); ++i) {
        if (i > first) out += separator;
        out += file_name(paths[i]);
    }
    return out;
}

// "1 of 20 archives has an enciphered directory that this build cannot read"
// (no names, no full stop).
std::string count_and_reason(const AssetLibrary& lib) {
    const size_t n = lib.unreadable_archives.size();
    // The "of" count is never below n, so a negative or stale archives_found can't print "3 of 1".
    // For example, with n = 3 and archives_found = -1, max(-1, 0) is 0, so of is 3.
    const size_t of = std::max(n, size_t(std::max(lib.archives_found, 0)));
    std::string s = std::to_string(n) + " of " + std::to_string(of) + (of == 1 ? " archive " : " archives ");
    const bool one = n == 1;
    if (lib.has_decoder)
        s += one ? "has a directory that could not be read, even deciphered with the key from server.dll"
                 : "have directories that could not be read, even deciphered with the key from server.dll";
    else
        s += one ? "has an enciphered directory that this build cannot read"
                 : "have enciphered directories that this build cannot read";
    return s;
}

}  // namespace

std::string unreadable_archives_sentence(const AssetLibrary& lib, size_t max_names) {
    const std::vector<std::string>& list = lib.unreadable_archives;
    if (list.empty()) return {};
    std::string s = count_and_reason(lib) + ": ";
    // A max_names of 0 still shows one name. With 5 archives and max_names 2 the result ends
    // "A.REZ, B.REZ, and 3 more."
    const size_t shown = std::min(list.size(), std::max<size_t>(max_names, 1));
    s += names(list, 0, shown, ", ");
    if (shown < list.size()) s += ", and " + std::to_string(list.size() - shown) + " more";
    return s + ".";
}

std::vector<std::string> library_issues(const AssetLibrary& lib) {
    if (lib.unreadable_archives.empty()) return {};
    // Passing the full count lists every name, so there is never a "more" tail.
    return {unreadable_archives_sentence(lib, lib.unreadable_archives.size())};
}

std::string unreadable_archives_hint(const AssetLibrary& lib) {
    if (lib.unreadable_archives.empty()) return {};
    const bool one = lib.unreadable_archives.size() == 1;
    return count_and_reason(lib) + (one ? ", so its files are missing here. The Issues tab names it."
                                        : ", so their files are missing here. The Issues tab names them.");
}

ArchiveStatus archive_status(const AssetLibrary& lib) {
    ArchiveStatus st;
    const std::vector<std::string>& list = lib.unreadable_archives;
    std::string listed;
    if (!list.empty()) {
        constexpr size_t kMaxTooltipNames = 16;
        // The tooltip lists at most 16 names, so a long list stays readable.
        const size_t shown = std::min(list.size(), kMaxTooltipNames);
        listed = "\n  " + names(list, 0, shown, "\n  ");
        if (shown < list.size()) listed += "\n  and " + std::to_string(list.size() - shown) + " more";
        listed += list.size() == 1 ? "\n\nThe Issues tab lists it (Console, issues and stats: Ctrl+`)."
                                   : "\n\nThe Issues tab lists them (Console, issues and stats: Ctrl+`).";
    }
    // A missing server.dll takes priority even when no archive is unreadable; in that case it has
    // no tooltip. "decrypting" shows only when nothing is unreadable.
    if (lib.server_dll.empty()) {
        st.kind = ArchiveStatus::no_server_dll;
        st.text = "no server.dll";
        if (!list.empty()) st.tooltip = "Skipped, their directories enciphered:" + listed;
    } else if (!list.empty()) {
        st.kind = ArchiveStatus::unreadable;
        st.text = std::to_string(list.size()) + (list.size() == 1 ? " archive unreadable" : " archives unreadable");
        st.tooltip = (lib.has_decoder ? std::string("Not read, even deciphered with the key from server.dll:")
                                      : std::string("Enciphered directories this build cannot read:")) +
                     listed;
    } else if (lib.deciphered_archives > 0) {
        st.kind = ArchiveStatus::decrypting;
        st.text = "decrypting";
    }
    return st;
}
