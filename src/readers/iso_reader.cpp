// ISO 9660 and CVM images: directories from the type L path table, one row per file record of
// each directory's extent. A CVM is the same image behind a three-sector head; only its volume
// descriptor and path table are found further in. A row's Pos is its directory record, whose
// extent and data length rebuild and relink rewrite in both byte orders.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "app/explorer_dlg.h"
#include "app/reader_run.h"
#include "core/hex.h"
#include "readers/layout.h"

namespace kavix {

namespace {

constexpr std::uint64_t kSector = 2048;
constexpr std::size_t kNameLimit = 255;

struct IsoDirectory {
  std::string identifier;
  std::uint32_t extent = 0;
  std::uint16_t parent = 0;
};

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
  std::uint32_t extent, size, pos;
};

std::vector<ListedFile> ListIsoDirectory(BinaryReader& image, const IsoDirectory& dir,
                                         ReaderRun& run) {
  std::vector<ListedFile> files;
  std::uint32_t p = static_cast<std::uint32_t>(dir.extent * kSector);
  const auto ownLength = image.U8(p);
  const auto dataLength = image.U32LE(std::uint64_t{p} + 10);
  if (!ownLength || !dataLength) {
    run.Damaged("a directory extent lies beyond the end of the file");
    return files;
  }
  std::uint64_t end = std::uint64_t{p} + *dataLength;
  if (end > image.Length()) {
    run.Damaged("a directory extent runs past the end of the file");
    end = image.Length();
  }
  // The directory's own record and its parent's produce no rows.
  std::uint64_t at = std::uint64_t{p} + *ownLength;
  at += image.U8(at).value_or(0);
  while (at < end) {
    const std::uint8_t length = image.U8(at).value_or(0);
    if (length == 0) {
      // The rest of the sector is unused; a zero at a sector's start skips that whole sector.
      at = (at / kSector + 1) * kSector;
      continue;
    }
    const auto extent = image.U32LE(at + 2);
    const auto size = image.U32LE(at + 10);
    const auto flags = image.U8(at + 25);
    const auto idLength = image.U8(at + 32);
    if (!extent || !size || !flags || !idLength) {
      run.Damaged("a directory record runs past the end of the file");
      break;
    }
    // A version suffix ";1" is dropped unless the record is a plain directory.
    const auto nameLength = static_cast<std::uint8_t>(*flags == 2 ? *idLength : *idLength - 2);
    if ((*flags & 0x02) == 0)
      files.push_back(
          {ReadText(image, at + 33, nameLength), *extent, *size, static_cast<std::uint32_t>(at)});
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
    tableSize = *image.U32LE(descriptorOffset + 132);
    tableSector = *image.U32LE(descriptorOffset + 140);
  }

  ReaderRun run(dlg, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& image = run.Archive();
  if (!image.IsOpen()) return;

  // The directory list, ordered by parent number; equal parents keep the path table's order.
  std::vector<IsoDirectory> dirs;
  const auto tableStart = static_cast<std::uint32_t>((tableSector + addedSectors) * kSector);
  const std::uint64_t tableEnd = std::uint64_t{tableStart} + tableSize;
  for (std::uint64_t at = tableStart; at < tableEnd;) {
    const auto idLength = image.U8(at);
    const auto extent = image.U32LE(at + 2);
    const auto parent = image.U16LE(at + 6);
    if (!idLength || !extent || !parent || !image.Contains(at + 8, *idLength)) {
      run.Damaged("its path table runs past the end of the file");
      break;
    }
    dirs.push_back({ReadText(image, at + 8, *idLength), *extent, *parent});
    at += 8u + *idLength + (*idLength & 1u);
  }
  if (dirs.empty() && tableSize == 0) run.Damaged("its path table is empty");
  std::stable_sort(dirs.begin(), dirs.end(), [](const IsoDirectory& a, const IsoDirectory& b) {
    return a.parent < b.parent;
  });

  // Each directory's files are inserted from the second row on, numbered from 1, so the first
  // file listed stays on top and later directories come above earlier ones.
  std::vector<std::pair<const IsoDirectory*, std::vector<ListedFile>>> listed;
  std::size_t total = 0;
  // Each extent is listed once: directories that share one would multiply the rows without end.
  std::unordered_set<std::uint32_t> listedExtents;
  for (const auto& dir : dirs) {
    if (!listedExtents.insert(dir.extent).second) {
      run.Damaged("two directories share one extent");
      continue;
    }
    auto files = ListIsoDirectory(image, dir, run);
    for (const auto& file : files)
      run.Log(file.extent, file.size, file.pos, dir.identifier + "\\" + file.fileName);
    total += files.size();
    if (!files.empty()) listed.emplace_back(&dir, std::move(files));
  }
  run.Reserve(total);
  const auto add = [&](const IsoDirectory& dir, const ListedFile& file, std::size_t index) {
    std::string name = dir.identifier + "\\" + file.fileName;
    if (name.size() > kNameLimit) name.resize(kNameLimit);
    run.AddRow(run.MakeRow(static_cast<std::uint32_t>(index + 1), name,
                           static_cast<std::uint32_t>(file.extent * kSector), file.size, file.pos,
                           TypeOf(file.fileName)));
  };
  if (!listed.empty()) {
    const auto& [firstDir, firstFiles] = listed.front();
    add(*firstDir, firstFiles.front(), 0);
    for (auto it = listed.rbegin(); it != std::prev(listed.rend()); ++it)
      for (std::size_t i = 0; i < it->second.size(); ++i) add(*it->first, it->second[i], i);
    for (std::size_t i = 1; i < firstFiles.size(); ++i) add(*firstDir, firstFiles[i], i);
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
};
const Layout kCvmLayout = {
    .name = "CVM",
    .detection = {true, {"CVM"}, {}},
    .reader = CvmReader,
    .writeRecord = WriteDirectoryRecord,
    .addressLimit = kSectorAddressLimit,
};

}  // namespace kavix
