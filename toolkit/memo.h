// Memo texts: a text file bound to a memo field of the current record. What is
// written after Rewrite becomes the memo's text when the file is closed: the
// text goes to new blocks of the table's DBT file (512-byte blocks, the next
// free block number in the first word of block 0, the text ended by two 26
// bytes) and the field takes the first block's number. The caller then
// REPLACEs the record to store the number.
#pragma once

#include <cstdint>
#include <string>

namespace dwx {

class MemoFile {
 public:
  MemoFile() = default;
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  void Rewrite();
  void Write(const std::string& text);
  void WriteLn(const std::string& text);
  bool Close();  // writes the memo; false on a file error

 private:
  friend void AssignMemo(MemoFile& file, void* field);
  int area_ = 0;
  void* field_ = nullptr;  // the 4-byte field, possibly unaligned in a packed buffer
  std::string text_;
  bool open_ = false;
};

// Binds `file` to the memo field `field` (inside the current area's buffer).
// A field of a packed record buffer is not aligned: pass its address,
// `AssignMemo(file, &ConfigBuf.SCRIPTREC)`, since binding an int32_t& to it
// is undefined (and stops the UBSan build).
void AssignMemo(MemoFile& file, void* field);
inline void AssignMemo(MemoFile& file, int32_t& field) {
  AssignMemo(file, static_cast<void*>(&field));
}

// The text of memo block `block` of the current table ("" when none).
std::string ReadMemo(int32_t block);

}  // namespace dwx
