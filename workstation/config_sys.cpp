// The CONFIG.SYS check.
//
// The file's lines live in an in-memory table, one record per piece of at
// most 255 characters; a line longer than that takes several records, each
// but the last marked as continued, so that every line the check does not
// replace is written back exactly as it was read (only its line end becomes
// CR LF, which also gives a last line without one its end before anything
// is appended after it).
#include "workstation/config_sys.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"
#include "workstation/colours.h"
#include "workstation/text_lines.h"

namespace dwx {
namespace {

constexpr int kMinimumFiles = 60;
constexpr const char* kBuffersLine = "BUFFERS=16";
// Only Y counts as yes; Esc and Enter are taken as no.
const std::string kYesNoKeys = "yn\033\r";
// Each line stored costs its record and the list's own bookkeeping.
constexpr long kLineReserve = 267;
// DOS error numbers reported when the new file cannot be written.
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosWriteFault = 29;
// DosError leaves these to the shared errno map, whose codes are DOS's.
static_assert(kDosPathNotFound == kErrPathNotFound && kDosTooManyFiles == kErrTooManyFiles &&
              kDosAccessDenied == kErrAccessDenied);

#pragma pack(push, 1)
// One record of the line table.
//   +-----+-----------------+-----------+
//   | len | text (255)      | continued |    continued: 1 when the line goes on
//   +-----+-----------------+-----------+               in the next record
struct LinePiece {
  uint8_t len = 0;
  char text[kMaxText] = {};
  uint8_t continued = 0;
};
#pragma pack(pop)
static_assert(sizeof(LinePiece) == 257);

// The line table and the work area to go back to; alive between
// ReadConfigSys and CloseConfigLines.
struct LineTable {
  LinePiece piece;
  int table_area = 0;
  int previous_area = 0;
};
LineTable& Lines() {
  static LineTable lines;
  return lines;
}

bool AppendLine(std::string_view line) {
  LineTable& lt = Lines();
  do {
    std::size_t n = line.size() < kMaxText ? line.size() : kMaxText;
    lt.piece.len = static_cast<uint8_t>(n);
    std::memcpy(lt.piece.text, line.data(), n);
    line.remove_prefix(n);
    lt.piece.continued = line.empty() ? 0 : 1;
    if (!Append()) return false;
  } while (!line.empty());
  return true;
}

}  // namespace

std::vector<std::string> ConfigSysLines() {
  std::vector<std::string> lines;
  bool open_line = false;
  for (long r = 1; r <= RecCount(); ++r) {
    GO(r);
    std::string piece(Lines().piece.text, Lines().piece.len);
    if (open_line) {
      lines.back() += piece;
    } else {
      lines.push_back(piece);
    }
    open_line = Lines().piece.continued != 0;
  }
  return lines;
}

ConfigSysScan ScanConfigSys(const std::vector<std::string>& lines) {
  ConfigSysScan scan;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string copy;
    for (char c : lines[i]) {
      if (c != ' ') copy.push_back(c);
      if (copy.size() >= 16) break;  // enough for "BUFFERS=" and "FILES=" + 3
    }
    copy = Upper(copy);
    if (copy.rfind("FILES=", 0) == 0) {
      scan.files_line = static_cast<int>(i);
      scan.value = Val(std::string_view(copy).substr(copy.find('=') + 1, 3));
      if (scan.value < scan.smallest) scan.smallest = scan.value;
      ++scan.files_lines;
    }
    if (copy.rfind("BUFFERS=", 0) == 0) scan.buffers = true;
  }
  return scan;
}

namespace {

// Beyond the shared map: the file is being created, so a missing name is a
// missing directory (3, not 2); a full disk or a failed write is DOS's write
// fault; every other failure is access denied.
int DosError(int err) {
  switch (err) {
    case ENOENT:
      return kDosPathNotFound;
    case ENOSPC:
    case EIO:
    case EFBIG:
      return kDosWriteFault;
    default:
      return HostErrorCode(err, kDosAccessDenied);
  }
}

// Creates `name` holding `lines`, each ended by CR LF, on the disk before
// the computer is said to restart. 0, or the DOS error number of the failure
// (a file that could not be completed is removed).
int WriteLines(const std::string& name, const std::vector<std::string>& lines) {
  std::string host = HostPath(name);
  if (host.empty()) return kDosPathNotFound;
  const int fd = hostio::Open(host, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return DosError(errno);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  bool ok = hostio::Write(fd, text.data(), text.size()) && hostio::Sync(fd);
  int err = errno;
  if (!hostio::Close(fd) && ok) {
    ok = false;
    err = errno;
  }
  if (ok) return 0;
  hostio::Erase(host);
  return DosError(err);
}

void ShowMissingFileScreen() {
  ClrScr();
  DrawBox(9, 2, 71, 9, 1, "");
  TextWindow(10, 3, 70, 8);
  TextColor(0);
  TextBackground(7);
  ClrScr();
  GotoXY(1, 2);
  ConsoleWriteLn("       Your computer does not have a CONFIG.SYS file.");
  ConsoleWriteLn("    >> This file is required for DWX to run correctly <<");
  ConsoleWriteLn("   Press \"Y\" if you want the file to be created and your");
  ConsoleWrite("  computer to re-boot so that the changes will take effect.");
  TextWindow(1, 1, 80, 25);
  TextColor(7);
  TextBackground(0);
}

void ShowCreateError(int dos_error) {
  MessageBox("ERROR: Cannot create the modified version of CONFIG.SYS due to error #" +
                 std::to_string(dos_error) + ";" + "Press any key to continue... CENTERTEXT",
             "");
}

void Finish() {
  CloseConfigLines();
  SetMessageBox(255, 129, "");
}

// The start-up file and its backup on the drive the command interpreter was
// loaded from; a COMSPEC that does not begin with a drive letter leaves drive C.
struct StartupFiles {
  std::string sys = "C:\\CONFIG.SYS";
  std::string bak = "C:\\CONFIG.BAK";
};

StartupFiles FindStartupFiles() {
  StartupFiles f;
  std::string comspec = GetEnv("COMSPEC");
  if (!comspec.empty() && std::isalpha(static_cast<unsigned char>(comspec[0]))) {
    f.sys[0] = f.bak[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(comspec[0])));
  }
  return f;
}

// No start-up file: offered, written and the computer restarted; returns
// only when the file could not be written.
void CreateStartupFile(const StartupFiles& f, const std::string& files_line) {
  ShowMissingFileScreen();
  SetMessageBox(11, 3, "");
  if (MessageBox("Create a CONFIG.SYS file and re-boot? [y/N]", kYesNoKeys) != 'Y') {
    ProgramExit(0);
  }
  int err = WriteLines(f.sys, {kBuffersLine, files_line});
  if (err != 0) {
    ShowCreateError(err);
    Finish();
    return;
  }
  CloseDatabases();
  RestartComputer();
}

// The FILES= setting needs no change of ours: one line of enough files, or
// several lines, which the user is told to sort out when one asks too few.
bool SettingLeftAsItIs(const ConfigSysScan& scan) {
  if (scan.files_lines >= 2) {
    if (scan.smallest < kMinimumFiles) {
      ClrScr();
      MessageBox(
          "Too many \"FILES=nn\" statements were found in your CONFIG.SYS file;to determine if "
          "your computer is configured properly.;;For DWX to run correctly, the FILES=nn "
          "statement must ;specify at least " +
              std::to_string(kMinimumFiles) + " files.;;" + "Press any key to continue. CENTERTEXT",
          "");
    }
    return true;
  }
  return scan.files_lines == 1 && scan.value >= kMinimumFiles;
}

// Asks whether the FILES= line is to be made or corrected; ends the program
// when the user says no.
void AskForTheChange(const ConfigSysScan& scan, const std::vector<std::string>& lines,
                     const std::string& files_line) {
  ClrScr();
  std::string question =
      scan.files_lines == 0
          ? "This program will not operate without a FILES setting;in your CONFIG.SYS file.;;It "
            "must contain the line: " +
                files_line + ";;"
          : "This program will not operate with the existing;FILES setting in your CONFIG.SYS "
            "file.;;Current value: " +
                RTrim(lines[scan.files_line]).substr(0, kMaxText) + ";" +
                "Proper value: " + files_line + ";;";
  if (MessageBox(question + "Do you want that modification to be made for you? [y/N] CENTERTEXT",
                 kYesNoKeys) != 'Y') {
    CloseConfigLines();
    ProgramExit(0);
  }
}

// The lines with the FILES= line corrected (or added) and a BUFFERS= line
// added where there is none.
void CorrectLines(const ConfigSysScan& scan, const std::string& files_line,
                  std::vector<std::string>* lines) {
  if (scan.files_line >= 0) {
    (*lines)[scan.files_line] = files_line;
  } else {
    lines->push_back(files_line);
  }
  if (!scan.buffers) lines->push_back(kBuffersLine);
}

// The old file kept as the backup, the new one written and the computer
// restarted; returns only when the new file could not be written, with the
// old file back under its own host name.
void ReplaceStartupFile(const StartupFiles& f, const std::vector<std::string>& lines) {
  const std::string sys_host = HostPath(f.sys);
  if (FileExists(f.bak)) EraseFile(f.bak);
  RenameFile(f.sys, f.bak);
  const std::string bak_host = HostPath(f.bak);
  int err = WriteLines(f.sys, lines);
  if (err != 0) {
    ShowCreateError(err);
    if (!hostio::Rename(bak_host, sys_host)) {
      Fail(kErrAccessDenied, "Cannot restore " + f.sys + " [RenameFile]");
    }
    Finish();
    return;
  }
  CommitToDisk();  // both names on the disk before the restart is asked for
  MessageBox(
      "Your original CONFIG.SYS file has been renamed to CONFIG.BAK.;You must reboot your "
      "computer for the change in CONFIG.SYS to take effect.;Press any key to reboot your "
      "computer... CENTERTEXT",
      "");
  CloseConfigLines();
  CloseDatabases();
  RestartComputer();
}

}  // namespace

int DosFileHandles() {
  return HostFileHandles();
}

bool ReadConfigSys(const std::string& name) {
  LineTable& lt = Lines();
  lt.previous_area = CurrentArea();
  Select(0);
  lt.table_area = CurrentArea();
  USE("**View** LINKED LIST", &lt.piece, sizeof(LinePiece));
  workstation_detail::TextLineReader reader(name);
  if (!reader.ok()) return false;
  for (;;) {
    if (reader.AtEnd()) return true;
    if (MaxAvail() < kLineReserve) return false;
    std::string line = reader.NextLine();
    bool stored = false;
    {
      ErrorStopOff off;
      stored = AppendLine(line);
    }
    ClearError();
    if (!stored) return false;
  }
}

void CloseConfigLines() {
  LineTable& lt = Lines();
  if (lt.table_area == 0) return;
  Select(lt.table_area);
  Zap();
  USE("", nullptr, 0);
  Select(lt.previous_area);
  lt.table_area = 0;
}

void CheckConfigSys() {
  if (DosFileHandles() >= kMinimumFiles) return;
  SetMessageKind(2);
  const StartupFiles files = FindStartupFiles();
  const std::string files_line = "FILES=" + std::to_string(kMinimumFiles);
  if (!FileExists(files.sys)) {
    CreateStartupFile(files, files_line);
    return;
  }
  SetMessageBox(8, 3, "");
  if (!ReadConfigSys(files.sys)) {
    // Too large for the memory left: the file is left as it is.
    Finish();
    return;
  }
  std::vector<std::string> lines = ConfigSysLines();
  const ConfigSysScan scan = ScanConfigSys(lines);
  if (SettingLeftAsItIs(scan)) {
    Finish();
    return;
  }
  AskForTheChange(scan, lines, files_line);
  CorrectLines(scan, files_line, &lines);
  ReplaceStartupFile(files, lines);
}

}  // namespace dwx
