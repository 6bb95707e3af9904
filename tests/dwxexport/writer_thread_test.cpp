// The SQLite output with its calls on a writer thread: every value of many
// rows in two tables filled at once (more rows than a hand-over holds, a
// column count that makes statements short of 64 rows) reads back as it went
// in, and a failure of the writing reaches the caller, is the one Drain
// reports, and leaves no file behind.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dwxexport/output.h"
#include "test_support/temp_dir.h"

namespace dwx::exporter {
namespace {

std::unique_ptr<Output> OpenThreaded(const std::string& file) {
  std::unique_ptr<PackedOutput> sqlite;
  const Status s = OpenSqliteOutput(file, &sqlite);
  EXPECT_TRUE(s.ok()) << s.message();
  return WriteOnThread(std::move(sqlite));
}

TableShape Shape(const std::string& name, int columns) {
  TableShape shape{name, {{"RECNO", ColumnType::kInteger}}, {}, {}};
  for (int c = 1; c < columns; ++c)
    shape.columns.push_back({"C" + std::to_string(c), ColumnType::kBlob});  // no affinity
  return shape;
}

// Row `r`'s value in column `c` (> 0): every kind, texts of many lengths.
Value Expected(long r, int c) {
  Value v;
  switch ((r + c) % 5) {
    case 0:
      break;  // null
    case 1:
      v.SetInteger(r * 1000003 - c);
      break;
    case 2:
      v.kind = Value::Kind::kReal;
      v.real = static_cast<double>(r) / 7.0 + c;
      break;
    case 3:
      v.SetText(std::string(static_cast<std::size_t>((r * 31 + c) % 300), 'a' + c % 26) +
                "\xc3\xa9");
      break;
    case 4:
      v.kind = Value::Kind::kBlob;
      v.bytes = std::string("\0\1", 2) + std::to_string(r);
      break;
  }
  return v;
}

std::vector<Value> Row(long r, int columns) {
  std::vector<Value> row(static_cast<std::size_t>(columns));
  row[0].SetInteger(r);
  for (int c = 1; c < columns; ++c) row[static_cast<std::size_t>(c)] = Expected(r, c);
  return row;
}

// Every row of `table` as the library gives it back, against Expected.
void CheckTable(sqlite3* db, const std::string& table, long rows, int columns) {
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " ORDER BY RECNO").c_str(), -1, &st,
                               nullptr),
            SQLITE_OK);
  long r = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++r;
    ASSERT_EQ(sqlite3_column_int64(st, 0), r) << table;
    for (int c = 1; c < columns; ++c) {
      const Value v = Expected(r, c);
      const int type = sqlite3_column_type(st, c);
      const std::string at = table + " row " + std::to_string(r) + " column " + std::to_string(c);
      switch (v.kind) {
        case Value::Kind::kNull:
          EXPECT_EQ(type, SQLITE_NULL) << at;
          break;
        case Value::Kind::kInteger:
          EXPECT_EQ(type, SQLITE_INTEGER) << at;
          EXPECT_EQ(sqlite3_column_int64(st, c), v.integer) << at;
          break;
        case Value::Kind::kReal:
          EXPECT_EQ(type, SQLITE_FLOAT) << at;
          EXPECT_EQ(sqlite3_column_double(st, c), v.real) << at;
          break;
        case Value::Kind::kText:
        case Value::Kind::kBlob: {
          EXPECT_EQ(type, v.kind == Value::Kind::kText ? SQLITE_TEXT : SQLITE_BLOB) << at;
          const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
          const std::string got(p == nullptr ? "" : p,
                                static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
          EXPECT_EQ(got, v.bytes) << at;
          break;
        }
      }
    }
  }
  sqlite3_finalize(st);
  EXPECT_EQ(r, rows) << table;
}

TEST(WriterThread, EveryValueOfTwoTablesFilledAtOnceReadsBack) {
  test::TempDir dir;
  const std::string file = dir.file("out.sqlite");
  // 17 columns: statements of 58 rows; the small table ends short of one.
  constexpr int kWide = 17, kNarrow = 3;
  constexpr long kWideRows = 30011, kNarrowRows = 7;
  {
    std::unique_ptr<Output> out = OpenThreaded(file);
    int wide = -1, narrow = -1;
    ASSERT_TRUE(out->AddTable(Shape("WIDE", kWide), &wide).ok());
    ASSERT_TRUE(out->AddTable(Shape("NARROW", kNarrow), &narrow).ok());
    for (long r = 1; r <= kWideRows; ++r) {
      std::vector<Value> row = Row(r, kWide);
      ASSERT_TRUE(out->AddRow(wide, row).ok());
      if (r <= kNarrowRows) {
        std::vector<Value> small = Row(r, kNarrow);
        ASSERT_TRUE(out->AddRow(narrow, small).ok());
      }
    }
    ASSERT_TRUE(out->EndTable(narrow).ok());
    ASSERT_TRUE(out->EndTable(wide).ok());
    const Status s = out->Commit();
    ASSERT_TRUE(s.ok()) << s.message();
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  CheckTable(db, "WIDE", kWideRows, kWide);
  CheckTable(db, "NARROW", kNarrowRows, kNarrow);
  sqlite3_close(db);
}

TEST(WriterThread, AFailureOfTheWritingIsTheOneReportedAndNoFileIsLeft) {
  test::TempDir dir;
  {
    std::unique_ptr<Output> out = OpenThreaded(dir.file("out.sqlite"));
    int first = -1, again = -1;
    ASSERT_TRUE(out->AddTable(Shape("T", 4), &first).ok());
    // Queued: the writer meets the clash while the caller goes on.
    (void)out->AddTable(Shape("t", 4), &again);
    Status seen;
    for (long r = 1; r <= 100000 && seen.ok(); ++r) {
      std::vector<Value> row = Row(r, 4);
      seen = out->AddRow(first, row);
    }
    const std::string message = "out.sqlite: two tables named t";
    EXPECT_NE(seen.message().find(message), std::string::npos) << seen.message();
    EXPECT_NE(out->Drain().message().find(message), std::string::npos);
    EXPECT_NE(out->Commit().message().find(message), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace dwx::exporter
