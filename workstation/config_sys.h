// The CONFIG.SYS check: when DOS provides fewer than 60 file handles, the
// start-up file on the command interpreter's drive is inspected, its FILES=
// line corrected (a BUFFERS=16 line added where none exists) after keeping
// the old file as CONFIG.BAK, and the computer restarted.
#pragma once

#include <string>
#include <vector>

namespace dwx {

// Returns when nothing needs doing, when the user has been told of a problem
// the program leaves alone, or when writing the new file failed. Ends the
// program (exit code 0) when the user refuses a needed change; never returns
// after a successful change, because it restarts the computer.
void CheckConfigSys();

// File handles DOS provides.
int DosFileHandles();

// Remembers the current work area, opens the line table in a free one and
// loads the file `name` into it, one logical line at a time, as long as the
// memory budget allows. True when the whole file was read.
bool ReadConfigSys(const std::string& name);

// The lines ReadConfigSys loaded, in order, a long line's pieces joined
// again. Moves the line table, which must be the selected table.
std::vector<std::string> ConfigSysLines();

// What the check learns of the FILES= and BUFFERS= lines: a line counts when
// its copy without blanks, upper-cased, begins with the word and "=". The
// value is that of the (at most) three characters after the "=", read as Val
// reads a number.
struct ConfigSysScan {
  int files_line = -1;  // index of the last FILES= line, -1 when none
  int value = 0;        // its value
  int smallest = 9999;  // the smallest value of all FILES= lines
  int files_lines = 0;
  bool buffers = false;
};
ConfigSysScan ScanConfigSys(const std::vector<std::string>& lines);

// Empties and closes the line table and selects again the work area that was
// current before ReadConfigSys.
void CloseConfigLines();

}  // namespace dwx
