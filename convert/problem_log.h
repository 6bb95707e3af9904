// The problem log PROBLEMS.TXT: one line per LogProblem call, written through
// the toolkit's output channel while the alternate output is on. Every
// problem is one block beginning with an empty line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dwx {

void LogProblem(const std::string& text);
bool ProblemsFound();
long ProblemBlocks();  // blocks logged so far, the header's empty lines included
void ClearProblemsFound();

// The family and member a block names ("In the Family: ...", "   For the
// Member: ..."). The membership stage sets it from the old member record it
// is converting; the pledge and stewardship stages from the new FAMILY and
// MEMBERS rows of the record's member. Texts as stored (trailing blanks kept).
struct ProblemSubject {
  std::string family_name;
  std::string first_name;
  std::string last_name;
};
void SetProblemSubject(const ProblemSubject& subject);
// The same from the texts as they stand in a record buffer.
void SetProblemSubject(std::string_view family_name, std::string_view first_name,
                       std::string_view last_name);
const ProblemSubject& CurrentProblemSubject();

// The lines of problem blocks found while a record is converted, kept until
// the stage writes them to the log. Reused from record to record: clear()
// keeps every line's room, so a record whose blocks are no longer than an
// earlier one's allocates nothing.
class ProblemLines {
 public:
  void clear() { count_ = 0; }
  // Adds an empty line at the end and returns it to be filled.
  std::string& Add();
  void Add(std::string_view text) { Add().assign(text); }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::string* begin() const { return lines_.data(); }
  const std::string* end() const { return lines_.data() + count_; }

 private:
  std::vector<std::string> lines_;  // the first count_ are in use
  std::size_t count_ = 0;
};

// Writes each line with LogProblem, in order.
void LogProblems(const ProblemLines& lines);

// The lines that open a block about a member: "", "In the Family: " +
// family name and, with kFamilyAndMember, "   For the Member: " + first
// name + " " + last name.
enum class SubjectLines { kFamily, kFamilyAndMember };
void AddSubjectLines(const ProblemSubject& who, SubjectLines which, ProblemLines* out);

}  // namespace dwx
