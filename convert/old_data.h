// The old version's data: where it is, its open tables and their buffers,
// and the file lists of the new directory.
#pragma once

#include <string>

#include "convert/old_tables.h"

namespace dwx {

// Old tables' work areas.
enum OldArea : int {
  kAreaOldCodes = 24,
  kAreaOldMembers = 25,
  kAreaOldPledge = 26,
  kAreaOldStatus = 27,
  kAreaOldStwWork = 28,
  kAreaOldSetup = 29,
};

extern OldCodesRec OldCodesBuf;
extern OldStatusRec OldStatusBuf;
extern OldPledgeRec OldPledgeBuf;
extern OldMemberRec OldMemberBuf;
extern OldSetupRec OldSetupBuf;

// The run's state: the old directory (always ending with its separator once
// accepted) and the abort flag.
const std::string& OldDataPath();
bool AbortConversion();
void SetAbortConversion(bool abort);
// The old tables were opened from the start directory itself (an entry of
// blanks, or that directory's own path).
bool OldDataInStartDirectory();
const std::string& StartDirectory();
void SetStartDirectory(const std::string& dir);

void OpenOldData();
bool NewDataFilesExist();
void EraseNewDataFiles();
void EraseOldLeftovers();
void EraseIfPresent(const std::string& name);
std::string MemberKeyOrder();  // key maker of MEMBYNUM: the old member key

}  // namespace dwx
