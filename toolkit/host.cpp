// The host layer: the programs' clock, the memory budget and file handles.
#include "toolkit/host.h"

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string_view>

#include "toolkit/civil.h"
#include "toolkit/error.h"
#include "toolkit/host_testing.h"

namespace dwx {
namespace {

// Answers questions about the environment from one snapshot, taken at first use, and keeps a clock
// offset and a memory count beside it. Both records read their starting values through GetEnv when
// first used and hold them from then on. The programs' time is not stored: ClockNow adds the
// offset to the host's local time, and the setters change only the offset. Memory calls are pure
// bookkeeping and allocate nothing, so each successful charge needs a matching release. File
// handle figures come from a setting or the process limit.
constexpr long kDefaultMemory = 4L * 1024 * 1024;
constexpr long kDefaultTableBuffer = 64L * 1024;

// The host settings: the environment as it stood when the program started
// (read at the first question, which the file calls ask for DWX_FAULT before
// main), and what is made of it. Every variable of the host layer is read
// from here.
struct Settings {
  std::map<std::string, std::string, std::less<>> env;
  std::array<std::string, 26> drives;  // DWX_DRIVE_A .. DWX_DRIVE_Z
  long table_buffer = kDefaultTableBuffer;
  bool german = false;  // COUNTRY 049
};

Settings ReadSettings() {
  Settings s;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    // emplace keeps the first entry if a name occurs twice in the environment.
    s.env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  const auto get = [&](const std::string& name) {
    auto it = s.env.find(name);
    return it != s.env.end() ? it->second : std::string();
  };
  for (char d = 'A'; d <= 'Z'; ++d)
    s.drives[static_cast<std::size_t>(d - 'A')] = get(std::string("DWX_DRIVE_") + d);
  const std::string b = get("DWX_BUFFER");
  char* end = nullptr;
  const long v = std::strtol(b.c_str(), &end, 10);
  // The end pointer tells "0", which is accepted, from text without a number, which leaves the
  // default. Characters after the number are ignored.
  if (end != b.c_str() && v >= 0) s.table_buffer = v;
  // As in CONFIG.SYS, the country code may be followed by ",codepage,file".
  std::string c = get("COUNTRY");
  // Without a comma, find gives npos and the whole text is kept. " 049 ,437" is cut to " 049 " and
  // then trimmed to "049".
  c = c.substr(0, c.find(','));
  while (!c.empty() && c.back() == ' ') c.pop_back();
  while (!c.empty() && c.front() == ' ') c.erase(0, 1);
  s.german = c == "049" || c == "49";
  return s;
}

Settings& TheSettings() {
  static Settings* settings = new Settings(ReadSettings());  // never destroyed: used by exit paths
  return *settings;
}

// The host's local time as seconds of a civil calendar (no time zone).
long long HostCivilSeconds() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  return static_cast<long long>(
             civil::DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday)) *
             86400 +
         tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// The programs' clock runs at the host's pace, shifted by `offset` seconds.
struct Clock {
  long long offset = 0;
  Clock() {
    // At least the three date fields must be read; a missing time stays at midnight. An invalid
    // date leaves the offset at 0, which is the host's own time.
    std::string start = GetEnv("DWX_CLOCK");
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (!start.empty() &&
        std::sscanf(start.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) >= 3 &&
        civil::ValidDate(y, mo, d)) {
      long long want =
          static_cast<long long>(civil::DaysFromCivil(y, mo, d)) * 86400 + h * 3600 + mi * 60 + s;
      offset = want - HostCivilSeconds();
    }
  }
};

Clock& TheClock() {
  static Clock clock;
  return clock;
}

struct Budget {
  // Stays at the default unless DWX_MEMORY starts with a number that is not negative; 0 is valid
  // and leaves nothing to charge.
  long total = kDefaultMemory;
  long used = 0;
  Budget() {
    std::string m = GetEnv("DWX_MEMORY");
    if (!m.empty()) {
      char* end = nullptr;
      long v = std::strtol(m.c_str(), &end, 10);
      if (end != m.c_str() && v >= 0) total = v;
    }
  }
};

Budget& TheBudget() {
  static Budget budget;
  return budget;
}

}  // namespace

ClockReading ClockNow() {
  long long t = HostCivilSeconds() + TheClock().offset;
  // Rounds down for negative times too, where plain division would round towards zero. For t = -1
  // this gives day -1 and second 86399, so the seconds stay within 0 to 86399.
  long long days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  long secs = static_cast<long>(t - days * 86400);
  long y;
  int m, d;
  civil::CivilFromDays(static_cast<long>(days), &y, &m, &d);
  return ClockReading{static_cast<int>(y),
                      m,
                      d,
                      static_cast<int>(secs / 3600),
                      static_cast<int>(secs / 60 % 60),
                      static_cast<int>(secs % 60)};
}

// Moves the clock by whole days, so the time of day is kept. An invalid date is ignored without
// notice.
void SetClockDate(int year, int month, int day) {
  if (!civil::ValidDate(year, month, day)) return;
  ClockReading now = ClockNow();
  long long shift = (static_cast<long long>(civil::DaysFromCivil(year, month, day)) -
                     civil::DaysFromCivil(now.year, now.month, now.day)) *
                    86400;
  TheClock().offset += shift;
}

void SetClockTime(int hour, int minute, int second) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return;
  ClockReading now = ClockNow();
  // The date is kept, as the shift stays within the same day: going from 10:15:30 to 09:00:00 adds
  // -3600 - 900 - 30 = -4530 seconds.
  long long shift = static_cast<long long>(hour - now.hour) * 3600 + (minute - now.minute) * 60 +
                    (second - now.second);
  TheClock().offset += shift;
}

long MemAvail() {
  Budget& b = TheBudget();
  return b.total > b.used ? b.total - b.used : 0;
}

long MaxAvail() {
  return MemAvail();
}

// Charges the whole amount or nothing. A negative amount is refused, as it would enlarge the
// budget.
bool MemCharge(long bytes) {
  if (bytes < 0) return false;
  if (bytes > MemAvail()) return false;
  TheBudget().used += bytes;
  return true;
}

void MemRelease(long bytes) {
  Budget& b = TheBudget();
  b.used -= bytes;
  // Releasing more than was charged stops at zero, so the free figure cannot exceed the total.
  if (b.used < 0) b.used = 0;
}

long TableBufferBytes() {
  return TheSettings().table_buffer;
}

// The reference points into the settings, so its text changes with ReloadHostSettings. `none`
// gives a lasting empty string for characters that are not letters.
const std::string& DriveRoot(char drive) {
  static const std::string none;
  const char d = drive >= 'a' && drive <= 'z' ? static_cast<char>(drive - 'a' + 'A') : drive;
  return d >= 'A' && d <= 'Z' ? TheSettings().drives[static_cast<std::size_t>(d - 'A')] : none;
}

bool GermanCountrySetting() {
  return TheSettings().german;
}

// Replaces the snapshot in place. The clock offset and the memory total, once read, are not read
// again.
void ReloadHostSettings() {
  TheSettings() = ReadSettings();
}

// DWX_FILES is reported as given, up to 65535, and is not compared with the process's real limit.
int HostFileHandles() {
  std::string f = GetEnv("DWX_FILES");
  if (!f.empty()) {
    char* end = nullptr;
    long v = std::strtol(f.c_str(), &end, 10);
    if (end != f.c_str() && v >= 0) return static_cast<int>(v > 65535 ? 65535 : v);
  }
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 20;
  if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > 65535) return 65535;
  return static_cast<int>(rl.rlim_cur);
}

void RaiseFileLimit(int n) {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur >= static_cast<rlim_t>(n)) return;
  rlim_t want = static_cast<rlim_t>(n);
  // Only the soft limit is changed, and an unprivileged process cannot raise that above the hard
  // one, so the request is cut to fit.
  if (rl.rlim_max != RLIM_INFINITY && want > rl.rlim_max) want = rl.rlim_max;
  // After that cut the wish may be no higher than the present limit; setting it would gain
  // nothing.
  if (rl.rlim_cur != RLIM_INFINITY && want <= rl.rlim_cur) return;
  rl.rlim_cur = want;
  setrlimit(RLIMIT_NOFILE, &rl);
}

// Returns a copy, which a later reload does not affect. An unset variable and one set to nothing
// look the same.
std::string GetEnv(const std::string& name) {
  const Settings& s = TheSettings();
  auto it = s.env.find(name);
  return it != s.env.end() ? it->second : std::string();
}

void RestartComputer() {
  ProgramExit(0);
}

}  // namespace dwx
