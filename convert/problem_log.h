// The problem log PROBLEMS.TXT: one line per LogProblem call, written through
// the toolkit's output channel while the alternate output is on. Every
// problem is one block beginning with an empty line.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace dwx
