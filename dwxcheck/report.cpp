/*
 * Counts findings per file, writes the first hundred of each as they come and finally turns the
 * remedies seen into advice. Add is the way in for findings, and Write the one place where lines
 * go out. A report made by Holding stores findings instead of writing them, and Replay later feeds
 * them to the report that writes.
 */
#include "dwxcheck/report.h"

#include <algorithm>
#include <functional>

#include "dwxcheck/progress.h"
#include "toolkit/cp437.h"

namespace dwx::check {

std::string Quoted(std::string_view stored) {
  // Only trailing blanks go; leading ones stay visible, so a stored "  7" is shown with both.
  std::size_t n = stored.size();
  while (n > 0 && stored[n - 1] == ' ') --n;
  std::string s = "\"";
  for (std::size_t i = 0; i < n; ++i)
    AppendUtf8(s, Cp437ToUnicode(static_cast<uint8_t>(stored[i])));
  return s + "\"";
}

void Report::Add(const std::string& file, Remedy remedy, const std::string& what, long record) {
  if (holding_) {
    // The count began at the writing report's own: if that had shown 98 findings of a file, two
    // more are held with their text and the rest only counted per remedy.
    if (files_[file].count++ >= kShownPerFile) {
      ++counted_[{file, remedy}];
      return;
    }
    held_.push_back({file, remedy, what, record, row_});
    return;
  }
  auto [it, fresh] = files_.try_emplace(file);
  if (fresh) order_.push_back(file);
  File& f = it->second;
  ++findings_;
  // Set before the limit is tested, so that Advice also covers remedies met only in findings not
  // shown.
  f.remedies[static_cast<int>(remedy)] = true;
  if (f.count++ >= kShownPerFile) return;
  std::string line = file + ": " + what;
  if (record > 0) line += " (record " + std::to_string(record) + ")";
  Write(line);
}

bool Report::Shown(const std::string& file) const {
  const auto it = files_.find(file);
  // A file without findings has no entry yet, and its first one will be shown.
  return it == files_.end() || it->second.count < kShownPerFile;
}

void Report::Line(const std::string& file, const std::string& text) {
  Write(file + ": " + text);
}

long Report::FindingsOf(const std::string& file) const {
  const auto it = files_.find(file);
  return it == files_.end() ? 0 : it->second.count;
}

void Report::Advice(bool repair, const std::vector<std::string>& repaired) {
  std::vector<std::string> lines;
  // The files with findings of one kind, in the order they were first found.
  const auto with = [&](Remedy remedy, const std::function<bool(const std::string&)>& also) {
    std::string names;
    int n = 0;
    for (const std::string& name : order_) {
      // A file appears under each remedy it needs, so it can be named in several lines of advice.
      if (!files_.at(name).remedies[static_cast<int>(remedy)] || !also(name)) continue;
      names += (n++ > 0 ? ", " : "") + name;
    }
    return std::pair{names, n};
  };
  // With 130 findings the line speaks of 30 more; with exactly 100 there is none.
  for (const std::string& name : order_)
    if (const long n = files_.at(name).count; n > kShownPerFile)
      Write(name + ": " + std::to_string(n - kShownPerFile) +
            " more findings like these, not shown");
  const auto any = [](const std::string&) { return true; };
  // Without repair every index with a finding passes; after a repair only those that were not
  // rebuilt.
  const auto not_rebuilt = [&](const std::string& name) {
    return !repair || std::find(repaired.begin(), repaired.end(), name) == repaired.end();
  };
  if (auto [names, n] = with(Remedy::kRebuild, not_rebuilt); n > 0)
    lines.push_back(names + (repair
                                 ? ": could not be built afresh; once the cause above is mended, "
                                   "run dwxcheck --repair again"
                             : n == 1 ? ": dwxcheck --repair builds this index afresh"
                                      : ": dwxcheck --repair builds these indexes afresh"));
  if (auto [names, n] = with(Remedy::kAttnfix, any); n > 0)
    lines.push_back(names +
                    ": run attnfix in this directory; it removes the memberships without an "
                    "ATTEND row");
  if (auto [names, n] = with(Remedy::kCorrect, any); n > 0)
    lines.push_back(names + ": correct the records named above in the main program, or restore " +
                    (n == 1 ? "the table" : "the tables") + " from a copy");
  if (auto [names, n] = with(Remedy::kRestore, any); n > 0)
    lines.push_back(names + ": restore " + (n == 1 ? "it" : "them") + " from a copy");
  if (lines.empty()) return;
  Write("");
  Write(repair ? "What is left to do (dwxcheck never changes a table):"
               : "What to do (dwxcheck never changes a table):");
  for (const std::string& line : lines) Write("  " + line);
}

Report Report::Holding() const {
  // The null stream is never written to by Add, which returns early while holding.
  Report held(nullptr);
  held.holding_ = true;
  // Only counts are copied, not remedies or findings, so Replay adds nothing twice.
  for (const auto& [name, f] : files_) held.files_[name].count = f.count;
  return held;
}

void Report::Replay(const Report& held, const std::function<void(long row)>& before) {
  for (const Held& h : held.held_) {
    before(h.row);
    Add(h.file, h.remedy, h.what, h.record);
  }
  before(kLastRow);
  // Each of these files has its shown findings already.
  for (const auto& [key, n] : held.counted_) {
    // A finding is held as a count only once its file has reached the limit, so the file is
    // already in order_ by now and needs no entry there.
    File& f = files_[key.first];
    f.count += n;
    f.remedies[static_cast<int>(key.second)] = true;
    findings_ += n;
  }
}

void Report::Summary(const std::string& text) {
  Write("dwxcheck: " + text);
}

void Report::Write(const std::string& line) {
  // The bar has to go first, or the line would be written onto its end when both share a terminal.
  if (progress_ != nullptr) progress_->Hide();
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace dwx::check
