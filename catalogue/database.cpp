/*
 * Turns the static table sheets into entries whose file names are final, so that callers can open
 * a table without knowing how its name was made. EntryOf does the work for a table, and the
 * functions after it choose the sheet and, for stewardship, the stem. Indexes marked kAttnfix are
 * kept out of table entries and come only from AttnfixIndexes.
 */
#include "catalogue/database.h"

#include "catalogue/definitions.h"
#include "catalogue/tables.h"

namespace dwx {

namespace {

// The extension of a file name, with its point ("" when it has none).
std::string Extension(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos ? "" : file.substr(dot);
}

// A file of a stem-named table under `stem`: the stem and the file's extension.
std::string Named(const TableSheet& sheet, const char* file, const std::string& stem) {
  // An empty stem falls back to the sheet's own name, which is what a blank CONFIG.LASTSTW leads
  // to.
  if (sheet.kind != TableKind::kStewardship || stem.empty()) return file;
  return stem + Extension(file);
}

}  // namespace

std::vector<FieldDef> TableEntry::Fields() const {
  return StoredFields(*sheet);
}

IndexEntry EntryOf(const IndexSheet& index) {
  return {index.file, index.key, index.slot, index.use};
}

TableEntry EntryOf(const TableSheet& sheet, const std::string& stem) {
  TableEntry e{
      &sheet, Named(sheet, sheet.file, stem), sheet.area, sheet.use_name, sheet.buffer, sheet.size,
      {}};
  // USE must get the resolved name, or every stem would open the same table: stem "1990" gives
  // "1990.DBN" here.
  if (sheet.kind == TableKind::kStewardship) e.use_name = e.file;
  for (const IndexSheet& ix : sheet.indexes)
    if (ix.use != IndexUse::kAttnfix)
      e.indexes.push_back({Named(sheet, ix.file, stem), ix.key, ix.slot, ix.use});
  return e;
}

std::vector<IndexEntry> AttnfixIndexes(const TableSheet& sheet) {
  std::vector<IndexEntry> indexes;
  for (const IndexSheet& ix : sheet.indexes)
    if (ix.use == IndexUse::kAttnfix) indexes.push_back(EntryOf(ix));
  return indexes;
}

const std::vector<TableEntry>& DatabaseTables() {
  // Built on the first call and shared after that; the order is that of kTableSheets.
  static const std::vector<TableEntry> tables = [] {
    std::vector<TableEntry> core;
    for (const TableSheet* t : kTableSheets)
      if (t->kind == TableKind::kCore) core.push_back(EntryOf(*t));
    return core;
  }();
  return tables;
}

TableEntry StewardshipTable(const std::string& stem) {
  return EntryOf(kStewardTable, stem);
}

TableEntry StwWorkTable() {
  return EntryOf(kStwWorkTable);
}

TableEntry ReportsTable() {
  return EntryOf(kReportsTable);
}

}  // namespace dwx
