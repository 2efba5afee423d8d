// The command palette: a centred pop-up opened with Ctrl+K (or
// palette_open) that lists the program's commands, filters and ranks them as
// the user types and runs the chosen one. The command texts are not copied:
// the caller keeps them alive while they are listed. Fixed storage (512
// commands and matches, a 256-byte query). GUI thread only.
#pragma once

#include <cstdint>

using PaletteCallback = void (*)(uint64_t user_data);

struct PaletteCommand {
    const char* label = nullptr;
    PaletteCallback callback = nullptr;
    uint64_t user_data = 0;
};

struct PaletteMatch {
    int32_t command = 0;  // index into the command list
    int32_t score = 0;
};

constexpr int palette_capacity = 512;
constexpr int palette_query_capacity = 256;

// Empties the command list and the matches; selected = 0.
void palette_clear();
// Appends a command (false, and nothing added, when 512 are listed). When the
// palette is open the matches are recomputed at once.
bool palette_add(const char* label, PaletteCallback callback, uint64_t user_data);
// Opens the palette unless it is open (the deck's search box).
void palette_open();
// Closes it without running anything.
void palette_close();
// Once per GUI frame, before draw_toasts: handles Ctrl+K and draws the
// palette while open.
void palette_frame();
bool palette_is_open();

// Ranking. Bytes compare with bit 5 set on both (ASCII case-insensitive).
// fuzzy_score: 0 when the query's bytes do not all occur in order; empty
// query gives 1.
int fuzzy_score(const char* text, const char* query);
// The score of one label: 1 for an empty query; else the larger of the
// substring score (1000 at the label's start or after a space, 600
// elsewhere, 0 when absent) and fuzzy_score.
int palette_score(const char* label, const char* query);
// Ranks `count` commands for `query` into `out` (room for `count`), best
// first, list order among equal scores; commands scoring ≤ 0 are left out.
// Returns the match count.
int palette_rank(const PaletteCommand* commands, int count, const char* query, PaletteMatch* out);
// Where the query first occurs in the label (case as above), or −1.
int palette_find(const char* label, const char* query);

// State, for tests and the shell.
int palette_command_count();
const PaletteCommand& palette_command(int index);
int palette_match_count();
const PaletteMatch& palette_match(int index);
int palette_selected();
const char* palette_query();
// Replaces the query and filters again (as typing does).
void palette_set_query(const char* query);
