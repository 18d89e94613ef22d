#include "readers/iso_record_writer.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "core/hex.h"
#include "readers/iso_directory_record.h"
#include "readers/iso_trees.h"
#include "readers/iso_udf.h"

namespace kavix {

using namespace iso;

namespace {

// Boot record (El Torito): the start of its boot system identifier, which names the boot
// scheme, and the sector of its boot catalog.
constexpr std::uint8_t kBootRecord = 0;
constexpr std::string_view kElTorito = "EL TORITO";
constexpr std::uint64_t kBootCatalogPointer = 71;

}  // namespace

// An empty file's record points at sector 0, at no data: where the next data lands may be the
// boot catalog, and a reader that finds two records at the catalog's sector takes both for it.
bool WriteDirectoryRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                          std::uint64_t size) {
  const auto sector = static_cast<std::uint32_t>(size == 0 ? 0 : start / kSector);
  const auto length = static_cast<std::uint32_t>(size);
  return records.Holds(pos + 2, 16) && records.Le32(pos + 2, sector) &&
         records.Be32(pos + 6, sector) && records.Le32(pos + 10, length) &&
         records.Be32(pos + 14, length);
}

namespace {

// The records of each supplementary tree (Joliet, enhanced) get the new extent and length of the
// appended file whose primary record is their partner.
bool RewriteOtherTrees(RecordFile& records, const ImageTrees& trees,
                       const AppendedEntries& appended,
                       const std::unordered_map<std::uint64_t, std::size_t>& byPos) {
  bool ok = trees.complete;
  for (const OtherTree& other : trees.others)
    for (std::size_t k = 0; k < other.tree.files.size(); ++k)
      if (const std::size_t partner = other.pairing.partner[k]; partner != kNoPartner)
        if (const auto it = byPos.find(trees.primary.files[partner].pos); it != byPos.end()) {
          const AppendedEntry entry = appended[it->second];
          ok =
              WriteDirectoryRecord(records, other.tree.files[k].pos, entry.start, entry.size) && ok;
        }
  return ok;
}

// Why the rebuild would leave a supplementary tree's record at other data than its file's: records
// that no name pairs, of one extent and size, whose files would no longer share their data.
std::optional<std::string> UnclearRecords(BinaryReader& original, std::uint64_t descriptorOffset,
                                          const EntryList& rows,
                                          const std::vector<std::uint64_t>& newSizes) {
  const ImageTrees trees = WalkImageTrees(original, descriptorOffset);
  std::unordered_map<std::uint64_t, std::size_t> rowAt;
  for (const OtherTree& other : trees.others) {
    for (const TreePairing::Unclear& unclear : other.pairing.unclear) {
      if (rowAt.empty())
        for (std::size_t r = 0; r < rows.Count(); ++r) rowAt.emplace(rows.Pos(r), r);
      std::vector<std::size_t> members;
      for (const std::size_t k : unclear.primary)
        if (const auto it = rowAt.find(trees.primary.files[k].pos); it != rowAt.end())
          members.push_back(it->second);
      for (const std::size_t k : unclear.other)
        if (const auto it = rowAt.find(other.tree.files[k].pos); it != rowAt.end())
          members.push_back(it->second);
      const bool newData = std::any_of(members.begin(), members.end(), [&](std::size_t r) {
        return rows.Checked(r) && (rows.Size(r) > 0 || newSizes[r] > 0);
      });
      if (!newData) continue;
      std::string names;
      for (const std::size_t r : members)
        names += (names.empty() ? "" : ", ") + Printable(rows[r].name);
      return std::string("the ") + (other.joliet ? "Joliet" : "supplementary") + " records of " +
             names +
             " cannot be told apart (one extent and size, and names unlike the ISO 9660 ones); "
             "uncheck them to keep their data as it is";
    }
  }
  return std::nullopt;
}

// A boot image mastered with a boot information table (an isolinux-style loader reads it) holds
// at bytes 8-23 the primary descriptor's sector, its own sector, its length and the sum of its
// 32-bit words from byte 64 on (the last one padded with zeros).
constexpr std::uint64_t kBootInfoTable = 8;
constexpr std::uint64_t kBootInfoSummed = 64;
constexpr std::uint32_t kPrimaryDescriptorSector = 16;

// The sum of the words of the `size` bytes at `at` from byte 64 on; nothing when they cannot be
// read: in the open image or in the rebuilt one.
template <typename Image>
std::optional<std::uint32_t> BootInfoChecksum(Image& image, std::uint64_t at, std::uint64_t size) {
  std::uint32_t sum = 0;
  std::vector<unsigned char> block(std::min<std::uint64_t>(size, 1 << 16) + 4);
  for (std::uint64_t done = kBootInfoSummed; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1 << 16));
    if (!image.Read(at + done, block.data(), n)) return std::nullopt;
    std::fill_n(block.data() + n, 4, 0);
    for (std::size_t k = 0; k < n; k += 4) sum += LoadLe32(&block[k]);
    done += n;
  }
  return sum;
}

// Rewrites the boot information table of a boot image the rebuild wrote at `entry`, where the
// open image carried a sound one: every word as it was, the sum over the image's bytes then.
bool FixBootInfoTable(RecordFile& records, BinaryReader& original, const AppendedEntry& entry) {
  const auto oldSize = original.U32LE(entry.pos + kRecordLength);
  unsigned char table[16];
  if (!oldSize || *oldSize < kBootInfoSummed || entry.size < kBootInfoSummed ||
      !original.Read(entry.oldStart + kBootInfoTable, table, sizeof table) ||
      LoadLe32(table) != kPrimaryDescriptorSector ||
      LoadLe32(table + 4) != entry.oldStart / kSector || LoadLe32(table + 8) != *oldSize ||
      BootInfoChecksum(original, entry.oldStart, *oldSize) != LoadLe32(table + 12))
    return true;
  const auto sum = BootInfoChecksum(records, entry.start, entry.size);
  const std::uint64_t at = entry.start + kBootInfoTable;
  return sum && records.Le32(at, kPrimaryDescriptorSector) &&
         records.Le32(at + 4, static_cast<std::uint32_t>(entry.start / kSector)) &&
         records.Le32(at + 8, static_cast<std::uint32_t>(entry.size)) &&
         records.Le32(at + 12, *sum);
}

// A bootable image's boot catalog names the sector of each boot image (its load RBA), and the
// boot record names the catalog's sector: both follow the files the rebuild moved, and a boot
// image's information table follows its place and bytes. `byOldStart` holds the appended files
// that had data, by their old start.
bool FixBootCatalog(RecordFile& records, BinaryReader& original, std::uint64_t bootRecord,
                    const AppendedEntries& appended,
                    const std::unordered_map<std::uint64_t, std::size_t>& byOldStart) {
  char system[kElTorito.size()];
  if (!original.Read(bootRecord + 7, system, sizeof system) ||
      std::string_view(system, sizeof system) != kElTorito)
    return true;
  const auto catalogSector = original.U32LE(bootRecord + kBootCatalogPointer);
  if (!catalogSector) return true;
  std::uint64_t catalog = *catalogSector * kSector;
  std::uint64_t catalogLength = kSector;
  bool ok = true;
  if (const auto it = byOldStart.find(catalog); it != byOldStart.end()) {
    catalog = appended[it->second].start;
    catalogLength = appended[it->second].size;
    ok = records.Le32(bootRecord + kBootCatalogPointer,
                      static_cast<std::uint32_t>(catalog / kSector));
  }
  // The catalog as the rebuilt image holds it; one that does not begin with a validation entry
  // (header 1, key 55 AA) is not touched.
  std::vector<unsigned char> cat(static_cast<std::size_t>(std::min<std::uint64_t>(
      catalogLength, records.Holds(catalog, 0) ? records.Length() - catalog : 0)));
  if (cat.size() < 64 || !records.Read(catalog, cat.data(), cat.size()) || cat[0] != 1 ||
      cat[30] != 0x55 || cat[31] != 0xAA)
    return ok;
  const auto fixEntry = [&](std::size_t entry) {
    const std::uint64_t rba = IsoWord(&cat[entry + 8]);
    if (const auto it = byOldStart.find(rba * kSector); it != byOldStart.end()) {
      const AppendedEntry boot = appended[it->second];
      ok = records.Le32(catalog + entry + 8, static_cast<std::uint32_t>(boot.start / kSector)) &&
           FixBootInfoTable(records, original, boot) && ok;
    }
  };
  fixEntry(32);  // the initial (default) entry
  // Section headers (0x90, the last one 0x91), each followed by its entries; an entry whose
  // media byte has bit 5 set is followed by extension entries (0x44).
  for (std::size_t at = 64; at + 32 <= cat.size();) {
    const std::uint8_t header = cat[at];
    if (header != 0x90 && header != 0x91) break;
    const std::size_t count = cat[at + 2] | cat[at + 3] << 8;
    at += 32;
    for (std::size_t k = 0; k < count && at + 32 <= cat.size(); ++k) {
      fixEntry(at);
      bool more = (cat[at + 1] & 0x20) != 0;
      at += 32;
      while (more && at + 32 <= cat.size() && cat[at] == 0x44) {
        more = (cat[at + 1] & 0x20) != 0;
        at += 32;
      }
    }
    if (header == 0x91) break;
  }
  return ok;
}

// A zisofs file the rebuild wrote from an edited file is stored plain: its ZF entry becomes a
// padding entry (PD) of the same length, which every reader steps over, so the record keeps its
// length and every reader reads the bytes written. An entry carried over keeps its ZF.
bool DropZisofsEntries(RecordFile& records, BinaryReader& original, std::uint64_t primary,
                       const AppendedEntries& appended) {
  const auto rootExtent = original.U32LE(primary + kRootRecord + kRecordExtent);
  const auto skip = rootExtent ? RockRidgeSkip(original, *rootExtent) : std::nullopt;
  if (!skip) return true;
  std::uint64_t budget = original.Length();
  bool ok = true;
  std::vector<unsigned char> buffer;
  for (const AppendedEntry& entry : appended) {
    if (entry.carried) continue;
    const auto record = ReadDirectoryRecord(original, entry.pos, buffer);
    if (!record) continue;
    if (const auto at = ReadSystemUse(original, *record, entry.pos, *skip, budget).zisofsAt) {
      const unsigned char padding[kZfLength] = {'P', 'D', kZfLength, 1};
      ok = records.Write(*at, padding, sizeof padding) && ok;
    }
  }
  return ok;
}

// After a rebuild the image is consistent for every reader: each volume descriptor states the
// new length, the other trees point where the primary one does, and a boot catalog finds its
// boot images.
}  // namespace

bool FixIsoVolumeDescriptors(RecordFile& records, const RebuildFacts& facts,
                             std::uint64_t descriptorOffset) {
  // The volume begins sixteen sectors before its first descriptor.
  const std::uint64_t volumeStart = descriptorOffset - 16 * kSector;
  const std::uint64_t sectors = facts.rebuiltLength > volumeStart
                                    ? (facts.rebuiltLength - volumeStart + kSector - 1) / kSector
                                    : 0;
  BinaryReader& original = facts.original;
  std::unordered_map<std::uint64_t, std::size_t> byPos, byOldStart;
  for (std::size_t k = 0; k < facts.appended.size(); ++k) {
    const AppendedEntry entry = facts.appended[k];
    byPos.emplace(entry.pos, k);
    if (original.U32LE(entry.pos + kRecordLength).value_or(0) > 0)
      byOldStart.emplace(entry.oldStart, k);
  }
  // The newest session's descriptors are the ones the listing read; in an image of several
  // sessions they count the session's own sectors.
  const std::uint64_t session = SessionDescriptors(original, descriptorOffset).back();
  const std::uint64_t sessionSectors = (session - descriptorOffset) / kSector;
  const auto descriptors = VolumeDescriptors(original, session);
  bool ok = true;
  if (!facts.appended.empty())
    ok = RewriteOtherTrees(records, WalkImageTrees(original, session), facts.appended, byPos);
  const auto setVolumeSpace = [&](std::uint64_t at, std::uint64_t count) {
    const auto value = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu));
    return records.Le32(at + kVolumeSpaceSize, value) &&
           records.Be32(at + kVolumeSpaceSize + 4, value);
  };
  for (const auto& [at, type] : descriptors) {
    if (type == kPrimaryDescriptor)
      ok = DropZisofsEntries(records, original, at, facts.appended) && ok;
    if (type == kBootRecord && !byOldStart.empty())
      ok = FixBootCatalog(records, original, at, facts.appended, byOldStart) && ok;
    if (type == kPrimaryDescriptor || type == kSupplementaryDescriptor)
      ok = setVolumeSpace(at, sectors > sessionSectors ? sectors - sessionSectors : 0) && ok;
  }
  if (session != descriptorOffset) {
    // Every reader that knows no sessions reads the descriptors at sector 16: they become a copy
    // of the newest session's, sized to the whole volume, and the session's own stay its header,
    // which xorriso follows from session to session.
    std::vector<unsigned char> set((descriptors.size() + 1) * kSector);
    ok = records.Read(session, set.data(), set.size()) &&
         records.Write(descriptorOffset, set.data(), set.size()) && ok;
    for (const auto& [at, type] : descriptors)
      if (type == kPrimaryDescriptor || type == kSupplementaryDescriptor)
        ok = setVolumeSpace(at - session + descriptorOffset, sectors) && ok;
  }
  return RewriteUdf(records, facts, volumeStart) && ok;
}

// Why the newest session of an image of several sessions cannot be kept right: its descriptors
// must also go to sector 16, where they would cover file data, or (without keeping positions) its
// directories follow all the file data, where the head that a rebuild copies does not reach.
namespace {

std::optional<std::string> SessionRefusal(BinaryReader& original, std::uint64_t first,
                                          std::uint64_t session, const EntryList& rows,
                                          bool keepPositions) {
  if (session == first) return std::nullopt;
  const std::uint64_t setEnd = first + (VolumeDescriptors(original, session).size() + 1) * kSector;
  std::uint64_t dataEnd = 0;
  for (std::size_t r = 0; r < rows.Count(); ++r) {
    const std::uint64_t start = rows.Start(r), size = rows.Size(r);
    if (size == 0) continue;
    dataEnd = std::max(dataEnd, start + size);
    if (start < setEnd && start + size > first)
      return "the volume descriptors of its newest session would cover the data of " +
             Printable(rows[r].name) +
             " at sector 16, where readers look for them; extract the files and master a "
             "new image of them";
  }
  if (dataEnd <= session && !keepPositions)
    return std::string(
        "the directories of its newest session follow all its file data, where a rebuild that "
        "moves the files does not keep them; rebuild keeping positions");
  return std::nullopt;
}

// Records of the trees that a rebuild could not keep right, then the UDF tree.
}  // namespace

std::optional<std::string> CheckIsoImageRebuild(BinaryReader& original, const EntryList& rows,
                                                const std::vector<std::uint64_t>& newSizes,
                                                bool keepPositions,
                                                std::uint64_t descriptorOffset) {
  const std::uint64_t session = SessionDescriptors(original, descriptorOffset).back();
  if (auto why = SessionRefusal(original, descriptorOffset, session, rows, keepPositions))
    return why;
  if (auto why = UnclearRecords(original, session, rows, newSizes)) return why;
  return CheckUdfRebuild(original, rows, newSizes, descriptorOffset - 16 * kSector);
}

// Extents count 2048-byte sectors in a 32-bit word; a data length is a 32-bit byte count.
constexpr std::uint64_t kSectorAddressLimit = 0xFFFFFFFFull * kSector;

extern const RecordWriter kIsoRecordWriter, kCvmRecordWriter;
const RecordWriter kIsoRecordWriter = {
    .write = WriteDirectoryRecord,
    .addressLimit = kSectorAddressLimit,
    .tail = UdfEndAnchor<0>,
    .fixHeader = FixVolumeDescriptors<0x8000>,
    .checkRebuild = CheckIsoRebuild<0x8000>,
};
const RecordWriter kCvmRecordWriter = {
    .write = WriteDirectoryRecord,
    .addressLimit = kSectorAddressLimit,
    .tail = UdfEndAnchor<38912 - 16 * kSector>,
    .fixHeader = FixVolumeDescriptors<38912>,
    .checkRebuild = CheckIsoRebuild<38912>,
};

}  // namespace kavix
