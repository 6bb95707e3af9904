#include "catalogue/tables.h"

#include "workstation/colours.h"

namespace dwx {

AttendRec AttendBuf;
ChStatRec ChStatBuf;
ConfigRec ConfigBuf;
DateDataRec DateDataBuf;
DatesRec DatesBuf;
FamilyRec FamilyBuf;
FundsRec FundsBuf;
MembersRec MembersBuf;
MemKeysRec MemKeysBuf;
OrgsRec OrgsBuf;
PledgesRec PledgesBuf;
ShepherdRec ShepherdBuf;
SigsRec SigsBuf;
StewardRec StewardBuf;
StwWorkRec StwWorkBuf;
ReportsRec ReportsBuf;

namespace {

// The message colours follow CONFIG.MONITOR as it stands in this buffer, so
// the colour scheme learns where the field lives before any box is shown.
const bool kMonitorRegistered = (SetMonitorField(&ConfigBuf.MONITOR), true);

}  // namespace

}  // namespace dwx
