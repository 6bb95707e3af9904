// make_old_data: writes a complete data directory of the old version (DWX 5.6)
// for trying and testing the conversion: CODES, STATUS, PLEDGE, MEMBRSHP with
// MEMBYNUM.IND, the setup table, STW-WORK and stewardship files *.DBG.
//
//   make_old_data --dir D [--members N] [--seed S] [--clean] [--stw-work N]
//                 [--system] [--years 1990,1991] [--pledge-every N]
//                 [--gifts-per-member N] [--family-size N]
//
// Families have one to --family-size members (4: 2.5 on average); the old
// member key holds a five-digit family code and codes have gaps, so a family
// size of 4 gives at most about 166,000 members (33 allows 1,000,000), and
// asking for more stops with an error. There is one pledge for every
// --pledge-every members (2) and each stewardship file holds
// --gifts-per-member transactions a member (3).
//
// The same seed and options always give the same bytes. Unless --clean is
// given, a realistic share of the values is bad in the ways the conversion
// reports: partial and invalid dates, odd phone numbers, unknown marital,
// sex and church status codes, lower-case codes, deleted records, and pledges
// and transactions of members and funds that do not exist.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/old_tables.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

struct Options {
  std::string dir;
  int members = 40;
  uint64_t seed = 1;
  bool clean = false;
  int stw_work = 0;
  bool system_name = false;  // the setup table as SYSTEM.DBF
  std::vector<int> years = {1990, 1991};
  int pledge_every = 2;      // one pledge for every this many members
  int gifts_per_member = 3;  // transactions a member in each stewardship file
  int family_size = 4;       // members of the largest family (1..99)
};

// splitmix64: the same sequence on every host and library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(static_cast<int>(v.size()))];
  }

 private:
  uint64_t state_;
};

// --- the old layouts (the images of convert/old_tables.h) -----------------------

const std::vector<FieldDef> kCodesFields = {
    {"CODECAT", 'C', 3, 0}, {"CODEVAL", 'C', 6, 0}, {"CODEDESC", 'C', 20, 0}};
const std::vector<FieldDef> kStatusFields = {
    {"STATCODE", 'C', 2, 0}, {"STATMEMBER", 'C', 1, 0}, {"STATDESC", 'C', 20, 0}};
const std::vector<FieldDef> kPledgeFields = {{"PLMEMKEY", 'C', 7, 0},   {"PLFUND", 'C', 6, 0},
                                             {"PLSTATUS", 'C', 1, 0},   {"PLOPENDATE", 'D', 8, 0},
                                             {"PLLASTDATE", 'D', 8, 0}, {"PLCLOSEDAT", 'D', 8, 0},
                                             {"PLTOTAL", 'N', 9, 2},    {"PLPAID", 'N', 9, 2}};
const std::vector<FieldDef> kMemberFields = {
    {"MBKEY", 'C', 7, 0},       {"MBFAMNAME", 'C', 20, 0},  {"MBRELATION", 'C', 12, 0},
    {"MBADDRNAME", 'C', 30, 0}, {"MBLAST", 'C', 20, 0},     {"MBFIRST", 'C', 20, 0},
    {"MBTITLE", 'C', 10, 0},    {"MBSUBTITLE", 'C', 6, 0},  {"MBMAILADDR", 'C', 25, 0},
    {"MBMAILCITY", 'C', 18, 0}, {"MBMAILSTAT", 'C', 10, 0}, {"MBMAILZIP", 'C', 10, 0},
    {"MBRESADDR", 'C', 25, 0},  {"MBRESCITY", 'C', 18, 0},  {"MBRESSTATE", 'C', 10, 0},
    {"MBRESZIP", 'C', 10, 0},   {"MBHOMEPHON", 'C', 12, 0}, {"MBEMPLOYER", 'C', 40, 0},
    {"MBOCCUP", 'C', 40, 0},    {"MBWORKPHON", 'C', 12, 0}, {"MBBIRTH", 'D', 8, 0},
    {"MBANNIV", 'D', 8, 0},     {"MBMARITAL", 'C', 1, 0},   {"MBSEX", 'C', 1, 0},
    {"MBMAIDEN", 'C', 20, 0},   {"MBPOSITION", 'C', 12, 0}, {"MBDEPT", 'C', 4, 0},
    {"MBSTATUS", 'C', 2, 0},    {"MBJOINED", 'D', 8, 0},    {"MBHOWJOIN", 'C', 10, 0},
    {"MBSHUTIN", 'C', 1, 0},    {"MBNEEDVIS", 'C', 1, 0},   {"MBVISITA", 'C', 10, 0},
    {"MBVISITB", 'C', 25, 0},   {"MBVISITDAT", 'D', 8, 0},  {"MBCLASSFLG", 'C', 1, 0},
    {"MBGROUPID", 'C', 6, 0},   {"MBCLASS", 'C', 13, 0},    {"MBCLASSJOI", 'D', 8, 0},
    {"MBCLASSPOS", 'C', 10, 0}, {"MBATTEND", 'C', 60, 0},   {"MBSIGS", 'C', 96, 0},
    {"MBENVELOPE", 'C', 6, 0}};
const std::vector<FieldDef> kSetupFields = {
    {"SETCHURCH", 'C', 40, 0},  {"SETADDR1", 'C', 40, 0},  {"SETADDR2", 'C', 40, 0},
    {"SETPHONE", 'C', 14, 0},   {"SETPASTOR", 'C', 30, 0}, {"SETVERSION", 'C', 7, 0},
    {"SETLABEL", 'C', 1, 0},    {"SETPASSWD", 'C', 8, 0},  {"SETPAUSE", 'C', 1, 0},
    {"SETMONITOR", 'C', 1, 0},  {"SETPRINT", 'C', 36, 0},  {"SETMERGE", 'C', 2, 0},
    {"SETSCRIPT", 'C', 120, 0}, {"SETLASTSTW", 'C', 8, 0}, {"SETLASTPST", 'D', 8, 0},
    {"SETFLAG", 'C', 1, 0}};
const std::vector<FieldDef> kStewardFields = {
    {"SWKEY", 'C', 15, 0}, {"SWFUND", 'C', 6, 0}, {"SWAMOUNT", 'N', 9, 2}, {"SWDATE", 'D', 8, 0}};

OldCodesRec codes_buf;
OldStatusRec status_buf;
OldPledgeRec pledge_buf;
OldMemberRec member_buf;
OldSetupRec setup_buf;
OldStewardRec steward_buf;

// --- value pools -------------------------------------------------------------

const std::vector<std::string> kLastNames = {
    "ANDERSON", "BAKER",   "CARTER",  "DAVIDSON", "EVANS",     "FISCHER", "GARCIA", "HOLLAND",
    "IVERSON",  "JOHNSON", "KELLER",  "LARSEN",   "MILLER",    "NGUYEN",  "OLSEN",  "PETERSON",
    "QUINN",    "ROBERTS", "SCHMIDT", "THOMPSON", "UNDERWOOD", "VOGEL",   "WAGNER", "YOUNG"};
const std::vector<std::string> kMaleNames = {"JAMES", "JOHN",    "ROBERT", "MICHAEL", "WILLIAM",
                                             "DAVID", "RICHARD", "THOMAS", "PAUL",    "MARK"};
const std::vector<std::string> kFemaleNames = {"MARY",      "PATRICIA", "LINDA",    "BARBARA",
                                               "ELIZABETH", "SUSAN",    "MARGARET", "DOROTHY",
                                               "NANCY",     "KAREN"};
const std::vector<std::string> kStreets = {
    "MAIN ST", "OAK AVE",  "ELM ST",    "CHURCH RD",       "MAPLE DR",
    "HIGH ST", "PARK AVE", "MILL LANE", "LAKE SHORE BLVD", "WASHINGTON ST"};
struct Town {
  const char* city;
  const char* state;
  const char* zip;
  const char* area;
};
const std::vector<Town> kTowns = {
    {"SPRINGFIELD", "OH", "45501", "937"},     {"RALEIGH", "NC", "27601", "919"},
    {"GREENSBORO", "NC", "27401", "336"},      {"NORTH RIDGEVILLE", "OH", "44039", "440"},
    {"FORT WAYNE", "INDIANA", "46802", "260"}, {"SAINT PETERSBURG", "FLORIDA", "33701", "727"}};
const std::vector<std::string> kEmployers = {"COUNTY SCHOOLS",
                                             "FIRST NATIONAL BANK",
                                             "ACME TOOL & DIE",
                                             "SELF",
                                             "CITY HOSPITAL",
                                             "RETIRED",
                                             ""};
const std::vector<std::string> kOccupations = {"TEACHER", "CLERK",    "MACHINIST", "NURSE",
                                               "FARMER",  "ENGINEER", "HOMEMAKER", ""};

struct Code {
  const char* cat;
  const char* val;
  const char* desc;
};
const std::vector<Code> kCodes = {{"STW", "GEN", "General Fund"},
                                  {"STW", "BLD", "Building Fund"},
                                  {"STW", "MIS", "Missions"},
                                  {"STW", "  BEN", "Benevolence"},
                                  {"CLS", "AB", "Adult Bible Class"},
                                  {"CLS", "YA", "Young Adults"},
                                  {"CLS", "SR", "Seniors Class"},
                                  {"ORG", "CHOIR", "Chancel Choir"},
                                  {"ORG", "YOUTH", "Youth Fellowship"},
                                  {"ORG", "WOMEN", "Womens Circle"},
                                  {"ORG", "MENS", "Mens Breakfast"},
                                  {"DPT", "ED", "Education"},
                                  {"POS", "ELD", "Elder"},
                                  {"POS", "DCN", "Deacon"}};
const std::vector<std::string> kFunds = {"GEN", "BLD", "MIS", "BEN"};
const std::vector<std::string> kClasses = {"AB", "YA", "SR"};
const std::vector<std::string> kGroups = {"CHOIR", "YOUTH", "WOMEN", "MENS"};

struct Status {
  const char* code;
  const char* member;
  const char* desc;
};
const std::vector<Status> kStatuses = {{"AC", "Y", "Active Member"},
                                       {"IN", "N", "Inactive Member"},
                                       {"RM", "Y", "Resident Member"},
                                       {"VI", "N", "Visitor"}};

std::string Two(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}
std::string Digits(Random& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + r.Below(10));
  return s;
}

// A date text of the old table with its century.
void SetDate(DField& f, int year, int month, int day) {
  f.set(Two(month) + "/" + Two(day) + "/" + Two(year % 100), year / 100);
}

// A date that is blank, good, or (unless clean) partial or invalid.
void MakeDate(Random& r, const Options& o, DField& f, int first_year, int last_year,
              int blank_percent) {
  if (r.Chance(blank_percent)) {
    f.set("  /  /  ");
    return;
  }
  const int year = first_year + r.Below(last_year - first_year + 1);
  const int month = 1 + r.Below(12);
  const int day = 1 + r.Below(28);
  if (!o.clean && r.Chance(6)) {
    const std::string yy = Two(year % 100);
    switch (r.Below(5)) {
      case 0:
        f.set(Two(month) + "/  /  ", year / 100);
        return;  // month only
      case 1:
        f.set("  /" + Two(day) + "/" + yy, year / 100);
        return;  // no month
      case 2:
        f.set("13/" + Two(day) + "/" + yy, year / 100);
        return;  // month 13
      case 3:
        f.set(Two(month) + "/32/" + yy, year / 100);
        return;  // day 32
      default:
        f.set(Two(month) + "/  /" + yy, year / 100);
        return;  // no day: first
    }
  }
  SetDate(f, year, month, day);
}

std::string MakePhone(Random& r, const Options& o, const Town& town, int blank_percent) {
  if (r.Chance(blank_percent)) return "";
  const std::string area = town.area;
  const std::string a = "555", b = Digits(r, 4);
  if (!o.clean && r.Chance(8)) {
    switch (r.Below(3)) {
      case 0:
        return a + "-" + b + "5";  // one digit too many
      case 1:
        return "CALL OFFICE";  // no digits at all: left blank
      default:
        return a + "-" + b.substr(0, 3);
    }
  }
  // Every form fits the old 12-character field.
  switch (r.Below(6)) {
    case 0:
      return area + "-" + a + "-" + b;
    case 1:
      return "(" + area + ")" + a + b;
    case 2:
      return "1 " + area + a + b;
    case 3:
      return a + "-" + b;
    case 4:
      return "1-" + a + "-" + b;
    default:
      return area + a + b;
  }
}

void Open(const std::string& file, void* buf, int size, const std::vector<FieldDef>& fields) {
  if (RecordImageSize(fields) != size) {
    std::fprintf(stderr, "make_old_data: layout of %s does not match its record image\n",
                 file.c_str());
    std::exit(2);
  }
  CreateDbf(file, fields);
  Select(0);
  USE(file, buf, size);
}

void AppendRow(bool deleted) {
  Append();
  if (deleted) DeleteRecord();
}

void Close() {
  USE("", nullptr, 0);
}

void WriteCodes(const Options& o) {
  Open("CODES.DBF", &codes_buf, sizeof(codes_buf), kCodesFields);
  for (const Code& c : kCodes) {
    ClearRecord();
    codes_buf.CODECAT = c.cat;
    codes_buf.CODEVAL = c.val;
    codes_buf.CODEDESC = c.desc;
    AppendRow(false);
  }
  if (!o.clean) {
    ClearRecord();  // a category typed in lower case: the run asks about it
    codes_buf.CODECAT = "cls";
    codes_buf.CODEVAL = "KIDS";
    codes_buf.CODEDESC = "Childrens Class";
    AppendRow(false);
    ClearRecord();
    codes_buf.CODECAT = "STW";
    codes_buf.CODEVAL = "OLD";
    codes_buf.CODEDESC = "Closed Fund";
    AppendRow(true);  // a code deleted long ago
  }
  Close();
}

void WriteStatus() {
  Open("STATUS.DBF", &status_buf, sizeof(status_buf), kStatusFields);
  for (const Status& s : kStatuses) {
    ClearRecord();
    status_buf.STATCODE = s.code;
    status_buf.STATMEMBER = s.member;
    status_buf.STATDESC = s.desc;
    AppendRow(false);
  }
  Close();
}

struct Person {
  std::string key;
  bool deleted;
};

// What the members of one family share: the family code, the last name, the
// address and the home phone.
struct Household {
  std::string famcode;
  std::string last;
  const Town* town;
  std::string street;
  bool po_box;
  std::string home;
  int size;
};

Household MakeHousehold(Random& r, const Options& o, int family) {
  Household h;
  h.famcode = std::string(5 - std::to_string(family).size(), '0') + std::to_string(family);
  h.last = r.Pick(kLastNames);
  h.town = &r.Pick(kTowns);
  h.street = std::to_string(100 + r.Below(9900)) + " " + r.Pick(kStreets);
  h.po_box = r.Chance(20);
  h.home = MakePhone(r, o, *h.town, 10);
  h.size = 1 + r.Below(o.family_size);
  return h;
}

// Member m's names, addresses, phones and work.
void FillIdentity(Random& r, const Options& o, const Household& h, int m, bool male,
                  const std::string& first, const std::string& family_name, OldMemberRec& b) {
  const Town& town = *h.town;
  b.MBKEY = h.famcode + Two(m);
  b.MBFAMNAME = family_name;
  b.MBRELATION = m == 1 ? "HEAD" : m == 2 ? "SPOUSE" : male ? "SON" : "DAUGHTER";
  b.MBADDRNAME = (h.size > 1 ? "MR. & MRS. " : male ? "MR. " : "MS. ") + first + " " + h.last;
  b.MBLAST = h.last;
  b.MBFIRST = first;
  b.MBTITLE = m > 2 ? "" : male ? "MR." : "MRS.";
  b.MBSUBTITLE = r.Chance(5) ? "JR." : "";
  b.MBMAILADDR = h.po_box ? "P.O. BOX " + std::to_string(1 + r.Below(999)) : "";
  b.MBMAILCITY = h.po_box ? town.city : "";
  b.MBMAILSTATE = h.po_box ? town.state : "";
  b.MBMAILZIP = h.po_box ? town.zip : "";
  b.MBRESADDR = h.street;
  b.MBRESCITY = town.city;
  b.MBRESSTATE = town.state;
  b.MBRESZIP = town.zip;
  b.MBHOMEPHONE = h.home;
  b.MBEMPLOYER = m <= 2 ? r.Pick(kEmployers) : "";
  b.MBOCCUP = m <= 2 ? r.Pick(kOccupations) : "";
  b.MBWORKPHONE = m <= 2 ? MakePhone(r, o, town, 50) : "";
}

// Member m's dates, marital state, sex, status and joining; unless the data
// is to be clean, some codes are ones the conversion must log.
void FillPersonal(Random& r, const Options& o, const Household& h, int m, bool male,
                  OldMemberRec& b) {
  const bool adult = m <= 2;
  MakeDate(r, o, b.MBBIRTH, adult ? 1920 : 1965, adult ? 1960 : 1985, 15);
  MakeDate(r, o, b.MBANNIV, 1945, 1988, adult && h.size > 1 ? 20 : 100);
  std::string marital =
      adult ? (h.size > 1 ? "Y" : r.Pick(std::vector<std::string>{"N", "D", "W", ""})) : "N";
  std::string sex = male ? "M" : "F";
  std::string status = r.Pick(std::vector<std::string>{"AC", "AC", "AC", "IN", "RM", "VI"});
  if (!o.clean) {
    if (r.Chance(4)) marital = r.Pick(std::vector<std::string>{"X", "m", "2"});
    if (r.Chance(4)) sex = r.Pick(std::vector<std::string>{"f", "m", "U"});
    if (r.Chance(4)) status = r.Pick(std::vector<std::string>{"ZZ", "ac", "X"});
    if (r.Chance(3)) status = "";
  }
  b.MBMARITAL = marital;
  b.MBSEX = sex;
  b.MBMAIDEN = !male && m == 2 ? r.Pick(kLastNames) : "";
  b.MBPOSITION = m == 1 && r.Chance(15) ? "ELDER" : "";
  b.MBDEPT = "";
  b.MBSTATUS = status;
  MakeDate(r, o, b.MBJOINED, 1950, 1991, 10);
  b.MBHOWJOIN = r.Pick(std::vector<std::string>{"BAPTISM", "TRANSFER", "PROFESSION", ""});
}

// A member's visits, class and its attendance, groups and envelope; unless
// the data is to be clean, some name a class or a group no code lists.
void FillChurchLife(Random& r, const Options& o, OldMemberRec& b) {
  b.MBSHUTIN = r.Chance(5) ? "Y" : "N";
  b.MBNEEDVISIT = r.Chance(10) ? "Y" : "N";
  b.MBVISITA = r.Chance(10) ? "ILLNESS" : "";
  b.MBVISITB = r.Chance(10) ? "PASTOR AND THE VISITATION TEAM" : "";
  MakeDate(r, o, b.MBVISITDATE, 1988, 1991, 80);
  const bool in_class = r.Chance(45);
  b.MBCLASSFLAG = in_class && r.Chance(30) ? "Y" : "N";
  b.MBGROUPID = in_class ? "GRP" + Digits(r, 3) : "";
  std::string cls = in_class ? r.Pick(kClasses) : "";
  if (in_class && !o.clean && r.Chance(10)) cls = "NEWCOMERS";  // a class no code lists
  b.MBCLASS = cls;
  if (in_class) {
    MakeDate(r, o, b.MBCLASSJOIN, 1980, 1991, 30);
  } else {
    b.MBCLASSJOIN.set("  /  /  ");
  }
  b.MBCLASSPOS = "";
  std::string attend(60, ' ');
  if (in_class) {
    for (char& c : attend) c = r.Chance(60) ? 'P' : ' ';
  }
  b.MBATTEND = attend;
  std::string sigs;
  for (const std::string& g : kGroups) {
    if (r.Chance(25)) sigs += g + std::string(6 - g.size(), ' ');
  }
  if (!o.clean && r.Chance(5)) sigs += "GOLF  ";  // a group no code lists
  b.MBSIGS = sigs;
  b.MBENVELOPE = r.Chance(70) ? std::string(r.Chance(50) ? "00" : "") + Digits(r, 3) : "";
}

std::vector<Person> WriteMembers(Random& r, const Options& o) {
  struct Row {
    OldMemberRec rec;
    bool deleted;
  };
  std::vector<Row> rows;
  std::vector<Person> people;
  int family = 0;
  constexpr int kLastFamilyCode = 99999;
  while (static_cast<int>(rows.size()) < o.members) {
    family += 1 + r.Below(2);  // family codes have gaps, as after years of use
    if (family > kLastFamilyCode) break;
    const Household h = MakeHousehold(r, o, family);
    std::string family_name;
    for (int m = 1; m <= h.size && static_cast<int>(rows.size()) < o.members; ++m) {
      Row row{};
      OldMemberRec& b = row.rec;
      const bool male = m == 1 ? r.Chance(70) : m == 2 ? false : r.Chance(50);
      const std::string first = r.Pick(male ? kMaleNames : kFemaleNames);
      if (m == 1) family_name = h.last + ", " + first;  // the head names the family
      FillIdentity(r, o, h, m, male, first, family_name, b);
      FillPersonal(r, o, h, m, male, b);
      FillChurchLife(r, o, b);
      row.deleted = !o.clean && r.Chance(4);
      rows.push_back(row);
      people.push_back({b.MBKEY.str(), row.deleted});
    }
  }
  // The old program kept no order on disk: records are in the order they
  // were typed, which the index puts right again.
  for (std::size_t i = rows.size(); i > 1; --i) {
    std::swap(rows[i - 1], rows[r.Below(static_cast<int>(i))]);
  }
  Open("MEMBRSHP.DBF", &member_buf, sizeof(member_buf), kMemberFields);
  for (const Row& row : rows) {
    member_buf = row.rec;
    member_buf.deleted = 0;
    AppendRow(row.deleted);
  }
  GoTop();
  Index_On([] { return std::string(member_buf.MBKEY.s, 7); }, "MEMBYNUM.IND");
  Close();
  return people;
}

// The key of a member that exists (deleted ones included), or one that
// never did.
std::string SomeMemberKey(Random& r, const Options& o, const std::vector<Person>& people) {
  if (people.empty() || (!o.clean && r.Chance(3))) return "99999" + Two(1 + r.Below(9));
  // Now and then a member deleted since: the old program kept their records.
  for (;;) {
    const Person& p = r.Pick(people);
    if (!p.deleted || (!o.clean && r.Chance(25))) return p.key;
  }
}

std::string SomeFund(Random& r, const Options& o) {
  if (!o.clean && r.Chance(5)) return r.Pick(std::vector<std::string>{"XYZ", "gen", "OLD"});
  return r.Pick(kFunds);
}

void WritePledges(Random& r, const Options& o, const std::vector<Person>& people) {
  Open("PLEDGE.DBF", &pledge_buf, sizeof(pledge_buf), kPledgeFields);
  const int count = static_cast<int>(people.size()) / o.pledge_every;
  for (int i = 0; i < count; ++i) {
    ClearRecord();
    pledge_buf.PLMEMKEY = SomeMemberKey(r, o, people);
    pledge_buf.PLFUND = SomeFund(r, o);
    pledge_buf.PLSTATUS = r.Chance(25) ? "C" : "";
    MakeDate(r, o, pledge_buf.PLOPENDATE, 1989, 1991, 5);
    MakeDate(r, o, pledge_buf.PLLASTDATE, 1990, 1991, 20);
    MakeDate(r, o, pledge_buf.PLCLOSEDATE, 1991, 1992, 30);
    const double total = 50.0 * (1 + r.Below(60)) + (r.Chance(20) ? 0.5 : 0.0);
    pledge_buf.PLTOTAL = total;
    pledge_buf.PLPAID = total * r.Below(101) / 100.0;
    AppendRow(!o.clean && r.Chance(4));
  }
  Close();
}

void WriteSetup(const Options& o) {
  Open(o.system_name ? "SYSTEM.DBF" : "DWXSETUP.DBF", &setup_buf, sizeof(setup_buf), kSetupFields);
  ClearRecord();
  setup_buf.SETCHURCH = "GRACE COMMUNITY CHURCH";
  setup_buf.SETADDR1 = "400 CHURCH RD";
  setup_buf.SETADDR2 = "SPRINGFIELD, OH  45501";
  setup_buf.SETPHONE = "(937) 555-0100";
  setup_buf.SETPASTOR = "REV. JOHN MILLER";
  setup_buf.SETVERSION = "5.6";
  setup_buf.SETLABELSIZE = "1";
  setup_buf.SETPASSWORD = "GRACE";
  setup_buf.SETPAUSE = "Y";
  setup_buf.SETMONITOR = "C";
  setup_buf.SETPRINTCODES = "\\027E";
  setup_buf.SETMERGETYPE = "WP";
  setup_buf.SETSCRIPT = "Dear Friend,";
  setup_buf.SETLASTSTW = o.years.empty() ? "" : std::to_string(o.years.back());
  SetDate(setup_buf.SETLASTPOST, 1991, 12, 29);
  setup_buf.SETFLAG = "N";
  AppendRow(false);
  Close();
}

void WriteSteward(Random& r, const Options& o, const std::vector<Person>& people,
                  const std::string& file, int year, int count) {
  Open(file, &steward_buf, sizeof(steward_buf), kStewardFields);
  for (int i = 0; i < count; ++i) {
    ClearRecord();
    // Characters 8-15 of the key are the old program's own; the conversion
    // reads only the member key before them.
    steward_buf.SWKEY = SomeMemberKey(r, o, people) + Digits(r, 4);
    steward_buf.SWFUND = SomeFund(r, o);
    steward_buf.SWAMOUNT = 5.0 * (1 + r.Below(40)) + (r.Chance(30) ? 0.25 : 0.0);
    DField date;
    MakeDate(r, o, date, year, year, 0);
    steward_buf.SWDATE = date;
    AppendRow(!o.clean && r.Chance(3));
  }
  Close();
}

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--dir" && value(&v)) {
      o->dir = v;
    } else if (a == "--members" && value(&v)) {
      o->members = std::atoi(v.c_str());
    } else if (a == "--seed" && value(&v)) {
      o->seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--stw-work" && value(&v)) {
      o->stw_work = std::atoi(v.c_str());
    } else if (a == "--years" && value(&v)) {
      o->years.clear();
      for (std::size_t p = 0; p < v.size();) {
        const std::size_t comma = v.find(',', p);
        o->years.push_back(std::atoi(v.substr(p, comma - p).c_str()));
        p = comma == std::string::npos ? v.size() : comma + 1;
      }
    } else if (a == "--pledge-every" && value(&v)) {
      o->pledge_every = std::atoi(v.c_str());
    } else if (a == "--gifts-per-member" && value(&v)) {
      o->gifts_per_member = std::atoi(v.c_str());
    } else if (a == "--family-size" && value(&v)) {
      o->family_size = std::atoi(v.c_str());
    } else if (a == "--clean") {
      o->clean = true;
    } else if (a == "--system") {
      o->system_name = true;
    } else {
      return false;
    }
  }
  return !o->dir.empty() && o->members >= 0 && o->stw_work >= 0 && o->pledge_every >= 1 &&
         o->gifts_per_member >= 0 && o->family_size >= 1 && o->family_size <= 99;
}

int Main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: make_old_data --dir D [--members N] [--seed S] [--clean]\n"
                 "                     [--stw-work N] [--system] [--years 1990,1991]\n"
                 "                     [--pledge-every N] [--gifts-per-member N]\n"
                 "                     [--family-size N]\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(o.dir, ec);
  std::filesystem::current_path(o.dir, ec);
  if (ec) {
    std::fprintf(stderr, "make_old_data: cannot use directory %s\n", o.dir.c_str());
    return 1;
  }
  InitIndexEngine();
  // The tables' headers carry their last update: the end of the old data's
  // last year, whatever day the data are made.
  SetClockDate(o.years.empty() ? 1991 : o.years.back(), 12, 30);
  Random r(o.seed);
  WriteCodes(o);
  WriteStatus();
  const std::vector<Person> people = WriteMembers(r, o);
  if (static_cast<int>(people.size()) < o.members) {
    std::fprintf(stderr,
                 "make_old_data: the family codes hold only %zu members of families of up to %d;"
                 " give a larger --family-size\n",
                 people.size(), o.family_size);
    return 1;
  }
  WritePledges(r, o, people);
  WriteSetup(o);
  for (int year : o.years) {
    WriteSteward(r, o, people, std::to_string(year) + ".DBG", year,
                 static_cast<int>(people.size()) * o.gifts_per_member);
  }
  WriteSteward(r, o, people, "STW-WORK.DBF", o.years.empty() ? 1991 : o.years.back(), o.stw_work);
  return 0;
}

}  // namespace
}  // namespace dwx

int main(int argc, char** argv) {
  dwx::ProgramExit(dwx::Main(argc, argv));
}
