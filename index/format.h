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
//
// The key transforms (key_transform.h), the index spec (spec.h) and the
// engine's error codes (errors.h) have headers of their own.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace dwx::ind {

constexpr uint16_t kVersionMark = 0x5431;
constexpr int kHeaderBytes = 21;
constexpr int kNodeFieldBytes = 21;
constexpr int kMaxKeyLength = 100;
constexpr int kNodeImageBytes = kNodeFieldBytes + kMaxKeyLength;  // 121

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

// Where each field of a node record lies (the table above).
constexpr int kNodeRecno = 0;
constexpr int kNodeOwn = 4;
constexpr int kNodeRight = 8;
constexpr int kNodeLeft = 12;
constexpr int kNodeParent = 16;
constexpr int kNodeKeyLength = 20;
constexpr int kNodeKey = 21;
static_assert(kNodeKey == kNodeFieldBytes);

// The fields of the node record at p, by name: every reader of nodes (from
// the node cache, from a file, from an image) goes through it.
class NodeView {
 public:
  explicit NodeView(const uint8_t* p) : p_(p) {}
  int32_t recno() const { return GetI32(p_ + kNodeRecno); }
  int32_t own() const { return GetI32(p_ + kNodeOwn); }
  int32_t right() const { return GetI32(p_ + kNodeRight); }
  int32_t left() const { return GetI32(p_ + kNodeLeft); }
  int32_t parent() const { return GetI32(p_ + kNodeParent); }
  uint8_t key_length() const { return p_[kNodeKeyLength]; }
  // The stored key's bytes; a node of a file with key length L has L of them.
  const uint8_t* key_bytes() const { return p_ + kNodeKey; }
  std::string_view key(size_t n) const { return {reinterpret_cast<const char*>(p_ + kNodeKey), n}; }

 private:
  const uint8_t* p_;
};

// The same record for a writer: every field set by name.
class NodeWriter {
 public:
  explicit NodeWriter(uint8_t* p) : p_(p) {}
  void set_recno(int32_t v) const { PutI32(p_ + kNodeRecno, v); }
  void set_own(int32_t v) const { PutI32(p_ + kNodeOwn, v); }
  void set_right(int32_t v) const { PutI32(p_ + kNodeRight, v); }
  void set_left(int32_t v) const { PutI32(p_ + kNodeLeft, v); }
  void set_parent(int32_t v) const { PutI32(p_ + kNodeParent, v); }
  void set_key_length(uint8_t n) const { p_[kNodeKeyLength] = n; }
  uint8_t* key_bytes() const { return p_ + kNodeKey; }
  // The key's length byte and bytes; at most kMaxKeyLength bytes are kept.
  void set_key(std::string_view k) const;

 private:
  uint8_t* p_;
};

// The in-memory node image: the 21 field bytes and up to 100 key bytes. Only
// the first S bytes travel to and from the file.
struct NodeImage {
  uint8_t b[kNodeImageBytes] = {};

  NodeView view() const { return NodeView(b); }
  NodeWriter writer() { return NodeWriter(b); }
  int32_t recno() const { return view().recno(); }
  int32_t own() const { return view().own(); }
  int32_t right() const { return view().right(); }
  int32_t left() const { return view().left(); }
  int32_t parent() const { return view().parent(); }
  uint8_t key_length() const { return view().key_length(); }
  const uint8_t* key_bytes() const { return view().key_bytes(); }
  // The key as its length byte gives it, at most kMaxKeyLength bytes.
  std::string_view key() const {
    return view().key(key_length() > kMaxKeyLength ? kMaxKeyLength : key_length());
  }
  void set_recno(int32_t v) { writer().set_recno(v); }
  void set_own(int32_t v) { writer().set_own(v); }
  void set_right(int32_t v) { writer().set_right(v); }
  void set_left(int32_t v) { writer().set_left(v); }
  void set_parent(int32_t v) { writer().set_parent(v); }
  void set_key_length(uint8_t n) { writer().set_key_length(n); }
  void set_key(std::string_view k) { writer().set_key(k); }
  void Clear() { std::memset(b, 0, sizeof b); }
};

}  // namespace dwx::ind
