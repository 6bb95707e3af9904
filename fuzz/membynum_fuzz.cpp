// Fuzzes the old member index as the conversion uses it: any bytes as
// MEMBYNUM.IND beside the sample's MEMBRSHP.DBF (40 members), opened with the
// member key order in slot 1, NOCACHE, and walked twice from the top to the
// end as the membership stage walks it (reading each record and its deleted
// mark), then searched for a member key.
//
// The walks stop only where the stage stops: at the end, or at the first
// error (the stage runs with the error stop on, so an error there ends the
// program). A damaged index may be refused or fail a step; it may not crash,
// read outside its bounds or walk for ever (a libFuzzer timeout).
//
// Checked, a breach aborting with a line on standard error (a finding): the
// tree check of the file (CheckIndexFile) finds nothing exactly when the
// index opens, and an index that opens is walked from the top to the end
// without an error, meeting every record of the table exactly once, with the
// same result on the second pass.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/old_data.h"
#include "fuzz/fuzz_support.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace {

constexpr const char* kName = "membynum-fuzz";
constexpr const char* kSample = "data/old-sample/";

void Setup() {
  static bool done = [] {
    using namespace dwx;
    InitIndexEngine();
    SetErrorStop(false);
    fuzz::WriteBytes("MEMBRSHP.DBF", fuzz::ReadBytes(fuzz::SourceFile(kSample) + "MEMBRSHP.DBF"));
    Select(kAreaOldMembers);
    if (!USE("MEMBRSHP.DBF READONLY", &OldMemberBuf, sizeof OldMemberBuf)) std::abort();
    return true;
  }();
  (void)done;
}

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "membynum_fuzz: %s\n", what.c_str());
  std::abort();
}

// One pass of the membership stage: from the top to the end, each record's
// deleted mark and key read. The records met, in the order met.
std::vector<long> Pass() {
  using namespace dwx;
  std::vector<long> met;
  GoTop();
  while (!Eof() && ErrorCode() == 0) {
    (void)Deleted();
    (void)MemberKeyOrder();
    met.push_back(RecNo());
    if (!Eof()) SKIP(1);
  }
  return met;
}

// The walk of an index that opened: every record once. (The keys the nodes
// hold are not the records' own keys when the file is damaged, so the order
// of the records' keys proves nothing.)
void CheckWalk(const std::vector<long>& met) {
  using namespace dwx;
  if (ErrorCode() != 0) Finding("an index that opened fails its walk: " + ErrorMessage());
  const long count = RecCount();
  if (static_cast<long>(met.size()) != count)
    Finding("the walk met " + std::to_string(met.size()) + " of " + std::to_string(count) +
            " records without an error");
  std::vector<bool> seen(static_cast<std::size_t>(count) + 1, false);
  for (long r : met) {
    if (r < 1 || r > count || seen[static_cast<std::size_t>(r)])
      Finding("the walk met record " + std::to_string(r) + " twice or out of range");
    seen[static_cast<std::size_t>(r)] = true;
  }
}

// Seeds: the sample's own index, and the index the engine leaves when the
// same records are appended one by one with the index open.
void WriteSeeds(const std::string& dir) {
  using namespace dwx;
  fuzz::InWorkDir here(kName);
  Setup();
  fuzz::WriteBytes(dir + "/membynum-sample.ind",
                   fuzz::ReadBytes(fuzz::SourceFile(kSample) + "MEMBYNUM.IND"));
  static OldMemberRec copy;
  Select(kAreaOldMembers);
  if (!CopyStruTo("GROWN.DBF")) std::abort();
  Select(1);
  USE("GROWN.DBF", &copy, sizeof copy);
  Index_On_Open([] { return PadRight(copy.MBKEY.str(), 7); }, "GROWN");
  Select(kAreaOldMembers);
  for (GoTop(); !Eof(); SKIP(1)) {
    copy = OldMemberBuf;
    Select(1);
    Append();
    Select(kAreaOldMembers);
  }
  Select(1);
  USE("", nullptr, 0);
  fuzz::WriteBytes(dir + "/membynum-grown.ind", fuzz::ReadBytes("GROWN.IND"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dwx::fuzz::Initialize(argc, argv, WriteSeeds);
  // A small node cache, for the reasons index_fuzz.cpp gives.
  dwx::SetIndexCacheBytes(24 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dwx;
  fuzz::InWorkDir here(kName);
  Setup();
  fuzz::WriteBytes("MEMBYNUM.IND", data, size);
  Select(kAreaOldMembers);
  GO(1);
  ClearError();
  const bool sound = CheckIndexFile(MemberKeyOrder, "MEMBYNUM NOCACHE").empty();
  ClearError();
  Set_Index_To(MemberKeyOrder, "MEMBYNUM NOCACHE", 1);
  const bool opened = ErrorCode() == 0;
  if (sound != opened)
    Finding(sound ? "the tree check finds nothing, the opening refuses: " + ErrorMessage()
                  : "the tree check finds faults, the opening accepts the index");
  if (opened) {
    if (!CheckIndexTree(1).empty()) Finding("the open index fails its tree check");
    const std::vector<long> first = Pass();
    CheckWalk(first);
    if (Pass() != first) Finding("the second pass differs from the first");
    FIND("0001201");
    ClearError();
  }
  ClearError();
  CloseAreaIndexes(kAreaOldMembers);
  ClearError();
  return 0;
}
