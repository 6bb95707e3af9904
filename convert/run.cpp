#include "convert/run.h"

#include "catalogue/definitions.h"
#include "catalogue/init.h"
#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/problem_log.h"
#include "convert/run_summary.h"
#include "convert/stages.h"
#include "convert/values.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/output.h"
#include "toolkit/screen.h"
#include "toolkit/table.h"
#include "workstation/config_sys.h"
#include "workstation/date_check.h"
#include "workstation/viewer.h"

namespace dwx {

namespace {

const char kProblemLog[] = "PROBLEMS.TXT";
const char kYesNoKeys[] = "YN\r\033";

// The two confirmations before an existing new database is destroyed; only
// Y at both goes on.
bool ConfirmOverwrite() {
  if (MessageBox(";!! CAUTION !! CAUTION !! CAUTION !!;;There are already DWX-Opal Version 2.0 "
                 "data files;in the DWXO20 directory!  If you run the CONVERT;program, the data "
                 "in those files will be lost!;;Do you still want to convert your old data "
                 "files? (y/N); CENTERTEXT",
                 kYesNoKeys) != 'Y') {
    return false;
  }
  return MessageBox(
             ";!! WARNING !! WARNING !! WARNING !!;;Running the CONVERT program now will "
             "destroy any;data in the existing DWX-Opal Version 2.0 data files!;;Are you "
             "sure you want to do that? (y/N); CENTERTEXT",
             kYesNoKeys) == 'Y';
}

// Wipes and re-creates the new database, with MEMKEYS open in its area and
// FAMILY and MEMBERS without indexes for the membership stage's appends.
void PrepareNewDatabase() {
  BuildSundayCalendar();
  // Old data kept in the new directory owns the old version's index and
  // document files there: erasing MEMBYNUM.IND would leave that data
  // unreadable to the next conversion.
  if (!OldDataInStartDirectory()) EraseOldLeftovers();
  EraseNewDataFiles();
  InitDataFiles();
  WriteLn("New database files have been created and opened");
  CreateMemKeys();
  Select(kAreaMemKeys);
  USE("MEMKEYS", &MemKeysBuf, sizeof(MemKeysBuf));
  CloseAreaIndexes(kAreaMembers);
  CloseAreaIndexes(kAreaFamily);
}

void OpenProblemLog() {
  SetAlternateTo(kProblemLog);
  AlternateOn();
  for (const char* line : {"", "Please review the information below and make notes about",
                           "anything that will need to be corrected manually.", "",
                           "Press ESCape when finished reviewing this information.", "", ""}) {
    LogProblem(line);
  }
  // Only what the stages log counts as a problem.
  ClearProblemsFound();
}

// A table whose header promises more records than its file holds is read
// as far as the file goes; the records that are not there were never read,
// so the log says so beside the problems of the records that were.
void LogTableWarnings() {
  static std::size_t logged = 0;
  const std::vector<std::string>& warnings = Warnings();
  for (; logged < warnings.size(); ++logged) {
    LogProblem("");
    LogProblem("Damaged table: " + warnings[logged]);
    LogProblem("   Only the records the file holds were converted.");
  }
}

// Each stage's work is on the disk before the next one starts.
void RunStages() {
  LogTableWarnings();  // the old tables opened before the log
  const struct {
    const char* name;
    void (*run)();
  } stages[] = {{"System configuration", ConvertSystemConfig},
                {"Codes", ConvertCodes},
                {"Church status", ConvertChurchStatus},
                {"Membership", ConvertMembership},
                {"Pledges", ConvertPledges},
                {"Stewardship", ConvertStewardship}};
  for (const auto& stage : stages) {
    BeginStageTally(stage.name);
    stage.run();
    LogTableWarnings();
    CommitToDisk();
    EndStageTally();
  }
}

void CloseDown() {
  CloseDatabases();
  AlternateOff();
  SetAlternateTo("");
  EraseIfPresent("MEMKEYS.DBF");
  EraseIfPresent("MEMKEYS.IND");
  CommitToDisk();  // the new database is on the disk before the run says it is done
}

void PrintProblemLog() {
  MessageBox(
      ";Be sure that the printer is \"On Line\", and;the paper is aligned at the top of "
      "the page.;;Press any key when the printer is ready.; CENTERTEXT",
      "");
  MessageBox("Sending the PROBLEMS list to the printer.;Please wait... CENTERTEXT",
             std::string(1, '\0'));
  CopyFile(kProblemLog, "PRN");
  CloseMessageBox();
}

void ReviewProblems() {
  // This box is left-aligned: its text has no CENTERTEXT.
  MessageBox(
      ";Next is a list of all the problems found during;the conversion process.  After you "
      "see the list;you will be given the chance to print it.  If;you don't want to print "
      "it now, you can print;the file named  PROBLEMS.TXT  at any time.;",
      "");
  SetViewerWindow(1, 1, 80, 25, 1, " Review of problems encountered during data conversion. ");
  ViewFile("PROBLEMS.TXT NOSTATUS");
  const int answer =
      MessageBox(";Do you want to print the PROBLEMS list? (Y/n); CENTERTEXT", kYesNoKeys);
  if (answer == 'Y' || answer == kEnter) PrintProblemLog();
}

}  // namespace

int ConvertMain() {
  ClrScr();
  SetStackBoxes(true);
  SetEscEndsGet(true);
  SetActivityIndicator(true);

  if (!CheckComputerDate()) return 0;
  CheckConfigSys();

  SetStartDirectory(CurrentDir());
  if (StartDirectory().find("DWXO20") == std::string::npos) {
    MessageBox(
        ";To convert your existing data files, you;must first go to DWXO20, the directory "
        "for;the new DWX program.;;Please change directories   ( cd \\DWXO20 );and then "
        "run the CONVERT program again.; CENTERTEXT",
        "");
    return 0;
  }
  if (NewDataFilesExist() && !ConfirmOverwrite()) return 0;

  OpenOldData();
  if (AbortConversion()) return 0;

  PrepareNewDatabase();
  OpenProblemLog();
  RunStages();
  CloseDown();

  if (ProblemsFound()) {
    // The conversion's reading is over; the indicator would only mark the
    // viewer's frame while it loads the log.
    SetActivityIndicator(false);
    ReviewProblems();
    MarkConversionComplete(DosName(CurrentDir()) + "\\" + kProblemLog);
  } else {
    EraseIfPresent(kProblemLog);
    MarkConversionComplete("");
  }
  return 0;
}

}  // namespace dwx
