// Fuzzes the index open-and-walk path: any bytes as an IND file over a small
// table, opened as order 1 and walked, searched and stepped both ways with the
// error stop off. A damaged file may be refused or fail a step; it may not
// crash, loop or read outside its bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

Row row;
constexpr int kRecords = 12;

std::string Setup() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/dwx-index-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    if (chdir(tmpl) != 0) std::abort();
    dwx::InitIndexEngine();
    dwx::SetErrorStop(false);
    dwx::Select(1);
    dwx::CreateDbf("T.DBF", {{"NAME", 'C', 8, 0}});
    dwx::USE("T.DBF", &row, sizeof row);
    for (int i = 0; i < kRecords; ++i) {
      dwx::ClearRecord();
      row.name = std::string(1, static_cast<char>('A' + (i * 5) % kRecords));
      dwx::Append();
    }
    return std::string(tmpl);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dwx;
  Setup();
  FILE* f = std::fopen("F.IND", "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  // Let most inputs past the record count check, to reach the tree.
  if (size > 17 && (data[0] & 1)) {
    const uint8_t count[4] = {kRecords, 0, 0, 0};
    std::fseek(f, 13, SEEK_SET);
    std::fwrite(count, 1, 4, f);
  }
  std::fclose(f);
  const KeyMaker key = [] { return PadRight(row.name.str(), 8); };
  Select(1);
  ClearError();
  Set_Index_To(key, "F", 1);
  if (ErrorCode() == 0) {
    int steps = 0;
    for (GoTop(); !Eof() && ErrorCode() == 0 && steps < 4 * kRecords; SKIP(1)) ++steps;
    ClearError();
    FIND("C");
    FIND("ZZ");
    SKIP(-1);
    GoBottom();
    for (steps = 0; !Bof() && ErrorCode() == 0 && steps < 4 * kRecords; SKIP(-1)) ++steps;
    ClearError();
    GO(3);
    SeekVisible("B");
  }
  // Closing would write the header copy back into the input file; drop it.
  CloseAreaIndexes(1);
  return 0;
}
