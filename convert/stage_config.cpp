// The setup record and the church status codes.
#include "catalogue/definitions.h"
#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/run_summary.h"
#include "convert/stage_common.h"
#include "convert/stages.h"
#include "toolkit/error.h"
#include "toolkit/memo.h"
#include "toolkit/table.h"

namespace dwx {

// Fills record 1 of CONFIG from the old setup record. Fields not assigned here keep what that
// record held.
void ConvertSystemConfig() {
  // The old setup table stands on its first record since it was opened.
  const OldSetupRec& old = OldSetupBuf;
  CountOldRecord(false);
  Select(kAreaConfig);
  GO(1);
  ConfigBuf.LABELSIZ = old.SETLABELSIZE.str();
  ConfigBuf.PASSWORD = old.SETPASSWORD.str();
  // Only an exact "Y" turns the pause on; a blank or anything else turns it off.
  ConfigBuf.PAUSE = old.SETPAUSE.str() == "Y";
  ConfigBuf.MONITOR = old.SETMONITOR.str();
  ConfigBuf.PRINTCODE = old.SETPRINTCODES.str();
  ConfigBuf.MERGETYPE = old.SETMERGETYPE.str();

  // The memo is tied to SCRIPTREC in the record buffer, so it is written and closed before REPLACE
  // stores the record.
  MemoFile script;
  AssignMemo(script, &ConfigBuf.SCRIPTREC);
  script.Rewrite();
  script.WriteLn(old.SETSCRIPT.str());
  script.Close();

  ConfigBuf.LASTSTW = old.SETLASTSTW.str();
  ConfigBuf.VERSION = "6.0";
  ConfigBuf.SETUP_DATE = ThisNewYear().date;
  REPLACE();
  PrintLine("Converted system configuration file");
}

void ConvertChurchStatus() {
  // Clears any earlier error, so that the test below sees only the outcome of selecting Status.
  ClearError();
  {
    ErrorStopOff off;
    SelectAlias("Status");
  }
  // The old data may have no Status table. That is no failure: the error is cleared, so later code
  // does not meet it, and the stage ends.
  if (ErrorCode() != 0) {
    ClearError();
    PrintLine("There was no Church Status database to convert");
    return;
  }
  GoTop();
  while (!Eof()) {
    CountOldRecord(Deleted());
    if (!Deleted()) {
      Select(kAreaChStat);
      ClearRecord();
      ChStatBuf.CODE = OldStatusBuf.STATCODE.str();
      ChStatBuf.CH_MEMBER = OldStatusBuf.STATMEMBER.str() == "Y";
      ChStatBuf.DESC = OldStatusBuf.STATDESC.str();
      Append();
      // Append left CHSTAT selected; the old table must be current again before SKIP moves on.
      SelectAlias("Status");
    }
    SKIP(1);
  }
  PrintLine("Converted Church Status database to new format");
}

}  // namespace dwx
