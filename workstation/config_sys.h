// The CONFIG.SYS check: when DOS provides fewer than 60 file handles, the
// start-up file on the command interpreter's drive is inspected, its FILES=
// line corrected (a BUFFERS=16 line added where none exists) after keeping
// the old file as CONFIG.BAK, and the computer restarted.
#pragma once

#include <string>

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

// Empties and closes the line table and selects again the work area that was
// current before ReadConfigSys.
void CloseConfigLines();

}  // namespace dwx
