#include "convert/stages.h"

namespace dwx {

void ConvertPledges() {}

}  // namespace dwx
