#include "index/spec.h"

#include <unistd.h>

#include <cstring>

#include "toolkit/files.h"
#include "toolkit/strings.h"

namespace dwx::ind {

Spec ParseSpec(const std::string& spec) {
  Spec out;
  std::string s = Upper(spec);
  auto take = [&s](const char* word) {
    const size_t at = s.find(word);
    if (at == std::string::npos) return false;
    s.erase(at, std::strlen(word));
    return true;
  };
  out.nocache = take(" NOCACHE");
  out.soundex = take(" SOUNDEX");
  out.descending = take(" DESCENDING");
  out.name = Trim(s);
  return out;
}

std::string FullIndexName(const std::string& name) {
  std::string n = name;
  const size_t sep = n.find_last_of("\\/:");
  const size_t dot = n.find('.', sep == std::string::npos ? 0 : sep + 1);
  if (dot == std::string::npos) n += ".IND";
  std::string host = HostPath(n);
  if (host.empty()) return n;
  if (host[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) host = std::string(cwd) + "/" + host;
  }
  // The full name as DOS gives it (C:\DWX\MEMBYNUM.IND): the name messages
  // carry; the files are opened by its HostPath.
  return DosName(host);
}

}  // namespace dwx::ind
