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
  // Every live row's key is a whole number (of at most 32 bits): no blank,
  // no stored text that is no number. Else the rows have no such order.
  bool keyed = false;
  // The record order already is the key order (each key at least the one
  // before it); then `recnos` is left empty.
  bool ascending = true;
  std::vector<uint32_t> recnos;  // the live rows' record numbers in key order
};

// Reads the column `key` (an N field) of every row of the table at `path`
// with the fields `fields`.
Status ScanKeyOrder(const std::string& path, const std::vector<FieldDef>& fields,
                    const std::string& key, KeyOrder* order);

}  // namespace dwx::exporter
