/*
 * Computes where each live row of a table lands when its rows are sorted by a member key. One pass
 * over the table collects the keys and finds whether they can serve as an order and whether they
 * already ascend. Only keys that do not ascend go on to the counting sort, which overwrites the
 * collected keys with places in the same vector.
 */
#include "dwxexport/key_order.h"

#include <algorithm>
#include <limits>

#include "dwxexport/table_reader.h"
#include "dwxexport/values.h"

namespace dwx::exporter {

Status ScanKeyOrder(const std::string& path, const std::vector<FieldDef>& fields,
                    const std::string& key, KeyOrder* order) {
  *order = {};
  TableReader reader;
  if (Status s = reader.Open(path, fields); !s.ok()) return s;
  const dbf::FieldSlot* slot = nullptr;
  for (const dbf::FieldSlot& s : reader.layout().slots)
    if (s.def.name == key) slot = &s;
  if (slot == nullptr || reader.records() >= static_cast<long>(KeyOrder::kNoPlace)) return {};

  // First each live record's key, less the least 32-bit number (so that the
  // numbers compare as the keys do, and the largest is kNoPlace: refused).
  std::vector<uint32_t> place(static_cast<std::size_t>(reader.records()) + 1, KeyOrder::kNoPlace);
  uint32_t lo = KeyOrder::kNoPlace, hi = 0, before = 0;
  std::size_t rows = 0;
  bool ascending = true;
  Value v;
  while (reader.NextLive()) {
    NumberValue(reader.row() + slot->row_offset, slot->def.width, slot->def.decimals, v);
    // An unusable key is no failure in itself: keyed stays false and the reader's own status is
    // returned.
    if (v.kind != Value::Kind::kInteger || v.integer < std::numeric_limits<int32_t>::min() ||
        v.integer >= std::numeric_limits<int32_t>::max())
      return reader.status();  // not keyed
    const uint32_t k = static_cast<uint32_t>(v.integer - std::numeric_limits<int32_t>::min());
    if (k < before) ascending = false;
    before = k;
    lo = std::min(lo, k);
    hi = std::max(hi, k);
    place[static_cast<std::size_t>(reader.recno())] = k;
    ++rows;
  }
  if (!reader.status().ok()) return reader.status();
  if (!ascending && int64_t{hi} - lo >= KeyOrder::kMaxSpan) return {};  // not keyed
  order->keyed = true;
  order->ascending = ascending;
  // A table without live rows leaves here too, so the subtraction below never meets lo above hi.
  if (ascending) return {};

  // Each key's first place, then each record's place.
  std::vector<uint32_t> next(static_cast<std::size_t>(hi - lo) + 1);
  for (const uint32_t k : place)
    if (k != KeyOrder::kNoPlace) ++next[k - lo];
  // Keys 7, 5, 7 in records 1 to 3 give counts 1, 0, 2, then first places 0, 1, 1, and so the
  // places 1, 0, 2.
  uint32_t at = 0;
  for (uint32_t& n : next) {
    const uint32_t count = n;
    n = at;
    at += count;
  }
  for (uint32_t& p : place)
    if (p != KeyOrder::kNoPlace) p = next[p - lo]++;
  order->place = std::move(place);
  order->rows = rows;
  return {};
}

}  // namespace dwx::exporter
