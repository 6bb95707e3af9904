// Headless screen sessions for tests: DWX_KEYS holds the keys, and every
// screen shown at a key wait is read back from the DWX_SCREEN_DUMP file.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/temp_dir.h"
#include "toolkit/screen.h"

namespace dwx::test {

using ScreenRows = std::vector<std::string>;  // 25 rows, UTF-8

class HeadlessScreen {
 public:
  explicit HeadlessScreen(const std::string& keys) : dump_(dir_.file("screens.txt")) {
    setenv("DWX_KEYS", keys.c_str(), 1);
    setenv("DWX_SCREEN_DUMP", dump_.c_str(), 1);
    InitScreen();
  }

  // Every screen dumped so far, in order.
  std::vector<ScreenRows> Screens() const {
    std::vector<ScreenRows> screens;
    std::istringstream in(ReadFileBytes(dump_));
    ScreenRows rows;
    for (std::string line; std::getline(in, line);) {
      if (line == std::string(80, '=')) {
        screens.push_back(rows);
        rows.clear();
      } else {
        rows.push_back(line);
      }
    }
    return screens;
  }

  // Dumps the screen as it is now (a key wait consuming one key).
  ScreenRows Snapshot() {
    ReadKey();
    return Screens().back();
  }

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string dump_;
};

inline std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// A full 80-column row holding `text` (UTF-8) from column `col`, blanks elsewhere.
inline std::string Row(int col, std::string_view text) {
  std::string row(static_cast<std::size_t>(col - 1), ' ');
  row += text;
  std::size_t len = Utf8Length(row);
  if (len < 80) row.append(80 - len, ' ');
  return row;
}

inline std::string Blank() {
  return std::string(80, ' ');
}

// Characters [col, col + n) of a UTF-8 row.
inline std::string Cols(const std::string& row, int col, int n) {
  std::string out;
  int c = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++c;
    if (c >= col && c < col + n) out += row[i];
  }
  return out;
}

}  // namespace dwx::test
