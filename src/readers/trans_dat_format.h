// TRANS.DAT: a table at the end of the file (see end_table.h) of 6497 entries. Starts count
// 256-byte units; in names both "/" and "_" separate folders. A rebuild carries everything from
// the table on.
#pragma once

#include "readers/end_table.h"

namespace kavix {

inline constexpr EndTable kTransDatTable = {
    .entryCount = 6497,
    .tableFromEnd = 301548,
    .namesFromEnd = 147651,
    .tailFromEnd = 301548,
    .startUnit = 256,
    .tooShortFor = "the TRANS.DAT table",
    .folderMark = '_',
};

}  // namespace kavix
