// Library loader: turns a game folder into an AssetLibrary on a worker thread.
//
// The worker finds server.dll, lists the folder, restores the entries from
// the index cache or reads every archive's directory, removes duplicates,
// writes the cache, reads the weapon and character tables (on a thread of
// their own meanwhile), builds the lookups and the catalog, and leaves the
// finished library as the pending result. The GUI thread calls `poll` once
// per frame; when a result is pending it is installed between two frames.
//
// Threads: `start`, `poll`, `open_library` and `rescan` belong to the GUI
// thread. The worker (which reads the archives' directories on every core,
// see index_archives) shares only the atomics, and (under `mutex`) the
// progress text and the pending slot. It never touches the installed library.
//
// The caller owns the LibraryLoader; its destructor asks a running worker to
// stop after the current archive and joins it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/archive_key.h"
#include "library/asset_library.h"
#include "library/rez.h"

struct LoaderConfig {
    // Folder for the index cache files (the program's data folder). Empty:
    // no cache is read or written.
    std::string cache_folder;
    // Where the decoder for enciphered archive directories comes from.
    ArchiveCipher cipher = builtin_archive_cipher();
};

struct LibraryLoader {
    LoaderConfig config;

    std::atomic<bool> busy{false};
    std::atomic<int> archives_done{0};
    std::atomic<int> archives_total{0};
    std::atomic<bool> cancel{false};  // set only by the destructor

    std::mutex mutex;
    std::string progress;                   // guarded by mutex
    std::unique_ptr<AssetLibrary> pending;  // guarded by mutex
    std::thread worker;

    LibraryLoader() = default;
    explicit LibraryLoader(LoaderConfig c) : config(std::move(c)) {}
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;
    ~LibraryLoader();
};

// One archive's directory as the loader lists it.
struct ArchiveListing {
    bool readable = false;          // its header and root block could be read (rez_index returned true)
    lodesdk::RezIndexInfo info;
    std::vector<AssetRef> entries;  // the indexed kinds of file, classified, in directory order
};

// Lists every archive's directory into out[k] (sized by the caller) on as
// many threads as the machine has cores, the calling one included, and
// counts finished archives in `done`. Each thread calls its own copy of the
// decoder. Stops taking archives once `cancel` is set.
void index_archives(const std::vector<std::string>& archives, const lodesdk::ArchiveDecoder& decoder,
                    std::vector<ArchiveListing>& out, std::atomic<int>& done, const std::atomic<bool>& cancel);

// Starts indexing `root` (made absolute when possible). Ignored while busy.
void start(LibraryLoader& loader, const std::string& root);

// Installs a finished result into `installed` (entries, root, server_dll,
// summary, archive count, game tables, and the lookups and catalog, which
// the worker built with rebuild_indexes; then loaded) and returns true;
// false when nothing is pending.
bool poll(LibraryLoader& loader, AssetLibrary& installed);

// A copy of the progress text.
std::string progress_text(LibraryLoader& loader);

// What the GUI thread does around opening a library, supplied by the
// application. Any of them may be empty.
struct LibraryOpenHooks {
    // Stop the prop library (and mark it not ready) and release the
    // renderer's map resources: entry indices are about to change.
    std::function<void()> release_dependents;
    // Store `root` as the library root in the settings and write them.
    std::function<void(const std::string& root)> store_root;
    // Set the status line.
    std::function<void(const std::string& text)> set_status;
    // Log at level info.
    std::function<void(const std::string& text)> log_info;
};

// Opens `root` as the library: release_dependents, store_root, start, status
// "Indexing <root>..." and log "Indexing <root>". Returns false (and does
// nothing) for an empty root.
bool open_library(LibraryLoader& loader, const std::string& root, const LibraryOpenHooks& hooks);

// Rescan of the stored library root: removes its index cache file (named from
// the absolute form of the root, as the loader names it) and opens the root
// again. Returns false for an empty root.
bool rescan(LibraryLoader& loader, const std::string& root, const LibraryOpenHooks& hooks);

// The messages the GUI thread logs after `poll` returned true, in order:
// the summary (level 1 success when loaded, 3 error otherwise), when the
// library loaded without server.dll a level 2 warning, and when archives
// could not be read a level 2 warning that counts and names them.
struct LoaderMessage {
    int level;
    std::string text;
};
std::vector<LoaderMessage> installed_messages(const AssetLibrary& library);

// The root as the loader uses it: absolute, or unchanged when that fails.
std::string absolute_root(const std::string& root);

// The signature of a folder's state (root, server.dll, each archive's path,
// size and last-write time in 100-ns ticks since 1601, loose-file count).
std::string library_signature(const std::string& root, const std::string& server_dll,
                              const std::vector<std::string>& sorted_archives, size_t loose_count);
