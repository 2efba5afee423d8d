// The program's data folder: LOCALAPPDATA/Kestrome when LOCALAPPDATA is set
// (tests set it), else XDG_DATA_HOME/Kestrome, else ~/.local/share/Kestrome.
// The folder is created when missing. UTF-8; never reports errors (the
// fallback is the current folder).
#pragma once

#include <string>

std::string data_folder();
