// The ORGS and SIGS pools as the code list and the member records fill them:
// a free row taken, a class row made, the box shown when a pool is full.
#pragma once

#include <string>

namespace dwx {

// Makes the first free row of the selected pool current; false when the
// pool is full.
bool TakeFreeRow();

// Makes the current ORGS row the class `name`, starting on the first Sunday
// of the year.
void MakeClassRow(const std::string& name);

// The box that says a pool is full: `head` ends with the line before the code
// that found no row, `what` is that code, `reduce` what to have fewer of.
void TooManyBox(const std::string& head, const std::string& what, const std::string& reduce);

}  // namespace dwx
