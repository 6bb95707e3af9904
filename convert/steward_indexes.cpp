// The three indexes of a stewardship table: member, fund and date order,
// built over the table open in the current work area.
#include <string>

#include "catalogue/keys.h"
#include "convert/stages.h"
#include "index/index.h"
#include "toolkit/screen.h"
#include "toolkit/table.h"

namespace dwx {

void BuildStewardIndexes(const std::string& stem) {
  GoTop();
  ShowIndexProgress(" Indexing on Member Code ");
  Index_On(StewardMemKey, stem + ".MEM");
  ShowIndexProgress(" Indexing on Fund Code ");
  Index_On(StewardFunKey, stem + ".FUN");
  ShowIndexProgress(" Indexing on Contribution Date ");
  Index_On(StewardDteKey, stem + ".DTE");
  EndProgress();
}

}  // namespace dwx
