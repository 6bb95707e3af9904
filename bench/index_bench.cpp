// Index engine figures, each beside a reference on the same keys:
//  - Index_On over tables of random keys beside GNU sort (LC_ALL=C, run as a
//    subprocess) of a file of the same keys, one a line, by default and with
//    one thread;
//  - appends with two indexes open, in ascending, descending and random key
//    order, beside appends to the table with no index open and beside a
//    std::map (the unique key) and a std::multimap (the 97-valued key) taking
//    the same key texts;
//  - the heap the two open indexes hold after the appends, beside the maps
//    (0 under AddressSanitizer, whose heap glibc does not count);
//  - FINDs of random present keys on each index the appends left and on a
//    freshly built one, beside std::map::find of the same keys.
// The ratios and the growth from one size to the next are what matter.
//
//   index_bench [max_build [max_append]]
//     max_build: largest Index_On table (default 1000000)
//     max_append: largest append run (default 100000; runs of a quarter, a
//                 half and all of it; the FINDs are made on the largest)
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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
constexpr int kFinds = 100000;

// Bytes of heap in use (small blocks and mapped large ones).
long HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
}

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

// The same random present keys for every FIND run.
std::vector<long> FindKeys(long n) {
  std::mt19937 rng(7);
  std::vector<long> keys(kFinds);
  for (long& k : keys) k = static_cast<long>(rng() % n);
  return keys;
}

double FindSeconds(const std::vector<long>& keys) {
  long found = 0;
  const auto t = std::chrono::steady_clock::now();
  for (long k : keys) {
    dwx::FIND(dwx::Str(k, 10));
    found += dwx::Found();
  }
  const double s = Seconds(t);
  if (found != static_cast<long>(keys.size())) std::printf("  (only %ld found)\n", found);
  return s;
}

struct MapIndexes {
  std::map<std::string, long> key;
  std::multimap<std::string, long> other;
};

// The two maps taking the key texts the two key makers give, record by record.
double MapAppendSeconds(const std::vector<long>& keys, MapIndexes& maps) {
  long recno = 0;
  const auto t = std::chrono::steady_clock::now();
  for (long k : keys) {
    ++recno;
    maps.key.emplace(dwx::PadRight(dwx::Str(k, 10), 10), recno);
    maps.other.emplace(dwx::PadRight(dwx::Str(k % 97, 6), 6), recno);
  }
  return Seconds(t);
}

double MapFindSeconds(const std::map<std::string, long>& map, const std::vector<long>& keys) {
  long found = 0;
  const auto t = std::chrono::steady_clock::now();
  for (long k : keys) found += map.find(dwx::Str(k, 10)) != map.end();
  const double s = Seconds(t);
  if (found != static_cast<long>(keys.size())) std::printf("  (map: only %ld found)\n", found);
  return s;
}

double SortSeconds(const char* options) {
  const std::string command = std::string("LC_ALL=C sort ") + options + " -o SORTED.TXT KEYS.TXT";
  const auto t = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double s = Seconds(t);
  if (rc != 0) std::printf("  (%s failed: %d)\n", command.c_str(), rc);
  return s;
}

void BuildFigures(long max_build) {
  std::printf(
      "Index_On over a table of random keys, beside GNU sort (LC_ALL=C) of a file of the\n"
      "same keys, one a line, with its default threads and with one\n");
  std::printf("  %9s %11s %8s %7s %13s %7s\n", "records", "Index_On s", "sort s", "ratio",
              "sort -p1 s", "ratio");
  for (long n = 10000; n <= max_build; n *= 10) {
    NewTable();
    const auto keys = Keys(n, 2);
    std::FILE* f = std::fopen("KEYS.TXT", "w");
    for (long k : keys) {
      Add(k, k % 97);
      std::fprintf(f, "%s\n", dwx::Str(k, 10).c_str());
    }
    std::fclose(f);
    const auto t = std::chrono::steady_clock::now();
    dwx::Index_On(kKey, "K");
    const double build = Seconds(t);
    const double sort = SortSeconds("");
    const double sort1 = SortSeconds("--parallel=1");
    std::printf("  %9ld %11.3f %8.3f %7.2f %13.3f %7.2f\n", n, build, sort, build / sort, sort1,
                build / sort1);
  }
  std::remove("KEYS.TXT");
  std::remove("SORTED.TXT");
}

void AppendAndFindFigures(long max_append) {
  const char* names[] = {"ascending", "descending", "random"};
  const long sizes[] = {max_append / 4, max_append / 2, max_append};
  const auto find_keys = FindKeys(max_append);
  struct FindRow {
    std::string what;
    double index;
    double map;
  };
  std::vector<FindRow> finds;
  std::vector<FindRow> heaps;  // bytes of heap a record after the appends

  std::printf(
      "\nAppends with two indexes open (a unique 10-byte key and a 6-byte key of 97 values),\n"
      "beside the same appends with no index open and beside a std::map and a std::multimap\n"
      "taking the same key texts; microseconds an append\n");
  std::printf("  %-10s %8s %9s %10s %9s %7s %10s\n", "order", "appends", "no index", "2 indexes",
              "std::map", "ratio", "index part");
  std::vector<double> plain;
  for (long n : sizes) {
    NewTable();
    const auto keys = Keys(n, 0);
    const auto t = std::chrono::steady_clock::now();
    for (long k : keys) Add(k, k % 97);
    plain.push_back(Seconds(t) * 1e6 / n);
  }
  for (int order = 0; order < 3; ++order) {
    for (int i = 0; i < 3; ++i) {
      const long n = sizes[i];
      NewTable();
      dwx::Index_On(kKey, "K");
      dwx::Index_On(kOther, "O");
      dwx::Set_Index_To(kKey, "K", 1);
      dwx::Set_Index_To(kOther, "O", 2);
      const auto keys = Keys(n, order);
      const long heap = HeapInUse();
      const auto t = std::chrono::steady_clock::now();
      for (long k : keys) Add(k, k % 97);
      const double us = Seconds(t) * 1e6 / n;
      const long index_heap = HeapInUse() - heap;
      MapIndexes maps;
      const double map_us = MapAppendSeconds(keys, maps) * 1e6 / n;
      const long map_heap = HeapInUse() - heap - index_heap;
      // The index part: the two-index append less the table's own append.
      std::printf("  %-10s %8ld %9.2f %10.2f %9.2f %7.1f %10.2f\n", names[order], n, plain[i], us,
                  map_us, us / map_us, us - plain[i]);
      if (n == max_append) {
        heaps.push_back(
            {names[order], static_cast<double>(index_heap) / n, static_cast<double>(map_heap) / n});
        finds.push_back({std::string("after ") + names[order] + " appends", FindSeconds(find_keys),
                         MapFindSeconds(maps.key, find_keys)});
      }
      dwx::CloseAreaIndexes(1);
    }
  }

  NewTable();
  for (long k : Keys(max_append, 2)) Add(k, k % 97);
  dwx::Index_On(kKey, "K");
  dwx::Set_Index_To(kKey, "K", 1);
  MapIndexes maps;
  MapAppendSeconds(Keys(max_append, 2), maps);
  finds.push_back(
      {"built by Index_On", FindSeconds(find_keys), MapFindSeconds(maps.key, find_keys)});
  dwx::CloseDatabases();

  std::printf(
      "\nHeap held after %ld appends with the two indexes still open, beside the two maps;\n"
      "bytes a record (the table's rows are on disk)\n",
      max_append);
  std::printf("  %-28s %8s %9s\n", "order", "indexes", "std::map");
  for (const FindRow& h : heaps)
    std::printf("  %-28s %8.1f %9.1f\n", h.what.c_str(), h.index, h.map);

  std::printf(
      "\nFIND x %d of random present keys in an index of %ld records, beside\n"
      "std::map::find of the same keys; microseconds a FIND\n",
      kFinds, max_append);
  std::printf("  %-28s %8s %9s %7s\n", "index", "FIND", "std::map", "ratio");
  for (const FindRow& f : finds) {
    std::printf("  %-28s %8.3f %9.3f %7.1f\n", f.what.c_str(), f.index * 1e6 / kFinds,
                f.map * 1e6 / kFinds, f.index / f.map);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long max_build = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long max_append = argc > 2 ? std::atol(argv[2]) : 100000;
  if (max_build < 1 || max_append < 4) {
    std::fprintf(stderr, "usage: index_bench [max_build [max_append]]\n");
    return 2;
  }
  char tmpl[] = "/tmp/dwx-index-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) return 1;
  dwx::InitIndexEngine();
  dwx::SetErrorStop(true);
  BuildFigures(max_build);
  AppendAndFindFigures(max_append);
  dwx::CloseDatabases();
  std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
  return 0;
}
