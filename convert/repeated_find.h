// FIND in a small table that does not change while it is searched (FUNDS in
// the pledge and stewardship stages): the outcome of each search text is
// kept the first time, and a later search for the same text reads the same
// record instead of searching the index again.
#pragma once

#include <string>
#include <vector>

namespace dwx {

class RepeatedFind {
 public:
  explicit RepeatedFind(int area);

  // Selects the area and leaves it as FIND(text) does: Found(), the record
  // in the buffer, the record number and end of file, the error state and
  // one record read. A table that has grown since the first search, deleted
  // records hidden, an empty text and more distinct texts than are kept
  // search by FIND.
  void Find(const std::string& text);

 private:
  struct Known {
    std::string text;
    long recno;  // 0: not found
  };
  int area_;
  long records_ = -1;
  std::vector<Known> known_;
};

}  // namespace dwx
