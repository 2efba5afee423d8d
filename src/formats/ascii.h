// ASCII case folding and a few small text tests.
//
// Game paths and names are compared with ASCII rules only: nothing here (or
// in its callers) depends on the system locale. Bytes outside A-Z / a-z pass
// through unchanged, so UTF-8 text is never damaged.
#pragma once

#include <string>
#include <string_view>

namespace ascii {

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}
inline std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

inline bool begins(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
inline bool ends(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
inline bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Whether `text`, upper-cased, contains `upper_part` (already upper case),
// without making an upper-cased copy of `text`. An empty part is contained.
inline bool contains_upper(std::string_view text, std::string_view upper_part) {
    const size_t n = upper_part.size();
    if (n == 0) return true;
    if (text.size() < n) return false;
    const char first = upper_part[0];
    const size_t last = text.size() - n;
    for (size_t i = 0; i <= last; ++i) {
        if (upper(text[i]) != first) continue;
        size_t k = 1;
        while (k < n && upper(text[i + k]) == upper_part[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

}  // namespace ascii
