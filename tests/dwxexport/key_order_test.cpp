// Reading a table in member key order: the order found from the stored keys
// (blank or non-numeric keys leave the table without one), and the reader
// gathering the rows in that order in passes of any size.
#include "dwxexport/key_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dwxexport/support/export_support.h"
#include "dwxexport/table_reader.h"
#include "dwxexport/tables.h"
#include "test_support/temp_dir.h"

namespace dwx::exporter {
namespace {

namespace fs = std::filesystem;

struct Row {
  uint32_t recno;
  std::string bytes;
  bool operator==(const Row& o) const { return recno == o.recno && bytes == o.bytes; }
};

// The live rows of `table` in record order, or in `order` read in passes of
// `gather_rows` rows.
std::vector<Row> ReadRows(const fs::path& table, const KeyOrder* order = nullptr,
                          long gather_rows = 0) {
  TableReader reader;
  EXPECT_TRUE(reader.Open(table, StewardshipTable("1990.DBN", "1990").fields).ok());
  const long length = reader.layout().row_length;
  if (order != nullptr) reader.ReadInOrder(order->place, order->rows, gather_rows * length);
  std::vector<Row> rows;
  while (reader.NextLive())
    rows.push_back({static_cast<uint32_t>(reader.recno()),
                    std::string(reader.row(), static_cast<std::size_t>(length))});
  EXPECT_TRUE(reader.status().ok()) << reader.status().message();
  return rows;
}

KeyOrder Scan(const fs::path& table) {
  KeyOrder order;
  EXPECT_TRUE(
      ScanKeyOrder(table, StewardshipTable("1990.DBN", "1990").fields, "MEMBERKEY", &order).ok());
  return order;
}

// MEMBERKEY is the first field of a stewardship row, after the deletion mark.
long KeyOf(const Row& r) {
  return std::stol(r.bytes.substr(1, 7));
}

TEST(KeyOrder, LiveRowsComeByKeyThenRecordNumberInPassesOfAnySize) {
  test::TempDir dir;
  test::CopySampleDatabase(dir.path() / "DB");
  const fs::path table = dir.path() / "DB" / "1990.DBN";
  const std::vector<Row> stored = ReadRows(table);
  ASSERT_GE(stored.size(), 8u);
  // Equal keys, a negative key and deleted rows among keys in no order.
  test::PlantField(table, 5, "MEMBERKEY", stored[0].bytes.substr(1, 7));
  test::PlantField(table, 2, "MEMBERKEY", "     -5");
  test::PlantField(table, 4, "MEMBERKEY", "");  // blank, but deleted
  test::MarkDeleted(table, 4);
  test::MarkDeleted(table, 7);

  std::vector<Row> expected = ReadRows(table);
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Row& a, const Row& b) { return KeyOf(a) < KeyOf(b); });
  const KeyOrder order = Scan(table);
  ASSERT_TRUE(order.keyed);
  EXPECT_FALSE(order.ascending);
  ASSERT_EQ(order.rows, expected.size());
  std::vector<uint32_t> place(stored.size() + 1, KeyOrder::kNoPlace);
  for (std::size_t i = 0; i < expected.size(); ++i) place[expected[i].recno] = uint32_t(i);
  EXPECT_EQ(order.place, place);
  EXPECT_EQ(expected.front().recno, 2u);

  const long n = static_cast<long>(expected.size());
  for (const long gather : {1L, 2L, 5L, n - 1, n, n + 10})
    EXPECT_EQ(ReadRows(table, &order, gather), expected) << gather << " rows a pass";
}

TEST(KeyOrder, TablesWithABlankOrNonNumericKeyHaveNoKeyOrder) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> edit;
    bool keyed;
    bool ascending;
  };
  const std::vector<Case> cases = {
      {"as converted", [](const fs::path&) {}, true, false},
      {"a blank key", [](const fs::path& t) { test::PlantField(t, 3, "MEMBERKEY", ""); }, false,
       false},
      {"a key that is no number",
       [](const fs::path& t) { test::PlantField(t, 3, "MEMBERKEY", "  12AB"); }, false, false},
      {"keys in record order",
       [](const fs::path& t) {
         const long rows = static_cast<long>(ReadRows(t).size());
         for (long r = 1; r <= rows; ++r) {  // equal keys in threes
           const std::string key = std::to_string(r / 3);
           test::PlantField(t, r, "MEMBERKEY", std::string(7 - key.size(), ' ') + key);
         }
       },
       true, true},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::CopySampleDatabase(dir.path() / "DB");
    const fs::path table = dir.path() / "DB" / "1990.DBN";
    c.edit(table);
    const KeyOrder order = Scan(table);
    EXPECT_EQ(order.keyed, c.keyed) << c.what;
    if (!c.keyed) continue;
    EXPECT_EQ(order.ascending, c.ascending) << c.what;
    EXPECT_EQ(order.place.empty(), c.ascending) << c.what;
  }
}

}  // namespace
}  // namespace dwx::exporter
