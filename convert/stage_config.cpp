#include "convert/stages.h"

namespace dwx {

void ConvertSystemConfig() {}
void ConvertChurchStatus() {}

}  // namespace dwx
