// The dBASE III table file and the record image, drawn once.
//
//   offset  size  header (32 bytes)
//   0       1     version: 3, or 0x83 when the table has a memo field
//   1       3     date of the last update: year - 1900, month, day
//   4       4     record count, little-endian
//   8       2     header length: 32 * (fields + 1) + 1 for the tables we write
//   10      2     row length: 1 + the sum of the field widths
//   12      20    reserved, 0
//
//   offset  size  field descriptor (32 bytes, one per field, from offset 32)
//   0       11    name, upper case, NUL padded
//   11      1     type: C D L M N
//   12      4     reserved, 0
//   16      1     width (D 8, L 1, M 10)
//   17      1     decimals (N only)
//   18      14    reserved, 0
//
//   then the terminator 13, and at the header length the rows:
//   +-----+---------+---------+-----+         deletion byte: ' ', '*' deleted
//   | del | field 1 | field 2 | ... |         C  text, blank padded
//   +-----+---------+---------+-----+         N  right-aligned, decimals rounded
//                                             D  YYYYMMDD, blanks when empty
//   after the last row one end-of-file byte   L  T or F
//   26, as dBASE III writes it.               M  block number right-aligned,
//                                                blanks when none
//
// Files from other writers are read when they make sense: a longer header
// (rows start at the header length), F fields read as N, no end-of-file byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dwx {

// One field of a table, as a program describes it and as its descriptor
// stores it.
struct FieldDef {
  std::string name;  // at most 10 characters, stored upper case
  char type;         // C D L M N
  int width;         // stored width (D is stored as 8, L as 1, M as 10)
  int decimals;
};

// A field as a message names it: "AMOUNT N10.2" (the decimals of N only).
std::string DescribeField(const FieldDef& f);
// The same stored field: name, type and width, and an N field's decimals.
bool SameField(const FieldDef& a, const FieldDef& b);

}  // namespace dwx

namespace dwx::dbf {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr uint8_t kVersion = 0x03;
constexpr uint8_t kVersionWithMemo = 0x83;
constexpr uint8_t kTerminator = 13;
constexpr uint8_t kEndOfFile = 26;
constexpr std::size_t kCountOffset = 4;  // where the record count sits
constexpr std::size_t kMaxNameLength = 10;

struct Header {
  uint8_t version = kVersion;
  int year = 0, month = 0, day = 0;  // four-digit year
  uint32_t records = 0;
  uint16_t header_length = 0;
  uint16_t row_length = 0;
};

void EncodeHeader(const Header& h, uint8_t out[kHeaderSize]);
Header DecodeHeader(const uint8_t in[kHeaderSize]);
// Bytes 1..7: the update date and the record count, the part rewritten as a
// table grows.
void EncodeDateAndCount(const Header& h, uint8_t out[7]);

void EncodeDescriptor(const FieldDef& f, uint8_t out[kDescriptorSize]);
FieldDef DecodeDescriptor(const uint8_t in[kDescriptorSize]);

// The complete header of a new, empty table with these (valid) fields.
std::string NewTableHeader(const std::vector<FieldDef>& fields, int year, int month, int day);

// Where each field sits in the stored row and in the record image.
struct FieldSlot {
  FieldDef def;
  int row_offset;
  int image_offset;
  int image_size;
};

struct Layout {
  std::vector<FieldSlot> slots;
  int row_length = 1;
  int image_size = 1;
};

Layout MakeLayout(const std::vector<FieldDef>& fields);
int FieldImageSize(const FieldDef& f);

// Record image <-> stored row. `row` has layout.row_length bytes, `image`
// layout.image_size bytes.
void DecodeRow(const Layout& layout, const char* row, uint8_t* image);
void EncodeRow(const Layout& layout, const uint8_t* image, char* row);
// DecodeRow(layout, row, image) for a row EncodeRow has just made of this
// image: the texts padded, a whole number too wide for its field 0, each
// real and date read back from its stored text; the rest of the image is
// already what the row holds.
void DecodeEncodedRow(const Layout& layout, const char* row, uint8_t* image);
void BlankImage(const Layout& layout, uint8_t* image);

}  // namespace dwx::dbf
