// The findings of a check, one line each on standard output as they are
// found:
//
//   FILE: what is wrong (record n)
//
// then, per file, what the user can do about it, and last one summary line.
// A file's findings beyond kShownPerFile are counted but not shown; one line
// says how many were left out.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dwx::check {

class Progress;

// A stored text as a message shows it: in double quotes, its code page 437
// bytes as their characters in UTF-8, trailing blanks left out.
std::string Quoted(std::string_view stored);

// What mends a finding.
enum class Remedy {
  kRebuild,  // an index: dwxcheck --repair builds it afresh
  kAttnfix,  // a membership without its ATTEND row: attnfix removes it
  kCorrect,  // a value or link of a readable table: the main program, or a copy
  kRestore,  // a table that cannot be read as it should: only a copy
};
constexpr int kRemedies = 4;

class Report {
 public:
  static constexpr long kShownPerFile = 100;

  explicit Report(std::FILE* out) : out_(out) {}
  // The bar to erase before each line.
  void SetProgress(Progress* progress) { progress_ = progress; }

  // `record` 0: the finding concerns no one record.
  void Add(const std::string& file, Remedy remedy, const std::string& what, long record = 0);
  // Whether the next finding of `file` is shown (so that a caller can spare
  // itself the making of a text nobody reads).
  bool Shown(const std::string& file) const;
  // A line that is no finding: what the repair did.
  void Line(const std::string& file, const std::string& text);

  long findings() const { return findings_; }
  long FindingsOf(const std::string& file) const;
  long files() const { return static_cast<long>(files_.size()); }

  // For every file, in the order of its first finding: how many findings
  // were not shown, and what the user can do about those that dwxcheck does
  // not mend (`repaired`: the indexes it rebuilt).
  void Advice(bool repair, const std::vector<std::string>& repaired);
  void Summary(const std::string& text);

 private:
  struct File {
    long count = 0;
    bool remedies[kRemedies] = {};
  };
  void Write(const std::string& line);

  std::FILE* out_;
  Progress* progress_ = nullptr;
  long findings_ = 0;
  std::map<std::string, File> files_;
  std::vector<std::string> order_;
};

}  // namespace dwx::check
