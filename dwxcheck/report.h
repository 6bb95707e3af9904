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
#include <functional>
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

  // A report that holds the findings added to it, for a check made on
  // another thread while this report goes on with findings of other files.
  // Its files' counts start from this report's, so that it holds the text of
  // the findings this report will show, and only counts the others.
  Report Holding() const;
  // The row being read: a held finding is replayed at the row it was made at.
  void SetRow(long row) { row_ = row; }
  // Adds the findings `held` holds, in the order they were made; before each,
  // `before(row)` with the row it was made at, and `before(kLastRow)` at the
  // end. The findings held only as counts are added last (none is shown).
  static constexpr long kLastRow = 0x7fffffffL;
  void Replay(const Report& held, const std::function<void(long row)>& before);

 private:
  struct File {
    long count = 0;
    bool remedies[kRemedies] = {};
  };
  struct Held {
    std::string file;
    Remedy remedy;
    std::string what;
    long record;
    long row;
  };
  void Write(const std::string& line);

  std::FILE* out_;
  Progress* progress_ = nullptr;
  long findings_ = 0;
  std::map<std::string, File> files_;
  std::vector<std::string> order_;
  // A holding report's findings: those to show, and the count of the others.
  bool holding_ = false;
  long row_ = 0;
  std::vector<Held> held_;
  std::map<std::pair<std::string, Remedy>, long> counted_;
};

}  // namespace dwx::check
