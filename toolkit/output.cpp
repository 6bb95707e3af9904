// The output channel: the console, or while alternate is on the alternate file only.
#include "toolkit/output.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host_io.h"
#include "toolkit/strings.h"

namespace dwx {
namespace {

int alternate = -1;
std::string alternate_name;
std::string pending;  // written to the file at the end of each line
bool alternate_failed = false;
bool alternate_on = false;
ConsoleSink console{nullptr, nullptr};
bool hook_added = false;

// A log that cannot be written (a full disk) is a file error like any other,
// not a silent loss of the lines.
bool FlushAlternate(const char* op) {
  if (alternate < 0 || pending.empty()) return true;
  const bool ok = hostio::Write(alternate, pending.data(), pending.size());
  pending.clear();
  if (ok) return true;
  alternate_failed = true;
  return Fail(kErrWriteFault, "Disk write error: " + alternate_name + " [" + op + "]");
}

bool CloseAlternate(const char* op) {
  if (alternate < 0) return true;
  bool ok = FlushAlternate(op);
  const bool written = !alternate_failed;
  const bool closed = hostio::Close(alternate);
  alternate = -1;
  pending.clear();
  if (!closed && written && ok)
    ok = Fail(kErrWriteFault, "Disk write error: " + alternate_name + " [" + op + "]");
  return ok;
}

void CloseAlternateAtExit() {
  CloseAlternate("SetAlternateTo");
}

bool ToAlternate() {
  return alternate_on && alternate >= 0;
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
    pending += text;
  } else if (console.write != nullptr) {
    console.write(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void WriteLn(const std::string& text) {
  if (ToAlternate()) {
    pending += text;
    pending += "\r\n";
    FlushAlternate("WriteLn");  // a run cut short keeps its log
  } else if (console.write_line != nullptr) {
    console.write_line(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
}

bool SetAlternateTo(const std::string& name) {
  const bool closed = CloseAlternate("SetAlternateTo");
  std::string n = Trim(name);
  if (n.empty()) return closed;
  if (!hook_added) {
    hook_added = true;
    AddExitHook(&CloseAlternateAtExit);
  }
  std::string file = WithTxt(n);
  alternate_name = file;
  alternate_failed = false;
  std::string path = HostPath(file);
  alternate = path.empty() ? -1 : hostio::Open(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (alternate < 0)
    return Fail(kErrAccessDenied, "Cannot create file: " + file + " [SetAlternateTo]");
  return closed;
}

void AlternateOn() {
  alternate_on = true;
}
void AlternateOff() {
  alternate_on = false;
  FlushAlternate("AlternateOff");
}

void SetConsoleSink(ConsoleSink sink) {
  console = sink;
}

}  // namespace dwx
