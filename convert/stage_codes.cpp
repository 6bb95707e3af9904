// The old code list CODES: fund codes to FUNDS, class codes to free ORGS
// rows, organisation codes to free SIGS rows.
#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/pool_rows.h"
#include "convert/run_summary.h"
#include "convert/stage_common.h"
#include "convert/stages.h"
#include "index/index.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

// The maker's address in the unknown-category box.
constexpr const char* kMakerAddress1 = "1450 Larkspur Lane, Suite 210";
constexpr const char* kMakerAddress2 = "Brookhaven, OH 44120";
constexpr const char* kMakerPhone = "(216) 555-0147";

std::string CodeAndDescription(const OldCodesRec& code) {
  return code.CODEVAL.str() + "  " + RTrim(code.CODEDESC.str());
}

// Funds are appended as new rows, so unlike classes and interest groups they cannot run out of
// free rows.
void AddFund(const OldCodesRec& code) {
  Select(kAreaFunds);
  ClearRecord();
  FundsBuf.CODE = Trim(code.CODEVAL.str());
  FundsBuf.DESC = code.CODEDESC.str();
  Append();
}

// A class takes the first free ORGS row and keeps that row's GROUPCODE.
void AddClass(const OldCodesRec& code) {
  Select(kAreaOrgs);
  if (!TakeFreeRow()) {
    TooManyBox(
        ";There are too many ORGANIZATION codes (over 127);Could not create a CLASS code for:;;",
        CodeAndDescription(code), "Classes");
    CountLeftBehind();
    return;
  }
  // The name is code, blank and description cut to 20 characters: a code 6 characters wide leaves
  // 13 for the description.
  MakeClassRow((code.CODEVAL.str() + " " + code.CODEDESC.str()).substr(0, 20));
}

// With no free row left, the user is told, the code is counted as left behind and the run goes on
// with the next one.
void AddInterestGroup(const OldCodesRec& code) {
  Select(kAreaSigs);
  if (!TakeFreeRow()) {
    TooManyBox(";There are too many SIGS codes (over 127);Could not create an SIGS code for:;;",
               CodeAndDescription(code), "SIGS");
    CountLeftBehind();
    return;
  }
  // Nothing here clears the record or sets SIGCODE; only the name is assigned before REPLACE
  // writes the row back.
  SigsBuf.SIGNAME = (code.CODEVAL.str() + " " + code.CODEDESC.str()).substr(0, 20);
  REPLACE();
}

void ReportUnknownCategory(const OldCodesRec& code) {
  MessageBox(";Found an unknown code category in the CODES file:;;" + code.CODECAT.str() + "  " +
                 code.CODEVAL.str() + "  " + code.CODEDESC.str() +
                 ";;Please report this problem to Vantrell" + ";" + kMakerAddress1 + ";" +
                 kMakerAddress2 + ";" + kMakerPhone + ";;(Press any key to continue)" +
                 "; CENTERTEXT",
             "");
  // Counted as left behind so that the summary does not show this record as converted.
  CountLeftBehind();
}

}  // namespace

void ConvertCodes() {
  SelectAlias("CODES");
  GoTop();
  while (!Eof()) {
    // Counted before the deleted test, so that skipped records reach their own tally.
    CountOldRecord(Deleted());
    if (!Deleted()) {
      // A copy of the record, so the helpers do not depend on the old table's buffer while they
      // work in other areas.
      const OldCodesRec code = OldCodesBuf;
      const std::string category = code.CODECAT.str();
      if (category == "STW") {
        AddFund(code);
      } else if (category == "CLS") {
        AddClass(code);
      } else if (category == "ORG") {
        AddInterestGroup(code);
      } else if (category == "DPT" || category == "POS" || RTrim(category).empty()) {
        // No table of the new version holds these.
        CountLeftBehind();
      } else {
        ReportUnknownCategory(code);
      }
      // The helpers leave a table of the new database selected. Without this, SKIP and Eof would
      // act on that table and the walk through CODES would go wrong.
      SelectAlias("CODES");
    }
    SKIP(1);
  }
  PrintLine("Converted Codes database to new format");
}

}  // namespace dwx
