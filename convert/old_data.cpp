#include "convert/old_data.h"

#include <array>

#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/output.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

OldCodesRec OldCodesBuf;
OldStatusRec OldStatusBuf;
OldPledgeRec OldPledgeBuf;
OldMemberRec OldMemberBuf;
OldSetupRec OldSetupBuf;

namespace {

constexpr std::size_t kPathFieldWidth = 20;

std::string old_data_path;
std::string start_directory;
bool abort_conversion = false;
bool old_data_in_start_directory = false;

// The files of the new database, tested and erased in the new directory.
constexpr std::array<const char*, 16> kNewDataFiles = {
    "ATTEND.DBF",   "CH_STAT.DBF", "CONFIG.DBF",  "CONFIG.DBT",  "DATEDATA.DBF", "DATES.DBF",
    "FAMILY.DBF",   "FUNDS.DBF",   "MEMBERS.DBF", "MEMKEYS.DBF", "ORGS.DBF",     "PLEDGES.DBF",
    "SHEPHERD.DBF", "SIGS.DBF",    "STEWARD.DBF", "STW_WORK.DBF"};

// Index, program and document files of the old version that may have been
// copied into the new directory; the new version has no use for them.
constexpr std::array<const char*, 20> kOldLeftovers = {
    "CODES.NDX",    "DEFAULT.NDX",  "MEMBYNAM.NDX", "MEMBYNUM.NDX", "MEMBYZIP.NDX",
    "WORK.NDX",     "STW-WORK.NDX", "DWX-FIX.EXE",  "MEMBYNAM.IND", "MEMBYNUM.IND",
    "MEMBYZIP.IND", "MEMBYCLS.IND", "MEMBYFAM.IND", "CODES.IND",    "STATUS.IND",
    "STW-WORK.IND", "STW-WRK2.IND", "DEFAULT.ING",  "DEFAULT.IN2",  "PLEDGE.IND"};
constexpr int kOldDocuments = 11;  // DWX01.DOC .. DWX11.DOC

std::string MissingTableText(const std::string& name) {
  return ";Could not find the " + name +
         " database;Cannot convert the version 5.x data;without this data.;Press any key... "
         "CENTERTEXT";
}

// The path box leaves the field's row to the box's layout: the field sits on
// the box's second empty line after the example, two rows below that line.
int PathFieldRow() {
  for (int row = 1; row <= ScreenRows(); ++row) {
    if (ScreenRowText(row).find("looks something like:") != std::string::npos) return row + 2;
  }
  return (ScreenRows() - 11) / 2 + 8;
}

// Cleans up what the user typed: blanks around it dropped, "/" read as "\",
// one closing separator dropped.
std::string CleanPathEntry(const std::string& entry) {
  std::string path = Trim(entry).substr(0, kPathFieldWidth);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// The box that says why the directory typed could not be entered and offers
// to type it again: a drive this computer does not have, a drive whose
// directory is missing, the name of a file, or a name not found at all.
std::string NotEnteredText(const std::string& path, const std::string& target) {
  const char drive = DriveOf(target);
  std::string why;
  if (drive != 0 && !DriveExists(drive)) {
    why = ";There is no drive " + std::string(1, drive) + ": on this computer;(you entered " +
          path + ").";
  } else if (drive != 0 && !DirExists(std::string(1, drive) + ":\\")) {
    why = ";Drive " + std::string(1, drive) + ": is not ready;(you entered " + path + ").";
  } else if (FileExists(target)) {
    why = ";The name you entered (" + path + ");is a file, not a directory.";
  } else {
    why = ";Was not able to find the directory name;you entered (" + path + ")";
  }
  return ";... Sorry ..." + why +
         ";Do you want to enter the directory name again? (Y/n); CENTERTEXT";
}

// Asks for the old directory and changes into it. False when the user gives
// up (Esc in the field, or no at the retry question).
bool EnterOldDirectory() {
  std::string path;
  for (;;) {
    MessageBox(
        ";Please enter the \"Path\" to the existing ;DWX Version 5.6 data files.;A path "
        "includes the drive, and;looks something like:  C:\\DWX ;;;; CENTERTEXT",
        std::string(1, '\0'));
    std::string entry = path;
    SayGet(30, PathFieldRow(), "", &entry, kGetText, static_cast<int>(kPathFieldWidth), 1);
    PICTURE("@!");
    const int status = ReadGets();
    CloseMessageBox();
    if (status > 0) return false;

    path = CleanPathEntry(entry);
    // An entry of blanks names the directory the run is in: nothing to
    // change, and the stored path must name that same directory.
    if (Trim(entry).empty()) {
      old_data_path = ".\\";
      old_data_in_start_directory = true;
      return true;
    }
    // A lone "\" has lost its only character: it still means the root.
    const std::string target = path.empty() ? "\\" : path;
    if (ChangeDir(target)) {
      old_data_in_start_directory = CurrentDir() == start_directory;
      // The closing separator is ours; the field's width limits only what
      // the user types, so the stewardship files are always found by name.
      old_data_path = path + "\\";
      return true;
    }
    const int answer = MessageBox(NotEnteredText(path, target), "YN\r\033");
    if (answer == 'N' || answer == kEsc) return false;
  }
}

// Opens one required old table from the current directory, for reading only:
// the conversion never writes to the old data. False when the file is not there.
bool OpenRequired(int area, const std::string& file, const std::string& spec, void* buffer,
                  int size) {
  if (!FileExists(file)) return false;
  Select(area);
  USE(spec + " READONLY", buffer, size);
  return true;
}

// Unposted stewardship work is never converted: the user decides whether to
// go on without it. Sets the abort flag on no.
void WarnUnpostedWork() {
  if (!FileExists("STW-WORK.DBF")) return;
  Select(kAreaOldStwWork);
  USE("STW-WORK.DBF READONLY", nullptr, 0);
  const long count = RecCount();
  if (count >= 1) {
    const int answer = MessageBox(";!! WARNING !!;;The " + Str(count) +
                                      " records in the STW-WORK database will NOT be converted!"
                                      ";You must post those records prior to converting "
                                      "databases.;;Do you want to continue with the Conversion "
                                      "process? (Y/n); CENTERTEXT",
                                  "YN\r\033");
    if (answer == 'N' || answer == kEsc) abort_conversion = true;
  }
  Select(kAreaOldStwWork);
  USE("", nullptr, 0);
}

// MEMBYNUM only puts the members in order. When it cannot be opened because
// it is damaged, it is left closed and the membership stage takes the order
// from MEMBRSHP itself; any other failure to open it (a missing file) stops
// the run as before.
void OpenMemberIndex() {
  int code = 0;
  std::string message;
  bool damaged = false;
  {
    ErrorStopOff off;
    Set_Index_To(MemberKeyOrder, "MEMBYNUM NOCACHE", 1);
    code = ErrorCode();
    message = ErrorMessage();
    if (code != 0) {
      const std::vector<IndexFinding> faults = CheckIndexFile(MemberKeyOrder, "MEMBYNUM");
      damaged = !faults.empty() && faults.front().fault != IndexFault::kUnreadable;
    }
    ClearError();
  }
  if (code != 0 && !damaged) Fail(code, message);
}

}  // namespace

const std::string& OldDataPath() {
  return old_data_path;
}
bool AbortConversion() {
  return abort_conversion;
}
void SetAbortConversion(bool abort) {
  abort_conversion = abort;
}
bool OldDataInStartDirectory() {
  return old_data_in_start_directory;
}
const std::string& StartDirectory() {
  return start_directory;
}
void SetStartDirectory(const std::string& dir) {
  start_directory = dir;
}

void OpenOldData() {
  old_data_path.clear();
  old_data_in_start_directory = false;
  int missing = 0;

  if (!EnterOldDirectory()) {
    abort_conversion = true;
    MessageBox(
        ";Please determine the name of the directory;where the existing DWX Version 5.6 data "
        "files;files are now, and run the CONVERT program again.; CENTERTEXT",
        "");
    ChangeDir(start_directory);
    return;
  }

  auto required = [&missing](bool opened, const std::string& name) {
    if (opened) return;
    MessageBox(MissingTableText(name), "");
    ++missing;
  };
  required(OpenRequired(kAreaOldCodes, "CODES.DBF", "CODES.DBF", &OldCodesBuf, sizeof(OldCodesBuf)),
           "CODES.DBF");
  required(
      OpenRequired(kAreaOldStatus, "STATUS.DBF", "STATUS.DBF", &OldStatusBuf, sizeof(OldStatusBuf)),
      "STATUS.DBF");
  required(
      OpenRequired(kAreaOldPledge, "PLEDGE.DBF", "PLEDGE.DBF", &OldPledgeBuf, sizeof(OldPledgeBuf)),
      "PLEDGE.DBF");
  const bool members = OpenRequired(kAreaOldMembers, "MEMBRSHP.DBF", "MEMBRSHP.DBF", &OldMemberBuf,
                                    sizeof(OldMemberBuf));
  if (members) OpenMemberIndex();
  required(members, "MEMBRSHP.DBF");
  required(OpenRequired(kAreaOldSetup, "DWXSETUP.DBF", "DWXSETUP.DBF", &OldSetupBuf,
                        sizeof(OldSetupBuf)) ||
               OpenRequired(kAreaOldSetup, "SYSTEM.DBF", "SYSTEM.DBF ALIAS DWXSETUP", &OldSetupBuf,
                            sizeof(OldSetupBuf)),
           "SYSTEM/DWXSETUP.DBF");

  WarnUnpostedWork();

  if (missing == 0) {
    if (abort_conversion) {
      CloseDatabases();
    } else {
      GotoXY(1, 1);
      WriteLn("Existing database files are open");
    }
  } else {
    abort_conversion = true;
    MessageBox(";... Sorry ...;;Found " + Str(missing) +
                   " datafiles missing!;Please run the old version of DWX 5.6 (which will "
                   "re-create;any missing files) and then run the 56TOOPAL program again.;Press "
                   "any key... CENTERTEXT",
               "");
  }
  ChangeDir(start_directory);
}

bool NewDataFilesExist() {
  for (const char* name : kNewDataFiles) {
    if (FileExists(name)) return true;
  }
  return false;
}

void EraseNewDataFiles() {
  for (const char* name : kNewDataFiles) EraseIfPresent(name);
}

void EraseOldLeftovers() {
  for (const char* name : kOldLeftovers) EraseIfPresent(name);
  for (int n = 1; n <= kOldDocuments; ++n) {
    EraseIfPresent("DWX" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".DOC");
  }
}

void EraseIfPresent(const std::string& name) {
  if (FileExists(name)) EraseFile(name);
}

std::string MemberKeyOrder() {
  return PadRight(OldMemberBuf.MBKEY.str(), 7);
}

}  // namespace dwx
