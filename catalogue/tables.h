// The new database's tables: one record buffer type per table, the global
// buffer through which the programs read and write it, and its work area.
// Field order, types and widths are the file format the product's main
// program reads; the buffer sizes follow from them (see toolkit/record.h).
#pragma once

#include <cstdint>

#include "toolkit/record.h"

namespace dwx {

// Work areas of the new database (and of the old tables in convert).
enum WorkArea : int {
  kAreaAttend = 1,
  kAreaChStat = 2,
  kAreaConfig = 3,
  kAreaDateData = 4,
  kAreaDates = 5,
  kAreaFamily = 6,
  kAreaFunds = 7,
  kAreaMembers = 8,
  kAreaMemKeys = 9,
  kAreaOrgs = 10,
  kAreaPledges = 12,
  kAreaShepherd = 13,
  kAreaSigs = 14,
  kAreaSteward = 16,
  kAreaStwWork = 17,
  kAreaReports = 18,
};

// The free-slot mark that begins the name of a free ORGS or SIGS row.
constexpr char kFreeSlotMark = static_cast<char>(254);
constexpr int kPoolRows = 127;

#pragma pack(push, 1)

struct AttendRec {  // ATTEND.DBF
  uint8_t deleted;
  int32_t MEMBERKEY;  // N 7
  CField<20> SORTCODE;
  CField<3> GROUPCODE;
  DField JOINDATE;
  CField<32> ATTENDANCE;  // set field: Sundays present
};

struct ChStatRec {  // CH_STAT.DBF
  uint8_t deleted;
  CField<2> CODE;
  LField CH_MEMBER;
  CField<20> DESC;
};

struct ConfigRec {  // CONFIG.DBF (+ CONFIG.DBT)
  uint8_t deleted;
  CField<1> LABELSIZ;
  CField<8> PASSWORD;
  LField PAUSE;
  CField<1> MONITOR;
  CField<36> PRINTCODE;
  CField<2> MERGETYPE;
  int32_t SCRIPTREC;  // M
  CField<8> LASTSTW;
  CField<5> VERSION;
  DField SETUP_DATE;
  CField<20> FEDTAXID;
  CField<20> DEALER;
  int32_t LASTFAMKEY;  // N 7
  int32_t LASTMEMKEY;  // N 7
  CField<3> LASTSHEP;
  int32_t NUMBERMEM;  // N 6
  int32_t NUMBERFAM;  // N 6
};

struct DateDataRec {  // DATEDATA.DBF
  uint8_t deleted;
  CField<3> DATECODE;
  int32_t MEMBERKEY;
  DField DATE;
};

struct DatesRec {  // DATES.DBF
  uint8_t deleted;
  CField<3> DATECODE;
  CField<20> DATENAME;
};

struct FamilyRec {  // FAMILY.DBF
  uint8_t deleted;
  int32_t FAMILYKEY;
  CField<20> SORTNAME;
  CField<33> ADDRNAME;
  CField<33> RESADDR1;
  CField<33> RESADDR2;
  CField<33> RESADDR3;
  CField<10> RES_ZIP;
  CField<14> RESPHONE;
  CField<33> MAILADDR1;
  CField<33> MAILADDR2;
  CField<33> MAILADDR3;
  CField<10> MAIL_ZIP;
  CField<14> MAILPHONE;
  CField<33> ALTADDR1;
  CField<33> ALTADDR2;
  CField<33> ALTADDR3;
  CField<10> ALT_ZIP;
  CField<14> ALTPHONE;
  CField<1> MAILGOESTO;
  CField<3> SHEPCODE;
};

struct FundsRec {  // FUNDS.DBF
  uint8_t deleted;
  CField<10> CODE;
  CField<20> DESC;
};

struct MembersRec {  // MEMBERS.DBF
  uint8_t deleted;
  int32_t FAMILYKEY;
  int32_t MEMBERKEY;
  CField<10> FAMREL;
  CField<20> SORTNAME;
  CField<20> LASTNAME;
  CField<20> FIRSTNAME;
  CField<10> TITLE;
  CField<6> SUBTITLE;
  CField<20> NICKNAME;
  CField<11> SSN;
  int32_t ENVELOPE;  // N 6
  CField<40> EMPLOYER;
  CField<40> OCCUP;
  CField<14> WORKPHONE;
  CField<1> MARSTATUS;
  CField<1> SEX;
  CField<2> CHSTATUS;
  CField<10> HOWJOIN;
  LField SHUTIN;
  LField NEEDVISIT;
  CField<10> WHOVISIT;
  CField<25> VISITPUR;
  DField VSTDATE;
  CField<32> ORGS;  // set field: ORGS rows (n) and second marks (n + 127)
  CField<32> SIGS;  // set field: SIGS rows
};

struct MemKeysRec {  // MEMKEYS.DBF
  uint8_t deleted;
  CField<7> OLDKEY;
  int32_t NEWKEY;
};

struct OrgsSlot {
  CField<20> TITLE;
  CField<33> NAME;
  int32_t MEMBER;
};

struct OrgsRec {  // ORGS.DBF: TITLE1, NAME1, MEMBER1, ... MEMBER5 interleave
  uint8_t deleted;
  CField<3> GROUPCODE;
  CField<20> GROUPNAME;
  LField CLASS;
  OrgsSlot SLOT[5];
  CField<1> ATTENDTYPE;
  DField STARTDATE;
};

struct PledgesRec {  // PLEDGES.DBF
  uint8_t deleted;
  int32_t MEMBERKEY;
  CField<10> FUNDCODE;
  LField OPEN;
  DField DATEPLEDGE;
  DField LASTGIVEN;
  DField VOIDAFTER;
  Real48 PLGAMOUNT;  // N 9,2
  Real48 PLGPAID;    // N 9,2
};

struct ShepherdRec {  // SHEPHERD.DBF
  uint8_t deleted;
  CField<3> SHEPCODE;
  int32_t MEMBERKEY;
  CField<33> SHEPNAME;
  CField<14> SHEPPHONE;
};

struct SigsRec {  // SIGS.DBF
  uint8_t deleted;
  CField<3> SIGCODE;
  CField<20> SIGNAME;
};

struct StewardRec {  // the stewardship table stem.DBN
  uint8_t deleted;
  int32_t MEMBERKEY;
  CField<10> FUNDCODE;
  Real48 AMOUNT;  // N 9,2
  DField DATE;
};

struct StwWorkRec {  // STW_WORK.DBF
  uint8_t deleted;
  int32_t MEMBERKEY;
  CField<33> MEMBERNAME;
  CField<10> FUNDCODE;
  CField<20> FUNDNAME;
  Real48 AMOUNT;  // N 9,2
  DField DATE;    // defined with width 10, stored as 8
};

// REPORTS.DWX belongs to the main program; only its first field (a C field,
// the index key) matters here.
struct ReportsRec {
  uint8_t image[102];
};

#pragma pack(pop)

static_assert(sizeof(AttendRec) == 74);
static_assert(sizeof(ChStatRec) == 26);
static_assert(sizeof(ConfigRec) == 147);
static_assert(sizeof(DateDataRec) == 20);
static_assert(sizeof(DatesRec) == 26);
static_assert(sizeof(FamilyRec) == 450);
static_assert(sizeof(FundsRec) == 33);
static_assert(sizeof(MembersRec) == 369);
static_assert(sizeof(MemKeysRec) == 13);
static_assert(sizeof(OrgsRec) == 335);
static_assert(sizeof(PledgesRec) == 62);
static_assert(sizeof(ShepherdRec) == 58);
static_assert(sizeof(SigsRec) == 26);
static_assert(sizeof(StewardRec) == 33);
static_assert(sizeof(StwWorkRec) == 88);
static_assert(sizeof(ReportsRec) == 102);

// The record buffers, owned by the catalogue and shared by both programs.
extern AttendRec AttendBuf;
extern ChStatRec ChStatBuf;
extern ConfigRec ConfigBuf;
extern DateDataRec DateDataBuf;
extern DatesRec DatesBuf;
extern FamilyRec FamilyBuf;
extern FundsRec FundsBuf;
extern MembersRec MembersBuf;
extern MemKeysRec MemKeysBuf;
extern OrgsRec OrgsBuf;
extern PledgesRec PledgesBuf;
extern ShepherdRec ShepherdBuf;
extern SigsRec SigsBuf;
extern StewardRec StewardBuf;
extern StwWorkRec StwWorkBuf;
extern ReportsRec ReportsBuf;

}  // namespace dwx
