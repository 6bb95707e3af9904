// Record images of the old version's tables (DWX 5.6). The conversion reads
// them by field position only; the field names here are ours. Fields the
// conversion never reads are given plain names so that the images add up.
#pragma once

#include "toolkit/record.h"

namespace dwx {

#pragma pack(push, 1)

// CODES.DBF, work area 24, alias CODES.
struct OldCodesRec {
  uint8_t deleted;
  CField<3> CODECAT;  // "STW", "CLS", "DPT", "ORG", "POS"
  CField<6> CODEVAL;
  CField<20> CODEDESC;
};

// STATUS.DBF, work area 27, alias STATUS.
struct OldStatusRec {
  uint8_t deleted;
  CField<2> STATCODE;
  CField<1> STATMEMBER;  // "Y": counts as church member
  CField<20> STATDESC;
};

// PLEDGE.DBF, work area 26, alias PLEDGE.
struct OldPledgeRec {
  uint8_t deleted;
  CField<7> PLMEMKEY;
  CField<6> PLFUND;
  CField<1> PLSTATUS;  // blank: open
  DField PLOPENDATE;
  DField PLLASTDATE;
  DField PLCLOSEDATE;
  Real48 PLTOTAL;  // N 9,2
  Real48 PLPAID;   // N 9,2
};

// MEMBRSHP.DBF, work area 25, alias MEMBRSHP, read through MEMBYNUM.IND.
struct OldMemberRec {
  uint8_t deleted;
  CField<7> MBKEY;  // 1-5 family code, 6-7 member code
  CField<20> MBFAMNAME;
  CField<12> MBRELATION;
  CField<30> MBADDRNAME;
  CField<20> MBLAST;
  CField<20> MBFIRST;
  CField<10> MBTITLE;
  CField<6> MBSUBTITLE;
  CField<25> MBMAILADDR;
  CField<18> MBMAILCITY;
  CField<10> MBMAILSTATE;
  CField<10> MBMAILZIP;
  CField<25> MBRESADDR;
  CField<18> MBRESCITY;
  CField<10> MBRESSTATE;
  CField<10> MBRESZIP;
  CField<12> MBHOMEPHONE;
  CField<40> MBEMPLOYER;
  CField<40> MBOCCUP;
  CField<12> MBWORKPHONE;
  DField MBBIRTH;
  DField MBANNIV;
  CField<1> MBMARITAL;
  CField<1> MBSEX;
  CField<20> MBMAIDEN;  // not read
  CField<12> MBPOSITION;  // not read
  CField<4> MBDEPT;       // not read
  CField<2> MBSTATUS;
  DField MBJOINED;
  CField<10> MBHOWJOIN;
  CField<1> MBSHUTIN;
  CField<1> MBNEEDVISIT;
  CField<10> MBVISITA;
  CField<25> MBVISITB;
  DField MBVISITDATE;
  CField<1> MBCLASSFLAG;
  CField<6> MBGROUPID;
  CField<13> MBCLASS;
  DField MBCLASSJOIN;
  CField<10> MBCLASSPOS;  // not read
  CField<60> MBATTEND;    // one mark per calendar slot, "P" present
  CField<96> MBSIGS;      // sixteen interest-group codes of 6 characters
  CField<6> MBENVELOPE;
};

// DWXSETUP.DBF (or SYSTEM.DBF), work area 29, alias DWXSETUP; first record only.
struct OldSetupRec {
  uint8_t deleted;
  CField<40> SETCHURCH;   // not read
  CField<40> SETADDR1;    // not read
  CField<40> SETADDR2;    // not read
  CField<14> SETPHONE;    // not read
  CField<30> SETPASTOR;   // not read
  CField<7> SETVERSION;   // not read
  CField<1> SETLABELSIZE;
  CField<8> SETPASSWORD;
  CField<1> SETPAUSE;  // "Y": true
  CField<1> SETMONITOR;
  CField<36> SETPRINTCODES;
  CField<2> SETMERGETYPE;
  CField<120> SETSCRIPT;
  CField<8> SETLASTSTW;
  DField SETLASTPOST;  // not read
  CField<1> SETFLAG;   // not read
};

// An old stewardship file *.DBG, alias OLDSTEWARD.
struct OldStewardRec {
  uint8_t deleted;
  CField<15> SWKEY;  // 1-7 the old member key
  CField<6> SWFUND;
  Real48 SWAMOUNT;  // N 9,2
  DField SWDATE;
};

#pragma pack(pop)

static_assert(sizeof(OldCodesRec) == 33);
static_assert(sizeof(OldStatusRec) == 27);
static_assert(sizeof(OldPledgeRec) == 63);
static_assert(sizeof(OldMemberRec) == 728);
static_assert(sizeof(OldSetupRec) == 376);
static_assert(sizeof(OldStewardRec) == 41);

}  // namespace dwx
