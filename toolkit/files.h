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

// The DOS form of a host path, for messages and full names: an absolute path
// inside the host directory of a drive becomes that drive's name with "\"
// separators ("/srv/dos/DWX/MEMBYNUM.IND" is "C:\DWX\MEMBYNUM.IND" while
// DWX_DRIVE_C=/srv/dos); the drive whose directory holds it most closely wins.
// Any other path comes back as it is. HostPath of the result names the same file.
std::string DosName(const std::string& host_path);

// The drive a DOS name starts with ("c:\dwx" is 'C'), 0 when it names none;
// whether the drive exists (DWX_DRIVE_X is set).
char DriveOf(const std::string& name);
bool DriveExists(char drive);

// Makes way for a file the programs are about to create at `host_path`: a
// symbolic link there (wherever it points, or nowhere), a file shared with
// another directory through a hard link, and a pipe or socket are removed, so
// that the file then created is a new one here and nothing is written through
// the old entry. A file of this directory alone, a directory and a device
// stay (the creation empties the first, fails on the second and writes to
// the third, as asked).
void MakeWayForNewFile(const std::string& host_path);

// Only a file counts: not a directory, nor a pipe, a device or a socket (a
// program that opened one of those as a table could wait for ever).
bool FileExists(const std::string& name);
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
// case-insensitively, in name order. Two things DOS never had are flagged
// for the caller to refuse: a symbolic link that leads out of the directory
// searched (or to nothing), and an entry that is neither a file nor a
// directory (a pipe, a device, a socket: reading one may never end).
struct DirEntry {
  std::string name;  // as on disk
  bool directory;
  int64_t size;
  bool link_elsewhere = false;
  bool special = false;
};
std::vector<DirEntry> FindFiles(const std::string& pattern);

}  // namespace dwx
