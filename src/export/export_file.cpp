#include "export/export_file.h"
#include "platform/files.h"

#include <atomic>
#include <chrono>
#include <system_error>

std::filesystem::path export_fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string export_path_text(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

static std::FILE* open_exclusive(const std::filesystem::path& p) {
#ifdef _WIN32
    return _wfopen(p.c_str(), L"wbx");
#else
    return std::fopen(p.c_str(), "wbx");
#endif
}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::filesystem::path& target) {
    discard();
    target_ = target;
    failed_ = false;
    // A name nobody else uses: the target's name, a per-process counter and
    // the clock, created exclusively so an existing file is never reused.
    static std::atomic<uint64_t> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint64_t stamp = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        uint64_t n = counter.fetch_add(1);
        std::filesystem::path temp = target;
        temp += ".tmp" + std::to_string(n) + "-" + std::to_string(stamp % 1000000007u);
        std::FILE* f = open_exclusive(temp);
        if (f) {
            file_ = f;
            temp_ = temp;
            std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
            return true;
        }
        std::error_code ec;
        if (!std::filesystem::exists(temp, ec)) return false;  // not a name clash: the folder is unusable
    }
    return false;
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
