// A small screen program for the terminal test: a message box, then the key
// that answered it, then a function key decoded.
#include <string>

#include "toolkit/error.h"
#include "toolkit/screen.h"

int main() {
  using namespace dwx;
  InitScreen();
  SetMessageBox(255, 133, " Demo ");
  SetMessageColors(14, 1, 15, 1);
  int key = MessageBox("Terminal check;Press a key CENTERTEXT", "");
  ConsoleWriteLn("You pressed " + std::string(1, static_cast<char>(key)));
  int next = ReadKey();
  ConsoleWriteLn(next == kUp ? "Up arrow" : "Other key " + std::to_string(next));
  ReadKey();
  ProgramExit(0);
}
