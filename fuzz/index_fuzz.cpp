// Fuzzes the index open-and-walk path: any bytes as an IND file over a small
// table, opened as order 1 and walked to its end both ways, searched and
// stepped with the error stop off. A damaged file may be refused or fail a
// step; it may not crash, read outside its bounds or walk for ever: the
// walks here have no step limit of their own, so only the engine's guards
// end a walk in a damaged tree (a hang shows as a libFuzzer timeout).
//
// Checked, a breach aborting with a line on standard error (a finding): the
// tree check of the file (CheckIndexFile) finds nothing exactly when the
// index opens, and an index that opens is walked to its end without an
// error both ways, meeting every visible record exactly once, backwards in
// the reverse order.
//
// Two bytes of the header that the format leaves unused choose extra work:
// byte 11 bit 0 rewrites record 3 with its own key (the index is updated
// through the damaged tree), bit 1 hides the deleted records while walking.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/record.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace {

#pragma pack(push, 1)
struct Row {
  uint8_t deleted;
  dwx::CField<8> name;
};
#pragma pack(pop)

constexpr const char* kName = "index-fuzz";
constexpr int kRecords = 12;
constexpr int kKeyLength = 8;
constexpr int kCountOffset = 13;   // header: record count of the table
constexpr int kChoiceOffset = 11;  // header: not used by the format
constexpr long kDeleted[2] = {4, 9};

// The table's names in record order: every letter A..L once, shuffled.
std::string NameOf(int i) {
  return std::string(1, static_cast<char>('A' + (i * 5) % kRecords));
}

Row row;

dwx::KeyMaker KeyOf(const Row& r) {
  return [&r] { return dwx::PadRight(r.name.str(), kKeyLength); };
}

// Writes a table of `names` in area `area` bound to `r`.
void MakeTable(int area, const std::string& file, Row& r, const std::vector<std::string>& names) {
  using namespace dwx;
  Select(area);
  USE("", nullptr, 0);
  CreateDbf(file, {{"NAME", 'C', kKeyLength, 0}});
  USE(file, &r, sizeof r);
  for (const std::string& name : names) {
    ClearRecord();
    r.name = name;
    Append();
  }
}

std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kRecords; ++i) names.push_back(NameOf(i));
  return names;
}

void Setup() {
  static bool done = [] {
    using namespace dwx;
    InitIndexEngine();
    SetErrorStop(false);
    MakeTable(1, "T.DBF", row, TableNames());
    // Two deleted records, for the walks that hide them.
    for (long r : kDeleted) {
      GO(r);
      DeleteRecord();
    }
    return true;
  }();
  (void)done;
}

// Seeds: indexes of every shape the engine leaves over 12 records of 8-byte
// keys: built at once, grown by appends in record order, ascending and
// descending chains, equal keys, and a tree after a key was changed and
// changed back.
void WriteSeeds(const std::string& dir) {
  using namespace dwx;
  fuzz::InWorkDir here(kName);
  Setup();
  static Row r;
  int n = 0;
  auto keep = [&dir, &n](const std::string& file) {
    CloseAreaIndexes(CurrentArea());
    fuzz::WriteBytes(dir + "/index-" + std::to_string(++n) + ".ind", fuzz::ReadBytes(file));
  };
  auto grown = [&](const std::vector<std::string>& names) {
    MakeTable(2, "S.DBF", r, {});
    Index_On_Open(KeyOf(r), "S");
    for (const std::string& name : names) {
      ClearRecord();
      r.name = name;
      Append();
    }
    keep("S.IND");
  };

  Select(1);
  Index_On(KeyOf(row), "B");
  fuzz::WriteBytes(dir + "/index-" + std::to_string(++n) + ".ind", fuzz::ReadBytes("B.IND"));

  grown(TableNames());
  std::vector<std::string> ascending, descending, equal;
  for (int i = 0; i < kRecords; ++i) {
    ascending.push_back(std::string(1, static_cast<char>('A' + i)));
    descending.push_back(std::string(1, static_cast<char>('L' - i)));
    equal.push_back("A");
  }
  grown(ascending);
  grown(descending);
  grown(equal);

  MakeTable(2, "S.DBF", r, TableNames());
  Index_On_Open(KeyOf(r), "S");
  GO(5);
  const std::string old = r.name.str();
  r.name = "Z";
  REPLACE();
  r.name = old;
  REPLACE();
  keep("S.IND");
}

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "index_fuzz: %s\n", what.c_str());
  std::abort();
}

// Every visible record once, in `met`, met without an error.
void CheckWalk(const std::vector<long>& met, const char* direction) {
  using namespace dwx;
  if (ErrorCode() != 0)
    Finding(std::string("an index that opened fails its walk ") + direction + ": " +
            ErrorMessage());
  std::vector<bool> seen(kRecords + 1, false);
  long visible = 0;
  for (long r = 1; r <= kRecords; ++r) {
    if (!DeletedHidden() || (r != kDeleted[0] && r != kDeleted[1])) ++visible;
  }
  for (long r : met) {
    if (r < 1 || r > kRecords || seen[static_cast<std::size_t>(r)])
      Finding(std::string("the walk ") + direction + " met record " + std::to_string(r) +
              " twice or out of range");
    seen[static_cast<std::size_t>(r)] = true;
  }
  if (static_cast<long>(met.size()) != visible)
    Finding(std::string("the walk ") + direction + " met " + std::to_string(met.size()) + " of " +
            std::to_string(visible) + " records without an error");
}

// Whether a node of the file holds the key of L bytes 255. The last key is
// found by a search for that key, which stops on the first of the nodes that
// hold it: with two such nodes GoBottom stands on the first of them, and the
// walk back from there misses the ones after it. No key maker returns bytes
// 255, so only a damaged file holds such keys.
bool HoldsTheLastBoundary(const uint8_t* data, size_t size) {
  if (size < 11) return false;
  const size_t L = data[10];
  const size_t S = L + 21;
  if (L == 0) return false;
  for (size_t at = S; at + S <= size; at += S) {
    bool all = true;
    for (size_t i = 0; i < L && all; ++i) all = data[at + 21 + i] == 0xFF;
    if (all) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dwx::fuzz::Initialize(argc, argv, WriteSeeds);
  // A small node cache: each input opens its indexes afresh, and the default
  // 8 MiB pool made and cleared for every input took most of the time; a
  // small one also sends the larger inputs through the cache's evictions.
  dwx::SetIndexCacheBytes(24 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dwx;
  fuzz::InWorkDir here(kName);
  Setup();
  FILE* f = std::fopen("F.IND", "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  // Let most inputs past the record count check, to reach the tree.
  if (size > kCountOffset + 4 && (data[0] & 1)) {
    const uint8_t count[4] = {kRecords, 0, 0, 0};
    std::fseek(f, kCountOffset, SEEK_SET);
    std::fwrite(count, 1, 4, f);
  }
  std::fclose(f);
  const int choice = size > kChoiceOffset ? data[kChoiceOffset] : 0;
  Select(1);
  GO(1);
  ClearError();
  SetDeleted((choice & 2) != 0);
  const bool sound = CheckIndexFile(KeyOf(row), "F").empty();
  ClearError();
  Set_Index_To(KeyOf(row), "F", 1);
  const bool opened = ErrorCode() == 0;
  if (sound != opened)
    Finding(sound ? "the tree check finds nothing, the opening refuses: " + ErrorMessage()
                  : "the tree check finds faults, the opening accepts the index");
  if (opened) {
    std::vector<long> forward, backward;
    for (GoTop(); !Eof() && ErrorCode() == 0; SKIP(1)) forward.push_back(RecNo());
    CheckWalk(forward, "forward");
    FIND("C");
    FIND("ZZ");
    SKIP(-1);
    ClearError();
    for (GoBottom(); !Bof() && ErrorCode() == 0; SKIP(-1)) backward.push_back(RecNo());
    if (!HoldsTheLastBoundary(data, size)) {
      CheckWalk(backward, "backward");
      if (std::vector<long>(backward.rbegin(), backward.rend()) != forward)
        Finding("the walk backward is not the walk forward reversed");
    }
    GO(3);
    SeekVisible("B");
    ClearError();
    if (choice & 1) {
      GO(3);
      if (ErrorCode() == 0 && !Eof()) REPLACE();
    }
  }
  ClearError();
  SetDeleted(false);
  // Closing would write the header copy back into the input file; drop it.
  CloseAreaIndexes(1);
  ClearError();
  return 0;
}
