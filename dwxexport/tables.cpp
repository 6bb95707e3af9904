#include "dwxexport/tables.h"

#include "catalogue/definitions.h"
#include "catalogue/tables.h"

namespace dwx::exporter {
namespace {

constexpr char kMemberKey[] = "MEMBERKEY";

// The names of the sheet's fields of `role`, in file order.
std::vector<std::string> FieldsOf(const dwx::TableSheet& sheet, FieldRole role) {
  std::vector<std::string> names;
  for (const FieldSheet& f : sheet.fields)
    if (f.role == role) names.emplace_back(f.name);
  return names;
}

TableSpec Spec(const dwx::TableSheet& sheet, std::string file, std::string name) {
  // The indexed columns are the keys by which the tables refer to each other:
  // each table's own key, then the member, family and group keys it holds.
  std::vector<std::string> indexed = FieldsOf(sheet, FieldRole::kKey);
  for (std::string& link : FieldsOf(sheet, FieldRole::kLink)) indexed.push_back(std::move(link));
  TableSpec spec;
  spec.file = std::move(file);
  spec.name = std::move(name);
  spec.fields = StoredFields(sheet);
  spec.set_fields = FieldsOf(sheet, FieldRole::kSet);
  spec.indexed = std::move(indexed);
  // A table led by its member key is read in that key's order: the key
  // of a member's rows (a stewardship table's, DATEDATA's, ...), or MEMBERS'
  // own. Those with set fields are the owners of decoded rows, which name
  // the owner's record numbers: they keep RECNO as their key.
  if (!spec.indexed.empty() && spec.indexed.front() == kMemberKey) {
    spec.order_key = kMemberKey;
    spec.clustered = spec.set_fields.empty();
  }
  return spec;
}

}  // namespace

std::vector<TableSpec> CatalogueTables() {
  std::vector<TableSpec> specs;
  for (const dwx::TableSheet* t : kTableSheets) {
    if (t->kind == TableKind::kStewardship || t->kind == TableKind::kMainProgram) continue;
    const std::string file = t->file;
    specs.push_back(Spec(*t, file, file.substr(0, file.rfind('.'))));
  }
  return specs;
}

TableSpec StewardshipTable(const std::string& file, const std::string& name) {
  return Spec(kStewardTable, file, name);
}

}  // namespace dwx::exporter
