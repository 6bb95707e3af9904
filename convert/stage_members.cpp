#include "convert/stages.h"

namespace dwx {

void ConvertMembership() {}
void ShowIndexProgress(const std::string&) {}
void BuildFamilyMemberIndexes() {}

}  // namespace dwx
