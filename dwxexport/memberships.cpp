/*
 * Turns the set fields into the shapes and ready column values of the tables they are decoded
 * into. ReadPoolNames and ReadSundays produce arrays of the kind SetLookups holds, indexed by
 * record number or by Sunday number. SetTablesOf pairs those values with codes or Sunday numbers,
 * so that each number of a set has its columns prepared once, whatever the number of owner rows.
 */
#include "dwxexport/memberships.h"

#include <chrono>

#include "dwxexport/table_reader.h"

namespace dwx::exporter {
namespace {

namespace chr = std::chrono;

// The free-slot mark that begins the name of a free pool row.
constexpr char kFreeSlotMark = static_cast<char>(254);

// The pointer leads into the layout, so it must not outlive the reader that holds it.
const dbf::FieldSlot* SlotOf(const dbf::Layout& layout, const std::string& name) {
  for (const dbf::FieldSlot& s : layout.slots)
    if (s.def.name == name) return &s;
  return nullptr;
}

// The pool code of row n: n right-justified in three characters.
Value Code(int n) {
  // 5 becomes two blanks and "5"; 128 already fills the three characters and gets none.
  std::string s = std::to_string(n);
  Value v;
  v.SetText(std::string(s.size() < 3 ? 3 - s.size() : 0, ' ') + s);
  return v;
}

Value Integer(int n) {
  Value v;
  v.SetInteger(n);
  return v;
}

Value Iso(chr::sys_days day) {
  const chr::year_month_day d{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  Value v;
  v.SetText(buf);
  return v;
}

// A field that the owner's shape lacks is typed as text.
ColumnType OwnerType(const TableShape& owner, const std::string& field) {
  for (const Column& c : owner.columns)
    if (c.name == field) return c.type;
  return ColumnType::kText;
}

// The columns run: owner's fields, element columns, owner's record number. The key takes the
// owner's fields, the first element column and the record number, and leaves out the name or date,
// which can be null. For ATTEND_SUNDAYS that is MEMBERKEY, GROUPCODE, SUNDAY, ATTEND_RECNO.
SetTable MakeTable(const std::string& name, const TableShape& owner,
                   std::vector<std::string> owner_fields, std::vector<Column> element_columns,
                   std::vector<std::string> indexed, int first, int last) {
  SetTable t;
  t.shape.name = name;
  for (const std::string& f : owner_fields) t.shape.columns.push_back({f, OwnerType(owner, f)});
  for (Column& c : element_columns) t.shape.columns.push_back(std::move(c));
  t.shape.columns.push_back({owner.name + "_RECNO", ColumnType::kInteger});
  t.shape.indexed = std::move(indexed);
  // Copied here because owner_fields is still needed for its size on the next line and is moved
  // from only after that.
  t.key_order = owner_fields;
  t.key_order.push_back(t.shape.columns[owner_fields.size()].name);
  t.key_order.push_back(t.shape.columns.back().name);
  t.owner_fields = std::move(owner_fields);
  t.first = first;
  t.last = last;
  return t;
}

}  // namespace

Status ReadPoolNames(const std::string& path, const TableSpec& spec, const std::string& name_field,
                     std::array<Value, kSetElements>& names) {
  TableReader reader;
  if (Status s = reader.Open(path, spec.fields); !s.ok()) return s;
  const dbf::FieldSlot* slot = SlotOf(reader.layout(), name_field);
  // Record numbers ascend, so the first live one past 255 ends the reading; the bound also keeps
  // the index inside the array.
  while (reader.NextLive() && reader.recno() < kSetElements) {
    const char* p = reader.row() + slot->row_offset;
    // A free row's entry is left untouched, as are those of deleted and missing rows, so the
    // caller should pass names that are null.
    if (p[0] != kFreeSlotMark) TextValue(p, slot->def.width, names[reader.recno()]);
  }
  return reader.status();
}

std::array<Value, kSetElements> SundaysFrom(const std::string& setup) {
  std::array<Value, kSetElements> sundays;
  Value date;
  DateValue(setup.data(), static_cast<int>(setup.size()), date);
  // Only text of the form YYYY-MM-DD gets through to the number parsing below.
  if (date.kind != Value::Kind::kText || date.bytes.size() != 10 || date.bytes[4] != '-')
    return sundays;  // no date: no Sunday has a date
  const int y = std::stoi(date.bytes.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(date.bytes.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(date.bytes.substr(8, 2)));
  const chr::sys_days start{chr::year(y) / chr::month(m) / chr::day(d)};
  // A year on: 29 February gives 1 March.
  const chr::sys_days end{chr::year(y + 1) / chr::month(m) / chr::day(d)};
  // The weekday difference is 0 to 6 days, so a start that is itself a Sunday counts as the first.
  // From Monday 2024-01-01 it is 6, giving 2024-01-07.
  const chr::sys_days first = start + (chr::Sunday - chr::weekday(start));
  // Numbering begins at 1, which leaves entry 0 null for the mark that named no Sunday.
  for (int k = 1; k < kSetElements; ++k) {
    const chr::sys_days sunday = first + chr::days(7 * (k - 1));
    // The end day belongs to the next year. A year from 2024-01-01 stops after number 52,
    // 2024-12-29; one from Sunday 2023-01-01 reaches number 53, 2023-12-31.
    if (sunday >= end) break;
    sundays[k] = Iso(sunday);
  }
  return sundays;
}

Status ReadSundays(const std::string& config_path, const TableSpec& config,
                   std::array<Value, kSetElements>& sundays) {
  TableReader reader;
  if (Status s = reader.Open(config_path, config.fields); !s.ok()) return s;
  const dbf::FieldSlot* slot = SlotOf(reader.layout(), "SETUP_DATE");
  if (reader.NextLive())
    sundays = SundaysFrom(std::string(reader.row() + slot->row_offset, slot->def.width));
  // Without a live row the sundays stay as passed in; the status tells an empty table from a
  // failed read.
  return reader.status();
}

std::vector<SetTable> SetTablesOf(const std::string& table, const std::string& field,
                                  const TableShape& owner, const SetLookups& lookups) {
  std::vector<SetTable> tables;
  if (table == "MEMBERS" && field == "ORGS") {
    const std::vector<Column> columns = {{"GROUPCODE", ColumnType::kText},
                                         {"GROUPNAME", ColumnType::kText}};
    tables.push_back(
        MakeTable(kSetTableNames[0], owner, {"MEMBERKEY"}, columns, {"MEMBERKEY"}, 0, 127));
    tables.push_back(
        MakeTable(kSetTableNames[1], owner, {"MEMBERKEY"}, columns, {"MEMBERKEY"}, 128, 255));
    for (int n = 0; n <= 127; ++n) tables[0].columns[n] = {Code(n), lookups.org_names[n]};
    // Number 128 stands for ORGS row 1 and 255 for row 128, so code and name both use n - 127
    // while the index stays the number in the set.
    for (int n = 128; n <= 255; ++n)
      tables[1].columns[n] = {Code(n - 127), lookups.org_names[n - 127]};
  } else if (table == "MEMBERS" && field == "SIGS") {
    tables.push_back(MakeTable(kSetTableNames[2], owner, {"MEMBERKEY"},
                               {{"SIGCODE", ColumnType::kText}, {"SIGNAME", ColumnType::kText}},
                               {"MEMBERKEY"}, 0, 255));
    // Every number gets its code even where the name is null, so no element of the set is dropped.
    for (int n = 0; n <= 255; ++n) tables[0].columns[n] = {Code(n), lookups.sig_names[n]};
  } else if (table == "ATTEND" && field == "ATTENDANCE") {
    tables.push_back(MakeTable(kSetTableNames[3], owner, {"MEMBERKEY", "GROUPCODE"},
                               {{"SUNDAY", ColumnType::kInteger}, {"DATE", ColumnType::kText}},
                               {"MEMBERKEY"}, 0, 255));
    for (int k = 0; k <= 255; ++k) tables[0].columns[k] = {Integer(k), lookups.sundays[k]};
  }
  return tables;
}

}  // namespace dwx::exporter
