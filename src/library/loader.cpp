// Library loader.
//
// [SECTION] Folder state: server.dll, listing, signature
// [SECTION] Worker
// [SECTION] GUI-thread operations
#include "library/loader.h"
#include "platform/files.h"
#include "platform/system.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>
#include <thread>
#include <unordered_set>

#include "library/archive_report.h"
#include "library/index_cache.h"

namespace fs = std::filesystem;

namespace {

std::string upper_text(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
std::string lower_text(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// [SECTION] Folder state: server.dll, listing, signature ------------------------------

std::string find_server_dll(const fs::path& root) {
    // The entry's own spelling, from the listing: a file system that ignores
    // case would also find "server.dll" under any other spelling.
    std::error_code ec;
    fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (lower_text(it->path().filename().string()) == "server.dll") return it->path().string();
    }
    fs::path direct = root / "server.dll";  // a folder that cannot be listed
    if (fs::exists(fs::symlink_status(direct, ec))) return direct.string();
    return {};
}

struct Listing {
    std::vector<std::string> archives;
    std::vector<std::string> loose;
};

Listing list_files(const fs::path& root) {
    Listing out;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe)) continue;
        std::string name = it->path().filename().string();
        size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::string ext = upper_text(name.substr(dot + 1));
        if (ext == "REZ") out.archives.push_back(it->path().string());
        else if (is_indexed_extension(ext)) out.loose.push_back(it->path().string());
    }
    return out;
}

int64_t file_ticks(const fs::path& p) {
    std::error_code ec;
    fs::file_time_type t = fs::last_write_time(p, ec);
    if (ec) return 0;
    auto sys = std::chrono::file_clock::to_sys(t);
    auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
        sys.time_since_epoch());
    return ticks.count() + 116444736000000000LL;
}

// [SECTION] Worker ---------------------------------------------------------------------

void set_progress(LibraryLoader& loader, std::string text) {
    std::lock_guard<std::mutex> lock(loader.mutex);
    loader.progress = std::move(text);
}

// Keeps the first entry per key: maps by file name anywhere (any case),
// others by normalised path. The paths' own key hashes find candidates; the
// keys are compared as folded texts only when the hashes agree.
void remove_duplicates(std::vector<AssetRef>& entries) {
    size_t capacity = 16;
    while (capacity * 3 < entries.size() * 4) capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<uint32_t> slots(capacity, 0);  // kept position + 1, 0 empty
    std::vector<uint32_t> kept_hash;
    kept_hash.reserve(entries.size());
    auto key_of = [](const AssetRef& e, bool map) {
        const std::string_view path = e.path;
        if (!map) return path_key(path);
        const size_t cut = path.find_last_of("/\\");
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    };
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool map = entries[i].category == kCategoryMaps;
        const std::string_view key = key_of(entries[i], map);
        // Maps and other files never share a key: the map's hash is marked.
        const uint32_t hash = map ? folded_hash(key) ^ 0x9E3779B9u : entries[i].path.key_hash();
        size_t slot = hash & mask;
        bool duplicate = false;
        for (;;) {
            const uint32_t at = slots[slot];
            if (at == 0) break;
            const AssetRef& other = entries[at - 1];
            if (kept_hash[at - 1] == hash && (other.category == kCategoryMaps) == map &&
                folded_equal(key_of(other, map), key)) {
                duplicate = true;
                break;
            }
            slot = (slot + 1) & mask;
        }
        if (duplicate) continue;
        slots[slot] = static_cast<uint32_t>(kept + 1);
        kept_hash.push_back(hash);
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
}

void list_archive(const std::string& archive, const lodesdk::ArchiveDecoder& decoder, ArchiveListing& out) {
    lodesdk::RezListing list;
    out.readable = lodesdk::rez_list(archive, decoder, list, &out.info);
    if (!out.readable) return;
    SharedText source(archive);
    // The archive's paths in one shared block: no kept path is longer than
    // its stored name plus "." and a four-letter extension and its NUL.
    PathArena paths(list.names.size() + list.records.size() * 6);
    std::string path;  // the path being looked at (its storage is reused)
    out.entries.reserve(list.records.size());
    for (const lodesdk::RezRecord& r : list.records) {
        // The extension from the type code: its non-zero bytes, last first.
        char raw[4], upper[4];
        size_t n = 0;
        for (int i = 3; i >= 0; --i) {
            const char c = static_cast<char>((r.type_code >> (8 * i)) & 0xFF);
            if (!c) continue;
            raw[n] = c;
            upper[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        const std::string_view ext(upper, n);
        if (!is_indexed_extension(ext)) continue;
        // The type code's extension is added when the stored name has none.
        const std::string_view name = list.name(r);
        const size_t cut = name.find_last_of("/\\");
        const bool dotted = name.find('.', cut == std::string_view::npos ? 0 : cut + 1) != std::string_view::npos;
        path.assign(name);
        if (n && !dotted) path.append(".").append(raw, n);
        const int category = classify_file(ext, path, r.size, false);
        if (category < 0) continue;
        AssetRef& e = out.entries.emplace_back();
        e.path = paths.add(path);
        e.ext = extension_text(ext);
        e.source = source;
        e.offset = r.offset;
        e.size = r.size;
        e.loose = false;
        e.category = category;
    }
}

}  // namespace

void index_archives(const std::vector<std::string>& archives, const lodesdk::ArchiveDecoder& decoder,
                    std::vector<ArchiveListing>& out, std::atomic<int>& done, const std::atomic<bool>& cancel) {
    std::atomic<size_t> next{0};
    auto work = [&](lodesdk::ArchiveDecoder mine) {
        for (size_t k = next++; k < archives.size() && !cancel.load(); k = next++) {
            list_archive(archives[k], mine, out[k]);
            done.fetch_add(1);
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t helpers = std::min<size_t>(cores, archives.size()) - (archives.empty() ? 0 : 1);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < helpers; ++t)
        threads.emplace_back([&work, &decoder] {
            lower_thread_priority();
            work(decoder);
        });
    work(decoder);
    for (std::thread& t : threads) t.join();
}

namespace {

void run_worker(LibraryLoader* loader, std::string root) {
    lower_thread_priority();
    auto lib = std::make_unique<AssetLibrary>();
    lib->root = root;
    const fs::path root_path = utf8_path(root);

    lib->server_dll = find_server_dll(root_path);
    lodesdk::ArchiveDecoder decoder = make_archive_decoder(loader->config.cipher, lib->server_dll);
    lib->has_decoder = static_cast<bool>(decoder);

    set_progress(*loader, "Listing game files...");
    Listing files = list_files(root_path);
    std::sort(files.archives.begin(), files.archives.end());

    const std::string signature = library_signature(root, lib->server_dll, files.archives, files.loose.size());
    const std::string cache =
        loader->config.cache_folder.empty() ? std::string() : cache_path(loader->config.cache_folder, root);

    lib->archives_found = static_cast<int>(files.archives.size());

    // The weapon and character tables are read on a thread of their own
    // while the entries are listed (the catalog needs them at the end).
    GameTables tables;
    bool tables_read = false;
    std::thread table_reader;
    try {
        table_reader = std::thread([&tables, &files, table_decoder = decoder] {
            lower_thread_priority();
            read_game_tables(files.archives, table_decoder, tables);
        });
    } catch (const std::system_error&) {
        // No thread to be had: read after the listing, on this one.
    }
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join_tables{table_reader};

    // A cache written before it kept the archives' report cannot say which
    // archives were unreadable: it is read again like a stale one.
    if (!cache.empty() && load_cache(cache, signature, *lib) && lib->archive_report) {
        lib->summary = "Loaded " + std::to_string(lib->entries.size()) + " assets from " +
                       std::to_string(lib->archive_count) + " archives (cached index).";
    } else {
        lib->entries.clear();
        lib->archive_count = 0;
        lib->unreadable_archives.clear();
        lib->deciphered_archives = 0;
        loader->archives_total.store(static_cast<int>(files.archives.size()));
        // The archives' directories are read on every core at once, each
        // archive's entries into its own slot, and joined in archive order,
        // so the library is the same whatever order the threads finish in.
        std::vector<ArchiveListing> listed(files.archives.size());
        set_progress(*loader, "Reading the archives...");
        index_archives(files.archives, decoder, listed, loader->archives_done, loader->cancel);
        if (loader->cancel.load()) return;
        size_t total = 0;
        for (const ArchiveListing& a : listed) total += a.entries.size();
        lib->entries.reserve(total + files.loose.size());
        for (size_t k = 0; k < listed.size(); ++k) {
            ArchiveListing& a = listed[k];
            if (!a.readable) continue;
            ++lib->archive_count;
            if (lodesdk::rez_root_unreadable(a.info.root)) lib->unreadable_archives.push_back(files.archives[k]);
            if (a.info.root == lodesdk::RezRootState::deciphered) ++lib->deciphered_archives;
            for (AssetRef& e : a.entries) lib->entries.push_back(std::move(e));
            a.entries = {};
        }
        for (const std::string& file : files.loose) {
            fs::path p = utf8_path(file);
            AssetRef e;
            e.path = p.lexically_relative(root_path).generic_string();
            if (e.path.empty()) e.path = p.filename().string();
            std::string name = p.filename().string();
            e.ext = upper_text(name.substr(name.rfind('.') + 1));
            e.source = SharedText(file);
            e.loose = true;
            e.category = kCategoryProps;
            if (classify(e)) lib->entries.push_back(std::move(e));
        }
        remove_duplicates(lib->entries);
        lib->archive_report = true;
        if (!cache.empty()) save_cache(cache, signature, *lib);
        lib->summary = "Indexed " + std::to_string(lib->entries.size()) + " assets from " +
                       std::to_string(lib->archive_count) + " archives and the loose files.";
    }
    if (lib->server_dll.empty() && !files.archives.empty())
        lib->summary += " server.dll was not found, so encrypted archives were skipped.";
    // Archives that listed nothing because their directory could not be read
    // are named, at most eight in the summary (the Issues tab has them all).
    const std::string unreadable = unreadable_archives_sentence(*lib, 8);
    if (!unreadable.empty()) lib->summary += " " + unreadable;

    set_progress(*loader, "Reading the weapon and character tables...");
    if (table_reader.joinable()) {
        table_reader.join();
        tables_read = true;
    }
    if (!tables_read) read_game_tables(files.archives, decoder, tables);
    lib->tables = std::move(tables);

    // The lookups and the catalog are built here, off the interface thread.
    rebuild_indexes(*lib);

    std::lock_guard<std::mutex> lock(loader->mutex);
    loader->pending = std::move(lib);
}

}  // namespace

std::string library_signature(const std::string& root, const std::string& server_dll,
                              const std::vector<std::string>& sorted_archives, size_t loose_count) {
    std::string s = root + "|" + server_dll + "|";
    for (const std::string& a : sorted_archives) {
        std::error_code ec;
        uintmax_t size = fs::file_size(utf8_path(a), ec);
        if (ec) size = 0;
        s += a + ":" + std::to_string(size) + ":" + std::to_string(file_ticks(utf8_path(a))) + ";";
    }
    s += std::to_string(loose_count);
    return s;
}

std::string absolute_root(const std::string& root) {
    std::error_code ec;
    fs::path p = fs::absolute(utf8_path(root), ec);
    if (ec || p.empty()) return root;
    return p.string();
}

// [SECTION] GUI-thread operations ----------------------------------------------------------

LibraryLoader::~LibraryLoader() {
    cancel.store(true);
    if (worker.joinable()) worker.join();
}

void start(LibraryLoader& loader, const std::string& root) {
    if (loader.busy.load()) return;
    if (loader.worker.joinable()) loader.worker.join();
    loader.busy.store(true);
    loader.archives_done.store(0);
    loader.archives_total.store(0);
    set_progress(loader, "Looking for server.dll...");
    loader.worker = std::thread(run_worker, &loader, absolute_root(root));
}

bool poll(LibraryLoader& loader, AssetLibrary& installed) {
    std::unique_ptr<AssetLibrary> result;
    {
        std::lock_guard<std::mutex> lock(loader.mutex);
        result = std::move(loader.pending);
    }
    if (!result) return false;
    if (loader.worker.joinable()) loader.worker.join();
    installed.entries = std::move(result->entries);
    installed.root = std::move(result->root);
    installed.server_dll = std::move(result->server_dll);
    installed.summary = std::move(result->summary);
    installed.archive_count = result->archive_count;
    installed.unreadable_archives = std::move(result->unreadable_archives);
    installed.deciphered_archives = result->deciphered_archives;
    installed.archives_found = result->archives_found;
    installed.has_decoder = result->has_decoder;
    installed.archive_report = result->archive_report;
    installed.tables = std::move(result->tables);
    // Built by the worker; they hold entry numbers, which the move keeps.
    installed.path_index = std::move(result->path_index);
    installed.texture_index = std::move(result->texture_index);
    installed.texture_name_index = std::move(result->texture_name_index);
    installed.texture_folder_index = std::move(result->texture_folder_index);
    installed.catalog = std::move(result->catalog);
    installed.loaded = !installed.entries.empty();
    loader.busy.store(false);
    return true;
}

std::string progress_text(LibraryLoader& loader) {
    std::lock_guard<std::mutex> lock(loader.mutex);
    return loader.progress;
}

bool open_library(LibraryLoader& loader, const std::string& root, const LibraryOpenHooks& hooks) {
    if (root.empty()) return false;
    if (hooks.release_dependents) hooks.release_dependents();
    if (hooks.store_root) hooks.store_root(root);
    start(loader, root);
    if (hooks.set_status) hooks.set_status("Indexing " + root + "...");
    if (hooks.log_info) hooks.log_info("Indexing " + root);
    return true;
}

bool rescan(LibraryLoader& loader, const std::string& root, const LibraryOpenHooks& hooks) {
    if (root.empty()) return false;
    if (!loader.config.cache_folder.empty()) {
        std::error_code ec;
        fs::remove(utf8_path(cache_path(loader.config.cache_folder, absolute_root(root))), ec);
    }
    return open_library(loader, root, hooks);
}

std::vector<LoaderMessage> installed_messages(const AssetLibrary& library) {
    std::vector<LoaderMessage> out;
    out.push_back({library.loaded ? 1 : 3, library.summary});
    if (library.loaded && library.server_dll.empty())
        out.push_back({2, "No server.dll in this folder: encrypted archives were skipped."});
    const std::string unreadable = unreadable_archives_sentence(library, 8);
    if (!unreadable.empty()) out.push_back({2, unreadable});
    return out;
}
