// The IND file format: records of one size S = L + 21 bytes, L the key length
// (1..100). Record 0 is the header, records 1 and up are nodes, node 1 is the
// root. Integers are little-endian and signed; a link or record number counts
// as present only when it is greater than 0.
//
// Header (record 0):
//   0  u16  version mark 0x5431 (bytes 31h 54h)
//   2  i32  first record: record number of the first key in index order (0: none)
//   6  i32  last record: record number of the last key in index order (0: none)
//  10  u8   key length L
//  11  2    not used
//  13  i32  record count of the table when the index was last written
//  17  4    not used
//  21  L    not used (filler)
//
// Node (records 1 and up):
//   0  i32  record number of the table record whose key this is
//   4  i32  own number (the node's record position)
//   8  i32  right link: subtree of keys >= this key
//  12  i32  left link: subtree of keys < this key
//  16  i32  parent link (0 for the root)
//  20  u8   key length byte (L)
//  21  L    stored key
//
// Invariants kept by every routine: node 1 is the root; left subtree keys are
// smaller, right subtree keys greater or equal (equal keys lie to the right);
// the header's first and last record are those of the leftmost and rightmost
// node; freed nodes stay in the file with stale content, so a reader follows
// links from node 1 and never scans records in sequence.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace dwx::ind {

constexpr uint16_t kVersionMark = 0x5431;
constexpr int kHeaderBytes = 21;
constexpr int kNodeFieldBytes = 21;
constexpr int kMaxKeyLength = 100;
constexpr int kNodeImageBytes = kNodeFieldBytes + kMaxKeyLength;  // 121
constexpr int kSoundexLength = 4;

inline int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}
inline void PutI32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = u & 0xFF;
  p[1] = (u >> 8) & 0xFF;
  p[2] = (u >> 16) & 0xFF;
  p[3] = (u >> 24) & 0xFF;
}

struct Header {
  uint16_t mark = kVersionMark;
  int32_t first = 0;
  int32_t last = 0;
  uint8_t key_length = 0;
  int32_t record_count = 0;

  void Encode(uint8_t* out) const;  // writes kHeaderBytes bytes (unused bytes zero)
  static Header Decode(const uint8_t* in);
};

// The in-memory node image: the 21 field bytes and up to 100 key bytes. Only
// the first S bytes travel to and from the file.
struct NodeImage {
  uint8_t b[kNodeImageBytes] = {};

  int32_t recno() const { return GetI32(b + 0); }
  int32_t own() const { return GetI32(b + 4); }
  int32_t right() const { return GetI32(b + 8); }
  int32_t left() const { return GetI32(b + 12); }
  int32_t parent() const { return GetI32(b + 16); }
  uint8_t key_length() const { return b[20]; }
  std::string_view key() const {
    return {reinterpret_cast<const char*>(b + 21),
            static_cast<size_t>(b[20] > kMaxKeyLength ? kMaxKeyLength : b[20])};
  }
  void set_recno(int32_t v) { PutI32(b + 0, v); }
  void set_own(int32_t v) { PutI32(b + 4, v); }
  void set_right(int32_t v) { PutI32(b + 8, v); }
  void set_left(int32_t v) { PutI32(b + 12, v); }
  void set_parent(int32_t v) { PutI32(b + 16, v); }
  // The key as a counted string; at most kMaxKeyLength bytes are kept.
  void set_key(std::string_view k);
  void Clear() { std::memset(b, 0, sizeof b); }
};

// Unsigned byte order; a prefix is smaller than the longer key. Inline: the
// descents compare a key at every node.
inline int CompareKeys(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The four-character phonetic code (see soundex.cpp for the rules).
std::string Soundex(std::string_view key);
std::string ComplementBytes(std::string_view key);
// The stored form of a key maker's key: the phonetic code for a SOUNDEX index,
// else the complement for a DESCENDING one, else the key unchanged.
std::string StoredKey(std::string_view key, bool soundex, bool descending);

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

// The file system's result code for errno, in the codes the system reports.
int FileErrorCode(int err);
constexpr int kReadPastEnd = 100;  // a read that returned fewer bytes than asked
constexpr int kDiskFull = 101;

}  // namespace dwx::ind
