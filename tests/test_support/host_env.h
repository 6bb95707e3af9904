// Host variables changed for a while by a test that runs in its own process:
// each variable set through the guard has its earlier value (or none) again
// when the guard ends, and the host settings follow the environment at every
// change (ReloadHostSettings). A whole program run takes its variables from
// RunProgram instead.
//
//   test::HostEnv env({{"COUNTRY", "049"}, {"DWX_PRN", std::nullopt}});
//   ...
//   env.Set("COUNTRY", "001");
#pragma once

#include <stdlib.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/host_testing.h"

namespace dwx::test {

class HostEnv {
 public:
  // A value of std::nullopt unsets the variable.
  using Var = std::pair<std::string, std::optional<std::string>>;

  HostEnv() = default;
  explicit HostEnv(std::initializer_list<Var> vars) {
    for (const Var& v : vars) Put(v.first, v.second);
    ReloadHostSettings();
  }
  ~HostEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Assign(it->first, it->second);
    ReloadHostSettings();
  }
  HostEnv(const HostEnv&) = delete;
  HostEnv& operator=(const HostEnv&) = delete;

  // Sets one variable (std::nullopt: unsets it), kept until the guard ends.
  void Set(const std::string& name, const std::optional<std::string>& value) {
    Put(name, value);
    ReloadHostSettings();
  }

 private:
  void Put(const std::string& name, const std::optional<std::string>& value) {
    bool known = false;
    for (const Var& s : saved_) known = known || s.first == name;
    if (!known) {
      const char* old = getenv(name.c_str());
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }
    Assign(name, value);
  }
  static void Assign(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

  std::vector<Var> saved_;  // each variable's value before the guard, in the order first set
};

}  // namespace dwx::test
