#include "index/format.h"

#include <unistd.h>

#include <cerrno>

#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"

namespace dwx::ind {

void Header::Encode(uint8_t* out) const {
  std::memset(out, 0, kHeaderBytes);
  out[0] = mark & 0xFF;
  out[1] = mark >> 8;
  PutI32(out + 2, first);
  PutI32(out + 6, last);
  out[10] = key_length;
  PutI32(out + 13, record_count);
}

Header Header::Decode(const uint8_t* in) {
  Header h;
  h.mark = static_cast<uint16_t>(in[0] | in[1] << 8);
  h.first = GetI32(in + 2);
  h.last = GetI32(in + 6);
  h.key_length = in[10];
  h.record_count = GetI32(in + 13);
  return h;
}

void NodeImage::set_key(std::string_view k) {
  const size_t n = k.size() > kMaxKeyLength ? kMaxKeyLength : k.size();
  b[20] = static_cast<uint8_t>(n);
  std::memcpy(b + 21, k.data(), n);
}

namespace {

// Letter codes A..Z.
constexpr char kSoundexCodes[] = "01230120022455012623010202";

bool IsLetter(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

// Vowels and H, W, Y write nothing but end a run of one consonant code, so a
// repeat after them is written again; other characters neither write nor
// separate. An empty key gives "0000".
std::string Soundex(std::string_view key) {
  std::string up(key);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string result(kSoundexLength, '0');
  if (up.empty()) return result;
  result[0] = up[0];
  char previous = IsLetter(up[0]) ? kSoundexCodes[up[0] - 'A'] : '0';
  size_t pos = 1;
  for (size_t i = 1; i < up.size() && pos < kSoundexLength; ++i) {
    const auto c = static_cast<unsigned char>(up[i]);
    if (!IsLetter(c)) continue;
    const char code = kSoundexCodes[c - 'A'];
    if (code != previous && code != '0') result[pos++] = code;
    previous = code;
  }
  return result;
}

std::string ComplementBytes(std::string_view key) {
  std::string out(key);
  for (char& c : out) c = static_cast<char>(255 - static_cast<unsigned char>(c));
  return out;
}

std::string StoredKey(std::string_view key, bool soundex, bool descending) {
  if (soundex) return Soundex(key);
  if (descending) return ComplementBytes(key);
  return std::string(key);
}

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

// Beyond the shared map the engine tells a handle that is not open and a
// full disk apart; every other failure is reported as a short read.
int FileErrorCode(int err) {
  switch (err) {
    case EBADF:
      return kErrNotOpen;
    case ENOSPC:
    case EFBIG:
      return kDiskFull;
    default:
      return HostErrorCode(err, kReadPastEnd);
  }
}

}  // namespace dwx::ind
