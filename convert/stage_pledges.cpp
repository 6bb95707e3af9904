// The old PLEDGE table. A pledge moves when its member was converted (found
// in MEMKEYS) and its fund exists in FUNDS; every other pledge is written to
// the problem log with all its values and left behind.
#include <string>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/member_keys.h"
#include "convert/old_data.h"
#include "convert/problem_log.h"
#include "convert/repeated_find.h"
#include "convert/run_summary.h"
#include "convert/stage_common.h"
#include "convert/stages.h"
#include "convert/values.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

// MemberDisplayName takes no argument, so the member's record must be found in MEMBERS first; the
// search relies on the order ConvertPledges set there. MEMBERS is still selected on return, and
// the convert lambda goes back to the old table afterwards.
void LogBadFund(const OldPledgeRec& old, int32_t newkey) {
  Select(kAreaMembers);
  FIND(Str(newkey, 7));
  LogProblem("");
  LogProblem("In the Pledge database:");
  LogProblem("    >>>>>>> Found a BAD FUND CODE: " + old.PLFUND.str() + "     <<<<<<<<<<<<");
  LogProblem("      (Could not find this Code in the Fund Codes database)");
  LogProblem("          The Member Key Code was: " + old.PLMEMKEY.str());
  LogProblem("             The Pledge Total was: " + AmountText(old.PLTOTAL));
  LogProblem("             The Member's Name is: " + MemberDisplayName());
  LogProblem("      The Current Amount Paid was: " + AmountText(old.PLPAID));
  LogProblem("   The Last Contribution Date was: " + old.PLLASTDATE.str());
  LogProblem("             The Opening Date was: " + old.PLOPENDATE.str());
  LogProblem("             The Closing Date was: " + old.PLCLOSEDATE.str());
  LogProblem("      This Pledge was NOT moved to the new database.");
  CountLeftBehind();
}

// There is no new key for this pledge, so the block gives the old member code and no name. The
// fund has not been looked up yet: a pledge with both codes bad is reported here, for its member
// alone.
void LogBadMember(const OldPledgeRec& old) {
  LogProblem("");
  LogProblem("In the Pledge database:");
  LogProblem("  >>>>>>> Found a BAD MEMBER CODE: " + old.PLMEMKEY.str() + "     <<<<<<<<<<<<");
  LogProblem("      (Could not find this Member in the Membership database)");
  LogProblem("                The Fund Code was: " + old.PLFUND.str());
  LogProblem("             The Pledge Total was: " + AmountText(old.PLTOTAL));
  LogProblem("      The Current Amount Paid was: " + AmountText(old.PLPAID));
  LogProblem("   The Last Contribution Date was: " + old.PLLASTDATE.str());
  LogProblem("             The Opening Date was: " + old.PLOPENDATE.str());
  LogProblem("             The Closing Date was: " + old.PLCLOSEDATE.str());
  LogProblem("      This pledge was NOT moved to the new database.");
  CountLeftBehind();
}

// Call this once both the member and the fund are found. A date that cannot be converted does not
// hold the pledge back: ConvertDate logs it, the field stays blank and the row is still appended.
// That log block names the current problem subject, so the caller must have set it to this member.
void AppendPledge(const OldPledgeRec& old, int32_t newkey) {
  Select(kAreaPledges);
  // Cleared first, so that a field not assigned below cannot keep a value from an earlier pledge.
  ClearRecord();
  PledgesBuf.MEMBERKEY = newkey;
  PledgesBuf.FUNDCODE = Trim(old.PLFUND.str());
  // A status of one blank means open; any other text makes the pledge not open.
  PledgesBuf.OPEN = old.PLSTATUS.str() == " ";
  PledgesBuf.DATEPLEDGE = ConvertDate("Initial Pledge", old.PLOPENDATE);
  PledgesBuf.LASTGIVEN = ConvertDate("Last Contributed to Pledge", old.PLLASTDATE);
  PledgesBuf.VOIDAFTER = ConvertDate("Final Pledge", old.PLCLOSEDATE);
  PledgesBuf.PLGAMOUNT = old.PLTOTAL;
  PledgesBuf.PLGPAID = old.PLPAID;
  Append();
}

}  // namespace

void ConvertPledges() {
  ClearError();
  {
    // A missing PLEDGE table is an accepted case: with the error stop off, the failed selection
    // leaves an error code to test instead of halting the run.
    ErrorStopOff off;
    SelectAlias("PLEDGE");
  }
  if (ErrorCode() != 0) {
    ClearError();
    PrintLine("There was no Pledge database to convert.");
    return;
  }
  PrintLine("Converting the Pledge database...");
  Select(kAreaFamily);
  SET_ORDER_TO(2);
  Select(kAreaMembers);
  // LogBadFund searches MEMBERS by the new key in this order.
  SET_ORDER_TO(1);

  SelectAlias("Pledge");
  // Remembered because the look-ups, the log and the append each select other work areas.
  const int pledge_area = CurrentArea();
  MemberKeys member_keys;
  RepeatedFind funds(kAreaFunds);
  GoTop();
  PrintLine("The Pledge database has a total of " + std::to_string(RecCount()) + " records.");
  int32_t subject_key = 0;
  bool counter_shown = false;
  std::string counter;  // the counter's text, its room kept from record to record
  // One pledge, numbered recno; `look_up` leaves MEMKEYS as the search of its
  // member key does.
  auto convert = [&](long recno, const OldPledgeRec& old, const auto& look_up) {
    counter.assign("Converting record number ").append(std::to_string(recno));
    ShowAt(1, 25, counter);
    counter_shown = true;
    look_up();
    // Found() speaks of the latest search. NEWKEY is therefore copied before the fund search,
    // after which Found() answers for FUNDS.
    if (Found()) {
      const int32_t newkey = MemKeysBuf.NEWKEY;
      funds.Find(Trim(old.PLFUND.str()));
      if (Found()) {
        // The subject is needed only when a date might write a problem block. Three dates like
        // 03/15/98 skip it, and consecutive doubtful pledges of one member set it once.
        const bool dates_fine = DateCertainlyConverts(old.PLOPENDATE) &&
                                DateCertainlyConverts(old.PLLASTDATE) &&
                                DateCertainlyConverts(old.PLCLOSEDATE);
        if (!dates_fine && newkey != subject_key) {
          SetSubjectFromNewMember(newkey);
          subject_key = newkey;
        }
        AppendPledge(old, newkey);
      } else {
        LogBadFund(old, newkey);
      }
    } else {
      LogBadMember(old);
    }
    Select(pledge_area);
  };
  ConvertLookingUpMembers(
      OldPledgeBuf, member_keys, [](const OldPledgeRec& old) { return old.PLMEMKEY.view(); },
      IndexWork::kAppends, convert);
  // The counter has no line end: the closing line gets a line of its own.
  if (counter_shown) PrintLine("");
  PrintLine("Finished converting Pledge database records.");
}

}  // namespace dwx
