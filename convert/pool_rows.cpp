/*
 * Pool rows are reused, not appended: a search makes a free row current, and the fill then
 * overwrites it.
 */
#include "convert/pool_rows.h"

#include "catalogue/tables.h"
#include "convert/values.h"
#include "index/index.h"
#include "toolkit/screen.h"
#include "toolkit/table.h"

namespace dwx {

bool TakeFreeRow() {
  FIND(std::string(1, kFreeSlotMark));
  return Found();
}

// Writes to whichever ORGS row is current, so TakeFreeRow must have returned true first.
void MakeClassRow(const std::string& name) {
  OrgsBuf.GROUPNAME = name;
  OrgsBuf.CLASS = true;
  OrgsBuf.ATTENDTYPE = "S";
  OrgsBuf.STARTDATE = ClassStartDate();
  REPLACE();
}

// Nothing separates head from what, so head must bring its own ";" line break.
void TooManyBox(const std::string& head, const std::string& what, const std::string& reduce) {
  MessageBox(head + what + ";;Please reduce the number of " + reduce +
                 ";and re-run the Conversion program." + ";;(press any key to continue)" +
                 "; CENTERTEXT",
             "");
}

}  // namespace dwx
