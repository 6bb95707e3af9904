// Building a damaged or missing index afresh.
#pragma once

#include <string>

#include "catalogue/database.h"

namespace dwx::check {

// The temporary file a new index is built in, in the database's directory.
constexpr char kBuildFile[] = "DWXCHECK.$$$";

// Builds `index` of `table` (in the current directory) as a fresh database
// has it: Index_On with the catalogue's key maker over the table opened
// read-only, so its bytes are those of a fresh build. The file is built
// under kBuildFile, made durable, renamed over the old index and the
// directory made durable; the old index stays as it was until the rename.
// Empty when done, else what went wrong (and kBuildFile is gone).
std::string RebuildIndex(const TableEntry& table, const IndexEntry& index);

}  // namespace dwx::check
