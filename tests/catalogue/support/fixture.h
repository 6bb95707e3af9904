// Shared fixtures of the catalogue tests (temporary directories come from
// test_support/temp_dir.h): child
// processes for runs that use the global work areas or end the program, a
// headless screen session, and small readers of the files the catalogue
// writes (tables and index files), independent of the engines under test.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace dwx::test {

bool Exists(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);
std::string SampleReportsPath();  // data/REPORTS.DWX of the source tree

// Runs `body` in a forked child and returns its exit code (128 + signal when
// it was killed). A body that returns ends the child with code 0.
int RunChild(const std::function<void()>& body);

// In a child: enters `dir`, sets the environment (DWX_KEYS is always set, so
// the screen is headless), starts the screen and the index engine, and
// records every line of the output channel in `lines_file` (still shown on
// the console). After each line the rows 4..21 of the screen are saved as raw
// code page 437 text in `window_file`, with the attribute of cell (5,5) as a
// first line.
struct Session {
  std::string dir;
  std::string keys;
  std::map<std::string, std::string> env;
  std::string lines_file;
  std::string window_file;
};
void StartSession(const Session& s);

// Once per test program that works in-process: a headless screen and the
// index engine.
void StartHeadlessOnce();

// Key/value notes written by a child and read back by the test.
void Note(const std::string& file, const std::string& key, const std::string& value);
std::map<std::string, std::string> ReadNotes(const std::string& file);

// --- a dBASE III table as stored ------------------------------------------------
struct DbfField {
  std::string name;
  char type;
  int width;
  int decimals;
  std::string raw_name;  // the 11 stored name bytes
  bool operator==(const DbfField& o) const {
    return name == o.name && type == o.type && width == o.width && decimals == o.decimals;
  }
};
struct Dbf {
  uint8_t version = 0;
  long records = 0;
  int header_length = 0;
  int record_length = 0;
  uint8_t terminator = 0;
  std::vector<DbfField> fields;
  std::vector<std::string> rows;  // raw row bytes, deletion byte first
};
Dbf ReadDbf(const std::string& path);

// --- an index file as stored: its keys in tree order ------------------------------
struct IndKey {
  long recno;
  std::string key;
};
struct Ind {
  int key_length = 0;
  long first = 0, last = 0, count = 0;
  std::vector<IndKey> keys;  // in-order walk from the root; empty for an empty index
};
Ind ReadInd(const std::string& path);

}  // namespace dwx::test
