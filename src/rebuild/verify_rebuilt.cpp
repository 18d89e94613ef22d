// Verify: lists "NEW-<archive>" (with "NEW-<table file>" for a layout that keeps its table apart)
// by the open archive's layout, and compares every entry's bytes with the file that the open
// archive's row at the same place maps to in "@<archive>", or for an unchecked row with the open
// archive's own bytes. A rebuild is right when what a reader finds in the rebuilt archive is what
// the user put in the folder, and nothing else was lost.

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "core/binary_reader.h"
#include "core/entry_path.h"
#include "core/hex.h"
#include "core/output_file.h"
#include "core/zisofs.h"
#include "readers/layout.h"
#include "readers/list_archive.h"
#include "rebuild/verify_rebuilt.h"

namespace kavix {

namespace {

constexpr std::uint64_t kSector = 2048;

// The bytes an entry of the rebuilt archive must hold: its file's in the extraction folder, or
// for an unchecked row the open archive's own.
struct Expected {
  std::uint64_t size;
  std::function<bool(std::uint64_t at, char* out, std::size_t n)> read;
};

// The file's bytes; for a part of a file stored in several extents, that part's slice of it
// (the last part takes the rest, so that a file of another length differs there).
Expected FileBytes(const File& file, const FileExtents& parts, std::uint64_t pos) {
  const std::uint64_t fileSize = file.Size();
  std::uint64_t offset = 0, size = fileSize;
  if (parts)
    for (std::size_t k = 0; k < parts->size(); ++k) {
      if ((*parts)[k].pos == pos) {
        size = offset >= fileSize       ? 0
               : k + 1 == parts->size() ? fileSize - offset
                                        : std::min((*parts)[k].size, fileSize - offset);
        break;
      }
      offset += (*parts)[k].size;
    }
  return {size, [&file, offset](std::uint64_t at, char* out, std::size_t n) {
            return file.ReadAt(offset + at, out, n);
          }};
}

// The bytes the archive holds of an entry: a size that reaches past its end keeps only those,
// as extraction and rebuild do.
Expected HeldBytes(BinaryReader& archive, std::uint64_t start, std::uint64_t size) {
  const std::uint64_t length = archive.Length();
  return {start >= length ? 0 : std::min(size, length - start),
          [&archive, start](std::uint64_t at, char* out, std::size_t n) {
            return archive.Read(start + at, out, n);
          }};
}

// The first byte at which the entry's bytes and the expected ones differ, or nothing when they
// are the same. A length difference counts as a difference at the shorter length, except that a
// size counted in sectors (`inSectors`) takes in the zeros that pad the last sector.
std::optional<std::uint64_t> FirstDifference(BinaryReader& rebuilt, std::uint64_t start,
                                             std::uint64_t size, const Expected& expected,
                                             bool inSectors) {
  const std::uint64_t held =
      start >= rebuilt.Length() ? 0 : std::min(size, rebuilt.Length() - start);
  const std::uint64_t fileSize = expected.size;
  const std::uint64_t common = std::min(held, fileSize);
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> a(std::min<std::uint64_t>(common, kBlock)), b(a.size());
  for (std::uint64_t done = 0; done < common;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(common - done, kBlock));
    if (!rebuilt.Read(start + done, a.data(), n) || !expected.read(done, b.data(), n)) return done;
    const auto diff =
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
    if (diff.first != a.begin() + static_cast<std::ptrdiff_t>(n))
      return done + static_cast<std::uint64_t>(diff.first - a.begin());
    done += n;
  }
  if (inSectors && fileSize < size && size - fileSize < kSector && held == size) {
    std::vector<char> padding(static_cast<std::size_t>(size - fileSize));
    if (!rebuilt.Read(start + fileSize, padding.data(), padding.size())) return fileSize;
    const auto nonZero =
        std::find_if(padding.begin(), padding.end(), [](char c) { return c != 0; });
    if (nonZero == padding.end()) return std::nullopt;
    return fileSize + static_cast<std::uint64_t>(nonZero - padding.begin());
  }
  if (size != fileSize || held < size) return common;
  return std::nullopt;
}

// The same for an entry stored compressed (zisofs), whose file is its uncompressed contents.
std::optional<std::uint64_t> UncompressedDifference(BinaryReader& rebuilt, std::uint64_t start,
                                                    std::uint64_t size, const Expected& expected) {
  const std::uint64_t held =
      start >= rebuilt.Length() ? 0 : std::min(size, rebuilt.Length() - start);
  return ZisofsFirstDifference(
      [&](std::uint64_t at, unsigned char* out, std::size_t n) {
        return at <= held && n <= held - at && rebuilt.Read(start + at, out, n);
      },
      held,
      [&](std::uint64_t at, unsigned char* out, std::size_t n) {
        return expected.read(at, reinterpret_cast<char*>(out), n);
      },
      expected.size);
}

}  // namespace

VerifyReport VerifyRebuilt(const Archive& session, const EntryList& rows,
                           OperationReport* progress) {
  VerifyReport report;
  if (!session.layout) {
    report.error = "Verify is not supported for " + session.bareName;
    return report;
  }
  // Both archives are listed by the layout that listed the open one: detection by name would not
  // know every layout's "NEW-" name.
  const auto list = [&session](const ByteSource& archive, const std::string& name,
                               const std::string& tableFile) {
    ListingRequest request;
    request.archive = archive;
    request.archiveName = name;
    if (!tableFile.empty()) request.tableFile = session.tableFolder / tableFile;
    request.isoNames = session.isoNames;
    request.nameEncoding = session.nameEncoding;
    // Both in the form the extraction was made in: a rebuilt game-shape ZIP is an ordinary one.
    request.memberForm = session.membersAsContents ? MemberForm::kContents : MemberForm::kRecords;
    // Only compared: no IndexLog is written beside the archive.
    return ListArchive(*session.layout, request);
  };

  // The rebuilt archive is opened once; its listing and the comparison read through it.
  const ByteSource rebuiltSource{
      session.PathOf(session.RebuiltName()), 0, std::nullopt,
      std::make_shared<const File>(File::OpenRead(session.PathOf(session.RebuiltName())))};
  BinaryReader rebuilt;
  if (!rebuilt.Open(rebuiltSource)) {
    report.error = "Error Opening " + session.RebuiltName() + ": " + FailureReason(rebuilt.Error());
    return report;
  }
  const std::string extractionFolder = session.ExtractionFolderName();
  const Folder folder = Folder::Open(session.folder).Child(extractionFolder, false);
  if (!folder.IsOpen()) {
    report.error =
        "Error Opening " + Printable(extractionFolder) + ": " + FailureReason(folder.Error());
    return report;
  }
  // Rebuild took each row's file from the path the open archive's listing gave that row and
  // wrote it to the same record of the rebuilt archive, so rows are matched by position: names
  // that the rebuilt archive shows otherwise (made from the archive's own name, DUMMY_FILE for
  // an emptied entry) still find their files. Rows the open archive no longer lists use their
  // own paths. Unchecked rows are known by where the open archive's records lie (the rebuilt
  // archive's may lie elsewhere: a table that follows the data moves with it); their entries
  // must hold the open archive's own bytes.
  BinaryReader archive;
  Listing original = list(session.ArchiveSource(), session.bareName, session.tableFileName);
  if (!original.message.empty() || !archive.Open(session.ArchiveSource()))
    original.entries = EntryList();
  const EntryList& originals = original.entries;
  const Listing listed =
      list(rebuiltSource, session.RebuiltName(),
           session.tableFileName.empty() ? std::string() : "NEW-" + session.tableFileName);
  if (!listed.message.empty()) {
    report.error = listed.message;
    return report;
  }
  const EntryList& entries = listed.entries;
  std::set<std::uint64_t> unchecked;
  for (std::size_t i = 0; i < rows.Count(); ++i)
    if (!rows.Checked(i)) unchecked.insert(rows.Pos(i));
  const MemberContents* contents = ContentsOf(session);
  // An entry whose size reads back in sectors holds its file, then zeros.
  const bool inSectors = session.layout->writer.sizesInSectors;
  EntryFolders folders(folder, false);
  report.listed = static_cast<int>(entries.Count());
  std::optional<ProgressScope> steps;
  if (progress) {
    std::uint64_t bytesTotal = 0;
    for (std::size_t k = 0; k < entries.Count(); ++k) bytesTotal += entries.Size(k);
    steps.emplace(*progress, "Verified", entries.Count(), bytesTotal);
  }
  // One entry of the rebuilt archive against its file, or the archive's own bytes.
  const auto compare = [&](std::size_t k) {
    const int r = static_cast<int>(k);
    const Entry row = entries.Get(k);
    if (row.noFile) return;
    const bool known = k < originals.Count();
    const std::string label = std::to_string(r + 1) + " " + Printable(EntryNameText(row));
    std::optional<std::uint64_t> diff;
    // A file in several extents was rebuilt whole when one of its parts was checked.
    const FileExtents parts = known ? originals.Extents(k) : row.extents;
    const auto left = [&](std::uint64_t pos) { return unchecked.count(pos) > 0; };
    // A member whose contents are not read has no file: the rebuild carried it over.
    const bool leftOut = (parts ? std::all_of(parts->begin(), parts->end(),
                                              [&](const FileExtent& p) { return left(p.pos); })
                                : left(known ? originals.Pos(k) : row.pos)) ||
                         (contents && contents->notHeld(rebuilt, row));
    if (leftOut) {
      if (!known) return;
      diff = FirstDifference(rebuilt, row.start, row.size,
                             HeldBytes(archive, originals.Start(k), originals.Size(k)), inSectors);
    } else {
      File file;
      const Entry before = known ? originals.Get(k) : Entry();
      const Entry& named = known ? before : row;
      const EntryFolders::Place place =
          folders.FindInput(EntryPathText(named), RawNamePath(named), EntryNameText(named));
      if (place.error == 0) file = place.folder->OpenInput(place.leaf);
      if (!file.IsOpen()) {
        report.lines.push_back(label + ": is missing");
        ++report.missing;
        return;
      }
      const Expected expected = FileBytes(file, parts, known ? originals.Pos(k) : row.pos);
      ContentsRead read;
      if (contents)
        diff = ContentsDifference(
            *contents, rebuilt, row, expected.size,
            [&](std::uint64_t at, unsigned char* out, std::size_t n) {
              return expected.read(at, reinterpret_cast<char*>(out), n);
            },
            read);
      else if (row.zisofs)
        diff = UncompressedDifference(rebuilt, row.start, row.size, expected);
      else
        diff = FirstDifference(rebuilt, row.start, row.size, expected, inSectors);
    }
    if (diff) {
      report.lines.push_back(label + ": differs at byte " + std::to_string(*diff));
      report.mismatchedRows.push_back(r + 1);
    } else {
      ++report.matching;
    }
  };
  for (std::size_t k = 0; k < entries.Count(); ++k) {
    if (progress && progress->CancelNow()) {
      report.cancelled = true;
      return report;
    }
    compare(k);
    report.compared = static_cast<int>(k + 1);
    // Its rows are the rebuilt archive's, not the table's: no row's Status changes.
    if (steps) steps->RowDone(-1, EntryStatus::kNone, "", entries.Size(k));
  }
  if (steps) steps->End(true);
  report.foundByRawName = folders.FoundByRawName();
  // A rebuild keeps every entry: one the rebuilt archive no longer lists was lost.
  for (std::size_t k = entries.Count(); k < originals.Count(); ++k) {
    report.lines.push_back(std::to_string(k + 1) + " " +
                           Printable(EntryNameText(originals.Get(k))) + ": is not in " +
                           session.RebuiltName());
    ++report.lost;
  }
  return report;
}

std::string VerifyReport::Summary(const std::string& rebuiltName) const {
  if (!error.empty()) return error;
  std::string text = cancelled ? "Verify cancelled after " + std::to_string(compared) + " of " +
                                     std::to_string(listed) + " entries. "
                               : std::string();
  text += rebuiltName + ": " + std::to_string(matching) + " entries match, " +
          std::to_string(mismatchedRows.size()) + " differ, " + std::to_string(missing) +
          " missing from the extraction folder";
  if (lost > 0) text += ", " + std::to_string(lost) + " not in " + rebuiltName;
  return text;
}

}  // namespace kavix
