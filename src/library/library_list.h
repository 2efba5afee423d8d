// The library as text for batch runs, and the lookup of an entry by file name.
#pragma once

#include <string>

#include "library/asset_library.h"

// Writes one line per entry, in library order:
// category name TAB group TAB ext TAB path TAB file name of its source LF.
// Then one row per archive whose directory could not be read:
// "Unreadable" TAB "Enciphered directory" (or "Undecodable directory" when a
// decoder was tried) TAB "REZ" TAB its path relative to the root TAB its
// file name LF.
// Returns false when the file cannot be opened (nothing is written then) or
// written in full; `reason`, when given, then holds the system's reason.
bool write_library_list(const std::string& file, const AssetLibrary& library, std::string* reason = nullptr);

// The first entry, in library order, whose file name (after the last "/" or
// "\") equals `name` ignoring ASCII case. Entry index, or -1.
int find_by_file_name(const AssetLibrary& library, const std::string& name);
