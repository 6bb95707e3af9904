// The toolkit's output channel. Texts written here go to the console (the
// screen layer's text window), or, while the alternate output is on, to the
// alternate file only.
#pragma once

#include <string>

namespace dwx {

void Write(const std::string& text);
void WriteLn(const std::string& text = "");

// Opens the alternate file (extension TXT when none; an existing file is
// overwritten); "" closes it.
bool SetAlternateTo(const std::string& name);
void AlternateOn();
void AlternateOff();

// The screen layer installs the console; without one console output goes to
// standard output.
struct ConsoleSink {
  void (*write)(const std::string& text);
  void (*write_line)(const std::string& text);
};
void SetConsoleSink(ConsoleSink sink);

}  // namespace dwx
