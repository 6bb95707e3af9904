// How stored fields become export values, as a table of stored bytes and
// the value each gives; the Sundays of an attendance year; and the export's
// table descriptions, which are the catalogue's own.
#include "dwxexport/values.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/definitions.h"
#include "dwxexport/memberships.h"
#include "dwxexport/support/export_support.h"
#include "dwxexport/tables.h"
#include "test_support/temp_dir.h"
#include "toolkit/dbf_format.h"

namespace dwx::exporter {
namespace {

// A value as text for comparing: null, 12 (integer), 12.5r (real), "text".
std::string Show(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kInteger:
      return std::to_string(v.integer);
    case Value::Kind::kReal:
      return RealText(v.real) + "r";
    case Value::Kind::kText:
      return "\"" + v.bytes + "\"";
    case Value::Kind::kBlob:
      return "blob" + std::to_string(v.bytes.size());
  }
  return "";
}

struct Case {
  char type;
  int decimals;
  std::string stored;
  std::string value;
};

TEST(ExportValues, EachStoredFieldGivesItsValue) {
  const Case cases[] = {
      {'C', 0, "SMITH     ", "\"SMITH\""},
      {'C', 0, "  lead    ", "\"  lead\""},  // only trailing blanks go
      {'C', 0, "          ", "\"\""},
      {'C', 0, "\x81\x84\x94\x8e\x99\x9a\xe1\x82\xc9\xcd\xbb\xb3\xfe", "\"üäöÄÖÜßé╔═╗│■\""},
      {'C', 0, std::string("a\0b\r\n", 5), std::string("\"a\0b\r\n\"", 7)},
      {'N', 0, "     42", "42"},
      {'N', 0, "    -42", "-42"},
      {'N', 0, "   +042", "42"},
      {'N', 0, "       ", "null"},
      {'N', 0, "*******", "\"*******\""},
      {'N', 0, "  12.50", "\"  12.50\""},  // not a whole number: its text
      {'N', 2, "  12.50", "12.5r"},
      {'N', 2, "   -.05", "-0.05r"},
      {'N', 2, "   1990", "1990r"},
      {'N', 2, "       ", "null"},
      {'N', 2, "  1,5  ", "\"  1,5\""},
      {'D', 0, "19930101", "\"1993-01-01\""},
      {'D', 0, "20240229", "\"2024-02-29\""},
      {'D', 0, "20230229", "\"20230229\""},  // no such day: its text
      {'D', 0, "19451301", "\"19451301\""},
      {'D', 0, "1945  03", "\"1945  03\""},
      {'D', 0, "  450315", "\"  450315\""},
      {'D', 0, "        ", "null"},
      {'L', 0, "T", "1"},
      {'L', 0, "y", "1"},
      {'L', 0, "F", "0"},
      {'L', 0, "n", "0"},
      {'L', 0, " ", "null"},
      {'L', 0, "?", "null"},
      {'L', 0, "X", "\"X\""},
  };
  for (const Case& c : cases) {
    Value v;
    const int w = static_cast<int>(c.stored.size());
    switch (c.type) {
      case 'C':
        TextValue(c.stored.data(), w, v);
        break;
      case 'N':
        NumberValue(c.stored.data(), w, c.decimals, v);
        break;
      case 'D':
        DateValue(c.stored.data(), w, v);
        break;
      case 'L':
        LogicalValue(c.stored.data(), w, v);
        break;
    }
    EXPECT_EQ(Show(v), c.value) << c.type << " [" << c.stored << "]";
  }
  Value set;
  SetValue(std::string(32, '\0').data(), 32, set);
  EXPECT_EQ(Show(set), "blob32");
  EXPECT_EQ(set.bytes, std::string(32, '\0'));
}

// Short decimals are read by a quick path: each must be the double the full
// parse gives, to the last bit, on both sides of every rounding.
TEST(ExportValues, RealsAreTheNearestDoubleOfTheirDecimals) {
  std::vector<std::string> texts = {"0.1",
                                    "-0.1",
                                    "0.0",
                                    "-0.00",
                                    "12.",
                                    ".5",
                                    "-.5",
                                    "1",
                                    "10.25",
                                    "0.3",
                                    "2.675",
                                    "1.005",
                                    "9007199254740.99",
                                    "999999999999.999",
                                    "0.000000000000001",
                                    "123456789012345.",
                                    "1234567890123456.7"};
  uint64_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {  // amounts of every length and decimals
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const int digits = 1 + static_cast<int>(seed >> 60);
    std::string t = std::to_string((seed >> 8) % 10000000000000000u).substr(0, digits);
    const int point = static_cast<int>((seed >> 4) % (t.size() + 1));
    texts.push_back((seed & 1 ? "-" : "") + t.substr(0, point) + "." + t.substr(point));
  }
  for (const std::string& t : texts) {
    double want = 0.0;
    const bool negative = t[0] == '-';
    std::from_chars(t.data() + negative, t.data() + t.size(), want, std::chars_format::fixed);
    if (negative) want = -want;
    Value v;
    NumberValue(t.data(), static_cast<int>(t.size()), 2, v);
    ASSERT_EQ(v.kind, Value::Kind::kReal) << t;
    EXPECT_EQ(std::memcmp(&v.real, &want, sizeof want), 0) << t << " " << v.real << " " << want;
  }
}

// A stored date is a date when the calendar has that day: every day, month
// and day number of years on each side of the leap year rules.
TEST(ExportValues, DatesAreTheCalendarsDays) {
  for (const int year : {0, 1, 4, 100, 1900, 1999, 2000, 2023, 2024, 2100, 2400, 9999}) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day) {
        char stored[9];
        std::snprintf(stored, sizeof stored, "%04d%02d%02d", year, month, day);
        const bool real = std::chrono::year_month_day{std::chrono::year(year),
                                                      std::chrono::month(unsigned(month)),
                                                      std::chrono::day(unsigned(day))}
                              .ok();
        Value v;
        DateValue(stored, 8, v);
        const std::string iso = std::string(stored, 4) + "-" + std::string(stored + 4, 2) + "-" +
                                std::string(stored + 6, 2);
        EXPECT_EQ(v.bytes, real ? iso : std::string(stored)) << stored;
      }
    }
  }
}

TEST(ExportValues, TheSundaysOfAnAttendanceYear) {
  struct Year {
    const char* setup;
    int count;          // Sundays in the year
    const char* first;  // element 1
    const char* last;   // element `count`
  };
  const Year years[] = {
      {"20260101", 52, "2026-01-04", "2026-12-27"},
      {"20230101", 53, "2023-01-01", "2023-12-31"},  // 1 January a Sunday
      {"19920101", 52, "1992-01-05", "1992-12-27"},  // a leap year from a Wednesday
      {"20240229", 52, "2024-03-03", "2025-02-23"},  // a year from 29 February ends on 1 March
  };
  for (const Year& y : years) {
    const auto sundays = SundaysFrom(y.setup);
    EXPECT_EQ(sundays[0].kind, Value::Kind::kNull) << y.setup;
    EXPECT_EQ(Show(sundays[1]), std::string("\"") + y.first + "\"") << y.setup;
    EXPECT_EQ(Show(sundays[y.count]), std::string("\"") + y.last + "\"") << y.setup;
    EXPECT_EQ(sundays[y.count + 1].kind, Value::Kind::kNull) << y.setup;
  }
  for (const char* none : {"        ", "20261301", "2026  01"})
    for (const Value& v : SundaysFrom(none)) EXPECT_EQ(v.kind, Value::Kind::kNull) << none;
}

// The descriptions come from the catalogue's creators, which write nothing
// while they are read: each equals the header of the table its creator makes.
TEST(ExportTables, DescriptionsAreTheCatalogueTablesAsCreated) {
  test::TempDir dir;
  const std::vector<TableSpec> specs = CatalogueTables();
  const TableSpec steward = StewardshipTable("1990.DBN", "1990");
  EXPECT_TRUE(test::FilesOf(dir.path()).empty());
  void (*const creators[])() = {CreateAttend,  CreateChStat, CreateConfig,  CreateDateData,
                                CreateDates,   CreateFamily, CreateFunds,   CreateMembers,
                                CreateMemKeys, CreateOrgs,   CreatePledges, CreateShepherd,
                                CreateSigs,    CreateStwWork};
  ASSERT_EQ(specs.size(), std::size(creators));
  CreateStewardTable("1990.DBN");
  std::vector<TableSpec> all = specs;
  all.push_back(steward);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i < specs.size()) creators[i]();
    const std::string bytes = test::ReadFileBytes(dir.file(all[i].file));
    std::vector<FieldDef> stored;
    for (std::size_t at = 32; bytes.at(at) != 13; at += 32)
      stored.push_back(dbf::DecodeDescriptor(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    ASSERT_EQ(stored.size(), all[i].fields.size()) << all[i].file;
    for (std::size_t f = 0; f < stored.size(); ++f) {
      EXPECT_EQ(stored[f].name, all[i].fields[f].name) << all[i].file;
      EXPECT_EQ(stored[f].type, all[i].fields[f].type) << all[i].file << " " << stored[f].name;
      EXPECT_EQ(stored[f].width, all[i].fields[f].width) << all[i].file << " " << stored[f].name;
      EXPECT_EQ(stored[f].decimals, all[i].fields[f].decimals) << all[i].file;
    }
  }
  EXPECT_EQ(specs[7].set_fields, (std::vector<std::string>{"ORGS", "SIGS"}));
  EXPECT_EQ(specs[0].set_fields, (std::vector<std::string>{"ATTENDANCE"}));
}

}  // namespace
}  // namespace dwx::exporter
