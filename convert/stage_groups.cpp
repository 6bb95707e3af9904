#include "convert/stages.h"

namespace dwx {

void EnsureClassRow() {}
void ConvertClassAndGroups() {}
void AddChurchBodyAttendance() {}

}  // namespace dwx
