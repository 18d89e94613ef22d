// A rebuild round trip over any layout: some rows left unchecked, every other row's file edited,
// and the rebuilt archive verified entry by entry.
#pragma once

#include <filesystem>
#include <functional>

#include "support/fixtures.h"

namespace kavix::test {

// For each way of leaving rows unchecked (the first, the last, every other one, all but one) and
// each rebuild mode the layout allows (keeping positions too, unless it refuses that): opens
// `archive` (with `tableFile` for a layout that keeps its table apart), extracts every row, edits
// the files of the rows that stay checked by `edit`, rebuilds, and expects no message and a
// rebuilt archive that lists every entry with its bytes: the edited file's for a checked row, the
// archive's own for an unchecked one.
void ExpectUncheckedRowsKeepTheirData(const std::filesystem::path& archive,
                                      const std::filesystem::path& tableFile = {},
                                      const std::function<Bytes(const Bytes&)>& edit = {});

// The default edit: the bytes reversed and 100 more, so that files move and change; an empty
// file stays empty (layouts with thousands of fixed records hold mostly empty ones).
Bytes EditedBytes(const Bytes& bytes);

}  // namespace kavix::test
