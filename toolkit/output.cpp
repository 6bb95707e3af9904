// The output channel: the console, or while alternate is on the alternate file only.
#include "toolkit/output.h"

#include <cstdio>

#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"

namespace dwx {
namespace {

FILE* alternate = nullptr;
std::string alternate_name;
bool alternate_on = false;
ConsoleSink console{nullptr, nullptr};
bool hook_added = false;

void CloseAlternate() {
  if (alternate != nullptr) std::fclose(alternate);
  alternate = nullptr;
}

bool ToAlternate() {
  return alternate_on && alternate != nullptr;
}

// A log that cannot be written (a full disk) is a file error like any other,
// not a silent loss of the lines.
void CheckAlternate(const char* op) {
  if (alternate == nullptr || !std::ferror(alternate)) return;
  std::clearerr(alternate);
  Fail(kErrWriteFault, "Disk write error: " + alternate_name + " [" + op + "]");
}

std::string WithTxt(const std::string& name) {
  std::size_t slash = name.find_last_of("/\\:");
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
  return name + ".TXT";
}

}  // namespace

void Write(const std::string& text) {
  if (ToAlternate()) {
    std::fwrite(text.data(), 1, text.size(), alternate);
  } else if (console.write != nullptr) {
    console.write(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void WriteLn(const std::string& text) {
  if (ToAlternate()) {
    std::fwrite(text.data(), 1, text.size(), alternate);
    std::fputs("\r\n", alternate);
    std::fflush(alternate);  // a run cut short keeps its log
    CheckAlternate("WriteLn");
  } else if (console.write_line != nullptr) {
    console.write_line(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
}

bool SetAlternateTo(const std::string& name) {
  CloseAlternate();
  std::string n = Trim(name);
  if (n.empty()) return true;
  if (!hook_added) {
    hook_added = true;
    AddExitHook(&CloseAlternate);
  }
  std::string file = WithTxt(n);
  alternate_name = file;
  std::string path = HostPath(file);
  alternate = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  if (alternate == nullptr)
    return Fail(kErrAccessDenied, "Cannot create file: " + file + " [SetAlternateTo]");
  return true;
}

void AlternateOn() {
  alternate_on = true;
}
void AlternateOff() {
  alternate_on = false;
  if (alternate != nullptr) std::fflush(alternate);
  CheckAlternate("AlternateOff");
}

void SetConsoleSink(ConsoleSink sink) {
  console = sink;
}

}  // namespace dwx
