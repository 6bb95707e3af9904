// The error convention: one code, one message, one stop switch.
#include "toolkit/error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace dwx {
namespace {

struct ErrorState {
  Error last;
  long failures = 0;  // every Fail since the start, for FailureWatch
  bool stop = true;
  FatalDisplay display = nullptr;
  std::vector<ExitHook> hooks;
  std::vector<std::string> warnings;
  bool warnings_shown = false;
  bool exiting = false;
  std::string exit_failure;  // the first failure while the exit hooks ran
};

ErrorState& State() {
  static ErrorState* state = new ErrorState;  // never destroyed: used by exit paths
  return *state;
}

void ShowWarnings() {
  ErrorState& st = State();
  if (st.warnings_shown) return;
  st.warnings_shown = true;
  for (const std::string& w : st.warnings) std::fprintf(stderr, "Warning: %s\n", w.c_str());
  std::fflush(stderr);
}

// A program that returns from main without ProgramExit still reports its warnings.
struct WarningsAtExit {
  WarningsAtExit() {
    std::atexit([] { ShowWarnings(); });
  }
} warnings_at_exit;

// Runs every hook once, latest first; a hook that fails while exiting
// cannot halt the exit again.
void RunExitHooks() {
  ErrorState& st = State();
  st.stop = false;
  while (!st.hooks.empty()) {
    ExitHook hook = st.hooks.back();
    st.hooks.pop_back();
    hook();
  }
}

[[noreturn]] void Leave(int code) {
  std::fflush(stdout);
  ShowWarnings();
  std::fflush(stderr);
  std::exit(code);
}

}  // namespace

const Error& LastError() {
  return State().last;
}
int ErrorCode() {
  return State().last.code;
}
const std::string& ErrorMessage() {
  return State().last.message;
}
void ClearError() {
  State().last = Error{};
}

long FailureWatch::FailuresRecorded() {
  return State().failures;
}

namespace {
thread_local FailureCapture* t_capture = nullptr;
}  // namespace

FailureCapture::FailureCapture() {
  t_capture = this;
}
FailureCapture::~FailureCapture() {
  t_capture = nullptr;
}

bool Fail(int code, const std::string& message) {
  if (FailureCapture* capture = t_capture; capture != nullptr) {
    capture->last_ = Error{code, message};
    ++capture->failures_;
    return false;
  }
  ErrorState& st = State();
  st.last.code = code;
  st.last.message = message;
  ++st.failures;
  if (st.exiting && st.exit_failure.empty()) st.exit_failure = message;
  if (st.stop && !st.exiting) Halt(message);
  return false;
}

void SetErrorStop(bool on) {
  State().stop = on;
}
bool ErrorStop() {
  return State().stop;
}

void Halt(const std::string& message) {
  ErrorState& st = State();
  if (st.exiting) Leave(1);
  st.exiting = true;
  if (st.display != nullptr) st.display(message);
  RunExitHooks();
  for (const std::string& line : MessageLines(message)) std::fprintf(stderr, "%s\n", line.c_str());
  std::fprintf(stderr, "Program halted.\n");
  Leave(1);
}

std::vector<std::string> MessageLines(const std::string& message) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c != '\r' && c != '\n') {
      lines.back() += c;
      continue;
    }
    const char next = i + 1 < message.size() ? message[i + 1] : 0;
    if ((next == '\r' || next == '\n') && next != c) ++i;  // one break of two characters
    lines.emplace_back();
  }
  return lines;
}

void RunError(int code) {
  RunError(code, "");
}

void RunError(int code, const std::string& cause) {
  ErrorState& st = State();
  if (!st.exiting) {
    st.exiting = true;
    RunExitHooks();
  }
  if (!cause.empty()) std::fprintf(stderr, "%s\n", cause.c_str());
  std::fprintf(stderr, "Runtime error %d\n", code);
  Leave(code);
}

// A file that fails while the hooks close it (a table's last header write on
// a full disk) makes the exit a failure, never a silent success.
void ProgramExit(int code) {
  ErrorState& st = State();
  if (!st.exiting) {
    st.exiting = true;
    RunExitHooks();
    if (code == 0 && !st.exit_failure.empty()) {
      std::fprintf(stderr, "%s\nProgram halted.\n", st.exit_failure.c_str());
      code = 1;
    }
  }
  Leave(code);
}

void AddExitHook(ExitHook hook) {
  State().hooks.push_back(hook);
}
void SetFatalDisplay(FatalDisplay display) {
  State().display = display;
}

void Warn(const std::string& message) {
  State().warnings.push_back(message);
}
const std::vector<std::string>& Warnings() {
  return State().warnings;
}
void ClearWarnings() {
  State().warnings.clear();
}

int HostErrorCode(int err, int otherwise) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrAccessDenied;
    default:
      return otherwise;
  }
}

}  // namespace dwx
