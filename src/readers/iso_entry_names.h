// A disc image's file by its name in each tree the image holds: the primary ISO 9660 tree, the
// Rock Ridge names recorded in it, the Joliet tree and the UDF tree. Found for one row at a time,
// when it is asked for, so the listing keeps no more per row than its one path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/binary_reader.h"
#include "core/entry_list.h"
#include "core/name_encoding.h"

namespace kavix {

enum class DiscTree : std::uint8_t { kIso9660, kJoliet, kRockRidge, kUdf };

struct DiscTreePath {
  DiscTree tree;
  std::string path;  // "/" and the folders down to the file, in that tree's names
};

// The full path of `row` (a row of the listing of the image whose first volume descriptor lies at
// `firstDescriptor`) in each tree that holds a record of it, in the order of DiscTree. The ISO
// 9660 path keeps the version suffix its record holds. Rock Ridge names that are not ASCII are
// decoded in `rockRidgeNames`, or as their own bytes suggest when that is kAuto.
std::vector<DiscTreePath> DiscTreePaths(BinaryReader& image, std::uint64_t firstDescriptor,
                                        const Entry& row, NameEncoding rockRidgeNames);

// The same for a row of `archive`, read through its opened file; nothing when the archive is no
// ISO or CVM image (an archive inside a disc image is a range of it, not one of its trees).
std::vector<DiscTreePath> DiscTreePathsOf(const Archive& archive, const Entry& row,
                                          NameEncoding rockRidgeNames);

}  // namespace kavix
