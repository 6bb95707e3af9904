// The error convention shared by the table layer, the screen layer and the
// index engine.
//
// A failed operation records a code (0 = none) and a message that names the
// operation in square brackets, e.g. "No free workarea available [Select(0)]".
// While the error stop is on (the default) recording a failure shows the
// message with "Program halted." and ends the program with exit code 1.
// Code that handles a failure itself turns the stop off around one operation
// with an ErrorStopOff and reads ErrorCode().
#pragma once

#include <string>
#include <vector>

namespace dwx {

// The one error value every layer records its failures in: the system's
// code (0 = none) and the message the user sees.
struct Error {
  int code = 0;
  std::string message;
};

// The last failure recorded since the last ClearError.
const Error& LastError();
int ErrorCode();                    // LastError().code
const std::string& ErrorMessage();  // LastError().message
void ClearError();

// Records a failure of any layer (table, screen, index engine); halts while
// the error stop is on. Always returns false so that callers can write
// `return Fail(215, "...");`.
bool Fail(int code, const std::string& message);

// Tells whether a failure was recorded, by any layer, since it was made:
// code that goes on with the error stop off asks it after each step it
// calls, where the last error's code alone could be one left from before.
class FailureWatch {
 public:
  FailureWatch() : start_(FailuresRecorded()) {}
  bool failed() const { return FailuresRecorded() != start_; }

  static long FailuresRecorded();

 private:
  long start_;
};

// Keeps the failures of the thread that makes it, for as long as it lives,
// instead of recording them: a failure then neither touches the error value
// nor halts, and the thread's code returns false as usual. A worker thread,
// which must never show or end anything, makes one and hands what it kept to
// the program's thread, which records it with Fail. One capture a thread at
// a time, made and destroyed on that thread.
class FailureCapture {
 public:
  FailureCapture();
  ~FailureCapture();
  FailureCapture(const FailureCapture&) = delete;
  FailureCapture& operator=(const FailureCapture&) = delete;

  bool failed() const { return failures_ > 0; }
  // The last failure kept, as Fail would have left the error value.
  const Error& last() const { return last_; }

 private:
  friend bool Fail(int code, const std::string& message);
  Error last_;
  long failures_ = 0;
};

void SetErrorStop(bool on);
bool ErrorStop();

// Switches the error stop off for as long as it lives and gives back the
// setting it found on every way out of the scope, early returns included, so
// that code handling a failure itself cannot leave the stop off (or turn it
// on for a caller that had it off). One guard, one scope: not copyable.
class ErrorStopOff {
 public:
  ErrorStopOff() : previous_(ErrorStop()) { SetErrorStop(false); }
  ~ErrorStopOff() { SetErrorStop(previous_); }
  ErrorStopOff(const ErrorStopOff&) = delete;
  ErrorStopOff& operator=(const ErrorStopOff&) = delete;

 private:
  bool previous_;
};

// The fatal stop: shows `message` and "Program halted." (screen and standard
// error), restores the terminal and exits with code 1.
[[noreturn]] void Halt(const std::string& message);

// The lines of a message: a line break inside it (CR LF, LF CR, or CR or LF
// alone, as the engine's messages hold them) ends a line.
std::vector<std::string> MessageLines(const std::string& message);

// A run-time error of the system (201: bad table definition). Exits with `code`.
[[noreturn]] void RunError(int code);
// The same after a failed file operation: `cause` ("Error writing index file:
// NAME") goes to standard error before "Runtime error n", so that the user
// learns which file failed.
[[noreturn]] void RunError(int code, const std::string& cause);

// Ends the program with `code` after running every exit hook (indexes closed,
// tables flushed, terminal restored). Every way out goes through here.
[[noreturn]] void ProgramExit(int code);

// Hooks run by ProgramExit, Halt and RunError, latest registered first.
using ExitHook = void (*)();
void AddExitHook(ExitHook hook);

// The screen layer installs this to show a fatal message on the screen before
// the terminal is restored. Without one the message goes to standard error only.
using FatalDisplay = void (*)(const std::string& message);
void SetFatalDisplay(FatalDisplay display);

// Error codes of the toolkit (the index engine has its own, 210 and up).
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrReadFault = 100;
constexpr int kErrWriteFault = 101;
constexpr int kErrNotOpen = 103;
constexpr int kErrDamagedTable = 150;   // header, descriptors or rows do not make sense
constexpr int kErrBadDefinition = 201;  // run-time error: impossible field list
constexpr int kErrBufferSize = 202;     // record buffer does not fit the table
constexpr int kErrNoFreeArea = 203;
constexpr int kErrNoAlias = 204;
constexpr int kErrBadDate = 205;
constexpr int kErrNoMemory = 206;  // the memory budget is spent
constexpr int kErrNoTable = 207;   // no table open in the work area
constexpr int kErrNoRecord = 208;  // no current record (end of file)
constexpr int kErrBadArea = 209;   // work area number out of range

// The system's code for a failed file operation's errno, the one map every
// layer starts from: a missing file 2, a missing directory 3, no handle left
// 4, no access (read-only, a directory, no permission) 5. Every other errno
// gives `otherwise`, the code the calling layer reports for the rest; a
// layer that tells more failures apart (a full disk) handles those before
// it asks.
int HostErrorCode(int err, int otherwise);

// A warning: something worth telling the user that does not make the
// operation fail (a table whose header promises more rows than the file
// holds). It is kept, and written to standard error when the program ends,
// after the terminal is restored, so that it never disturbs the screen.
void Warn(const std::string& message);
const std::vector<std::string>& Warnings();
void ClearWarnings();

}  // namespace dwx
