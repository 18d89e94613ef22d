// Verify: lists "NEW-<archive>" (with "NEW-<table file>" for a layout that keeps its table apart)
// by the open archive's layout, and compares every entry's bytes with the file that the open
// archive's row at the same place maps to in "@<archive>". A rebuild is right when what a reader
// finds in the rebuilt archive is what the user put in the folder.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/binary_reader.h"
#include "core/entry_path.h"
#include "core/hex.h"
#include "core/output_file.h"
#include "readers/layout.h"
#include "readers/list_archive.h"
#include "rebuild/verify_rebuilt.h"

namespace kavix {

namespace {

constexpr std::uint64_t kSector = 2048;

// The first byte at which the entry's bytes and the file's differ, or nothing when they are the
// same. A length difference counts as a difference at the shorter length, except that a size
// counted in sectors (`inSectors`) takes in the zeros that pad the file's last sector.
std::optional<std::uint64_t> FirstDifference(BinaryReader& rebuilt, std::uint64_t start,
                                             std::uint64_t size, const File& file, bool inSectors) {
  const std::uint64_t held =
      start >= rebuilt.Length() ? 0 : std::min(size, rebuilt.Length() - start);
  const std::uint64_t fileSize = file.Size();
  const std::uint64_t common = std::min(held, fileSize);
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> a(std::min<std::uint64_t>(common, kBlock)), b(a.size());
  for (std::uint64_t done = 0; done < common;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(common - done, kBlock));
    if (!rebuilt.Read(start + done, a.data(), n)) return done;
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(file.fd(), b.data() + got, n - got, static_cast<off_t>(done + got));
      if (r <= 0) return done + got;
      got += static_cast<std::size_t>(r);
    }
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

}  // namespace

VerifyReport VerifyRebuilt(const ArchiveSession& session,
                           const std::set<std::uint64_t>& unchecked) {
  VerifyReport report;
  if (!session.layout || !session.layout->reader) {
    report.error = "Verify is not supported for " + session.bareName;
    return report;
  }
  // Both archives are listed by the layout that listed the open one: detection by name would not
  // know every layout's "NEW-" name. `use` sees the rows of a listing that showed no message;
  // returns the first message otherwise.
  const auto list = [&session](const std::string& archive, const std::string& tableFile,
                               const std::function<void(const EntryList&)>& use) {
    ListingRequest request;
    request.archive.file = session.PathOf(archive);
    request.archiveName = archive;
    if (!tableFile.empty()) request.tableFile = session.tableFolder / tableFile;
    request.isoNames = session.isoNames;
    // Only compared: no IndexLog is written beside the archive.
    const Listing listing = ListArchive(*session.layout, request);
    if (!listing.message.empty()) return listing.message;
    use(listing.entries);
    return std::string();
  };

  BinaryReader rebuilt;
  if (!rebuilt.Open(session.PathOf(session.RebuiltName()))) {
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
  // own paths. Unchecked rows are known by where the open archive's records lie: the rebuilt
  // archive's may lie elsewhere (a table that follows the data moves with it).
  std::vector<std::string> paths;
  std::vector<bool> left;
  list(session.bareName, session.tableFileName, [&](const EntryList& entries) {
    paths.reserve(entries.Count());
    EntryList::TextBuffer buffer;
    for (std::size_t k = 0; k < entries.Count(); ++k) {
      paths.emplace_back(entries.PathText(k, buffer));
      if (!unchecked.empty()) left.push_back(unchecked.count(entries.Pos(k)) > 0);
    }
  });

  const auto compare = [&](const EntryList& entries) {
    for (std::size_t k = 0; k < entries.Count(); ++k) {
      const int r = static_cast<int>(k);
      const Entry row = entries.Get(k);
      if (row.noFile) continue;
      if (k < left.size() ? left[k] : unchecked.count(row.pos) > 0) continue;
      const std::string label = std::to_string(r + 1) + " " + Printable(row.name);
      File file;
      EntryPlace place =
          FindEntryPlace(folder, k < paths.size() ? paths[k] : EntryPathText(row), false);
      if (place.error == 0) file = place.folder.OpenInput(place.leaf);
      if (!file.IsOpen()) {
        report.lines.push_back(label + ": is missing");
        ++report.missing;
        continue;
      }
      const auto diff =
          FirstDifference(rebuilt, row.start, row.size, file, session.layout->sizesInSectors);
      if (diff) {
        report.lines.push_back(label + ": differs at byte " + std::to_string(*diff));
        report.mismatchedRows.push_back(r + 1);
      } else {
        ++report.matching;
      }
    }
  };
  report.error =
      list(session.RebuiltName(),
           session.tableFileName.empty() ? std::string() : "NEW-" + session.tableFileName, compare);
  return report;
}

std::string VerifyReport::Summary(const std::string& rebuiltName) const {
  if (!error.empty()) return error;
  return rebuiltName + ": " + std::to_string(matching) + " entries match, " +
         std::to_string(mismatchedRows.size()) + " differ, " + std::to_string(missing) +
         " missing from the extraction folder";
}

}  // namespace kavix
