// Sorting by header clicks: the table's rows ordered by one column's texts, compared byte by byte
// with case, exactly as the list control compares the texts it shows.
#pragma once

#include "core/entry_list.h"

namespace kavix {

// Sorts entries low to high (inclusive) by `column`'s texts. Entries whose texts are equal are
// never swapped with each other while partitioning; the work stays O(n log n) and the nesting
// O(log n) whatever the order.
void SortEntries(EntryList& entries, int column, bool ascending, int low, int high);

}  // namespace kavix
