#include "catalogue/database.h"

#include "catalogue/definitions.h"
#include "catalogue/keys.h"
#include "catalogue/tables.h"

namespace dwx {

const std::vector<TableEntry>& DatabaseTables() {
  static const std::vector<TableEntry> tables = {
      {"ATTEND.DBF",
       kAreaAttend,
       "ATTEND",
       &AttendBuf,
       sizeof AttendBuf,
       CreateAttend,
       {{"ATTEND_G.IND", AttendGKey, 1}, {"ATTEND_M.IND", AttendMKey, 2}}},
      {"CH_STAT.DBF",
       kAreaChStat,
       "CH_STAT",
       &ChStatBuf,
       sizeof ChStatBuf,
       CreateChStat,
       {{"CH_STAT.IND", ChStatKey, 1}}},
      {"CONFIG.DBF", kAreaConfig, "CONFIG", &ConfigBuf, sizeof ConfigBuf, CreateConfig, {}},
      {"DATEDATA.DBF",
       kAreaDateData,
       "DATEDATA",
       &DateDataBuf,
       sizeof DateDataBuf,
       CreateDateData,
       {{"DATE_C.IND", DateCKey, 1}, {"DATE_M.IND", DateMKey, 2}}},
      {"DATES.DBF",
       kAreaDates,
       "DATES",
       &DatesBuf,
       sizeof DatesBuf,
       CreateDates,
       {{"DATES.IND", DatesKey, 1}, {"DATECODE.IND", DateCodeKey, 2}}},
      {"FAMILY.DBF",
       kAreaFamily,
       "FAMILY",
       &FamilyBuf,
       sizeof FamilyBuf,
       CreateFamily,
       {{"FAMILY_C.IND", FamilyCKey, 2},
        {"FAMILY_A.IND", FamilyAKey, 3},
        {"FAMILY_S.IND", FamilySKey, 1},
        {"FAMILY_Z.IND", FamilyZKey, 4}}},
      {"FUNDS.DBF",
       kAreaFunds,
       "FUNDS",
       &FundsBuf,
       sizeof FundsBuf,
       CreateFunds,
       {{"FUNDS.IND", FundsKey, 1}}},
      {"MEMBERS.DBF",
       kAreaMembers,
       "MEMBERS",
       &MembersBuf,
       sizeof MembersBuf,
       CreateMembers,
       {{"MEM_C.IND", MemCKey, 1},
        {"MEM_F.IND", MemFKey, 2},
        {"MEM_A.IND", MemAKey, 3},
        {"MEM_S.IND", MemSKey, 4},
        {"MEM_E.IND", MemEKey, 5}}},
      {"ORGS.DBF",
       kAreaOrgs,
       "ORGS",
       &OrgsBuf,
       sizeof OrgsBuf,
       CreateOrgs,
       {{"ORGS.IND", OrgsKey, 1}}},
      {"PLEDGES.DBF",
       kAreaPledges,
       "PLEDGES",
       &PledgesBuf,
       sizeof PledgesBuf,
       CreatePledges,
       {{"PLEDGE_C.IND", PledgeCKey, 1},
        {"PLEDGE_M.IND", PledgeMKey, 2},
        {"PLEDGE_D.IND", PledgeDKey, 3}}},
      {"SHEPHERD.DBF",
       kAreaShepherd,
       "SHEPHERD",
       &ShepherdBuf,
       sizeof ShepherdBuf,
       CreateShepherd,
       {{"SHEP_C.IND", ShepCKey, 1}, {"SHEP_M.IND", ShepMKey, 2}, {"SHEP_A.IND", ShepAKey, 3}}},
      {"SIGS.DBF",
       kAreaSigs,
       "SIGS",
       &SigsBuf,
       sizeof SigsBuf,
       CreateSigs,
       {{"SIGS.IND", SigsKey, 1}}},
  };
  return tables;
}

TableEntry StewardshipTable(const std::string& stem) {
  const std::string table = stem + ".DBN";
  return {table,
          kAreaSteward,
          table,
          &StewardBuf,
          sizeof StewardBuf,
          nullptr,
          {{stem + ".MEM", StewardMemKey, 2},
           {stem + ".FUN", StewardFunKey, 1},
           {stem + ".DTE", StewardDteKey, 3}}};
}

void DefineStewardship() {
  CreateStewardTable("STEWARD.DBN");
}

TableEntry StwWorkTable() {
  return {"STW_WORK.DBF",
          kAreaStwWork,
          "stw_work",
          &StwWorkBuf,
          sizeof StwWorkBuf,
          CreateStwWork,
          {{"STW_WORK.IND", StwWorkKey, 1},
           {"STW_WRK2.IND", StwWrk2Key, 2},
           {"STW_WRK3.IND", StwWrk3Key, 3}}};
}

TableEntry ReportsTable() {
  return {"REPORTS.DWX",
          kAreaReports,
          "reports.dwx",
          &ReportsBuf,
          sizeof ReportsBuf,
          nullptr,
          {{"REPORTS.IND", ReportsKey, 1}}};
}

}  // namespace dwx
