// The index catalogue of the new database: one key maker per index file, and
// OpenOrBuildIndex, which opens an index and rebuilds it when it cannot.
//
// Each key maker reads only its table's record buffer (catalogue/tables.h)
// and the current record number, and returns the same number of characters
// for every record:
//   C field       its full width, trailing blanks included
//   N:w           the integer right-justified in w characters
//   RecNo:6       the record number likewise in 6 (the last 6 digits beyond 999999)
//   UPPER(x)      toolkit upper case, kept at the width of x (see UpperFixed)
//   SORT(date)    DateSortKey: "YY.MM.DD", "  .  .  " for an empty date
#pragma once

#include <string>
#include <vector>

#include "index/index.h"

namespace dwx {

// ATTEND: ATTEND_G.IND (29) GROUPCODE + SORTCODE + RecNo:6; ATTEND_M.IND (10)
// MEMBERKEY:7 + GROUPCODE.
std::string AttendGKey();
std::string AttendMKey();
// CH_STAT.IND (2) UPPER(CODE).
std::string ChStatKey();
// DATEDATA: DATE_C.IND (9) DATECODE + RecNo:6; DATE_M.IND (16)
// MEMBERKEY:7 + DATECODE + RecNo:6.
std::string DateCKey();
std::string DateMKey();
// DATES: DATES.IND (20) DATENAME; DATECODE.IND (3) DATECODE.
std::string DatesKey();
std::string DateCodeKey();
// FAMILY: FAMILY_S.IND (29) SHEPCODE + UPPER(SORTNAME) + RecNo:6;
// FAMILY_C.IND (7) FAMILYKEY:7; FAMILY_A.IND (26) UPPER(SORTNAME) + RecNo:6;
// FAMILY_Z.IND (36) postal sort key + RecNo:6.
std::string FamilySKey();
std::string FamilyCKey();
std::string FamilyAKey();
std::string FamilyZKey();
// The 30-character postal sort key by MAILGOESTO: "M" MAIL_ZIP, "R" RES_ZIP,
// "A" ALT_ZIP, each + SORTNAME (not upper-cased); blank, or any other letter,
// 30 blanks, so that every record keeps the index's key length.
std::string PostalSortKey();
// FUNDS.IND (10) CODE.
std::string FundsKey();
// MEMBERS: MEM_C.IND (7) MEMBERKEY:7; MEM_F.IND (13) FAMILYKEY:7 + RecNo:6;
// MEM_A.IND (52) UPPER(LASTNAME + FIRSTNAME + SUBTITLE) + RecNo:6;
// MEM_S.IND (8) CHSTATUS + RecNo:6; MEM_E.IND (12) ENVELOPE:6 + RecNo:6.
std::string MemCKey();
std::string MemFKey();
std::string MemAKey();
std::string MemSKey();
std::string MemEKey();
// MEMKEYS.IND (13) OLDKEY + RecNo:6.
std::string MemKeysKey();
// ORGS: ORGS.IND (20) UPPER(GROUPNAME); ORGS2.IND (3) GROUPCODE.
std::string OrgsKey();
std::string Orgs2Key();
// PLEDGES: PLEDGE_C.IND (16) FUNDCODE + RecNo:6; PLEDGE_M.IND (13)
// MEMBERKEY:7 + RecNo:6; PLEDGE_D.IND (14) SORT(DATEPLEDGE) + RecNo:6.
std::string PledgeCKey();
std::string PledgeMKey();
std::string PledgeDKey();
// SHEPHERD: SHEP_C.IND (3) SHEPCODE; SHEP_M.IND (7) MEMBERKEY:7;
// SHEP_A.IND (33) UPPER(SHEPNAME).
std::string ShepCKey();
std::string ShepMKey();
std::string ShepAKey();
// SIGS.IND (20) UPPER(SIGNAME).
std::string SigsKey();
// The stewardship table: stem.FUN (23) FUNDCODE + MEMBERKEY:7 + RecNo:6;
// stem.MEM (31) MEMBERKEY:7 + FUNDCODE + SORT(DATE) + RecNo:6;
// stem.DTE (14) SORT(DATE) + RecNo:6.
std::string StewardFunKey();
std::string StewardMemKey();
std::string StewardDteKey();
// STW_WORK: STW_WORK.IND (49) UPPER(MEMBERNAME) + FUNDCODE + RecNo:6;
// STW_WRK2.IND (6) RecNo:6; STW_WRK3.IND (16) FUNDCODE + RecNo:6.
std::string StwWorkKey();
std::string StwWrk2Key();
std::string StwWrk3Key();
// REPORTS.IND: UPPER of the first field of REPORTS.DWX (a C field; a table
// whose first field is of another type gets blanks of that field's width).
std::string ReportsKey();

// Toolkit upper case cut or blank-padded back to the width of `s`: with the
// German convention a 225 becomes "SS", which would otherwise lengthen the key.
std::string UpperFixed(const std::string& s);

// A key maker's row form: the same key made from a record image handed to it
// (the bytes the table layer puts in the table's record buffer, which
// dbf::DecodeRow makes from a stored row) and that record's number. It reads
// no buffer and no state of the table layer, so that the keys of a table's
// rows may be made away from its work area and on any thread.
using RowKeyMaker = std::string (*)(const void* image, long recno);
// The row form of one of the key makers above; nullptr for ReportsKey, whose
// key depends on the fields of the open table.
RowKeyMaker RowFormOf(std::string (*key_maker)());
// The fields that row form reads, by name: an image with only these decoded
// (the rest left as they are) gives the same key.
std::vector<std::string> RowFormFields(std::string (*key_maker)());

// Opens index `spec` ("ATTEND_G.IND NOCACHE") into `slot` of the current work
// area. When that fails for any reason (missing, unreadable, stale) it writes
// "Indexing <table file> to <spec>..." on the output channel, builds the file
// and opens it again, this time with the error stop on.
void OpenOrBuildIndex(const KeyMaker& key_maker, const std::string& spec, int slot);

}  // namespace dwx
