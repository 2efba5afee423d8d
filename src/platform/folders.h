// Folders on disk as the storage and copy dialogs need them: the free and
// total bytes of the drive a folder lives on, and showing a folder in the
// desktop's file manager.
//
// - nearest_existing_folder: the folder itself when it exists, else its
//   parent, and so on upwards, stopping when a step gives no shorter path.
// - drive_space: available (to this user) and total bytes of the drive that
//   holds the nearest existing folder of `path` (statvfs on Linux,
//   GetDiskFreeSpaceExW on Windows). False, with both 0, when the query fails.
// - show_folder: on Linux starts the desktop's opener (`xdg-open`) on the
//   folder by argument vector (never a shell) and does not wait for it; the
//   child is reaped by a detached thread. On Windows, ShellExecuteW opens it
//   in Explorer. False when the opener could not be started.
//
// Tests replace the two system calls with set_drive_space_query and
// set_folder_opener (null puts the system one back). GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string nearest_existing_folder(const std::string& path);

using DriveSpaceQuery = bool (*)(const std::string& folder, uint64_t& available, uint64_t& total);
bool drive_space(const std::string& path, uint64_t& available, uint64_t& total);
void set_drive_space_query(DriveSpaceQuery query);

using FolderOpener = bool (*)(const std::string& folder);
bool show_folder(const std::string& folder);
void set_folder_opener(FolderOpener opener);
#ifndef _WIN32
// The argument vector show_folder starts.
std::vector<std::string> show_folder_command(const std::string& folder);
#endif

// The system calls behind drive_space and show_folder, one body per system
// (folders_posix.cpp, folders_win32.cpp). `folder` exists.
bool system_drive_space(const std::string& folder, uint64_t& available, uint64_t& total);
bool system_show_folder(const std::string& folder);
