// An error travels as a value: empty when all went well, else the one line
// the user reads, naming the file it concerns.
#pragma once

#include <string>
#include <utility>

namespace dwx::exporter {

class Status {
 public:
  Status() = default;
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return message_.empty(); }
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : message_(std::move(message)) {}
  std::string message_;
};

}  // namespace dwx::exporter
