// Index_On with its options (build.cpp): the public Index_On (index.h)
// builds with the defaults; a test cuts the build's write into small windows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "index/index.h"
#include "index/sort.h"

namespace dwx::ind {

struct BuildOptions {
  // The nodes are written a window of consecutive node numbers at a time, in
  // file order, at most this many bytes of them (at least one node a window).
  long window_bytes = 4L << 20;
  // False: the sort runs the quicksort alone (the fast path's tests compare
  // the two).
  bool fast_sort = true;
  // When set, receives how the sort ordered the keys (for the tests).
  SortArray::Path* sort_path = nullptr;
  // False: IndexOnSeveral builds one after another, as IndexOn each.
  bool threads = true;
  // When set, receives whether IndexOnSeveral built on threads (for the tests).
  bool* together = nullptr;
};

void IndexOn(const KeyMaker& key_maker, const std::string& spec, const BuildOptions& options);
void IndexOnSeveral(const std::vector<IndexBuild>& builds, const std::function<void(size_t)>& next,
                    const BuildOptions& options);

}  // namespace dwx::ind
