#include "export/export_file.h"
#include "platform/files.h"

#include <system_error>

std::filesystem::path export_fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string export_path_text(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::filesystem::path& target) {
    discard();
    target_ = target;
    failed_ = false;
    // A name nobody else uses, created exclusively beside the target.
    std::string temp;
    std::string why;
    file_ = create_file_beside(export_path_text(target), temp, why);
    if (!file_) return false;
    temp_ = export_fs_path(temp);
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    return true;
}

void ReplacingFile::write(const void* data, size_t size) {
    if (!file_ || failed_ || size == 0) return;
    if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
}

bool ReplacingFile::commit() {
    if (!file_) return false;
    bool ok = !failed_;
    if (std::fflush(file_) != 0) ok = false;
    if (std::ferror(file_)) ok = false;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    if (ok) {
        std::string why;
        if (!replace_file(export_path_text(temp_), export_path_text(target_), why)) ok = false;
    }
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
    temp_.clear();
    return ok;
}

void ReplacingFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
    }
}

bool write_file_replacing(const std::filesystem::path& target, const void* data, size_t size) {
    ReplacingFile f;
    if (!f.open(target)) return false;
    f.write(data, size);
    return f.commit();
}
