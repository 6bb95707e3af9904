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

// The channel's state, in one place: the alternate file and where console
// output goes. Never destroyed: the exit hook closes the file.
struct Channel {
  int alternate = -1;  // the alternate file's descriptor
  std::string alternate_name;
  std::string pending;  // written to the file at the end of each line
  bool alternate_failed = false;
  bool alternate_on = false;
  ConsoleSink console{nullptr, nullptr};
  bool hook_added = false;
};

Channel& Out() {
  static Channel* channel = new Channel;
  return *channel;
}

// A log that cannot be written (a full disk) is a file error like any other,
// not a silent loss of the lines.
bool FlushAlternate(const char* op) {
  Channel& c = Out();
  if (c.alternate < 0 || c.pending.empty()) return true;
  const bool ok = hostio::Write(c.alternate, c.pending.data(), c.pending.size());
  c.pending.clear();
  if (ok) return true;
  c.alternate_failed = true;
  return Fail(kErrWriteFault, "Disk write error: " + c.alternate_name + " [" + op + "]");
}

bool CloseAlternate(const char* op) {
  Channel& c = Out();
  if (c.alternate < 0) return true;
  bool ok = FlushAlternate(op);
  const bool written = !c.alternate_failed;
  const bool closed = hostio::Close(c.alternate);
  c.alternate = -1;
  c.pending.clear();
  if (!closed && written && ok)
    ok = Fail(kErrWriteFault, "Disk write error: " + c.alternate_name + " [" + op + "]");
  return ok;
}

void CloseAlternateAtExit() {
  CloseAlternate("SetAlternateTo");
}

bool ToAlternate() {
  Channel& c = Out();
  return c.alternate_on && c.alternate >= 0;
}

std::string WithTxt(const std::string& name) {
  std::size_t slash = name.find_last_of("/\\:");
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
  return name + ".TXT";
}

}  // namespace

void Write(const std::string& text) {
  Channel& c = Out();
  if (ToAlternate()) {
    c.pending += text;
  } else if (c.console.write != nullptr) {
    c.console.write(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void WriteLn(const std::string& text) {
  Channel& c = Out();
  if (ToAlternate()) {
    c.pending += text;
    c.pending += "\r\n";
    FlushAlternate("WriteLn");  // a run cut short keeps its log
  } else if (c.console.write_line != nullptr) {
    c.console.write_line(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
}

bool SetAlternateTo(const std::string& name) {
  Channel& c = Out();
  const bool closed = CloseAlternate("SetAlternateTo");
  std::string n = Trim(name);
  if (n.empty()) return closed;
  if (!c.hook_added) {
    c.hook_added = true;
    AddExitHook(&CloseAlternateAtExit);
  }
  std::string file = WithTxt(n);
  c.alternate_name = file;
  c.alternate_failed = false;
  std::string path = HostPath(file);
  c.alternate = path.empty() ? -1 : hostio::Open(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (c.alternate < 0)
    return Fail(kErrAccessDenied, "Cannot create file: " + file + " [SetAlternateTo]");
  return closed;
}

void AlternateOn() {
  Out().alternate_on = true;
}
void AlternateOff() {
  Out().alternate_on = false;
  FlushAlternate("AlternateOff");
}

void SetConsoleSink(ConsoleSink sink) {
  Out().console = sink;
}

}  // namespace dwx
