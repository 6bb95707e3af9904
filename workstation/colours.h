// The message colour scheme: every message box is preceded by a choice of its
// kind (0 question, 1 input prompt, 2 error or warning, 3 as 1, 4 notice),
// which sets the box position (centred, style 133, no title) and its colours
// from the colour or the monochrome palette.
#pragma once

#include "toolkit/record.h"

namespace dwx {

void SetMessageKind(int kind);

// The monitor setting is CONFIG.MONITOR as it stands in the CONFIG record
// buffer at the moment of the call ("C" selects the colour palette). The
// catalogue, which owns that buffer, registers the field here.
void SetMonitorField(const CField<1>* monitor);

}  // namespace dwx
