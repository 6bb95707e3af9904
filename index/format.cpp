/*
 * Converts the header record to and from its file bytes, and writes a node's key behind its length
 * byte.
 */
#include "index/format.h"

namespace dwx::ind {

void Header::Encode(uint8_t* out) const {
  // Bytes 11, 12 and 17 to 20 get no other value.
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

void NodeWriter::set_key(std::string_view k) const {
  // A 120-byte key is cut to 100, the room a NodeImage has.
  const size_t n = k.size() > kMaxKeyLength ? kMaxKeyLength : k.size();
  set_key_length(static_cast<uint8_t>(n));
  std::memcpy(key_bytes(), k.data(), n);
}

}  // namespace dwx::ind
