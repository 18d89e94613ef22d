// What a rebuild and relink write into an ISO 9660 or CVM image: a file's directory record, and
// after a rebuild the volume descriptors, the other trees' records, the boot catalog, zisofs
// entries and the UDF tree, so that every reader finds the new data; and what a rebuild could
// not keep right, refused before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/binary_reader.h"
#include "core/entry_list.h"
#include "readers/layout.h"

namespace kavix {

// The directory record's extent (in sectors) and data length, each in both byte orders.
bool WriteDirectoryRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                          std::uint64_t size);

// After a rebuild of the image whose first volume descriptor lies at `descriptorOffset`.
bool FixIsoVolumeDescriptors(RecordFile& records, const RebuildFacts& facts,
                             std::uint64_t descriptorOffset);

// Why rebuilding `rows` (to `newSizes`) of the image whose first volume descriptor lies at
// `descriptorOffset` would leave records that readers follow at other data; nothing when none.
std::optional<std::string> CheckIsoImageRebuild(BinaryReader& original, const EntryList& rows,
                                                const std::vector<std::uint64_t>& newSizes,
                                                bool keepPositions, std::uint64_t descriptorOffset);

// The same for a layout, whose volume descriptors lie at one offset.
template <std::uint64_t kDescriptorOffset>
bool FixVolumeDescriptors(RecordFile& records, const RebuildFacts& facts) {
  return FixIsoVolumeDescriptors(records, facts, kDescriptorOffset);
}
template <std::uint64_t kDescriptorOffset>
std::optional<std::string> CheckIsoRebuild(BinaryReader& original, const EntryList& rows,
                                           const std::vector<std::uint64_t>& newSizes,
                                           bool keepPositions) {
  return CheckIsoImageRebuild(original, rows, newSizes, keepPositions, kDescriptorOffset);
}

}  // namespace kavix
