// The rows a fresh database starts with. Each writer is named on its table's
// sheet (catalogue/tables.h): the pools are written by the table's creator
// into the file it has just made, the other rows by the initialisation into
// the table it has just created and opened in its work area.
#pragma once

namespace dwx {

// Into the current area: ClearRecord, then the rows, each by Append.
void ChStatRows();  // "RM" Resident Member, "NM" Non-Resident Member, "PR" Prospect
void ConfigRow();   // the one settings row; SETUP_DATE 1 January of this year
void DatesRows();   // "  1" Birthday, "  2" Wedding Anniversary, "  3" Church Membership
void FundsRow();    // "GENERALFND" General Fund
void PledgesRow();  // one blank row, the buffer as opening the empty table leaves it

// The pools: 127 rows coded "  1" to "127", written with the commit after
// every write switched off, in the first free work area, which is closed
// again; the area that was current stays so.
void OrgsPool();  // row 1 "Church Body", a class from the first Sunday of the year
void SigsPool();  // row 1 "Scouting"

}  // namespace dwx
