// Fuzzes the table reader: any bytes as a table file, opened, read and
// navigated with the error stop off. A damaged file may fail; it may not crash.
// Seeds: the tables of the sample data (old tables, a stewardship file, the
// report definitions).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "toolkit/error.h"
#include "toolkit/memo.h"
#include "toolkit/table.h"

namespace {

void WriteSeeds(const std::string& dir) {
  for (const char* name : {"old-sample/CODES.DBF", "old-sample/STATUS.DBF", "old-sample/PLEDGE.DBF",
                           "old-sample/DWXSETUP.DBF", "old-sample/STW-WORK.DBF",
                           "old-sample/1990.DBG", "REPORTS.DWX"}) {
    std::string base = name;
    base = base.substr(base.find_last_of('/') + 1);
    dwx::fuzz::WriteBytes(dir + "/table-" + base,
                          dwx::fuzz::ReadBytes(dwx::fuzz::SourceFile(std::string("data/") + name)));
  }
  const std::string members =
      dwx::fuzz::ReadBytes(dwx::fuzz::SourceFile("data/old-sample/MEMBRSHP.DBF"));
  dwx::fuzz::WriteBytes(dir + "/table-MEMBRSHP-2.DBF", dwx::fuzz::FirstRows(members, 2));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dwx::fuzz::Initialize(argc, argv, WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dwx;
  SetErrorStop(false);
  ClearWarnings();
  const std::string path = fuzz::WorkDir("table-fuzz") + "/FUZZ.DBF";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  Select(1);
  // Open for counting first, then with a buffer of the size the fields need.
  if (!USE(path, nullptr, 0)) return 0;
  std::vector<FieldDef> fields = Fields();
  std::vector<uint8_t> buffer(static_cast<std::size_t>(RecordImageSize(fields)));
  if (!USE(path, buffer.data(), static_cast<int>(buffer.size()))) return 0;
  long n = RecCount();
  for (GoTop(); !Eof(); SKIP()) (void)Deleted();
  SetDeleted(true);
  GoBottom();
  SKIP(-3);
  GO(n / 2);
  GO(n + 5);
  SetDeleted(false);
  for (const FieldDef& fd : fields)
    if (fd.type == 'M') (void)ReadMemo(1);
  if (n > 0) {
    GO(1);
    REPLACE();
    Append();
  }
  CloseDatabases();
  return 0;
}
