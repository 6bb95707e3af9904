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

std::string& ProblemLines::Add() {
  if (count_ == lines_.size()) lines_.emplace_back();
  std::string& line = lines_[count_++];
  line.clear();
  return line;
}

void LogProblems(const ProblemLines& lines) {
  for (const std::string& line : lines) LogProblem(line);
}

void AddSubjectLines(const ProblemSubject& who, SubjectLines which, ProblemLines* out) {
  out->Add("");
  out->Add().assign("In the Family: ").append(who.family_name);
  if (which == SubjectLines::kFamilyAndMember) {
    out->Add()
        .assign("   For the Member: ")
        .append(who.first_name)
        .append(" ")
        .append(who.last_name);
  }
}

}  // namespace dwx
