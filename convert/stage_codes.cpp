#include "convert/stages.h"

namespace dwx {

void ConvertCodes() {}

}  // namespace dwx
