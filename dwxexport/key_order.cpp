#include "dwxexport/key_order.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "dwxexport/table_reader.h"
#include "dwxexport/values.h"

namespace dwx::exporter {
namespace {

// Sorts rows made as below, which come in record order, by their keys: a
// radix sort of the key's two halves of 16 bits, the lower first, each
// keeping the order of equal halves (so that equal keys stay in record
// order); a half that all keys share is passed over.
void SortByKey(std::vector<uint64_t>& rows) {
  std::vector<uint64_t> other(rows.size());
  std::vector<std::size_t> start(1 << 16);
  for (const int shift : {32, 48}) {
    std::fill(start.begin(), start.end(), 0);
    for (const uint64_t r : rows) ++start[(r >> shift) & 0xffff];
    if (start[(rows.front() >> shift) & 0xffff] == rows.size()) continue;
    std::size_t at = 0;
    for (std::size_t& s : start) at += std::exchange(s, at);
    for (const uint64_t r : rows) other[start[(r >> shift) & 0xffff]++] = r;
    rows.swap(other);
  }
}

}  // namespace

Status ScanKeyOrder(const std::string& path, const std::vector<FieldDef>& fields,
                    const std::string& key, KeyOrder* order) {
  *order = {};
  TableReader reader;
  if (Status s = reader.Open(path, fields); !s.ok()) return s;
  const dbf::FieldSlot* slot = nullptr;
  for (const dbf::FieldSlot& s : reader.layout().slots)
    if (s.def.name == key) slot = &s;
  if (slot == nullptr || reader.records() > std::numeric_limits<uint32_t>::max()) return {};

  // Each row as one number: the key (its sign bit flipped, so that the
  // numbers compare as the keys do) above the record number.
  std::vector<uint64_t> rows;
  rows.reserve(static_cast<std::size_t>(reader.records()));
  Value v;
  while (reader.NextLive()) {
    NumberValue(reader.row() + slot->row_offset, slot->def.width, slot->def.decimals, v);
    if (v.kind != Value::Kind::kInteger || v.integer < std::numeric_limits<int32_t>::min() ||
        v.integer > std::numeric_limits<int32_t>::max())
      return reader.status();  // not keyed
    const uint64_t k = static_cast<uint32_t>(static_cast<int32_t>(v.integer)) ^ 0x80000000u;
    const uint64_t row = k << 32 | static_cast<uint64_t>(reader.recno());
    if (!rows.empty() && row < rows.back()) order->ascending = false;
    rows.push_back(row);
  }
  if (!reader.status().ok()) return reader.status();
  order->keyed = true;
  if (order->ascending) return {};
  SortByKey(rows);
  order->recnos.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order->recnos[i] = static_cast<uint32_t>(rows[i]);
  return {};
}

}  // namespace dwx::exporter
