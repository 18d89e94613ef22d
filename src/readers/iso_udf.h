// The UDF file system of a bridge image (DVD images carry one beside ISO 9660, and many readers
// take it first). A rebuild that moves or resizes a file points the file's UDF file entry at the
// new data too; what cannot be kept right refuses the rebuild before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/binary_reader.h"
#include "core/entry_table.h"
#include "readers/layout.h"

namespace kavix {

// Why rebuilding `rows` (to `newSizes`) of the image whose volume begins at byte `volumeStart`
// would leave its UDF tree pointing at old data; nothing when the image holds no UDF volume, or
// when every file entry a rebuild may change is found and can take the change.
std::optional<std::string> CheckUdfRebuild(BinaryReader& original, const EntryList& rows,
                                           const std::vector<std::uint64_t>& newSizes,
                                           std::uint64_t volumeStart);

// Whether the volume recognition sequence after the ISO 9660 descriptors names a UDF volume.
bool HoldsUdfVolume(BinaryReader& image, std::uint64_t volumeStart);

// An ISO 9660 file record: its position, and the start and size of its data.
struct IsoRecord {
  std::uint64_t pos, start, size;
};
// Each record's path in the UDF tree (folders joined by "/"), by the record's position, for the
// records whose data a UDF file holds; empty when the image has no readable UDF tree.
std::unordered_map<std::uint64_t, std::string> UdfPaths(BinaryReader& image,
                                                        std::uint64_t volumeStart,
                                                        const std::vector<IsoRecord>& records);

// After a rebuild: the UDF file entry of each moved or resized file gets its new allocation and
// length, each partition covers the data it holds, and the end anchor names its new sector.
// False when one of them could not be written.
bool RewriteUdf(RecordFile& records, const RebuildFacts& facts, std::uint64_t volumeStart);

// The anchor in the image's last sector, which UDF wants at the end of the volume: a rebuild
// carries it after the data, where RewriteUdf gives it its new place. Nothing when the image has
// no UDF volume or ends otherwise.
std::optional<TailRange> FindUdfEndAnchor(BinaryReader& original, std::uint64_t volumeStart);

template <std::uint64_t kVolumeStart>
std::optional<TailRange> UdfEndAnchor(BinaryReader& original) {
  return FindUdfEndAnchor(original, kVolumeStart);
}

}  // namespace kavix
