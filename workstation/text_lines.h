// Reading a text file line by line as a person's editor left it: a line ends
// at CR LF, at a lone LF or at a lone CR; the last line may have no line
// end; a Ctrl-Z that is the file's last byte is the old end-of-file mark and
// not text. Used by the viewer and the CONFIG.SYS check.
#pragma once

#include <cstdio>
#include <string>

namespace dwx::workstation_detail {

class TextLineReader {
 public:
  // Opens the DOS-style name for reading; ok() tells whether that worked.
  explicit TextLineReader(const std::string& name);
  ~TextLineReader();
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  bool ok() const { return file_ != nullptr; }
  bool AtEnd();
  // The next line without its line end. At most `limit` characters are kept;
  // the rest of a longer line is skipped. `cut` (optional) tells whether it was.
  std::string NextLine(std::size_t limit = std::string::npos, bool* cut = nullptr);

 private:
  int Peek();
  std::FILE* file_ = nullptr;
};

}  // namespace dwx::workstation_detail
