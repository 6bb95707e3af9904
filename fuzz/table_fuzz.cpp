// Fuzzes the table reader: any bytes as a table file, opened, read and
// navigated with the error stop off. A damaged file may fail; it may not crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/error.h"
#include "toolkit/memo.h"
#include "toolkit/table.h"

namespace {

std::string TempDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/dwx-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    return std::string(tmpl);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dwx;
  SetErrorStop(false);
  ClearWarnings();
  const std::string path = TempDir() + "/FUZZ.DBF";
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
