#include "catalogue/default_rows.h"

#include <string>
#include <utility>

#include "catalogue/definitions.h"
#include "catalogue/tables.h"
#include "toolkit/dates.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

// The pool number n as its code: right-justified in three characters.
std::string PoolCode(int n) {
  return Str(n, 3);
}

// The free-slot mark as a pool name (the engine pads it with blanks).
const std::string kFreeName(1, kFreeSlotMark);

// Runs `fill` on the pool table `t`, just created, opened in the first free
// work area with the commit after every write switched off, and returns to
// the area that was current.
template <typename Fill>
void FillPool(const TableSheet& t, Fill fill) {
  const int previous = CurrentArea();
  SetFlush(false);
  Select(0);
  USE(t.use_name, t.buffer, t.size);
  fill();
  USE("", nullptr, 0);
  SetFlush(true);
  Select(previous);
}

}  // namespace

void ChStatRows() {
  ClearRecord();
  struct Row {
    const char* code;
    bool member;
    const char* desc;
  };
  for (const Row& r : {Row{"RM", true, "Resident Member"}, Row{"NM", true, "Non-Resident Member"},
                       Row{"PR", false, "Prospect"}}) {
    ChStatBuf.CODE = r.code;
    ChStatBuf.CH_MEMBER = r.member;
    ChStatBuf.DESC = r.desc;
    Append();
  }
}

void ConfigRow() {
  ClearRecord();
  ConfigBuf.LABELSIZ = "5";
  ConfigBuf.PAUSE = false;
  ConfigBuf.MONITOR = "C";
  ConfigBuf.PRINTCODE = "027015000000000000027018000000000000";
  ConfigBuf.MERGETYPE = "WS";
  ConfigBuf.LASTSTW = "STEWARD";
  const NewYear new_year = ThisNewYear();
  ConfigBuf.SETUP_DATE.set(new_year.date, new_year.century);
  ConfigBuf.LASTFAMKEY = 0;
  ConfigBuf.LASTMEMKEY = 0;
  ConfigBuf.NUMBERMEM = 0;
  ConfigBuf.NUMBERFAM = 0;
  Append();
}

void DatesRows() {
  ClearRecord();
  for (auto [code, name] : {std::pair{"  1", "Birthday"}, std::pair{"  2", "Wedding Anniversary"},
                            std::pair{"  3", "Church Membership"}}) {
    DatesBuf.DATECODE = code;
    DatesBuf.DATENAME = name;
    Append();
  }
}

void FundsRow() {
  ClearRecord();
  FundsBuf.CODE = "GENERALFND";
  FundsBuf.DESC = "General Fund";
  Append();
}

void PledgesRow() {
  Append();
}

void OrgsPool() {
  FillPool(kOrgsTable, [] {
    ClearRecord();
    for (int n = 1; n <= kPoolRows; ++n) {
      OrgsBuf.GROUPCODE = PoolCode(n);
      OrgsBuf.GROUPNAME = kFreeName;
      Append();
    }
    GO(1);
    OrgsBuf.GROUPNAME = "Church Body";
    OrgsBuf.ATTENDTYPE = "S";
    OrgsBuf.CLASS = true;
    const NewYear new_year = ThisNewYear();
    OrgsBuf.STARTDATE.set(FirstSundayFrom(new_year.date), new_year.century);
    REPLACE();
  });
}

void SigsPool() {
  FillPool(kSigsTable, [] {
    SigsBuf.SIGCODE = PoolCode(1);
    SigsBuf.SIGNAME = "Scouting";
    Append();
    for (int n = 2; n <= kPoolRows; ++n) {
      SigsBuf.SIGCODE = PoolCode(n);
      SigsBuf.SIGNAME = kFreeName;
      Append();
    }
  });
}

}  // namespace dwx
