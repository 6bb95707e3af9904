// The three indexes of a stewardship table: member, fund and date order,
// built over the table open in the current work area from one pass over it.
#include <string>
#include <vector>

#include "catalogue/keys.h"
#include "convert/stages.h"
#include "index/index.h"
#include "toolkit/screen.h"
#include "toolkit/table.h"

namespace dwx {

void BuildStewardIndexes(const std::string& stem) {
  static const char* const kCaptions[] = {" Indexing on Member Code ", " Indexing on Fund Code ",
                                          " Indexing on Contribution Date "};
  GoTop();
  Index_On_Several({{StewardMemKey, stem + ".MEM"},
                    {StewardFunKey, stem + ".FUN"},
                    {StewardDteKey, stem + ".DTE"}},
                   [](size_t k) { ShowIndexProgress(kCaptions[k]); });
  EndProgress();
}

}  // namespace dwx
