// Rows packed one after the other in a buffer, to be handed between threads
// as a few runs of bytes instead of the values' scattered rooms: each value
// a kind byte, then its 8 bytes (integer, real), or its length (4 bytes)
// and bytes (text, blob), or nothing (null).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "dwxexport/values.h"

namespace dwx::exporter {

inline void PackRow(const std::vector<Value>& row, std::vector<char>& out) {
  std::size_t need = 0;
  for (const Value& v : row) {
    switch (v.kind) {
      case Value::Kind::kNull:
        need += 1;
        break;
      case Value::Kind::kInteger:
      case Value::Kind::kReal:
        need += 9;
        break;
      case Value::Kind::kText:
      case Value::Kind::kBlob:
        need += 5 + v.bytes.size();
        break;
    }
  }
  const std::size_t at = out.size();
  out.resize(at + need);
  char* p = out.data() + at;
  for (const Value& v : row) {
    *p++ = static_cast<char>(v.kind);
    switch (v.kind) {
      case Value::Kind::kNull:
        break;
      case Value::Kind::kInteger:
        std::memcpy(p, &v.integer, 8);
        p += 8;
        break;
      case Value::Kind::kReal:
        std::memcpy(p, &v.real, 8);
        p += 8;
        break;
      case Value::Kind::kText:
      case Value::Kind::kBlob: {
        const auto n = static_cast<uint32_t>(v.bytes.size());
        std::memcpy(p, &n, 4);
        std::memcpy(p + 4, v.bytes.data(), n);
        p += 4 + n;
        break;
      }
    }
  }
}

// One packed value: its kind, and its number or bytes. Returns the next.
struct PackedValue {
  Value::Kind kind;
  int64_t integer;
  double real;
  const char* bytes;
  uint32_t size;
};

inline const char* UnpackValue(const char* p, PackedValue& v) {
  v.kind = static_cast<Value::Kind>(*p++);
  switch (v.kind) {
    case Value::Kind::kNull:
      break;
    case Value::Kind::kInteger:
      std::memcpy(&v.integer, p, 8);
      p += 8;
      break;
    case Value::Kind::kReal:
      std::memcpy(&v.real, p, 8);
      p += 8;
      break;
    case Value::Kind::kText:
    case Value::Kind::kBlob:
      std::memcpy(&v.size, p, 4);
      v.bytes = p + 4;
      p += 4 + v.size;
      break;
  }
  return p;
}

}  // namespace dwx::exporter
