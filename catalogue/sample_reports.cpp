/*
 * Creates a small report table and fills it from a constant list. WriteSampleReports first writes
 * the empty file, then opens it in a free work area with a local record as its buffer, and appends
 * one row per list entry. The caller's work area is current again at the end.
 */
#include "catalogue/sample_reports.h"

#include "toolkit/record.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

#pragma pack(push, 1)
struct SampleReportRec {
  uint8_t deleted;
  CField<30> REPNAME;
  CField<12> REPFILE;
  CField<40> DESCRIPT;
  CField<15> CATEGORY;
};
#pragma pack(pop)
// One deletion byte, then each text with a length byte before it: 1 + 31 + 13 + 41 + 16 = 102.
// Padding or a changed width would fail here.
static_assert(sizeof(SampleReportRec) == 102);

struct SampleReport {
  const char* name;
  const char* file;
  const char* description;
  const char* category;
};

constexpr SampleReport kReports[] = {
    {"Member Directory", "MEMDIR.FRM", "Members with address and telephone", "MEMBERSHIP"},
    {"Family Labels", "FAMLABEL.LBL", "Mailing labels, one per family", "LABELS"},
    {"Birthday List", "BIRTHDAY.FRM", "Members' birthdays by month", "DATES"},
    {"Anniversary List", "ANNIVERS.FRM", "Wedding anniversaries by month", "DATES"},
    {"Class Rosters", "CLASSROS.FRM", "Members of each class and organisation", "ATTENDANCE"},
    {"Attendance Summary", "ATTNSUM.FRM", "Sundays present per member and class", "ATTENDANCE"},
    {"Shepherd Assignments", "SHEPHERD.FRM", "Families of each shepherd", "MEMBERSHIP"},
    {"Pledge Status", "PLEDGES.FRM", "Pledged and paid amounts per fund", "STEWARDSHIP"},
    {"Contribution Statements", "CONTRIB.FRM", "Year-to-date giving per member", "STEWARDSHIP"},
    {"Envelope Numbers", "ENVELOPE.FRM", "Members by contribution envelope", "STEWARDSHIP"},
};

}  // namespace

void WriteSampleReports(const std::string& path) {
  // Names, widths and order must match SampleReportRec, which serves as the row's buffer.
  CreateDbf(path, {{"REPNAME", 'C', 30, 0},
                   {"REPFILE", 'C', 12, 0},
                   {"DESCRIPT", 'C', 40, 0},
                   {"CATEGORY", 'C', 15, 0}});
  const int previous = CurrentArea();
  SampleReportRec rec{};
  Select(0);
  USE(path, &rec, sizeof rec);
  for (const SampleReport& r : kReports) {
    ClearRecord();
    rec.REPNAME = r.name;
    rec.REPFILE = r.file;
    rec.DESCRIPT = r.description;
    rec.CATEGORY = r.category;
    Append();
  }
  // Closes the table while rec still exists, since the work area was given its address.
  USE("", nullptr, 0);
  Select(previous);
}

}  // namespace dwx
