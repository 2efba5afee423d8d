// What the loader could not read, said in words: the archives whose root
// directory did not look like a directory (enciphered, with no decoder or a
// decoder that did not help, or damaged), as one sentence for the summary,
// the log and the Issues tab, a shorter one for the browser's empty states,
// the status line's archive item, and the rows the library list adds.
//
// Everything here reads the fields an installed (or pending) AssetLibrary
// carries: unreadable_archives, archives_found, deciphered_archives,
// has_decoder and server_dll. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "library/asset_library.h"

// What is and is not read, in one sentence for the Help tab (the README's
// limits say the same).
inline constexpr const char* kArchivesReadSentence =
    "Kestrome reads every plain archive in full, but the game's newer archives keep their file lists enciphered "
    "and this build cannot decipher them, so their maps, models and textures are missing; the status line and "
    "the Issues tab name those archives.";

// "3 of 20 archives have enciphered directories that this build cannot
// read: A.REZ, B.REZ, C.REZ." (with a decoder: "... have directories that
// could not be read, even deciphered with the key from server.dll: ...").
// At most `max_names` file names, then ", and N more". Empty when every
// archive's directory was read.
std::string unreadable_archives_sentence(const AssetLibrary& library, size_t max_names);

// The sentence with every name, as the Issues tab and a batch run list it;
// empty when there is nothing to say.
std::vector<std::string> library_issues(const AssetLibrary& library);
// How many entries library_issues gives, without building them.
inline size_t library_issue_count(const AssetLibrary& library) { return library.unreadable_archives.empty() ? 0 : 1; }

// For an empty list in the browser: the count and the reason without the
// names, and where the names are. Empty when every directory was read.
std::string unreadable_archives_hint(const AssetLibrary& library);

// The status line's item about enciphered archives.
struct ArchiveStatus {
    enum Kind { none, decrypting, unreadable, no_server_dll };
    Kind kind = none;
    std::string text;     // "decrypting", "2 archives unreadable", "no server.dll"; empty for none
    std::string tooltip;  // the unreadable archives by name, and where to see them; may be empty
};
// "decrypting" only when the decoder read at least one directory; with
// unreadable archives (and server.dll present) their count; without
// server.dll "no server.dll"; otherwise nothing.
ArchiveStatus archive_status(const AssetLibrary& library);
