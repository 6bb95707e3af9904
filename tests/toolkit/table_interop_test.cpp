// Tables the engine writes, read by independent readers (python dbfread,
// dbview), and tables another writer (python dbf, dBASE III) made, read by
// the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "test_support/temp_dir.h"
#include "toolkit/dates.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/memo.h"
#include "toolkit/record.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

#pragma pack(push, 1)
struct ItemRec {
  uint8_t deleted;
  CField<12> NAME;
  int32_t QTY;   // N 7
  Real48 PRICE;  // N 9,2
  DField SOLD;
  LField PAID;
  int32_t NOTE;  // M
};
#pragma pack(pop)

std::string Python() {
  std::string p = GetEnv("DWX_PYTHON");
  return p.empty() ? "/usr/bin/python3" : p;
}

// Runs a command and returns its standard output.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string RunPython(const std::string& script) {
  test::WriteFileBytes("script.py", script);
  return RunCommand(Python() + " script.py 2>&1");
}

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockDate(2026, 12, 20);
    SetCentury(false);
    SetErrorStop(true);
  }
  void TearDown() override { CloseDatabases(); }

  // ITEMS.DBF with three rows, the second marked deleted, the first with a memo.
  void WriteItems() {
    ASSERT_TRUE(CreateDbf("ITEMS.DBF", {{"NAME", 'C', 12, 0},
                                        {"QTY", 'N', 7, 0},
                                        {"PRICE", 'N', 9, 2},
                                        {"SOLD", 'D', 8, 0},
                                        {"PAID", 'L', 1, 0},
                                        {"NOTE", 'M', 10, 0}}));
    ASSERT_TRUE(USE("ITEMS", &rec, sizeof rec));
    ClearRecord();
    rec.NAME = "Hymnal";
    rec.QTY = 1234567;
    rec.PRICE = 12.345;
    rec.SOLD.set("03/14/35", 19);
    rec.PAID = true;
    MemoFile memo;
    AssignMemo(memo, &rec.NOTE);
    memo.Rewrite();
    memo.WriteLn("first line");
    memo.Write("second");
    ASSERT_TRUE(memo.Close());
    ASSERT_TRUE(Append());
    ClearRecord();
    rec.NAME = "Candles";
    rec.QTY = -42;
    rec.PRICE = -0.5;
    rec.SOLD = "12/20/26";
    rec.deleted = 1;
    ASSERT_TRUE(Append());
    ClearRecord();
    rec.NAME = std::string("Caf\x82", 4);
    ASSERT_TRUE(Append());
    CloseDatabases();
  }

  test::TempDir dir;
  ItemRec rec{};
};

TEST_F(InteropTest, DbfreadReadsWhatTheEngineWrote) {
  WriteItems();
  std::string out = RunPython(R"(
import dbfread
t = dbfread.DBF('ITEMS.DBF', encoding='cp437', load=True)
print(hex(t.header.dbversion), len(t.records), len(t.deleted))
for f in t.fields:
    print(f.name, f.type, f.length, f.decimal_count)
for r in t.records:
    print(repr(list(r.values())))
for r in t.deleted:
    print('deleted', repr(list(r.values())))
)");
  EXPECT_EQ(
      out,
      "0x83 2 1\n"
      "NAME C 12 0\n"
      "QTY N 7 0\n"
      "PRICE N 9 2\n"
      "SOLD D 8 0\n"
      "PAID L 1 0\n"
      "NOTE M 10 0\n"
      "['Hymnal', 1234567, 12.35, datetime.date(1935, 3, 14), True, 'first line\\r\\nsecond']\n"
      "['Café', 0, 0.0, None, False, None]\n"
      "deleted ['Candles', -42, -0.5, datetime.date(2026, 12, 20), False, None]\n");
}

TEST_F(InteropTest, DbviewReadsWhatTheEngineWrote) {
  WriteItems();
  std::string info = RunCommand("dbview -i -o ITEMS.DBF 2>&1");
  EXPECT_NE(info.find("Number of recs: 3"), std::string::npos) << info;
  EXPECT_NE(info.find("Header length : 225"), std::string::npos) << info;
  EXPECT_NE(info.find("Record length : 48"), std::string::npos) << info;
  EXPECT_NE(info.find("Last update   : 12/20/2026"), std::string::npos) << info;
  EXPECT_EQ(RunCommand("dbview -D -b ITEMS.DBF 2>&1"),
            " :Hymnal      :1234567:    12.35:19350314:T:         1:\n"
            "*:Candles     :    -42:    -0.50:20261220:F:          :\n"
            " :Caf\x82        :      0:     0.00:        :F:          :\n");
}

TEST_F(InteropTest, EngineReadsWhatPythonDbfWrote) {
  std::string out = RunPython(R"(
import dbf, datetime
t = dbf.Table('OLD.DBF', 'NAME C(12); QTY N(7,0); PRICE N(9,2); SOLD D; PAID L; NOTE M',
              dbf_type='db3', codepage='cp437')
t.open(mode=dbf.READ_WRITE)
t.append(('Hymnal', 1234567, 12.35, datetime.date(1935, 3, 14), True, 'a memo'))
t.append(('Candles', -42, -0.5, datetime.date(2026, 12, 20), False, ''))
t.append(('Blank', None, None, None, None, ''))
dbf.delete(t[1])
t.close()
print('ok')
)");
  ASSERT_EQ(out, "ok\n");
  ASSERT_TRUE(USE("old", &rec, sizeof rec));
  EXPECT_EQ(RecCount(), 3);
  EXPECT_EQ(rec.NAME.str(), "Hymnal      ");
  EXPECT_EQ(+rec.QTY, 1234567);
  EXPECT_NEAR(rec.PRICE.get(), 12.35, 1e-9);
  EXPECT_EQ(rec.SOLD.str(), "03/14/35");
  EXPECT_EQ(rec.SOLD.century(), 19);
  EXPECT_TRUE(rec.PAID.get());
  EXPECT_FALSE(Deleted());
  EXPECT_EQ(ReadMemo(rec.NOTE), "a memo");
  SKIP();
  EXPECT_TRUE(Deleted());
  EXPECT_EQ(+rec.QTY, -42);
  EXPECT_NEAR(rec.PRICE.get(), -0.5, 1e-9);
  EXPECT_EQ(rec.SOLD.str(), "12/20/26");
  SKIP();
  EXPECT_EQ(+rec.QTY, 0);
  EXPECT_EQ(rec.SOLD.str(), "  /  /  ");
  EXPECT_TRUE(rec.SOLD.empty());
  EXPECT_FALSE(rec.PAID.get());
  // Written back through the engine, the rows stay readable for the other side.
  GO(1);
  rec.QTY = 7;
  ASSERT_TRUE(REPLACE());
  CloseDatabases();
  out = RunPython(R"(
import dbf
t = dbf.Table('OLD.DBF'); t.open()
print(t[0].qty, t[0].sold, t[0].note.strip())
)");
  EXPECT_EQ(out, "7 1935-03-14 a memo\n");
}

// The memo file ends where its last memo's end marks end: the last block is
// not filled up to 512 bytes. Both readers read a memo block by block up to
// its end marks and take a short last block as it is, and python dbf adds its
// own memos after it at the block the file's first word names.
TEST_F(InteropTest, MemoFileWithAShortLastBlockIsReadAndExtendedByOtherPrograms) {
  WriteItems();
  ASSERT_TRUE(USE("ITEMS", &rec, sizeof rec));
  GO(3);
  MemoFile memo;
  AssignMemo(memo, &rec.NOTE);
  memo.Rewrite();
  memo.Write(std::string(600, 'y'));  // blocks 2 and 3, the file ends inside block 3
  ASSERT_TRUE(memo.Close());
  ASSERT_TRUE(REPLACE());
  CloseDatabases();
  const std::string dbt = test::ReadFileBytes("ITEMS.DBT");
  ASSERT_EQ(dbt.size(), 2 * 512 + 602u) << "no padding after the last memo";
  EXPECT_EQ(dbt.substr(0, 4), std::string("\x04\x00\x00\x00", 4));

  EXPECT_EQ(RunPython(R"(
import dbfread
t = dbfread.DBF('ITEMS.DBF', encoding='cp437', load=True)
print([len(r['NOTE'] or '') for r in t.records])
)"),
            "[18, 600]\n");
  EXPECT_EQ(RunPython(R"(
import dbf
t = dbf.Table('ITEMS.DBF'); t.open(mode=dbf.READ_WRITE)
print([len(r.note) for r in t])
t.append(('Bell', 1, 1.0, None, False, 'from python'))
t.close()
)"),
            "[18, 0, 600]\n");
  ASSERT_TRUE(USE("ITEMS", &rec, sizeof rec));
  GO(3);
  EXPECT_EQ(ReadMemo(rec.NOTE), std::string(600, 'y'));
  GO(4);
  EXPECT_EQ(+rec.NOTE, 4) << "python dbf wrote at the next free block";
  EXPECT_EQ(ReadMemo(rec.NOTE), "from python");
}

}  // namespace
}  // namespace dwx
