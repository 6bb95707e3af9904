#include "convert/problem_log.h"

#include "toolkit/output.h"

namespace dwx {

namespace {

bool problems_found = false;
long blocks = 0;  // every block begins with an empty line
ProblemSubject subject;

}  // namespace

void LogProblem(const std::string& text) {
  // The output channel goes to PROBLEMS.TXT only while the alternate output
  // is on; the run switches it on before the first stage.
  WriteLn(text);
  problems_found = true;
  if (text.empty()) ++blocks;
}

long ProblemBlocks() {
  return blocks;
}

bool ProblemsFound() {
  return problems_found;
}
void ClearProblemsFound() {
  problems_found = false;
}

void SetProblemSubject(const ProblemSubject& s) {
  subject = s;
}
void SetProblemSubject(std::string_view family_name, std::string_view first_name,
                       std::string_view last_name) {
  subject.family_name.assign(family_name);
  subject.first_name.assign(first_name);
  subject.last_name.assign(last_name);
}
const ProblemSubject& CurrentProblemSubject() {
  return subject;
}

}  // namespace dwx
