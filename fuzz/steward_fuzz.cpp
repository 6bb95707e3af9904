// Fuzzes the old stewardship files as the conversion reads them: any bytes as
// a *.DBG table, opened read-only with the stewardship record image (41
// bytes), every live record read, its key cut into family and member codes,
// its amount written as the problem log writes it and its date converted,
// and the transaction appended to a new stewardship table (stem.DBN) as the
// stage appends it.
//
// Checked, a breach aborting (a finding):
//  - a date the stage takes as certainly convertible writes no problem block;
//  - the new table reads back what was appended: the fund code, the date as
//    converted (century included), and the amount to the cent wherever it
//    fits the new field (N 9,2).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/definitions.h"
#include "catalogue/tables.h"
#include "convert/old_tables.h"
#include "convert/problem_log.h"
#include "convert/stage_common.h"
#include "convert/values.h"
#include "fuzz/fuzz_support.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/output.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace {

constexpr const char* kName = "steward-fuzz";
constexpr int kOldArea = 2;
constexpr int kNewArea = 1;

dwx::OldStewardRec old_buf;
long logged_lines = 0;

void Setup() {
  static bool done = [] {
    using namespace dwx;
    SetErrorStop(false);
    // The problem log's lines are counted, not kept.
    SetConsoleSink({[](const std::string&) {}, [](const std::string&) { ++logged_lines; }});
    SetClockDate(2026, 5, 1);
    CreateStewardTable("1990.DBN");
    Select(kNewArea);
    if (!USE("1990.DBN ALIAS NEWSTEWARD", &StewardBuf, sizeof StewardBuf)) std::abort();
    return true;
  }();
  (void)done;
}

struct Written {
  std::string fund;
  dwx::DField date;
  double amount;
};

// What the stage writes for one old transaction (the member's new key aside).
Written ConvertTransaction(const dwx::OldStewardRec& old) {
  using namespace dwx;
  const std::string key = old.SWKEY.str();
  (void)key.substr(0, 5);
  if (key.size() > 5) (void)key.substr(5, 2);
  (void)AmountText(old.SWAMOUNT);
  const bool certain = DateCertainlyConverts(old.SWDATE);
  const long before = logged_lines;
  Written w{Trim(old.SWFUND.str()), ConvertDate("Stewardship Transaction", old.SWDATE),
            old.SWAMOUNT.get()};
  if (certain && logged_lines != before) std::abort();
  return w;
}

bool FitsAmountField(double x) {
  return x > -99999.994 && x < 999999.994;
}

void WriteSeeds(const std::string& dir) {
  using namespace dwx;
  const std::string sample = fuzz::ReadBytes(fuzz::SourceFile("data/old-sample/1990.DBG"));
  fuzz::WriteBytes(dir + "/steward-1990.dbg", sample);
  fuzz::WriteBytes(dir + "/steward-1991.dbg",
                   fuzz::ReadBytes(fuzz::SourceFile("data/old-sample/1991.DBG")));
  fuzz::WriteBytes(dir + "/steward-5.dbg", fuzz::FirstRows(sample, 5));
  fuzz::WriteBytes(dir + "/steward-0.dbg", fuzz::FirstRows(sample, 0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dwx::fuzz::Initialize(argc, argv, WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dwx;
  fuzz::InWorkDir here(kName);
  Setup();
  ClearWarnings();
  fuzz::WriteBytes("1990.DBG", data, size);
  Select(kNewArea);
  Zap();
  std::vector<Written> written;
  Select(kOldArea);
  ClearError();
  if (USE("1990.DBG ALIAS OLDSTEWARD READONLY", &old_buf, sizeof old_buf)) {
    for (GoTop(); !Eof() && ErrorCode() == 0; SKIP(1)) {
      if (Deleted()) continue;
      Written w = ConvertTransaction(old_buf);
      SelectAlias("NEWSTEWARD");
      ClearRecord();
      StewardBuf.MEMBERKEY = 1;
      StewardBuf.FUNDCODE = w.fund;
      StewardBuf.AMOUNT = w.amount;
      StewardBuf.DATE = w.date;
      if (!Append()) std::abort();
      written.push_back(w);
      Select(kOldArea);
    }
    ClearError();
    USE("", nullptr, 0);
  }
  ClearError();

  Select(kNewArea);
  std::size_t i = 0;
  for (GoTop(); !Eof(); SKIP(1), ++i) {
    if (i >= written.size()) std::abort();
    const Written& w = written[i];
    if (RTrim(StewardBuf.FUNDCODE.str()) != RTrim(w.fund.substr(0, 10))) std::abort();
    if (StewardBuf.DATE.str() != w.date.str()) std::abort();
    // A date of unknown century takes one by the window rule when written.
    if (!w.date.empty() && w.date.century() >= 0 && StewardBuf.DATE.century() != w.date.century())
      std::abort();
    if (FitsAmountField(w.amount) && std::fabs(StewardBuf.AMOUNT.get() - w.amount) > 0.0051)
      std::abort();
  }
  if (ErrorCode() != 0 || i != written.size()) std::abort();
  return 0;
}
