// Human-readable byte counts for the storage run and the storage dialogs.
#pragma once

#include <cstdint>
#include <string>

// Divides by 1024 while the value is at least 1024 and the unit is below TB
// (units B, KB, MB, GB, TB). Whole bytes are written without decimals
// ("999 B"); larger units with one decimal below 100 ("1.5 KB") and none
// from 100 up ("150 MB").
std::string format_size(uint64_t bytes);
