/*
 * Splits a file into lines byte by byte, peeking one byte ahead to settle CR LF pairs and a final
 * Ctrl-Z; AtEnd tells an empty line from the end.
 */
#include "workstation/text_lines.h"

#include "toolkit/files.h"

namespace dwx::workstation_detail {

namespace {
constexpr int kCtrlZ = 26;
}

TextLineReader::TextLineReader(const std::string& name) {
  std::string host = HostPath(name);
  // Binary mode keeps CR and Ctrl-Z visible to the checks below.
  if (!host.empty()) file_ = std::fopen(host.c_str(), "rb");
}

TextLineReader::~TextLineReader() {
  if (file_ != nullptr) std::fclose(file_);
}

int TextLineReader::Peek() {
  int c = std::fgetc(file_);
  if (c != EOF) std::ungetc(c, file_);
  return c;
}

bool TextLineReader::AtEnd() {
  if (file_ == nullptr) return true;
  int c = std::fgetc(file_);
  if (c == EOF) return true;
  // The mark stays consumed, so later calls meet EOF directly.
  if (c == kCtrlZ && Peek() == EOF) return true;
  std::ungetc(c, file_);
  return false;
}

std::string TextLineReader::NextLine(std::size_t limit, bool* cut) {
  std::string line;
  bool was_cut = false;
  if (file_ != nullptr) {
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      if (c == '\n') break;
      if (c == '\r') {
        if (Peek() == '\n') std::fgetc(file_);
        break;
      }
      if (c == kCtrlZ && Peek() == EOF) break;
      if (line.size() < limit) {
        line.push_back(static_cast<char>(c));
      } else {
        // Reading continues to the line end, so the next call starts on a fresh line: with limit
        // 3, "abcde" gives "abc".
        was_cut = true;
      }
    }
  }
  if (cut != nullptr) *cut = was_cut;
  return line;
}

}  // namespace dwx::workstation_detail
