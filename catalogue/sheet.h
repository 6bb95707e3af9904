// The shape of a table's data sheet: everything this system knows about one
// table of the new database, written once as constant data (catalogue/tables.h
// holds the sheets). The creators, the initialisation, the conversion,
// attnfix, dwxcheck and dwxexport all read a table's layout, default rows and
// indexes from its sheet.
//
// A sheet's field list is an X-macro: a list macro that applies its argument
// to each field, X(NAME, type, width, decimals, role). Applied to
// DWX_RECORD_MEMBER it gives the members of the table's record buffer, applied
// to DWX_FIELD_SHEET the entries of its FieldSheet array; a field added to the
// list is in both, so the buffer cannot drift from the file's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "toolkit/record.h"

namespace dwx {

// What a field is to the tables around it.
enum class FieldRole : uint8_t {
  kValue,  // a value of the row
  kKey,    // the table's own key, by which the others look its rows up
  kLink,   // a member, family or group key naming a row of MEMBERS, FAMILY or ORGS
  kSet,    // C 32 holding a set of the numbers 0..255 as raw bytes (toolkit/record.h)
};

struct FieldSheet {
  const char* name;  // upper case, at most 10 characters
  char type;         // C D L M N
  int width;         // as the definition asks: D, L and M are stored in 8, 1 and 10
  int decimals;
  FieldRole role;
};

// The width the file stores for `f`.
constexpr int StoredWidth(const FieldSheet& f) {
  switch (f.type) {
    case 'D':
      return 8;
    case 'L':
      return 1;
    case 'M':
      return 10;
    default:
      return f.width;
  }
}

// The record buffer member of a field (toolkit/record.h draws the image).
template <char Type, int Width, int Decimals>
struct BufferFieldOf;
template <int Width, int Decimals>
struct BufferFieldOf<'C', Width, Decimals> {
  using type = CField<Width>;
};
template <int Width, int Decimals>
struct BufferFieldOf<'N', Width, Decimals> {
  using type = std::conditional_t<(Decimals > 0), Real48, int32_t>;
};
template <int Width, int Decimals>
struct BufferFieldOf<'D', Width, Decimals> {
  using type = DField;
};
template <int Width, int Decimals>
struct BufferFieldOf<'L', Width, Decimals> {
  using type = LField;
};
template <int Width, int Decimals>
struct BufferFieldOf<'M', Width, Decimals> {
  using type = int32_t;  // the memo block number
};
template <char Type, int Width, int Decimals>
using BufferField = typename BufferFieldOf<Type, Width, Decimals>::type;

// 1 (the deletion mark) + the fields' stored widths: a row of the file.
constexpr int RowLength(std::span<const FieldSheet> fields) {
  int length = 1;
  for (const FieldSheet& f : fields) length += StoredWidth(f);
  return length;
}

#define DWX_RECORD_MEMBER(name, type, width, decimals, role) \
  ::dwx::BufferField<type, width, decimals> name;
#define DWX_FIELD_SHEET(name, type, width, decimals, role) \
  ::dwx::FieldSheet{#name, type, width, decimals, ::dwx::FieldRole::role},

// Who makes and keeps an index.
enum class IndexUse : uint8_t {
  kWithTable,       // built when the table is created, opened by the initialisation
  kAtFirstOpening,  // not built with the table: its first opening builds it
  kAttnfix,         // attnfix's own, written at each of its runs; absent before
};

struct IndexSheet {
  const char* file;      // "ATTEND_G.IND"; of a table named by a stem, this
                         // extension follows the stem (StewardshipTable)
  std::string (*key)();  // its key maker (catalogue/keys.h)
  int slot;              // the order slot it is opened into
  const char* caption;   // what it orders by, as the conversion's progress box
                         // names it while building it; "" where none does
  IndexUse use;
};

// The part a table plays, which says who creates and opens it.
enum class TableKind : uint8_t {
  kCore,            // created when missing and opened by the initialisation, first
  kStewardship,     // one per period, named by a stem (CONFIG.LASTSTW)
  kPostingWork,     // STW_WORK, opened by the initialisation after the stewardship table
  kMainProgram,     // REPORTS.DWX: the main program's, never created here
  kConversionWork,  // MEMKEYS: the conversion's own, erased at its end
};

struct TableSheet {
  const char* file;      // "ATTEND.DBF"; "STEWARD.DBN" for the stewardship table
  const char* use_name;  // the name the initialisation gives USE
  const char* title;     // its name in the initialisation's progress lines
  const char* caption;   // what its rows are
  TableKind kind;
  int area;  // its work area
  void* buffer;
  int size;                             // the record buffer and its size
  std::span<const FieldSheet> fields;   // in file order; none for REPORTS.DWX
  std::span<const IndexSheet> indexes;  // in the order they are opened
  int order;  // the slot made the controlling order after opening; 0 for none (slot 1 rules)
  // Default rows: those the creator writes into its new file itself (the ORGS
  // and SIGS pools), and those the initialisation appends once it has opened
  // the table it has just created (null for none).
  void (*pool_rows)() = nullptr;
  void (*first_rows)() = nullptr;
  // Slots of the indexes built with the table, when they are built in another
  // order than they are opened; empty: in the order of `indexes`.
  std::span<const int> build_order = {};
  const char* alias = nullptr;  // the alias it is opened under, when not its name
};

// The index that rules the table's order once it is opened: the one in slot
// `order` (slot 1 when none is set) among those every database has. Its
// position in `indexes`, -1 for a table without one.
constexpr int ControllingPosition(const TableSheet& table) {
  const int slot = table.order != 0 ? table.order : 1;
  for (std::size_t i = 0; i < table.indexes.size(); ++i)
    if (table.indexes[i].slot == slot && table.indexes[i].use != IndexUse::kAttnfix)
      return static_cast<int>(i);
  return -1;
}
// That index; null for a table without one.
inline const IndexSheet* ControllingIndex(const TableSheet& table) {
  const int at = ControllingPosition(table);
  return at < 0 ? nullptr : &table.indexes[static_cast<std::size_t>(at)];
}

}  // namespace dwx
