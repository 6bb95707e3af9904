/*
 * Defines the one shared record buffer of each table; the table's sheet points to it, and code
 * reads fields through it.
 */
#include "catalogue/tables.h"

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

}  // namespace dwx
