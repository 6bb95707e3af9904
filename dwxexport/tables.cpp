#include "dwxexport/tables.h"

#include "catalogue/definitions.h"

namespace dwx::exporter {
namespace {

void DefineStewardship() {
  CreateStewardTable("STEWARD.DBN");
}

TableSpec Spec(const char* name, void (*creator)(), std::vector<std::string> set_fields,
               std::vector<std::string> indexed) {
  return {std::string(name) + ".DBF", name, DefinedFields(creator), std::move(set_fields),
          std::move(indexed)};
}

}  // namespace

// The indexed columns are the keys by which the tables refer to each other:
// the member and family keys, and the codes of the code tables.
std::vector<TableSpec> CatalogueTables() {
  return {
      Spec("ATTEND", CreateAttend, {"ATTENDANCE"}, {"MEMBERKEY", "GROUPCODE"}),
      Spec("CH_STAT", CreateChStat, {}, {"CODE"}),
      Spec("CONFIG", CreateConfig, {}, {}),
      Spec("DATEDATA", CreateDateData, {}, {"MEMBERKEY"}),
      Spec("DATES", CreateDates, {}, {"DATECODE"}),
      Spec("FAMILY", CreateFamily, {}, {"FAMILYKEY"}),
      Spec("FUNDS", CreateFunds, {}, {"CODE"}),
      Spec("MEMBERS", CreateMembers, {"ORGS", "SIGS"}, {"MEMBERKEY", "FAMILYKEY"}),
      Spec("MEMKEYS", CreateMemKeys, {}, {"OLDKEY", "NEWKEY"}),
      Spec("ORGS", CreateOrgs, {}, {"GROUPCODE"}),
      Spec("PLEDGES", CreatePledges, {}, {"MEMBERKEY"}),
      Spec("SHEPHERD", CreateShepherd, {}, {"SHEPCODE", "MEMBERKEY"}),
      Spec("SIGS", CreateSigs, {}, {"SIGCODE"}),
      Spec("STW_WORK", CreateStwWork, {}, {"MEMBERKEY"}),
  };
}

TableSpec StewardshipTable(const std::string& file, const std::string& name) {
  return {file, name, DefinedFields(DefineStewardship), {}, {"MEMBERKEY"}};
}

}  // namespace dwx::exporter
