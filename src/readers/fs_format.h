// FS archives: a table at the end of the file (see end_table.h) of 3929 entries, whose starts
// count 2048-byte sectors. A rebuild carries the name block, the table and the bytes around them.
#pragma once

#include "readers/end_table.h"

namespace kavix {

inline constexpr EndTable kFsTable = {
    .entryCount = 3929,
    .tableFromEnd = 62908,
    .namesFromEnd = 178904,
    .tailFromEnd = 178912,
    .startUnit = kSectorBytes,
    .tooShortFor = "the FS table and names",
};

}  // namespace kavix
