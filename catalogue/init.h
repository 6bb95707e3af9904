// Brings the new database in the current directory into its working state.
#pragma once

namespace dwx {

// Opens every table of the new database in its work area (creating a missing
// table with its default rows and indexes), opens each index in its order
// slot (rebuilding one that cannot be opened), sets the controlling orders and
// stands each table on its first record; ORGS and SIGS on their first named
// row, with a while condition that ends forward skipping at the first free
// row. Refreshes CONFIG.NUMBERFAM and NUMBERMEM, reminds the user when the
// attendance year is over, and ends the program (exit code 0) after a message
// when REPORTS.DWX is missing. Progress is listed in a framed window; the
// screen is restored on return, with work area 18 current.
void InitDataFiles();

}  // namespace dwx
