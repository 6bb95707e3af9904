// The text that names an index: a file name with option words, and the full
// name the engine knows the index by (spec.cpp).
#pragma once

#include <string>

namespace dwx::ind {

// A spec: a file name with option words (" NOCACHE", " SOUNDEX",
// " DESCENDING", each with its leading blank). The spec is upper-cased and
// each word is taken out where it first occurs.
struct Spec {
  std::string name;  // what remains, upper case
  bool nocache = false;
  bool soundex = false;
  bool descending = false;
};
Spec ParseSpec(const std::string& spec);
// The name with the extension IND when it has none, as a full path: the DOS
// name of the drive that holds it (C:\DWX\MEMBYNUM.IND), else the host path.
// It names the index in messages and among the open ones; the file itself is
// opened by its HostPath.
std::string FullIndexName(const std::string& name);

}  // namespace dwx::ind
