// Checks that a search which stands in for FIND (the member key look-up, the
// repeated fund search) leaves its work area exactly as FIND leaves it: the
// found state, the record, end of file, the error code, the record buffer's
// bytes and the records read (which the activity indicator shows).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/table.h"

namespace dwx::test {

// The work area searched, its record buffer, and another area that is
// selected when the stand-in is called (so that it must select its own).
struct SearchedArea {
  int area;
  void* buffer;
  std::size_t size;
  int other;
};

struct SearchOutcome {
  bool found;
  long recno;
  bool eof;
  int error;
  std::string buffer;  // the record buffer's bytes
  int reads;           // records read
};

// What `search` leaves, starting on record `start` with Found() `found` and
// the record buffer overwritten.
template <typename Search>
SearchOutcome ObserveSearch(const SearchedArea& a, const Search& search, long start, bool found) {
  Select(a.area);
  ReadRecord(start);
  std::memset(a.buffer, 0x5A, a.size);
  SetFound(found);
  int reads = 0;
  SetAfterMove([&reads] { ++reads; });
  Select(a.other);
  search();
  SearchOutcome out{Found(), RecNo(), Eof(), ErrorCode(), "", reads};
  out.buffer.assign(static_cast<const char*>(a.buffer), a.size);
  EXPECT_EQ(CurrentArea(), a.area);
  SetAfterMove({});
  return out;
}

// Every text of `texts`, from two starting states (the first record with
// Found() true, the last with it false, so that nothing left from before
// passes for an answer): `stand_in(text)` leaves what FIND(text) leaves.
template <typename StandIn>
void ExpectSameAsFind(const SearchedArea& a, const StandIn& stand_in,
                      const std::vector<std::string>& texts) {
  Select(a.area);
  const long last = RecCount();
  for (const std::string& text : texts) {
    for (const bool first : {true, false}) {
      const long start = first ? 1 : last;
      const SearchOutcome want = ObserveSearch(
          a,
          [&] {
            Select(a.area);
            FIND(text);
          },
          start, first);
      const SearchOutcome got = ObserveSearch(
          a, [&] { stand_in(text); }, start, first);
      SCOPED_TRACE("text \"" + text + "\" from record " + std::to_string(start));
      EXPECT_EQ(got.found, want.found);
      EXPECT_EQ(got.recno, want.recno);
      EXPECT_EQ(got.eof, want.eof);
      EXPECT_EQ(got.error, want.error);
      EXPECT_EQ(got.buffer, want.buffer);
      EXPECT_EQ(got.reads, want.reads);
    }
  }
}

}  // namespace dwx::test
