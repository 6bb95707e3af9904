// The old stewardship files *.DBG, one table per period: each becomes stem.DBN
// in the new directory, with member keys translated through MEMKEYS, fund
// codes looked up in FUNDS, and its three indexes built.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
#include "toolkit/files.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

OldStewardRec OldStewardBuf;

constexpr std::size_t kOldKeyLength = 7;

std::string FamilyCodeOf(const OldStewardRec& old) {
  return old.SWKEY.str().substr(0, 5);
}
std::string MemberCodeOf(const OldStewardRec& old) {
  const std::string key = old.SWKEY.str();
  return key.size() > 5 ? key.substr(5, 2) : "";
}

void LogBadFund(const OldStewardRec& old, const std::string& stem, int32_t newkey) {
  Select(kAreaMembers);
  FIND(Str(newkey, 7));
  LogProblem("");
  LogProblem("In the Stewardship database named: " + stem + ".DBN");
  LogProblem("   >>>>>>>> Found a BAD FUND CODE: " + old.SWFUND.str() + "     <<<<<<<<<<<<");
  LogProblem("      (Could not find this Code in the Fund Codes database)");
  LogProblem("              The Member Key Code: Family Code is " + FamilyCodeOf(old));
  LogProblem("                                 : Member Code is " + MemberCodeOf(old));
  LogProblem("             The Member's Name is: " + MemberDisplayName());
  LogProblem("                   The Amount was: " + AmountText(old.SWAMOUNT));
  LogProblem("                     The Date was: " + old.SWDATE.str());
  LogProblem("      This transaction was NOT moved to the new database.");
  CountLeftBehind();
}

void LogBadMember(const OldStewardRec& old, const std::string& stem) {
  LogProblem("");
  LogProblem("In the Stewardship database named: " + stem + ".DBN");
  LogProblem("   >>>>>> Found a BAD MEMBER CODE: Family Code is " + FamilyCodeOf(old) +
             "     <<<<<<<<<<<<");
  LogProblem("                                 : Member Code is " + MemberCodeOf(old) +
             "        <<<<<<<<<<<<");
  LogProblem("      (Could not find this Member in the Membership database)");
  LogProblem("                The Fund Code was: " + old.SWFUND.str());
  LogProblem("                   The Amount was: " + AmountText(old.SWAMOUNT));
  LogProblem("                     The Date was: " + old.SWDATE.str());
  LogProblem("      This transaction was NOT moved to the new database.");
  CountLeftBehind();
}

// The stem of the stewardship table open in area 16 ("STEWARD" in a fresh
// database), upper case, without directory and extension.
std::string CurrentStewardStem() {
  std::string name = TableFileName(kAreaSteward);
  const std::size_t slash = name.find_last_of("/\\:");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  return Upper(name);
}

// Area 16 is opened again over the table just written, as the database
// initialisation leaves it: alias "steward", its three indexes, fund order.
void ReopenCurrentSteward(const std::string& stem) {
  Select(kAreaSteward);
  USE(stem + ".DBN", &StewardBuf, sizeof(StewardBuf));
  Set_Alias_To("steward");
  OpenOrBuildIndex(StewardMemKey, stem + ".MEM NOCACHE", 2);
  OpenOrBuildIndex(StewardFunKey, stem + ".FUN NOCACHE", 1);
  OpenOrBuildIndex(StewardDteKey, stem + ".DTE NOCACHE", 3);
  SET_ORDER_TO(1);
  GoTop();
}

// The work areas of one file's conversion.
struct StewardAreas {
  int old_area;
  int new_area;
};

// The searches of every transaction, held only while a file's transactions
// are converted: their memory is back in the budget before the indexes are
// built.
struct StewardLookups {
  MemberKeys member_keys;
  RepeatedFind funds{kAreaFunds};
  std::string fund;  // the transaction's fund code, its room kept from one to the next
};

// `text` without the blanks around it, as Trim cuts it.
std::string_view TrimmedView(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "Converting record number N", its room kept from record to record; the
// number of the record after the last one shown is counted up in place.
class RecordCounter {
 public:
  const std::string& Text(long recno) {
    if (recno == shown_ + 1 && shown_ > 0) {
      std::size_t i = text_.size();
      while (i > kPrefix.size() && text_[i - 1] == '9') text_[--i] = '0';
      if (i == kPrefix.size()) {
        text_.insert(i, 1, '1');
      } else {
        ++text_[i - 1];
      }
    } else {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, recno).ptr;
      text_.resize(kPrefix.size());
      text_.append(digits, static_cast<std::size_t>(end - digits));
    }
    shown_ = recno;
    return text_;
  }

 private:
  static constexpr std::string_view kPrefix = "Converting record number ";
  std::string text_{kPrefix};
  long shown_ = 0;
};

// The old member key of a transaction.
std::string_view OldKeyOf(const OldStewardRec& old) {
  return old.SWKEY.view().substr(0, kOldKeyLength);
}

// `look_up` leaves MEMKEYS as the search of the transaction's old member
// key does.
template <typename LookUp>
void ConvertTransaction(const std::string& stem, const OldStewardRec& old, StewardLookups& lookups,
                        const StewardAreas& areas, int32_t* subject_key, const LookUp& look_up) {
  look_up();
  if (!Found()) {
    LogBadMember(old, stem);
    return;
  }
  const int32_t newkey = MemKeysBuf.NEWKEY;
  std::string& fund = lookups.fund;
  fund.assign(TrimmedView(old.SWFUND.view()));
  lookups.funds.Find(fund);
  if (!Found()) {
    LogBadFund(old, stem, newkey);
    return;
  }
  // Nearly every date is plain: it converts as it stands, without a problem
  // block that would name the member.
  DField date;
  const bool plain_date = ConvertPlainDate(old.SWDATE, &date);
  if (!plain_date && !DateCertainlyConverts(old.SWDATE) && newkey != *subject_key) {
    SetSubjectFromNewMember(newkey);
    *subject_key = newkey;
  }
  Select(areas.new_area);
  ClearRecord();
  StewardBuf.MEMBERKEY = newkey;
  StewardBuf.FUNDCODE = fund;
  StewardBuf.AMOUNT = old.SWAMOUNT;
  StewardBuf.DATE = plain_date ? date : ConvertDate("Stewardship Transaction", old.SWDATE);
  Append();
}

// `name` as the stage shows it (upper case), `disk_name` as the old
// directory spells it.
void ConvertStewardFile(const std::string& name, const std::string& disk_name,
                        const std::string& stem) {
  PrintLine("Converting data in the Steward file named " + stem);

  // A file of the current table's stem is written in place of that table:
  // area 16 is closed first, so that nothing is written over an open file,
  // and opened again once the new table and its indexes are complete.
  const bool replaces_current = AreaInUse(kAreaSteward) && stem == CurrentStewardStem();
  Select(kAreaSteward);
  if (replaces_current) {
    const std::vector<FieldDef> fields = Fields();
    USE("", nullptr, 0);
    CreateDbf(stem + ".DBN", fields);
  } else {
    CopyStruTo(stem + ".DBN");
  }

  StewardAreas areas{};
  Select(0);
  USE(stem + ".DBN ALIAS NEWSTEWARD", &StewardBuf, sizeof(StewardBuf));
  areas.new_area = CurrentArea();
  Select(0);
  USE(OldDataPath() + disk_name + " ALIAS OLDSTEWARD READONLY", &OldStewardBuf,
      sizeof(OldStewardBuf));
  areas.old_area = CurrentArea();
  PrintLine(name + " has a total of " + std::to_string(RecCount()) + " records to convert.");

  {
    StewardLookups lookups;
    GoTop();
    int32_t subject_key = 0;
    RecordCounter counter;
    ConvertLookingUpMembers(OldStewardBuf, lookups.member_keys, OldKeyOf, IndexWork::kSearches,
                            [&](long recno, const OldStewardRec& old, const auto& look_up) {
                              ShowAt(1, 25, counter.Text(recno));
                              ConvertTransaction(stem, old, lookups, areas, &subject_key, look_up);
                              Select(areas.old_area);
                            });
  }

  SelectAlias("NEWSTEWARD");
  CountNewRows(stem + ".DBN", RecCount());
  BuildStewardIndexes(stem);
  USE("", nullptr, 0);
  SelectAlias("OLDSTEWARD");
  USE("", nullptr, 0);
  if (replaces_current) {
    ReopenCurrentSteward(stem);
  } else if (AreaInUse(kAreaSteward)) {
    // NEWSTEWARD shares the stewardship buffer with area 16: read area 16's
    // own record into it again before anything there uses it.
    Select(kAreaSteward);
    GO(RecNo());
  }
  PrintLine("");
}

// The stem of an old file name: the name without its first ".DBG", upper
// case as DOS shows every name.
std::string StemOf(const std::string& name) {
  std::string stem = Upper(name);
  const std::size_t dbg = stem.find(".DBG");
  if (dbg != std::string::npos) stem.erase(dbg, 4);
  return stem;
}

// --- names found in the old directory ----------------------------------------
// A name found by the directory search is data: it becomes the names of four
// new files and text in the log. Only a DOS file name is used that way, so
// that no new file can be named outside the new directory (a "\" or a drive
// in the name), no option word can ride in with a blank, and no two old
// files become the same new one.

constexpr std::size_t kDosStemLength = 8;

bool DosNameCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// A name as the log and the console show it: control characters as "?", a
// long name cut short.
std::string Shown(const std::string& name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 32 || u == 127 ? '?' : c;
  }
  return out.size() > 40 ? out.substr(0, 37) + "..." : out;
}

// Why an old file is not converted: the two lines the log gives it; empty
// when it is converted. `converted` holds the stems already taken.
struct Refusal {
  std::string what;
  std::string why;
};

Refusal RefusalOf(const DirEntry& entry, const std::string& stem,
                  const std::map<std::string, std::string>& converted) {
  if (entry.link_elsewhere)
    return {"It links outside the old data directory",
            "only the files of that directory are converted"};
  if (entry.special)
    return {"It is not a file", "a device, a pipe or a socket holds no transactions"};
  // The search matched "*.DBG": the name ends with those four characters.
  const std::string own = entry.name.substr(0, entry.name.size() - 4);
  const bool dos_characters = !own.empty() && std::all_of(own.begin(), own.end(), [](char c) {
    return DosNameCharacter(static_cast<unsigned char>(c));
  });
  if (!dos_characters)
    return {"Its name is not a DOS file name",
            "letters, digits and  ! # $ % & ' ( ) - @ ^ _ ` { } ~  only"};
  if (own.size() > kDosStemLength)
    return {"Its name is longer than a DOS file name",
            "a name has at most 8 characters before .DBG"};
  if (const auto taken = converted.find(stem); taken != converted.end())
    return {"Its name differs only in case from " + Shown(taken->second),
            "both would become " + stem + ".DBN; only " + Shown(taken->second) + " was converted"};
  return {};
}

void LogRefusal(const std::string& disk_name, const Refusal& refusal) {
  PrintLine("The Steward file named " + Shown(disk_name) +
            " was NOT converted: see the problems list");
  PrintLine("");
  LogProblem("");
  LogProblem("Found an old Steward file named: " + Shown(disk_name));
  LogProblem("   >>>>>>>> " + refusal.what + "     <<<<<<<<<<<<");
  LogProblem("      (" + refusal.why + ")");
  LogProblem("      None of its transactions were moved to the new database.");
}

}  // namespace

void ConvertStewardship() {
  PrintLine("Converting Steward databases...");
  Select(kAreaFamily);
  SET_ORDER_TO(2);
  Select(kAreaMembers);
  SET_ORDER_TO(1);

  std::map<std::string, std::string> converted;  // stem -> the old file's name
  for (const DirEntry& entry : FindFiles(OldDataPath() + "*.DBG")) {
    // A directory of that name holds no transactions.
    if (entry.directory) continue;
    const std::string stem = StemOf(entry.name);
    const Refusal refusal = RefusalOf(entry, stem, converted);
    if (!refusal.what.empty()) {
      LogRefusal(entry.name, refusal);
      continue;
    }
    converted.emplace(stem, entry.name);
    ConvertStewardFile(Upper(entry.name), entry.name, stem);
  }
  PrintLine("Finished converting Steward database records");
}

}  // namespace dwx
