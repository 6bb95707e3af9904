#include "convert/stages.h"

namespace dwx {

void ConvertStewardship() {}
void BuildStewardIndexes(const std::string&) {}

}  // namespace dwx
