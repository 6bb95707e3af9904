// The samples that long descents leave (nodes a later descent may start
// from): searches and insertions that start at them land where a descent
// from the root lands, through replaces that move keys into and out of the
// chains, with the samples' room ample, short (thinned blocks) or none. The
// short room is lent by a small node cache, which writes back and forgets
// the nodes of the cells it gives up, and whose block reads then meet
// written neighbours.
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "index/cache.h"
#include "index/engine.h"
#include "support/fixture.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

using SamplesTest = IndexTest;

std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Appends in key order make a right chain in N and a left chain in D (a
// descending index of the same keys). FINDs of present keys, of prefixes and
// of absent keys in both, then replaces that move keys to random places of
// the chains (inserting under chain nodes, deleting nodes with one child and
// with two) between more FINDs: each answer is the one a map of the keys
// gives, and the files are the same bytes whatever room the samples had.
TEST_F(SamplesTest, FindsInChainsLandRightThroughReplacesWithAnyRoom) {
  enum Room { kAmple, kShort, kNone };
  auto run = [&](Room room, const std::string& prefix) -> std::vector<std::string> {
    CloseDatabases();
    // The samples borrow their room from the node cache, at most an eighth
    // of it: of the default cache, of one whose eighth is a few blocks (64
    // records of 25 bytes, and the filter), or of one too small to lend.
    const long cache_bytes = room == kAmple   ? ind::kDefaultCacheBytes
                             : room == kShort ? 117000
                                              : 50000;
    SetIndexCacheBytes(cache_bytes);
    MakeTable({});
    Index_On(NameKey(), prefix + "N");
    Index_On(NameKey(), prefix + "D DESCENDING");
    Set_Index_To(NameKey(), prefix + "N", 1);
    Set_Index_To(NameKey(), prefix + "D DESCENDING", 2);
    const long cells = ind::CacheCells();
    const long budget = MemAvail();
    std::map<std::string, long> keys;  // name (8 characters) -> record
    std::mt19937 rng(5);
    for (long i = 1; i <= 3000; ++i) {
      const std::string name = "K" + Str(i * 10, 6);
      AppendName(name);
      keys[Name8(name)] = i;
    }
    auto check = [&](int order, int finds) {
      SET_ORDER_TO(order);
      for (int i = 0; i < finds; ++i) {
        const long n = static_cast<long>(rng() % 31000);
        const std::string key = "K" + Str(n, 6);
        FIND(key);
        const auto at = keys.find(Name8(key));
        ASSERT_EQ(Found(), at != keys.end()) << key << " in order " << order;
        if (at != keys.end()) {
          ASSERT_EQ(RecNo(), at->second) << key << " in order " << order;
        }
        // A prefix: the first key in the index's order that starts with it.
        const std::string part = key.substr(0, 5);
        FIND(part);
        long first = 0;
        if (order == 1) {
          const auto it = keys.lower_bound(part);
          if (it != keys.end() && it->first.compare(0, part.size(), part) == 0) first = it->second;
        } else {
          for (const auto& [name, recno] : keys)
            if (name.compare(0, part.size(), part) == 0) first = recno;
        }
        ASSERT_EQ(Found(), first != 0) << part << " in order " << order;
        if (first != 0) {
          ASSERT_EQ(RecNo(), first) << part << " in order " << order;
        }
      }
    };
    check(1, 400);
    check(2, 400);
    // The samples are there (in the short room for the first index only,
    // its blocks thinned), within their room, which the cache gave up and
    // the budget did not pay.
    const ind::Area& area = ind::CurrentAreaState();
    const long counts[] = {area.opened[1]->samples.count(), area.opened[2]->samples.count()};
    const long charged = area.opened[1]->samples.charged() + area.opened[2]->samples.charged();
    EXPECT_EQ(counts[0] > 0, room != kNone) << room;
    EXPECT_EQ(counts[1] > 0, room == kAmple) << room;
    EXPECT_LE(charged, room == kAmple ? 2 * ind::kSampleBytes : cache_bytes / 8) << room;
    EXPECT_EQ(ind::CacheCells() < cells, room != kNone) << room;
    EXPECT_EQ(MemAvail(), budget) << room;
    for (int round = 0; round < 6; ++round) {
      for (int i = 0; i < 150; ++i) {
        const long recno = 1 + static_cast<long>(rng() % RecCount());
        GO(recno);
        std::string name;
        do {
          name = "K" + Str(static_cast<long>(rng() % 30000), 6);
        } while (keys.count(Name8(name)) != 0);
        keys.erase(Name8(CurrentName()));
        row.name = name;
        EXPECT_TRUE(REPLACE()) << ErrorMessage();
        keys[Name8(name)] = recno;
      }
      check(1 + round % 2, 200);
    }
    EXPECT_EQ(ErrorCode(), 0) << ErrorMessage();
    CloseAreaIndexes(1);
    SetIndexCacheBytes(ind::kDefaultCacheBytes);
    std::vector<std::string> bytes;
    for (const char* file : {"N.IND", "D.IND"}) {
      EXPECT_EQ(ReadInd(prefix + file).problem, "") << prefix << file;
      bytes.push_back(Bytes(prefix + file));
    }
    return bytes;
  };
  const long before = MemAvail();
  const auto ample = run(kAmple, "A");
  const auto short_room = run(kShort, "S");
  const auto none = run(kNone, "Z");
  CloseDatabases();
  EXPECT_EQ(MemAvail(), before) << "the samples' blocks go back with their index";
  EXPECT_EQ(ample, short_room);
  EXPECT_EQ(ample, none);
}

}  // namespace
}  // namespace dwx::test
