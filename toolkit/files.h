// File operations on DOS-style names. Names are looked up case-insensitively
// (the exact spelling first), paths may use "\" or "/", and "X:" is the host
// directory named by DWX_DRIVE_X (a drive without one does not exist).
// Files the programs create get the names the programs give them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dwx {

// The host path of a DOS-style name: every existing component is matched
// case-insensitively; components that do not exist keep their spelling.
// Empty when the name cannot be resolved (a drive without a mapping).
std::string HostPath(const std::string& name);

bool FileExists(const std::string& name);  // directories and volume labels do not count
bool DirExists(const std::string& name);
bool EraseFile(const std::string& name);
bool RenameFile(const std::string& from, const std::string& to);
// Copies a file; the target "PRN" prints it (DWX_PRN file or device, which
// the copy appends to; else the host spooler `lp`).
bool CopyFile(const std::string& from, const std::string& to);

// The current directory as a full path; changing it accepts "X:", "X:\dir",
// relative and host paths. False (and no error stop) when it does not exist.
std::string CurrentDir();
bool ChangeDir(const std::string& path);

// Directory search with every attribute allowed: the entries (files and
// directories) whose names match the pattern ("*.DBG", "C:\OLD\*.DBG")
// case-insensitively, in name order.
struct DirEntry {
  std::string name;  // as on disk
  bool directory;
  int64_t size;
};
std::vector<DirEntry> FindFiles(const std::string& pattern);

}  // namespace dwx
