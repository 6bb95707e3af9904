// Index engine figures: builds over growing tables, appends in three key
// orders with two indexes open, and FINDs. Prints seconds per run; the growth
// from one size to the next is what matters.
//
//   index_bench [max_records]   (default 1000000 for the builds)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/record.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace {

#pragma pack(push, 1)
struct Row {
  uint8_t deleted;
  dwx::CField<10> key;
  dwx::CField<6> other;
};
#pragma pack(pop)

Row row;
const dwx::KeyMaker kKey = [] { return dwx::PadRight(row.key.str(), 10); };
const dwx::KeyMaker kOther = [] { return dwx::PadRight(row.other.str(), 6); };

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void NewTable() {
  dwx::CloseDatabases();
  dwx::Select(1);
  dwx::CreateDbf("B.DBF", {{"KEY", 'C', 10, 0}, {"OTHER", 'C', 6, 0}});
  dwx::USE("B.DBF", &row, sizeof row);
}

void Add(long key, long other) {
  dwx::ClearRecord();
  row.key = dwx::Str(key, 10);
  row.other = dwx::Str(other, 6);
  dwx::Append();
}

// Keys 0..n-1 in the given order: 0 ascending, 1 descending, 2 random.
std::vector<long> Keys(long n, int order) {
  std::vector<long> keys(n);
  for (long i = 0; i < n; ++i) keys[i] = order == 1 ? n - 1 - i : i;
  if (order == 2) std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  const long max_build = argc > 1 ? std::atol(argv[1]) : 1000000;
  char tmpl[] = "/tmp/dwx-index-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) return 1;
  dwx::InitIndexEngine();
  dwx::SetErrorStop(true);

  std::printf("Index_On over a table of random keys\n");
  for (long n = 10000; n <= max_build; n *= 10) {
    NewTable();
    for (long k : Keys(n, 2)) Add(k, k % 97);
    const auto t = std::chrono::steady_clock::now();
    dwx::Index_On(kKey, "K");
    std::printf("  %8ld records  %8.3f s\n", n, Seconds(t));
  }

  const char* names[] = {"ascending", "descending", "random"};
  std::printf("Appends with two indexes open (key and a 97-valued second key)\n");
  for (int order = 0; order < 3; ++order) {
    for (long n = 25000; n <= 100000; n *= 2) {
      NewTable();
      dwx::Index_On(kKey, "K");
      dwx::Index_On(kOther, "O");
      dwx::Set_Index_To(kKey, "K", 1);
      dwx::Set_Index_To(kOther, "O", 2);
      const auto keys = Keys(n, order);
      const auto t = std::chrono::steady_clock::now();
      for (long k : keys) Add(k, k % 97);
      const double s = Seconds(t);
      std::printf("  %-10s %7ld appends  %8.3f s  %6.2f us/append\n", names[order], n, s,
                  s * 1e6 / n);
      if (n == 100000 && order == 0) {
        // FIND on the chain the ascending appends made.
        std::mt19937 rng(7);
        const auto f = std::chrono::steady_clock::now();
        for (int i = 0; i < 100000; ++i) dwx::FIND(dwx::Str(static_cast<long>(rng() % n), 10));
        std::printf("  FIND x 100000 on the appended (chain) index   %8.3f s\n", Seconds(f));
      }
      dwx::CloseAreaIndexes(1);
    }
  }

  NewTable();
  for (long k : Keys(100000, 2)) Add(k, k % 97);
  dwx::Index_On(kKey, "K");
  dwx::Set_Index_To(kKey, "K", 1);
  std::mt19937 rng(7);
  const auto f = std::chrono::steady_clock::now();
  for (int i = 0; i < 100000; ++i) dwx::FIND(dwx::Str(static_cast<long>(rng() % 100000), 10));
  std::printf("FIND x 100000 on a built index of 100000 records  %8.3f s\n", Seconds(f));
  dwx::CloseDatabases();
  std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
  return 0;
}
