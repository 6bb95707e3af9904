// The host settings' seam for tests. The programs read their settings from
// the environment once, at start-up, and never change them (host.h); a test
// that changes the environment while it runs makes the settings follow it
// here. No program includes this header.
#pragma once

namespace dwx {

// Reads the settings from the environment again: the variables GetEnv
// answers, the drives, the country and the table buffer. Tables opened
// before keep their buffers; the clock and the memory budget keep what they
// took at their first use.
void ReloadHostSettings();

}  // namespace dwx
