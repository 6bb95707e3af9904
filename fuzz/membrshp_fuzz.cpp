// Fuzzes the old member table as the conversion reads it: any bytes as
// MEMBRSHP.DBF, opened read-only with the member record image (728 bytes),
// every record read, and each live record's fields put through the value
// conversions of the membership stage (dates, phone numbers, city lines, the
// envelope number). The old version keeps no memo file beside MEMBRSHP, so
// there is none here.
//
// Then the table's records in member-key order, the order the old index
// holds: an index built by the engine over whatever keys the damaged records
// carry must hold every record exactly once, in ascending key order. That is
// checked, and a breach aborts (a finding).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/definitions.h"
#include "convert/old_data.h"
#include "convert/problem_log.h"
#include "convert/values.h"
#include "fuzz/fuzz_support.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/output.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace {

constexpr const char* kName = "membrshp-fuzz";

void Setup() {
  static bool done = [] {
    using namespace dwx;
    InitIndexEngine();
    SetErrorStop(false);
    // The problem log's lines are made but not kept.
    SetConsoleSink({[](const std::string&) {}, [](const std::string&) {}});
    SetClockDate(2026, 5, 1);
    BuildSundayCalendar();
    return true;
  }();
  (void)done;
}

void ConvertFields(dwx::OldMemberRec& old) {
  using namespace dwx;
  SetProblemSubject({old.MBFAMNAME.str(), old.MBFIRST.str(), old.MBLAST.str()});
  old.MBBIRTH = ConvertDate("Birthday", old.MBBIRTH);
  old.MBANNIV = ConvertDate("Anniversary", old.MBANNIV);
  old.MBJOINED = ConvertDate("Membership", old.MBJOINED);
  old.MBVISITDATE = ConvertDate("Home Visit", old.MBVISITDATE);
  old.MBCLASSJOIN = ConvertDate("Bible Class Join", old.MBCLASSJOIN);
  (void)JoinCityState(old.MBRESCITY.str(), old.MBRESSTATE.str(), AddressKind::kResidence);
  (void)JoinCityState(old.MBMAILCITY.str(), old.MBMAILSTATE.str(), AddressKind::kMailing);
  (void)ConvertPhone(old.MBHOMEPHONE.str(), PhoneKind::kHome);
  (void)ConvertPhone(old.MBWORKPHONE.str(), PhoneKind::kWork);
  (void)LongVal(old.MBENVELOPE.str());
  (void)FirstSundayFrom(old.MBCLASSJOIN.str());
}

// The member-key order of the open table, built by the engine and walked.
void CheckKeyOrder() {
  using namespace dwx;
  const long count = RecCount();
  ClearError();
  Index_On_Open(MemberKeyOrder, "ORDER NOCACHE");
  if (ErrorCode() != 0) return;  // e.g. the memory budget spent on a huge count
  std::vector<int> seen(static_cast<std::size_t>(count) + 1, 0);
  std::string previous;
  long walked = 0;
  for (GoTop(); !Eof() && ErrorCode() == 0; SKIP(1)) {
    const long r = RecNo();
    if (r < 1 || r > count || seen[static_cast<std::size_t>(r)]++ != 0) std::abort();
    const std::string key = MemberKeyOrder();
    if (walked++ > 0 && key < previous) std::abort();
    previous = key;
  }
  if (ErrorCode() != 0 || walked != count) std::abort();
}

void WriteSeeds(const std::string& dir) {
  using namespace dwx;
  const std::string sample = fuzz::ReadBytes(fuzz::SourceFile("data/old-sample/MEMBRSHP.DBF"));
  fuzz::WriteBytes(dir + "/membrshp-sample.dbf", sample);
  fuzz::WriteBytes(dir + "/membrshp-3.dbf", fuzz::FirstRows(sample, 3));
  fuzz::WriteBytes(dir + "/membrshp-1.dbf", fuzz::FirstRows(sample, 1));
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
  ClearWarnings();
  fuzz::WriteBytes("MEMBRSHP.DBF", data, size);
  Select(kAreaOldMembers);
  ClearError();
  if (USE("MEMBRSHP.DBF READONLY", &OldMemberBuf, sizeof OldMemberBuf)) {
    for (GoTop(); !Eof() && ErrorCode() == 0; SKIP(1)) {
      if (!Deleted()) ConvertFields(OldMemberBuf);
    }
    ClearError();
    CheckKeyOrder();
  }
  ClearError();
  Select(kAreaOldMembers);
  USE("", nullptr, 0);
  ClearError();
  return 0;
}
