// Values of the export: how each stored field of a table becomes a value that
// SQLite and CSV readers take as it is meant, without losing anything the
// field holds.
//
//   stored field                      value
//   C  text                           Text: code page 437 decoded to UTF-8,
//                                     trailing blanks removed ("" when blank)
//   C  set field (32 raw bytes)       Blob: the 32 bytes as they stand
//   N  without decimals               Integer; Null when blank
//   N  with decimals                  Real; Null when blank
//   D  YYYYMMDD                       Text "YYYY-MM-DD"; Null when blank
//   L  T t Y y / F f N n              Integer 1 / 0; Null for blank or "?"
//   M  block number                   Text of the memo (the reader's part)
//
// A stored value that does not read as its type (an N field holding
// "*******", a date 19450231 or "1945  03", a logical "X") keeps its stored
// text, decoded like a C field, so that nothing is dropped in silence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dwx::exporter {

struct Value {
  enum class Kind { kNull, kInteger, kReal, kText, kBlob };
  Kind kind = Kind::kNull;
  int64_t integer = 0;
  double real = 0.0;
  std::string bytes;  // UTF-8 text, or the bytes of a blob

  void SetNull() { kind = Kind::kNull; }
  void SetInteger(int64_t v) {
    kind = Kind::kInteger;
    integer = v;
  }
  void SetText(std::string_view s) {
    kind = Kind::kText;
    bytes.assign(s);
  }
};

// Code page 437 bytes as UTF-8. Bytes below 128 are ASCII (control codes
// included, as every code page 437 codec reads them); 128..255 the code
// page's letters, lines and signs.
void AppendCp437AsUtf8(std::string& out, std::string_view cp437);

// Each fills `v` from the stored bytes of one field of width `width`.
void TextValue(const char* p, int width, Value& v);
void SetValue(const char* p, int width, Value& v);
void NumberValue(const char* p, int width, int decimals, Value& v);
void DateValue(const char* p, int width, Value& v);
void LogicalValue(const char* p, int width, Value& v);

// A real as the shortest text that reads back as the same double ("12.5").
std::string RealText(double x);

}  // namespace dwx::exporter
