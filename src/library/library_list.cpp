#include "library/library_list.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <memory>

namespace {
std::string upper_text(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
}  // namespace

bool write_library_list(const std::string& file, const AssetLibrary& library, std::string* reason) {
    ReplacingWrite w;
    std::string failure;
    if (!begin_replacing_file(file, w, failure, WriteMode::text)) {
        if (reason) *reason = failure;
        return false;
    }
    std::FILE* f = w.file;
    for (const AssetRef& e : library.entries) {
        std::fprintf(f, "%s\t%s\t%s\t%s\t%s\n", category_name(e.category), e.group.c_str(), e.ext.c_str(),
                     e.path.c_str(), file_name(e.source.str()).c_str());
    }
    // Archives whose directory could not be read close the list in the same
    // five columns, so that a script counting or filtering rows sees them.
    const char* why = library.has_decoder ? "Undecodable directory" : "Enciphered directory";
    for (const std::string& archive : library.unreadable_archives) {
        std::filesystem::path p = utf8_path(archive);
        const std::u8string generic = p.lexically_relative(utf8_path(library.root)).generic_u8string();
        std::string relative(generic.begin(), generic.end());
        if (relative.empty() || relative.rfind("..", 0) == 0) relative = utf8_text(p.filename());
        std::fprintf(f, "Unreadable\t%s\tREZ\t%s\t%s\n", why, relative.c_str(), file_name(archive).c_str());
    }
    // A write that failed on the way (a full disk) leaves the error flag; the
    // close flushes what is left.
    if (!finish_replacing_file(w, false, failure)) {
        if (reason) *reason = failure;
        return false;
    }
    return true;
}

int find_by_file_name(const AssetLibrary& library, const std::string& name) {
    const std::string wanted = upper_text(name);
    for (size_t i = 0; i < library.entries.size(); ++i)
        if (upper_text(file_name(library.entries[i].path)) == wanted) return static_cast<int>(i);
    return -1;
}
