// ISO 9660 and CVM images: directories from the type L path table, one row per file record of
// each directory's extent. A CVM is the same image behind a three-sector head; only its volume
// descriptor and path table are found further in. A row's Pos is its directory record, whose
// extent and data length rebuild and relink rewrite in both byte orders.
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/explorer_dlg.h"
#include "app/reader_run.h"
#include "core/hex.h"
#include "readers/iso_udf.h"
#include "readers/layout.h"

namespace kavix {

namespace {

constexpr std::uint64_t kSector = 2048;
constexpr std::size_t kNameLimit = 255;
// A full path deeper or longer than any real disc's is cut back to the directory's own name.
constexpr std::size_t kPathDepthLimit = 128;
constexpr std::size_t kPathLengthLimit = 1024;

// Volume descriptor fields.
constexpr std::uint64_t kVolumeSpaceSize = 80;  // sectors, both byte orders
constexpr std::uint64_t kPathTableSize = 132;
constexpr std::uint64_t kPathTableSector = 140;
constexpr std::uint64_t kRootRecord = 156;
constexpr std::uint8_t kPrimaryDescriptor = 1;
constexpr std::uint8_t kSupplementaryDescriptor = 2;  // Joliet and enhanced trees
constexpr std::uint8_t kTerminator = 255;
constexpr std::size_t kDescriptorLimit = 64;

// Directory record fields.
constexpr std::uint64_t kRecordExtent = 2;   // sector, both byte orders
constexpr std::uint64_t kRecordLength = 10;  // bytes, both byte orders
constexpr std::uint64_t kRecordFlags = 25;
constexpr std::uint64_t kRecordIdLength = 32;
constexpr std::uint64_t kRecordId = 33;
constexpr std::uint8_t kDirectoryFlag = 0x02;
constexpr std::uint8_t kMultiExtentFlag = 0x80;

struct IsoDirectory {
  std::string identifier;
  std::uint32_t extent = 0;
  std::uint16_t parent = 0;
  std::uint32_t number = 0;  // its place in the path table, counting from 1
};

// The directory's full path on the disc, "/"-separated, root files having none: the path
// table's parent links, followed upwards while each parent comes earlier in the table.
std::string FullPath(const std::vector<IsoDirectory>& inTableOrder, const IsoDirectory& dir) {
  std::vector<const std::string*> parts;
  std::size_t length = 0;
  for (const IsoDirectory* d = &dir; d->number > 1;) {
    parts.push_back(&d->identifier);
    length += d->identifier.size() + 1;
    if (parts.size() > kPathDepthLimit || length > kPathLengthLimit) return dir.identifier;
    if (d->parent == 0 || d->parent >= d->number) break;
    d = &inTableOrder[d->parent - 1];
  }
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += **it;
  }
  return path;
}

// A C string of the n bytes at `offset`: it ends at the first NUL, as the layout's texts do.
std::string ReadText(BinaryReader& image, std::uint64_t offset, std::size_t n) {
  std::string text(n, '\0');
  if (!image.Read(offset, text.data(), n)) {
    const std::uint64_t inside = offset < image.Length() ? image.Length() - offset : 0;
    text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(n, inside)));
    if (!image.Read(offset, text.data(), text.size())) text.clear();
  }
  text.resize(std::min(text.find('\0'), text.size()));
  return text;
}

// The files of one directory extent, in record order.
struct ListedFile {
  std::string fileName;
  std::uint32_t extent, size;
  std::uint64_t pos;
  bool continued;  // a part of a file in several extents that another part follows
  std::shared_ptr<const std::vector<FileExtent>> extents;
};

// A file in several extents is recorded as consecutive records of one identifier, each but the
// last flagged; every part learns the whole list.
void JoinExtents(std::vector<ListedFile>& files) {
  for (std::size_t first = 0; first < files.size();) {
    std::size_t last = first;
    while (files[last].continued && last + 1 < files.size() &&
           files[last + 1].fileName == files[first].fileName)
      ++last;
    if (last > first) {
      auto extents = std::make_shared<std::vector<FileExtent>>();
      for (std::size_t k = first; k <= last; ++k)
        extents->push_back({files[k].extent * kSector, files[k].size, files[k].pos});
      for (std::size_t k = first; k <= last; ++k) files[k].extents = extents;
    }
    first = last + 1;
  }
}

// `budget` is what is left of the directory bytes the whole walk may read: each byte of a sane
// image belongs to one directory at most, so the walk never reads more than the image holds.
std::vector<ListedFile> ListIsoDirectory(BinaryReader& image, const IsoDirectory& dir,
                                         ReaderRun& run, std::uint64_t& budget) {
  std::vector<ListedFile> files;
  const std::uint64_t p = dir.extent * kSector;
  const auto ownLength = image.U8(p);
  const auto dataLength = image.U32LE(p + kRecordLength);
  if (!ownLength || !dataLength) {
    run.Damaged("a directory extent lies beyond the end of the file");
    return files;
  }
  std::uint64_t end = p + *dataLength;
  if (end > image.Length()) {
    run.Damaged("a directory extent runs past the end of the file");
    end = image.Length();
  }
  if (end - p > budget) {
    run.Damaged("its directories hold more bytes than the image");
    budget = 0;
    return files;
  }
  budget -= end - p;
  // The directory's own record and its parent's produce no rows.
  std::uint64_t at = p + *ownLength;
  at += image.U8(at).value_or(0);
  while (at < end) {
    const std::uint8_t length = image.U8(at).value_or(0);
    if (length == 0) {
      // The rest of the sector is unused; a zero at a sector's start skips that whole sector.
      at = (at / kSector + 1) * kSector;
      continue;
    }
    const auto extent = image.U32LE(at + kRecordExtent);
    const auto size = image.U32LE(at + kRecordLength);
    const auto flags = image.U8(at + kRecordFlags);
    const auto idLength = image.U8(at + kRecordIdLength);
    if (!extent || !size || !flags || !idLength) {
      run.Damaged("a directory record runs past the end of the file");
      break;
    }
    // A version suffix ";1" is dropped unless the record is a plain directory.
    const auto nameLength = static_cast<std::uint8_t>(*flags == 2 ? *idLength : *idLength - 2);
    if ((*flags & kDirectoryFlag) == 0)
      files.push_back({ReadText(image, at + kRecordId, nameLength), *extent, *size, at,
                       (*flags & kMultiExtentFlag) != 0, nullptr});
    at += length;
  }
  return files;
}

void ListIsoImage(CExplorerDlg& dlg, std::uint64_t descriptorOffset, std::uint32_t addedSectors,
                  const char* seekError) {
  std::uint32_t tableSector = 0;
  std::uint32_t tableSize = 0;
  {
    BinaryReader image;
    if (!image.Open(dlg.Session().PathOf(dlg.Session().bareName))) {
      dlg.ShowMessage("Unable to open ISO file. ERROR 1");
      return;
    }
    if (image.Length() < descriptorOffset) {
      dlg.ShowMessage(seekError);
      return;
    }
    if (!image.Contains(descriptorOffset, kSector)) {
      dlg.ShowMessage("Unable to read MyIsoPVD. ERROR 3");
      return;
    }
    tableSize = *image.U32LE(descriptorOffset + kPathTableSize);
    tableSector = *image.U32LE(descriptorOffset + kPathTableSector);
  }

  ReaderRun run(dlg, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& image = run.Archive();
  if (!image.IsOpen()) return;

  // The directory list, ordered by parent number; equal parents keep the path table's order.
  std::vector<IsoDirectory> dirs;
  const std::uint64_t tableStart = (std::uint64_t{tableSector} + addedSectors) * kSector;
  const std::uint64_t tableEnd = tableStart + tableSize;
  for (std::uint64_t at = tableStart; at < tableEnd;) {
    const auto idLength = image.U8(at);
    const auto extent = image.U32LE(at + 2);
    const auto parent = image.U16LE(at + 6);
    if (!idLength || !extent || !parent || !image.Contains(at + 8, *idLength)) {
      run.Damaged("its path table runs past the end of the file");
      break;
    }
    dirs.push_back({ReadText(image, at + 8, *idLength), *extent, *parent,
                    static_cast<std::uint32_t>(dirs.size() + 1)});
    at += 8u + *idLength + (*idLength & 1u);
  }
  if (dirs.empty() && tableSize == 0) run.Damaged("its path table is empty");
  const std::vector<IsoDirectory> inTableOrder = dirs;
  std::stable_sort(dirs.begin(), dirs.end(), [](const IsoDirectory& a, const IsoDirectory& b) {
    return a.parent < b.parent;
  });

  // Each directory's files are inserted from the second row on, numbered from 1, so the first
  // file listed stays on top and later directories come above earlier ones.
  struct ListedDirectory {
    const IsoDirectory* dir;
    std::string path;  // full path on the disc
    std::vector<ListedFile> files;
  };
  std::vector<ListedDirectory> listed;
  std::size_t total = 0;
  // Each extent is listed once: directories that share one would multiply the rows without end.
  std::unordered_set<std::uint32_t> listedExtents;
  std::uint64_t budget = image.Length();
  for (const auto& dir : dirs) {
    if (budget == 0) break;
    if (!listedExtents.insert(dir.extent).second) {
      run.Damaged("two directories share one extent");
      continue;
    }
    auto files = ListIsoDirectory(image, dir, run, budget);
    JoinExtents(files);
    for (const auto& file : files)
      run.Log(file.extent, file.size, file.pos, dir.identifier + "\\" + file.fileName);
    total += files.size();
    if (!files.empty()) listed.push_back({&dir, FullPath(inTableOrder, dir), std::move(files)});
  }
  run.Reserve(total);
  const auto add = [&](const ListedDirectory& dir, const ListedFile& file, std::size_t index) {
    std::string name = dir.dir->identifier + "\\" + file.fileName;
    if (name.size() > kNameLimit) name.resize(kNameLimit);
    EntryRow row = run.MakeRow(static_cast<std::uint32_t>(index + 1), name, file.extent * kSector,
                               file.size, file.pos, TypeOf(file.fileName));
    // Files of same-named folders in different places keep their own files on disk.
    row.path = dir.path.empty() ? file.fileName : dir.path + "/" + file.fileName;
    row.extents = file.extents;
    run.AddRow(std::move(row));
  };
  if (!listed.empty()) {
    const ListedDirectory& first = listed.front();
    add(first, first.files.front(), 0);
    for (auto it = listed.rbegin(); it != std::prev(listed.rend()); ++it)
      for (std::size_t i = 0; i < it->files.size(); ++i) add(*it, it->files[i], i);
    for (std::size_t i = 1; i < first.files.size(); ++i) add(first, first.files[i], i);
  }
  run.SetCount(run.RowsAdded());
}

// The directory record's extent (in sectors) and data length, each in both byte orders.
bool WriteDirectoryRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                          std::uint64_t size) {
  const auto sector = static_cast<std::uint32_t>(start / kSector);
  const auto length = static_cast<std::uint32_t>(size);
  return records.Holds(pos + 2, 16) && records.Le32(pos + 2, sector) &&
         records.Be32(pos + 6, sector) && records.Le32(pos + 10, length) &&
         records.Be32(pos + 14, length);
}

// Records of the trees other than the primary one (Joliet and enhanced trees) that pointed at an
// appended file's old extent get the same new extent and length. `budget` bounds the directory
// bytes read, as in listing.
bool RewriteOtherTree(RecordFile& records, std::uint64_t rootRecord,
                      const std::unordered_map<std::uint64_t, const AppendedEntry*>& byOldStart,
                      std::uint64_t& budget) {
  const auto rootExtent = records.ReadLe32(rootRecord + kRecordExtent);
  const auto rootLength = records.ReadLe32(rootRecord + kRecordLength);
  if (!rootExtent || !rootLength) return false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending = {{*rootExtent, *rootLength}};
  std::unordered_set<std::uint32_t> visited = {*rootExtent};
  bool ok = true;
  while (!pending.empty()) {
    const auto [extent, length] = pending.back();
    pending.pop_back();
    const std::uint64_t begin = extent * kSector;
    if (length > budget || !records.Holds(begin, length)) return false;
    budget -= length;
    std::vector<unsigned char> dir(length);
    if (!records.Read(begin, dir.data(), dir.size())) return false;
    int index = 0;
    for (std::size_t at = 0; at < dir.size();) {
      const std::uint8_t recordLength = dir[at];
      if (recordLength == 0) {
        at = (at / kSector + 1) * kSector;
        continue;
      }
      if (recordLength <= kRecordId || at + recordLength > dir.size()) break;
      const auto word = [&](std::uint64_t field) {
        return static_cast<std::uint32_t>(dir[at + field] | dir[at + field + 1] << 8 |
                                          dir[at + field + 2] << 16 |
                                          static_cast<std::uint32_t>(dir[at + field + 3]) << 24);
      };
      const std::uint32_t childExtent = word(kRecordExtent);
      if (index++ < 2) {
        // The directory's own record and its parent's.
      } else if (dir[at + kRecordFlags] & kDirectoryFlag) {
        if (visited.insert(childExtent).second)
          pending.emplace_back(childExtent, word(kRecordLength));
      } else if (const auto it = byOldStart.find(childExtent * kSector); it != byOldStart.end()) {
        ok = WriteDirectoryRecord(records, begin + at, it->second->start, it->second->size) && ok;
      }
      at += recordLength;
    }
  }
  return ok;
}

// After a rebuild the image is consistent for every reader: each volume descriptor states the
// new length, and the other trees point where the primary one does.
template <std::uint64_t kDescriptorOffset>
bool FixVolumeDescriptors(RecordFile& records, const RebuildFacts& facts) {
  // The volume begins sixteen sectors before its first descriptor.
  constexpr std::uint64_t kVolumeStart = kDescriptorOffset - 16 * kSector;
  const std::uint64_t sectors = facts.rebuiltLength > kVolumeStart
                                    ? (facts.rebuiltLength - kVolumeStart + kSector - 1) / kSector
                                    : 0;
  std::unordered_map<std::uint64_t, const AppendedEntry*> byOldStart;
  for (const auto& entry : facts.appended) byOldStart.emplace(entry.oldStart, &entry);
  std::uint64_t budget = records.Length();
  bool ok = true;
  for (std::size_t k = 0; k < kDescriptorLimit; ++k) {
    const std::uint64_t at = kDescriptorOffset + k * kSector;
    unsigned char head[6];
    if (!records.Read(at, head, sizeof head) ||
        std::string_view(reinterpret_cast<const char*>(head + 1), 5) != "CD001")
      break;
    if (head[0] == kTerminator) break;
    if (head[0] != kPrimaryDescriptor && head[0] != kSupplementaryDescriptor) continue;
    const auto sectorCount =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, 0xFFFFFFFFu));
    ok = records.Le32(at + kVolumeSpaceSize, sectorCount) &&
         records.Be32(at + kVolumeSpaceSize + 4, sectorCount) && ok;
    if (head[0] == kSupplementaryDescriptor && !byOldStart.empty())
      ok = RewriteOtherTree(records, at + kRootRecord, byOldStart, budget) && ok;
  }
  return RewriteUdf(records, facts, kVolumeStart) && ok;
}

}  // namespace

void IsoReader(CExplorerDlg& dlg) {
  ListIsoImage(dlg, 0x8000, 0, "Unable to seek to offset 0x8000. ERROR 2");
}

void CvmReader(CExplorerDlg& dlg) {
  ListIsoImage(dlg, 38912, 3, "Unable to seek to offset 38912. ERROR 2");
}

// Extents count 2048-byte sectors in a 32-bit word; a data length is a 32-bit byte count.
constexpr std::uint64_t kSectorAddressLimit = 0xFFFFFFFFull * kSector;

extern const Layout kIsoLayout, kCvmLayout;
const Layout kIsoLayout = {
    .name = "ISO",
    .detection = {true, {"ISO"}, {}},
    .reader = IsoReader,
    .writeRecord = WriteDirectoryRecord,
    .addressLimit = kSectorAddressLimit,
    .tail = UdfEndAnchor<0>,
    .fixHeader = FixVolumeDescriptors<0x8000>,
    .checkRebuild = CheckUdfBridge<0>,
};
const Layout kCvmLayout = {
    .name = "CVM",
    .detection = {true, {"CVM"}, {}},
    .reader = CvmReader,
    .writeRecord = WriteDirectoryRecord,
    .addressLimit = kSectorAddressLimit,
    .tail = UdfEndAnchor<38912 - 16 * kSector>,
    .fixHeader = FixVolumeDescriptors<38912>,
    .checkRebuild = CheckUdfBridge<38912 - 16 * kSector>,
};

}  // namespace kavix
