// The order of a table's rows by a member key: the live rows sorted by the
// key and, among equal keys, by record number. An output that stores rows by
// key takes them fastest in that order (each goes in at the end of its tree).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dwxexport/status.h"
#include "toolkit/dbf_format.h"

namespace dwx::exporter {

struct KeyOrder {
  // Every live row's key is a whole number of 32 bits (less than the
  // largest) whose keys span less than kMaxSpan: no blank, no stored text
  // that is no number. Else the rows have no such order.
  bool keyed = false;
  // The record order already is the key order (each key at least the one
  // before it); then `place` is left empty.
  bool ascending = true;
  // [recno]: the live row's place in the key order, kNoPlace for a deleted
  // record (4 bytes a record, [0] unused); `rows` places in all.
  std::vector<uint32_t> place;
  std::size_t rows = 0;

  static constexpr uint32_t kNoPlace = ~uint32_t{0};
  static constexpr int64_t kMaxSpan = int64_t{1} << 24;  // every key of 7 digits
};

// Reads the column `key` (an N field) of every row of the table at `path`
// with the fields `fields`. The places are a counting sort of the keys: the
// count of each key from the least to the greatest (4 bytes a key between
// them) gives each key's first place, and the records, taken in record
// order, fill each key's places in turn.
Status ScanKeyOrder(const std::string& path, const std::vector<FieldDef>& fields,
                    const std::string& key, KeyOrder* order);

}  // namespace dwx::exporter
