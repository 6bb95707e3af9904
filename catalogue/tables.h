// The new database's data sheets: one block per table with its fields (type,
// width, decimals and role), its record buffer, its indexes (file, key maker,
// slot), its default rows, the work area it is opened in and its caption.
// Field order, types and widths are the file format the product's main
// program reads; the record buffers are made from the same field lists
// (catalogue/sheet.h), so adding a field or an index is an edit here.
#pragma once

#include <cstdint>

#include "catalogue/default_rows.h"
#include "catalogue/keys.h"
#include "catalogue/sheet.h"
#include "toolkit/record.h"

namespace dwx {

// Work areas of the new database (and of the old tables in convert).
enum WorkArea : int {
  // Code selects a table by these numbers, as CheckChurchStatus does with Select(kAreaChStat), so
  // two tables that are open together cannot share one.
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
  // The numbers are not consecutive: 11 and 15 have no name here. An area number is therefore not
  // a position in kTableSheets; PLEDGES has area 12 but stands at position 10, counted from 0.
  kAreaPledges = 12,
  kAreaShepherd = 13,
  kAreaSigs = 14,
  kAreaSteward = 16,
  kAreaStwWork = 17,
  kAreaReports = 18,
};

// The free-slot mark that begins the name of a free ORGS or SIGS row.
constexpr char kFreeSlotMark = static_cast<char>(254);
// Rows in each of the ORGS and SIGS pools. A member's ORGS set marks row n as n and again as n +
// kPoolRows, so row 1 has the marks 1 and 128, and row 127 has 127 and 254. The set field's 32
// bytes have 256 bits; at one bit a mark, a pool of 128 rows would need mark 256, one past the
// last bit, 255.
constexpr int kPoolRows = 127;

// A table's record buffer type, made from its field list: the deletion flag,
// then one member per field (toolkit/record.h draws the image).
#define DWX_RECORD(Rec, FIELDS)         \
  _Pragma("pack(push, 1)") struct Rec { \
    uint8_t deleted;                    \
    FIELDS(DWX_RECORD_MEMBER)           \
  };                                    \
  _Pragma("pack(pop)")

// --- ATTEND.DBF ---------------------------------------------------------------

#define DWX_ATTEND_FIELDS(X)      \
  X(MEMBERKEY, 'N', 7, 0, kLink)  \
  X(SORTCODE, 'C', 20, 0, kValue) \
  X(GROUPCODE, 'C', 3, 0, kLink)  \
  X(JOINDATE, 'D', 8, 0, kValue)  \
  X(ATTENDANCE, 'C', 32, 0, kSet) /* the Sundays present */
// Packing to one byte removes padding, so the offsets follow from the field list alone: deleted
// lies at 0 and MEMBERKEY at 1. Reordering the list moves the members of this struct and the
// columns of the file together.
DWX_RECORD(AttendRec, DWX_ATTEND_FIELDS)
extern AttendRec AttendBuf;
// Being inline, this is one array for the whole program, so .fields below refers to the same rows
// whichever source file uses the sheet.
inline constexpr FieldSheet kAttendFields[] = {DWX_ATTEND_FIELDS(DWX_FIELD_SHEET)};
// The third value is the slot that a table's .order refers to, not the place in this list. The two
// agree here, but not in kFamilyIndexes or kStewardIndexes.
inline constexpr IndexSheet kAttendIndexes[] = {
    {"ATTEND_G.IND", AttendGKey, 1, "", IndexUse::kWithTable},
    {"ATTEND_M.IND", AttendMKey, 2, "", IndexUse::kWithTable},
};
// Slot 2, ATTEND_M.IND, is the controlling index. Designated initialisers must follow the order in
// which TableSheet declares its members, and one that is left out, such as .first_rows here, keeps
// its default.
inline constexpr TableSheet kAttendTable{
    .file = "ATTEND.DBF",
    .use_name = "ATTEND",
    .title = "ATTENDANCE",
    .caption = "class and organisation memberships with their attendance",
    .kind = TableKind::kCore,
    .area = kAreaAttend,
    .buffer = &AttendBuf,
    .size = sizeof(AttendRec),
    .fields = kAttendFields,
    .indexes = kAttendIndexes,
    .order = 2,
};

// --- CH_STAT.DBF --------------------------------------------------------------

#define DWX_CH_STAT_FIELDS(X)     \
  X(CODE, 'C', 2, 0, kKey)        \
  X(CH_MEMBER, 'L', 1, 0, kValue) \
  X(DESC, 'C', 20, 0, kValue)
DWX_RECORD(ChStatRec, DWX_CH_STAT_FIELDS)
extern ChStatRec ChStatBuf;
inline constexpr FieldSheet kChStatFields[] = {DWX_CH_STAT_FIELDS(DWX_FIELD_SHEET)};
inline constexpr IndexSheet kChStatIndexes[] = {
    {"CH_STAT.IND", ChStatKey, 1, "", IndexUse::kWithTable},
};
// The conversion looks up a member's status code in this table, so its rows decide which members
// get an unknown status line in the problem log.
inline constexpr TableSheet kChStatTable{
    .file = "CH_STAT.DBF",
    .use_name = "CH_STAT",
    .title = "CHURCH STATUS",
    .caption = "church status codes",
    .kind = TableKind::kCore,
    .area = kAreaChStat,
    .buffer = &ChStatBuf,
    .size = sizeof(ChStatRec),
    .fields = kChStatFields,
    .indexes = kChStatIndexes,
    .order = 0,
    .first_rows = ChStatRows,
};

// --- CONFIG.DBF (+ CONFIG.DBT) ------------------------------------------------

#define DWX_CONFIG_FIELDS(X)       \
  X(LABELSIZ, 'C', 1, 0, kValue)   \
  X(PASSWORD, 'C', 8, 0, kValue)   \
  X(PAUSE, 'L', 1, 0, kValue)      \
  X(MONITOR, 'C', 1, 0, kValue)    \
  X(PRINTCODE, 'C', 36, 0, kValue) \
  X(MERGETYPE, 'C', 2, 0, kValue)  \
  X(SCRIPTREC, 'M', 10, 0, kValue) \
  X(LASTSTW, 'C', 8, 0, kValue)    \
  X(VERSION, 'C', 5, 0, kValue)    \
  X(SETUP_DATE, 'D', 8, 0, kValue) \
  X(FEDTAXID, 'C', 20, 0, kValue)  \
  X(DEALER, 'C', 20, 0, kValue)    \
  X(LASTFAMKEY, 'N', 7, 0, kValue) \
  X(LASTMEMKEY, 'N', 7, 0, kValue) \
  X(LASTSHEP, 'C', 3, 0, kValue)   \
  X(NUMBERMEM, 'N', 6, 0, kValue)  \
  X(NUMBERFAM, 'N', 6, 0, kValue)
// SCRIPTREC is a memo field: the row holds only a 10-character reference, and the text itself is
// in CONFIG.DBT. The two files have to be copied or replaced together.
DWX_RECORD(ConfigRec, DWX_CONFIG_FIELDS)
extern ConfigRec ConfigBuf;
inline constexpr FieldSheet kConfigFields[] = {DWX_CONFIG_FIELDS(DWX_FIELD_SHEET)};
// With no indexes the table is passed over by SheetsAgree, so its .order is not compared with a
// slot.
inline constexpr TableSheet kConfigTable{
    .file = "CONFIG.DBF",
    .use_name = "CONFIG",
    .title = "CONFIG",
    .caption = "the system's settings, one row",
    .kind = TableKind::kCore,
    .area = kAreaConfig,
    .buffer = &ConfigBuf,
    .size = sizeof(ConfigRec),
    .fields = kConfigFields,
    .indexes = {},
    .order = 0,
    .first_rows = ConfigRow,
};

// --- DATEDATA.DBF -------------------------------------------------------------

#define DWX_DATEDATA_FIELDS(X)   \
  X(DATECODE, 'C', 3, 0, kValue) \
  X(MEMBERKEY, 'N', 7, 0, kLink) \
  X(DATE, 'D', 8, 0, kValue)
// One row per event of a member. ConvertMember writes the codes right-aligned in three characters,
// "  1" for a birthday, "  2" for an anniversary and "  3" for joining, so a lookup has to use the
// same leading blanks.
DWX_RECORD(DateDataRec, DWX_DATEDATA_FIELDS)
extern DateDataRec DateDataBuf;
inline constexpr FieldSheet kDateDataFields[] = {DWX_DATEDATA_FIELDS(DWX_FIELD_SHEET)};
inline constexpr IndexSheet kDateDataIndexes[] = {
    {"DATE_C.IND", DateCKey, 1, "", IndexUse::kWithTable},
    {"DATE_M.IND", DateMKey, 2, "", IndexUse::kWithTable},
};
// DATE_M.IND is built before DATE_C.IND, the reverse of the list above. This order is written by
// hand, so an index added to the list does not enter it by itself.
inline constexpr int kDateDataBuildOrder[] = {2, 1};
// Build order and controlling order are separate settings: DATE_C.IND is built last, yet as slot 1
// it is the controlling index.
inline constexpr TableSheet kDateDataTable{
    .file = "DATEDATA.DBF",
    .use_name = "DATEDATA",
    .title = "DATEDATA",
    .caption = "dated events of members",
    .kind = TableKind::kCore,
    .area = kAreaDateData,
    .buffer = &DateDataBuf,
    .size = sizeof(DateDataRec),
    .fields = kDateDataFields,
    .indexes = kDateDataIndexes,
    .order = 1,
    .build_order = kDateDataBuildOrder,
};

// --- DATES.DBF ----------------------------------------------------------------

#define DWX_DATES_FIELDS(X)    \
  X(DATECODE, 'C', 3, 0, kKey) \
  X(DATENAME, 'C', 20, 0, kValue)
// DATECODE is 3 wide here and in DATEDATA. Changing one width without the other would stop codes
// such as "  1" from lining up between the two tables.
DWX_RECORD(DatesRec, DWX_DATES_FIELDS)
extern DatesRec DatesBuf;
inline constexpr FieldSheet kDatesFields[] = {DWX_DATES_FIELDS(DWX_FIELD_SHEET)};
inline constexpr IndexSheet kDatesIndexes[] = {
    {"DATES.IND", DatesKey, 1, "", IndexUse::kWithTable},
    {"DATECODE.IND", DateCodeKey, 2, "", IndexUse::kWithTable},
};
inline constexpr TableSheet kDatesTable{
    .file = "DATES.DBF",
    .use_name = "DATES",
    .title = "DATES",
    .caption = "kinds of member dates",
    .kind = TableKind::kCore,
    .area = kAreaDates,
    .buffer = &DatesBuf,
    .size = sizeof(DatesRec),
    .fields = kDatesFields,
    .indexes = kDatesIndexes,
    .order = 0,
    .first_rows = DatesRows,
};

// --- FAMILY.DBF ---------------------------------------------------------------

#define DWX_FAMILY_FIELDS(X)       \
  X(FAMILYKEY, 'N', 7, 0, kKey)    \
  X(SORTNAME, 'C', 20, 0, kValue)  \
  X(ADDRNAME, 'C', 33, 0, kValue)  \
  X(RESADDR1, 'C', 33, 0, kValue)  \
  X(RESADDR2, 'C', 33, 0, kValue)  \
  X(RESADDR3, 'C', 33, 0, kValue)  \
  X(RES_ZIP, 'C', 10, 0, kValue)   \
  X(RESPHONE, 'C', 14, 0, kValue)  \
  X(MAILADDR1, 'C', 33, 0, kValue) \
  X(MAILADDR2, 'C', 33, 0, kValue) \
  X(MAILADDR3, 'C', 33, 0, kValue) \
  X(MAIL_ZIP, 'C', 10, 0, kValue)  \
  X(MAILPHONE, 'C', 14, 0, kValue) \
  X(ALTADDR1, 'C', 33, 0, kValue)  \
  X(ALTADDR2, 'C', 33, 0, kValue)  \
  X(ALTADDR3, 'C', 33, 0, kValue)  \
  X(ALT_ZIP, 'C', 10, 0, kValue)   \
  X(ALTPHONE, 'C', 14, 0, kValue)  \
  X(MAILGOESTO, 'C', 1, 0, kValue) \
  X(SHEPCODE, 'C', 3, 0, kValue)
// Holds three address blocks of the same shape, RES, MAIL and ALT. The conversion sets MAILGOESTO
// to "R" when the old mailing address is blank and to "M" otherwise, and puts nothing in the ALT
// fields.
DWX_RECORD(FamilyRec, DWX_FAMILY_FIELDS)
extern FamilyRec FamilyBuf;
inline constexpr FieldSheet kFamilyFields[] = {DWX_FAMILY_FIELDS(DWX_FIELD_SHEET)};
// The slots run 2, 3, 1, 4 down this list. Renumbering them to match the list would change which
// index .order picks.
inline constexpr IndexSheet kFamilyIndexes[] = {
    {"FAMILY_C.IND", FamilyCKey, 2, "Family Code", IndexUse::kWithTable},
    {"FAMILY_A.IND", FamilyAKey, 3, "Family Name", IndexUse::kWithTable},
    {"FAMILY_S.IND", FamilySKey, 1, "Family Shephard", IndexUse::kWithTable},
    {"FAMILY_Z.IND", FamilyZKey, 4, "Family Postal Sort Key", IndexUse::kWithTable},
};
// Order 3 means slot 3, which is FAMILY_A.IND, the family name. Read as a place in the list it
// would wrongly give FAMILY_S.IND.
inline constexpr TableSheet kFamilyTable{
    .file = "FAMILY.DBF",
    .use_name = "FAMILY",
    .title = "FAMILY",
    .caption = "households",
    .kind = TableKind::kCore,
    .area = kAreaFamily,
    .buffer = &FamilyBuf,
    .size = sizeof(FamilyRec),
    .fields = kFamilyFields,
    .indexes = kFamilyIndexes,
    .order = 3,
};

// --- FUNDS.DBF ----------------------------------------------------------------

#define DWX_FUNDS_FIELDS(X) \
  X(CODE, 'C', 10, 0, kKey) \
  X(DESC, 'C', 20, 0, kValue)
// CODE is 10 wide, as is FUNDCODE in PLEDGES, the stewardship table and STW_WORK. The four widths
// have to change together, or a longer code would be cut off in one of them.
DWX_RECORD(FundsRec, DWX_FUNDS_FIELDS)
extern FundsRec FundsBuf;
inline constexpr FieldSheet kFundsFields[] = {DWX_FUNDS_FIELDS(DWX_FIELD_SHEET)};
inline constexpr IndexSheet kFundsIndexes[] = {
    {"FUNDS.IND", FundsKey, 1, "", IndexUse::kWithTable},
};
inline constexpr TableSheet kFundsTable{
    .file = "FUNDS.DBF",
    .use_name = "FUNDS",
    .title = "FUNDS",
    .caption = "contribution funds",
    .kind = TableKind::kCore,
    .area = kAreaFunds,
    .buffer = &FundsBuf,
    .size = sizeof(FundsRec),
    .fields = kFundsFields,
    .indexes = kFundsIndexes,
    .order = 1,
    .first_rows = FundsRow,
};

// --- MEMBERS.DBF --------------------------------------------------------------

#define DWX_MEMBERS_FIELDS(X)                                       \
  X(FAMILYKEY, 'N', 7, 0, kLink)                                    \
  X(MEMBERKEY, 'N', 7, 0, kKey)                                     \
  X(FAMREL, 'C', 10, 0, kValue)                                     \
  X(SORTNAME, 'C', 20, 0, kValue)                                   \
  X(LASTNAME, 'C', 20, 0, kValue)                                   \
  X(FIRSTNAME, 'C', 20, 0, kValue)                                  \
  X(TITLE, 'C', 10, 0, kValue)                                      \
  X(SUBTITLE, 'C', 6, 0, kValue)                                    \
  X(NICKNAME, 'C', 20, 0, kValue)                                   \
  X(SSN, 'C', 11, 0, kValue)                                        \
  X(ENVELOPE, 'N', 6, 0, kValue)                                    \
  X(EMPLOYER, 'C', 40, 0, kValue)                                   \
  X(OCCUP, 'C', 40, 0, kValue)                                      \
  X(WORKPHONE, 'C', 14, 0, kValue)                                  \
  X(MARSTATUS, 'C', 1, 0, kValue)                                   \
  X(SEX, 'C', 1, 0, kValue)                                         \
  X(CHSTATUS, 'C', 2, 0, kValue)                                    \
  X(HOWJOIN, 'C', 10, 0, kValue)                                    \
  X(SHUTIN, 'L', 1, 0, kValue)                                      \
  X(NEEDVISIT, 'L', 1, 0, kValue)                                   \
  X(WHOVISIT, 'C', 10, 0, kValue)                                   \
  X(VISITPUR, 'C', 25, 0, kValue)                                   \
  X(VSTDATE, 'D', 8, 0, kValue)                                     \
  X(ORGS, 'C', 32, 0, kSet) /* ORGS rows n, second marks n + 127 */ \
  X(SIGS, 'C', 32, 0, kSet) /* SIGS rows */
// FAMILYKEY ties the person to a FAMILY row, and MEMBERKEY is the number by which ATTEND,
// DATEDATA, PLEDGES and others refer to the person. Both are 7 wide, as are LASTFAMKEY and
// LASTMEMKEY in CONFIG, so the largest key the files can hold is 9999999.
DWX_RECORD(MembersRec, DWX_MEMBERS_FIELDS)
extern MembersRec MembersBuf;
inline constexpr FieldSheet kMembersFields[] = {DWX_MEMBERS_FIELDS(DWX_FIELD_SHEET)};
inline constexpr IndexSheet kMembersIndexes[] = {
    {"MEM_C.IND", MemCKey, 1, "Member Code", IndexUse::kWithTable},
    {"MEM_F.IND", MemFKey, 2, "Member's Family Name", IndexUse::kWithTable},
    {"MEM_A.IND", MemAKey, 3, "Member Name", IndexUse::kWithTable},
    {"MEM_S.IND", MemSKey, 4, "Member's Church Status", IndexUse::kWithTable},
    {"MEM_E.IND", MemEKey, 5, "Member's Envelope Number", IndexUse::kWithTable},
};
inline constexpr TableSheet kMembersTable{
    .file = "MEMBERS.DBF",
    .use_name = "MEMBERS",
    .title = "MEMBERS",
    .caption = "persons",
    .kind = TableKind::kCore,
    .area = kAreaMembers,
    .buffer = &MembersBuf,
    .size = sizeof(MembersRec),
    .fields = kMembersFields,
    .indexes = kMembersIndexes,
    .order = 1,
};

// --- MEMKEYS.DBF --------------------------------------------------------------

#define DWX_MEMKEYS_FIELDS(X) \
  X(OLDKEY, 'C', 7, 0, kKey)  \
  X(NEWKEY, 'N', 7, 0, kLink)
// ConvertMember fills one pair per member. OLDKEY is a character field, so an old code keeps
// leading zeros that a number would lose, while NEWKEY has the type and width of
// MEMBERS.MEMBERKEY.
DWX_RECORD(MemKeysRec, DWX_MEMKEYS_FIELDS)
extern MemKeysRec MemKeysBuf;
inline constexpr FieldSheet kMemKeysFields[] = {DWX_MEMKEYS_FIELDS(DWX_FIELD_SHEET)};
inline constexpr IndexSheet kMemKeysIndexes[] = {
    {"MEMKEYS.IND", MemKeysKey, 1, "", IndexUse::kWithTable},
};
// This sheet is in kTableSheets although the initialisation does not open the table. A new loop
// over that array has to test the kind if it is meant for the lasting tables only.
inline constexpr TableSheet kMemKeysTable{
    .file = "MEMKEYS.DBF",
    .use_name = "MEMKEYS",
    .title = "",
    .caption = "the old member codes with the member keys given for them",
    .kind = TableKind::kConversionWork,
    .area = kAreaMemKeys,
    .buffer = &MemKeysBuf,
    .size = sizeof(MemKeysRec),
    .fields = kMemKeysFields,
    .indexes = kMemKeysIndexes,
    .order = 1,
};

// --- ORGS.DBF -----------------------------------------------------------------
// The five slots (a title, a name and a member key each) are passed through
// as they stand: what they hold is the main program's affair.

#define DWX_ORGS_FIELDS(X)         \
  X(GROUPCODE, 'C', 3, 0, kKey)    \
  X(GROUPNAME, 'C', 20, 0, kValue) \
  X(CLASS, 'L', 1, 0, kValue)      \
  X(TITLE1, 'C', 20, 0, kValue)    \
  X(NAME1, 'C', 33, 0, kValue)     \
  X(MEMBER1, 'N', 7, 0, kValue)    \
  X(TITLE2, 'C', 20, 0, kValue)    \
  X(NAME2, 'C', 33, 0, kValue)     \
  X(MEMBER2, 'N', 7, 0, kValue)    \
  X(TITLE3, 'C', 20, 0, kValue)    \
  X(NAME3, 'C', 33, 0, kValue)     \
  X(MEMBER3, 'N', 7, 0, kValue)    \
  X(TITLE4, 'C', 20, 0, kValue)    \
  X(NAME4, 'C', 33, 0, kValue)     \
  X(MEMBER4, 'N', 7, 0, kValue)    \
  X(TITLE5, 'C', 20, 0, kValue)    \
  X(NAME5, 'C', 33, 0, kValue)     \
  X(MEMBER5, 'N', 7, 0, kValue)    \
  X(ATTENDTYPE, 'C', 1, 0, kValue) \
  X(STARTDATE, 'D', 8, 0, kValue)
DWX_RECORD(OrgsRec, DWX_ORGS_FIELDS)
extern OrgsRec OrgsBuf;
inline constexpr FieldSheet kOrgsFields[] = {DWX_ORGS_FIELDS(DWX_FIELD_SHEET)};
// Both entries have slot 1 and differ in their use: ORGS.IND goes with the table and ORGS2.IND is
// marked kAttnfix. The slot alone therefore does not identify an index of this table.
inline constexpr IndexSheet kOrgsIndexes[] = {
    {"ORGS.IND", OrgsKey, 1, "", IndexUse::kWithTable},
    {"ORGS2.IND", Orgs2Key, 1, "", IndexUse::kAttnfix},
};
// The rows come from .pool_rows and not .first_rows because members refer to them by row number.
// Rows must keep their places: if row 5 were packed away, row 6 would become row 5, and marks for
// later rows in MEMBERS.ORGS would point to the wrong organisation. A row is freed by marking its
// name with kFreeSlotMark instead.
inline constexpr TableSheet kOrgsTable{
    .file = "ORGS.DBF",
    .use_name = "ORGS",
    .title = "ORGS",
    .caption = "classes and organisations, a pool of 127 rows",
    .kind = TableKind::kCore,
    .area = kAreaOrgs,
    .buffer = &OrgsBuf,
    .size = sizeof(OrgsRec),
    .fields = kOrgsFields,
    .indexes = kOrgsIndexes,
    .order = 1,
    .pool_rows = OrgsPool,
};

// --- PLEDGES.DBF --------------------------------------------------------------

#define DWX_PLEDGES_FIELDS(X)      \
  X(MEMBERKEY, 'N', 7, 0, kLink)   \
  X(FUNDCODE, 'C', 10, 0, kValue)  \
  X(OPEN, 'L', 1, 0, kValue)       \
  X(DATEPLEDGE, 'D', 8, 0, kValue) \
  X(LASTGIVEN, 'D', 8, 0, kValue)  \
  X(VOIDAFTER, 'D', 8, 0, kValue)  \
  X(PLGAMOUNT, 'N', 9, 2, kValue)  \
  X(PLGPAID, 'N', 9, 2, kValue)
// The amounts are 9 wide with 2 decimals, and the decimal point takes one of the nine places, so
// the largest value a row can hold is 999999.99.
DWX_RECORD(PledgesRec, DWX_PLEDGES_FIELDS)
extern PledgesRec PledgesBuf;
inline constexpr FieldSheet kPledgesFields[] = {DWX_PLEDGES_FIELDS(DWX_FIELD_SHEET)};
inline constexpr IndexSheet kPledgesIndexes[] = {
    {"PLEDGE_C.IND", PledgeCKey, 1, "", IndexUse::kWithTable},
    {"PLEDGE_M.IND", PledgeMKey, 2, "", IndexUse::kWithTable},
    {"PLEDGE_D.IND", PledgeDKey, 3, "", IndexUse::kWithTable},
};
inline constexpr TableSheet kPledgesTable{
    .file = "PLEDGES.DBF",
    .use_name = "PLEDGES",
    .title = "PLEDGES",
    .caption = "pledges",
    .kind = TableKind::kCore,
    .area = kAreaPledges,
    .buffer = &PledgesBuf,
    .size = sizeof(PledgesRec),
    .fields = kPledgesFields,
    .indexes = kPledgesIndexes,
    .order = 1,
    .first_rows = PledgesRow,
};

// --- SHEPHERD.DBF -------------------------------------------------------------

#define DWX_SHEPHERD_FIELDS(X)    \
  X(SHEPCODE, 'C', 3, 0, kKey)    \
  X(MEMBERKEY, 'N', 7, 0, kLink)  \
  X(SHEPNAME, 'C', 33, 0, kValue) \
  X(SHEPPHONE, 'C', 14, 0, kValue)
// SHEPCODE is 3 wide here, in FAMILY and in CONFIG.LASTSHEP; the three widths belong together.
DWX_RECORD(ShepherdRec, DWX_SHEPHERD_FIELDS)
extern ShepherdRec ShepherdBuf;
inline constexpr FieldSheet kShepherdFields[] = {DWX_SHEPHERD_FIELDS(DWX_FIELD_SHEET)};
// SHEP_A.IND is marked kAtFirstOpening and the other two kWithTable, so the length of this list is
// not the number of indexes that go with the table.
inline constexpr IndexSheet kShepherdIndexes[] = {
    {"SHEP_C.IND", ShepCKey, 1, "", IndexUse::kWithTable},
    {"SHEP_M.IND", ShepMKey, 2, "", IndexUse::kWithTable},
    {"SHEP_A.IND", ShepAKey, 3, "", IndexUse::kAtFirstOpening},
};
inline constexpr TableSheet kShepherdTable{
    .file = "SHEPHERD.DBF",
    .use_name = "SHEPHERD",
    .title = "SHEPHERD",
    .caption = "shepherds",
    .kind = TableKind::kCore,
    .area = kAreaShepherd,
    .buffer = &ShepherdBuf,
    .size = sizeof(ShepherdRec),
    .fields = kShepherdFields,
    .indexes = kShepherdIndexes,
    .order = 1,
};

// --- SIGS.DBF -----------------------------------------------------------------

#define DWX_SIGS_FIELDS(X)    \
  X(SIGCODE, 'C', 3, 0, kKey) \
  X(SIGNAME, 'C', 20, 0, kValue)
DWX_RECORD(SigsRec, DWX_SIGS_FIELDS)
extern SigsRec SigsBuf;
inline constexpr FieldSheet kSigsFields[] = {DWX_SIGS_FIELDS(DWX_FIELD_SHEET)};
inline constexpr IndexSheet kSigsIndexes[] = {
    {"SIGS.IND", SigsKey, 1, "", IndexUse::kWithTable},
};
// Row numbers carry meaning here as in ORGS, since MEMBERS.SIGS holds them, so these rows must
// keep their places too. The SIGS set has one mark per row, without the second mark at n + 127.
inline constexpr TableSheet kSigsTable{
    .file = "SIGS.DBF",
    .use_name = "SIGS",
    .title = "SIGS",
    .caption = "special interest groups, a pool of 127 rows",
    .kind = TableKind::kCore,
    .area = kAreaSigs,
    .buffer = &SigsBuf,
    .size = sizeof(SigsRec),
    .fields = kSigsFields,
    .indexes = kSigsIndexes,
    .order = 1,
    .pool_rows = SigsPool,
};

// --- the stewardship table, stem.DBN ------------------------------------------
// One per period, named by CONFIG.LASTSTW (STEWARD in a fresh database); its
// indexes are the stem with the extensions below.

#define DWX_STEWARD_FIELDS(X)     \
  X(MEMBERKEY, 'N', 7, 0, kLink)  \
  X(FUNDCODE, 'C', 10, 0, kValue) \
  X(AMOUNT, 'N', 9, 2, kValue)    \
  X(DATE, 'D', 8, 0, kValue)
DWX_RECORD(StewardRec, DWX_STEWARD_FIELDS)
extern StewardRec StewardBuf;
inline constexpr FieldSheet kStewardFields[] = {DWX_STEWARD_FIELDS(DWX_FIELD_SHEET)};
// The stem STEWARD stands for a fresh database. For another period only the extensions carry over,
// so a stem of GIFTS would give GIFTS.MEM, GIFTS.FUN and GIFTS.DTE. LASTSTW is 8 wide, which
// limits a stem to eight characters.
inline constexpr IndexSheet kStewardIndexes[] = {
    {"STEWARD.MEM", StewardMemKey, 2, "", IndexUse::kWithTable},
    {"STEWARD.FUN", StewardFunKey, 1, "", IndexUse::kWithTable},
    {"STEWARD.DTE", StewardDteKey, 3, "", IndexUse::kWithTable},
};
// Order 1 is slot 1, STEWARD.FUN, although that index is second in the list. The alias does not
// contain the period's stem, so it can stay the same when the file name changes.
inline constexpr TableSheet kStewardTable{
    .file = "STEWARD.DBN",
    .use_name = "STEWARD.DBN",
    .title = "STEWARDSHIP",
    .caption = "contributions of one period",
    .kind = TableKind::kStewardship,
    .area = kAreaSteward,
    .buffer = &StewardBuf,
    .size = sizeof(StewardRec),
    .fields = kStewardFields,
    .indexes = kStewardIndexes,
    .order = 1,
    .alias = "steward",
};

// --- STW_WORK.DBF -------------------------------------------------------------

#define DWX_STW_WORK_FIELDS(X)      \
  X(MEMBERKEY, 'N', 7, 0, kLink)    \
  X(MEMBERNAME, 'C', 33, 0, kValue) \
  X(FUNDCODE, 'C', 10, 0, kValue)   \
  X(FUNDNAME, 'C', 20, 0, kValue)   \
  X(AMOUNT, 'N', 9, 2, kValue)      \
  X(DATE, 'D', 10, 0, kValue) /* stored in 8, as every date */
// A row repeats the member's and the fund's name beside their keys, so an entry can be read
// without a lookup. The stewardship table keeps only MEMBERKEY and FUNDCODE, so the names have no
// column to go to there.
DWX_RECORD(StwWorkRec, DWX_STW_WORK_FIELDS)
extern StwWorkRec StwWorkBuf;
inline constexpr FieldSheet kStwWorkFields[] = {DWX_STW_WORK_FIELDS(DWX_FIELD_SHEET)};
inline constexpr IndexSheet kStwWorkIndexes[] = {
    {"STW_WORK.IND", StwWorkKey, 1, "", IndexUse::kWithTable},
    {"STW_WRK2.IND", StwWrk2Key, 2, "", IndexUse::kWithTable},
    {"STW_WRK3.IND", StwWrk3Key, 3, "", IndexUse::kWithTable},
};
inline constexpr TableSheet kStwWorkTable{
    .file = "STW_WORK.DBF",
    .use_name = "stw_work",
    .title = "STEWARD WORK file",
    .caption = "contributions entered and not yet posted",
    .kind = TableKind::kPostingWork,
    .area = kAreaStwWork,
    .buffer = &StwWorkBuf,
    .size = sizeof(StwWorkRec),
    .fields = kStwWorkFields,
    .indexes = kStwWorkIndexes,
    .order = 1,
};

// --- REPORTS.DWX --------------------------------------------------------------
// The main program's report definitions: their layout is its own; only the
// first field (a C field, the index key) and the row's size matter here.

#pragma pack(push, 1)
struct ReportsRec {
  // The whole row as raw bytes. A byte array needs no alignment, so the size is exactly 102 with
  // or without the packing. Splitting it into named members would have to keep that total.
  uint8_t image[102];
};
#pragma pack(pop)
extern ReportsRec ReportsBuf;
inline constexpr IndexSheet kReportsIndexes[] = {
    {"REPORTS.IND", ReportsKey, 1, "", IndexUse::kWithTable},
};
// With .fields empty there are no widths to add up, so .size, taken from the buffer, is the only
// statement of the row's length in this sheet.
inline constexpr TableSheet kReportsTable{
    .file = "REPORTS.DWX",
    .use_name = "reports.dwx",
    .title = "",
    .caption = "the main program's report definitions",
    .kind = TableKind::kMainProgram,
    .area = kAreaReports,
    .buffer = &ReportsBuf,
    .size = sizeof(ReportsRec),
    .fields = {},
    .indexes = kReportsIndexes,
    .order = 0,
};

// --- the database -------------------------------------------------------------

// Every table, in file-name order with the stewardship, work and report
// tables last: the initialisation opens them in this order (all but MEMKEYS).
inline constexpr const TableSheet* kTableSheets[] = {
    &kAttendTable, &kChStatTable,  &kConfigTable,  &kDateDataTable, &kDatesTable,   &kFamilyTable,
    &kFundsTable,  &kMembersTable, &kMemKeysTable, &kOrgsTable,     &kPledgesTable, &kShepherdTable,
    &kSigsTable,   &kStewardTable, &kStwWorkTable, &kReportsTable,
};

// Each table with indexes has one in the slot of its controlling order.
constexpr bool SheetsAgree() {
  // CONFIG has no indexes and is passed over. For the others a negative position means that .order
  // names a slot none of the indexes has: .order = 5 on FAMILY, whose slots are 1 to 4, would fail
  // here.
  for (const TableSheet* t : kTableSheets)
    if (!t->indexes.empty() && ControllingPosition(*t) < 0) return false;
  // Reaching this point also requires that order 0 is not answered with a negative position, since
  // CH_STAT, DATES and REPORTS have indexes and use that order.
  return true;
}
// Evaluated by the compiler, so a slot renumbered without its .order stops the build instead of
// failing when the table is opened.
static_assert(SheetsAgree());

// The sizes the product's main program binds (buffer) and reads (row); that
// each buffer is the image of its table's fields USE checks when it binds it.
static_assert(sizeof(AttendRec) == 74 && RowLength(kAttendFields) == 71);
// The row is the deletion flag plus the widths: 1 + 2 + 1 + 20 = 24. In the buffer a character
// field takes one byte more than its width and a logical field one byte: 1 + 3 + 1 + 21 = 26.
static_assert(sizeof(ChStatRec) == 26 && RowLength(kChStatFields) == 24);
// Here the buffer is the smaller of the two. The four numbers take 4 bytes each instead of 7 or 6,
// and the memo 4 instead of 10, which saves 16; ten character fields and one date add 13, and 150
// - 16 + 13 = 147.
static_assert(sizeof(ConfigRec) == 147 && RowLength(kConfigFields) == 150);
// A date takes 11 bytes in the buffer and 8 in the row, so the buffer is 1 + 4 + 4 + 11 = 20 and
// the row 1 + 3 + 7 + 8 = 19.
static_assert(sizeof(DateDataRec) == 20 && RowLength(kDateDataFields) == 19);
static_assert(sizeof(DatesRec) == 26 && RowLength(kDatesFields) == 24);
// Each of the three address blocks is 123 bytes in the row and 128 in the buffer, so changing a
// width in one block alone changes both totals.
static_assert(sizeof(FamilyRec) == 450 && RowLength(kFamilyFields) == 434);
static_assert(sizeof(FundsRec) == 33 && RowLength(kFundsFields) == 31);
static_assert(sizeof(MembersRec) == 369 && RowLength(kMembersFields) == 355);
static_assert(sizeof(MemKeysRec) == 13 && RowLength(kMemKeysFields) == 15);
// Each of the five slots is 20 + 33 + 7 = 60 in the row and 21 + 34 + 4 = 59 in the buffer. The
// row is 1 + 24 + 300 + 9 = 334 and the buffer 1 + 26 + 295 + 13 = 335.
static_assert(sizeof(OrgsRec) == 335 && RowLength(kOrgsFields) == 334);
// An amount with two decimals takes 6 bytes in the buffer against 9 in the row: 1 + 4 + 11 + 1 + 3
// * 11 + 2 * 6 = 62.
static_assert(sizeof(PledgesRec) == 62 && RowLength(kPledgesFields) == 61);
// The sizes are equal by chance: three character fields add 3 bytes and MEMBERKEY saves 3. The
// buffer is still not laid out like the row.
static_assert(sizeof(ShepherdRec) == 58 && RowLength(kShepherdFields) == 58);
static_assert(sizeof(SigsRec) == 26 && RowLength(kSigsFields) == 24);
static_assert(sizeof(StewardRec) == 33 && RowLength(kStewardFields) == 35);
// The row counts DATE as 8 and not as its declared 10: 1 + 7 + 33 + 10 + 20 + 9 + 8 = 88. Counting
// 10 would give 90.
static_assert(sizeof(StwWorkRec) == 88 && RowLength(kStwWorkFields) == 88);
static_assert(sizeof(ReportsRec) == 102);

}  // namespace dwx
