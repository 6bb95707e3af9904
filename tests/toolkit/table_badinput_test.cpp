// Damaged tables give the toolkit's error (code, file, operation), never a crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_support/temp_dir.h"
#include "toolkit/error.h"
#include "toolkit/record.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

#pragma pack(push, 1)
// The buffer holds NUM as a 4-byte integer, while the file holds it as 5 characters, so the struct
// size and kRow differ.
struct TwoRec {
  uint8_t deleted;
  CField<4> CODE;
  int32_t NUM;  // N 5
};
#pragma pack(pop)

// Descriptors start at offsets 32 and 64 and the closing \r is at 96, which puts the first row at
// 97.
constexpr std::size_t kHeader = 32 * 3 + 1;  // two fields
constexpr std::size_t kRow = 1 + 4 + 5;

class BadInputTest : public ::testing::Test {
 protected:
  // Builds an intact three-row table through the engine and keeps its bytes, 97 + 3 * 10 + 1 end
  // mark = 128, as the base that each case damages.
  void SetUp() override {
    SetErrorStop(true);
    ClearError();
    ClearWarnings();
    EXPECT_TRUE(CreateDbf("GOOD", {{"CODE", 'C', 4, 0}, {"NUM", 'N', 5, 0}}));
    EXPECT_TRUE(USE("GOOD", &rec, sizeof rec));
    for (int i = 1; i <= 3; ++i) {
      rec.CODE = "R" + std::to_string(i);
      rec.NUM = i;
      EXPECT_TRUE(Append());
    }
    CloseDatabases();
    good = test::ReadFileBytes("GOOD.DBF");
    ASSERT_EQ(good.size(), kHeader + 3 * kRow + 1);
  }
  void TearDown() override {
    CloseDatabases();
    SetErrorStop(true);
  }
  // Opens `bytes` as BAD.DBF with the stop off; returns the error code.
  int Open(const std::string& bytes) {
    test::WriteFileBytes("BAD.DBF", bytes);
    // With the stop on, a refused table would halt the program; off, USE returns and leaves its
    // code for ErrorCode.
    SetErrorStop(false);
    ClearError();
    USE("BAD", &rec, sizeof rec);
    SetErrorStop(true);
    return ErrorCode();
  }

  test::TempDir dir;
  TwoRec rec{};
  std::string good;
};

// Overwrites in place: as many bytes are replaced as are given, so the length of the file and the
// offsets behind the change stay the same.
std::string With(std::string s, std::size_t at, const std::string& bytes) {
  s.replace(at, bytes.size(), bytes);
  return s;
}

// The offsets hit one header item each: 8 is the header length, 10 the row length, and within a
// descriptor 11 is the type, 16 the width and 17 the decimals. For example \x50 makes the header
// 80 bytes long, which ends inside the second descriptor (64 to 95), and \x0b claims rows of 11
// where the widths give 10.
TEST_F(BadInputTest, DamagedHeadersAndDescriptorsAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"short header", good.substr(0, 20)},
      {"header length beyond the file", With(good, 8, std::string("\xff\x7f", 2))},
      {"header length too small", With(good, 8, std::string("\x10\x00", 2))},
      {"header cut inside a descriptor", With(good, 8, std::string("\x50\x00", 2))},
      {"no field descriptors", With(good, 32, "\r")},
      {"unknown type", With(good, 32 + 11, "Q")},
      {"width 0", With(good, 32 + 16, std::string(1, '\0'))},
      {"no field name", With(good, 32, std::string(11, '\0'))},
      {"decimals beyond width", With(good, 64 + 17, "\x09")},
      {"row length not the sum of widths", With(good, 10, std::string("\x0b\x00", 2))},
      {"row length 0", With(good, 10, std::string("\x00\x00", 2))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.bytes), kErrDamagedTable) << c.what << ": " << ErrorMessage();
    EXPECT_NE(ErrorMessage().find("BAD.DBF"), std::string::npos) << c.what;
    EXPECT_NE(ErrorMessage().find("[USE]"), std::string::npos) << c.what;
    EXPECT_FALSE(AreaInUse(CurrentArea())) << c.what;
  }
}

// The row count is the four bytes at offset 4, low byte first. The truncated case keeps 97 + 20 +
// 4 bytes, so two rows are whole and the third, cut after 4 characters, is not counted.
TEST_F(BadInputTest, CountBeyondTheFileReadsTheRowsItHolds) {
  struct Case {
    const char* what;
    std::string bytes;
    long rows;
  } cases[] = {
      {"count larger than the rows", With(good, 4, std::string("\x09\x00\x00\x00", 4)), 3},
      {"huge count", With(good, 4, "\xff\xff\xff\x7f"), 3},
      {"truncated last row", good.substr(0, kHeader + 2 * kRow + 4), 2},
      {"no rows at all", good.substr(0, kHeader), 0},
  };
  for (const Case& c : cases) {
    ClearWarnings();
    ASSERT_EQ(Open(c.bytes), 0) << c.what << ": " << ErrorMessage();
    EXPECT_EQ(RecCount(), c.rows) << c.what;
    ASSERT_EQ(Warnings().size(), 1u) << c.what;
    EXPECT_NE(Warnings()[0].find("BAD.DBF: the header gives"), std::string::npos) << Warnings()[0];
    long seen = 0;
    for (GoTop(); !Eof(); SKIP()) ++seen;
    EXPECT_EQ(seen, c.rows) << c.what;
    // Appending goes after the rows that are really there.
    rec.CODE = "NEW";
    ASSERT_TRUE(Append());
    EXPECT_EQ(RecNo(), c.rows + 1);
    CloseDatabases();
    // Opening the bytes just written shows that the append also repaired the header count.
    ASSERT_EQ(Open(test::ReadFileBytes("BAD.DBF")), 0);
    EXPECT_EQ(RecCount(), c.rows + 1) << c.what;
    GoBottom();
    EXPECT_EQ(rec.CODE.str(), "NEW ");
    CloseDatabases();
  }
}

TEST_F(BadInputTest, GarbageInRowsReadsAsBlankValues) {
  std::string bytes = good;
  // NUM starts 5 characters into a row, after the deletion mark and the 4 of CODE. The leading
  // digit of "1x*-+" still counts, so the row reads as 1, while a field without a leading digit
  // reads as 0.
  bytes.replace(kHeader + 5, 5, "1x*-+");  // NUM of row 1
  bytes.replace(kHeader + kRow + 5, 5, "*****");
  bytes.replace(kHeader + 2 * kRow + 5, 5, std::string(5, '\0'));
  ASSERT_EQ(Open(bytes), 0);
  // The unary plus yields a copy, so the macro binds its reference to that and not to a misaligned
  // member of the packed struct.
  EXPECT_EQ(+rec.NUM, 1);
  SKIP();
  EXPECT_EQ(+rec.NUM, 0);
  SKIP();
  EXPECT_EQ(+rec.NUM, 0);
}

}  // namespace
}  // namespace dwx
