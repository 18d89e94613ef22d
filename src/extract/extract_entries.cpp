// Extraction: every checked entry's bytes into "@<archive>" beside the archive, one file per
// row, the "\" parts of its name as sub-folders.
#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extract/extract_entries.h"

#include "core/entry_path.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/output_file.h"

namespace kavix {

ExtractResult ExtractEntries(const ArchiveSession& session, const std::vector<Entry>& rows,
                             OperationReport& report) {
  ExtractResult result;
  report.Pane(2, "Extracting " + session.bareName);
  // Nothing is created before the archive is known to be readable and something is checked.
  const File archive = File::OpenRead(session.ArchiveFile());
  if (!archive.IsOpen()) {
    report.Message("Error Opening " + session.bareName + ": " + FailureReason(archive.Error()));
    return result;
  }
  const std::uint64_t base = session.ArchiveOffset();
  const std::uint64_t fileSize = archive.Size();
  const std::uint64_t length = std::min(base >= fileSize ? 0 : fileSize - base,
                                        session.inside ? session.inside->length : UINT64_MAX);
  const auto checked = [](const Entry& row) { return row.checked; };
  if (std::none_of(rows.begin(), rows.end(), checked)) {
    report.Message("No files checked", MessageIcon::kExclamation);
    return result;
  }
  const std::string folderName = session.ExtractionFolderName();
  const Folder folder = Folder::Open(session.folder).Child(folderName, true);
  if (!folder.IsOpen()) {
    report.Message("Error Opening " + folderName + ": " + FailureReason(folder.Error()));
    return result;
  }
  // An entry never replaces the archive or its table file, whatever links the folder holds.
  std::vector<FileId> inputs;
  if (const auto id = archive.Id()) inputs.push_back(*id);
  if (!session.tableFileName.empty())
    if (const auto id = IdOf(session.TableFilePath())) inputs.push_back(*id);

  // The rows of each file recorded in several extents: the file is written once, whole, and
  // every part shows it.
  std::map<const std::vector<FileExtent>*, std::vector<int>> partRows;
  std::uint64_t bytesTotal = 0;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    if (rows[r].extents) partRows[rows[r].extents.get()].push_back(r);
    if (rows[r].checked) bytesTotal += rows[r].size;
  }
  const auto checkedCount =
      static_cast<std::uint64_t>(std::count_if(rows.begin(), rows.end(), checked));
  ProgressScope progress(report, "Extracted", checkedCount, bytesTotal);
  EntryFolders folders(folder, true);
  std::set<const std::vector<FileExtent>*> written;
  int cutShort = 0;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Entry& entry = rows[r];
    if (!entry.checked) {
      progress.Skipped();
      continue;
    }
    const std::string name = Printable(entry.name);
    if (entry.noFile || (entry.extents && !written.insert(entry.extents.get()).second)) {
      progress.RowDone(r, EntryStatus::kExtracted, "Extracting " + name, 0);
      continue;
    }
    const EntryFolders::Place place = folders.Find(EntryPathText(entry));
    if (place.error != 0) {
      report.Message("Error Opening " + Printable(folderName + "/" + place.failedPart) + ": " +
                     FailureReason(place.error));
      return result;
    }
    OutputFile out = OutputFile::Create(*place.folder, place.leaf, inputs);
    if (!out.IsOpen()) {
      report.Message("Error opening " + name +
                     ", make sure it exists: " + FailureReason(out.Error()));
      return result;
    }
    const std::vector<FileExtent> single = {{entry.start, entry.size, 0}};
    std::uint64_t bytes = 0;
    for (const FileExtent& part : entry.extents ? *entry.extents : single) {
      // Only the bytes the archive holds are written: a size that reaches past its end must
      // not fill the disk.
      // An archive inside another file holds only its own range of it.
      const std::uint64_t held =
          part.start >= length ? 0 : std::min(part.size, length - part.start);
      const std::int64_t copied = CopyRange(archive, base + part.start, held, out.file());
      if (copied < 0) {
        report.Message("Error writing " + name + ": " + FailureReason(errno));
        return result;
      }
      bytes += static_cast<std::uint64_t>(copied);
      if (static_cast<std::uint64_t>(copied) < part.size) {
        ++cutShort;
        break;  // a later part would land at the wrong place in the file
      }
    }
    if (!out.Commit()) {
      report.Message("Error writing " + name + ": " + FailureReason(out.Error()));
      return result;
    }
    ++result.filesWritten;
    progress.RowDone(r, EntryStatus::kExtracted, "Extracting " + name, bytes);
    if (entry.extents)
      for (int other : partRows[entry.extents.get()])
        if (other != r) progress.AlsoMarked(other, EntryStatus::kExtracted);
  }
  progress.End(true);
  report.Pane(0, "idle");
  report.Pane(2, "Kavix Extracted");
  result.completed = true;
  result.cutShort = cutShort;
  if (cutShort > 0)
    report.Message(std::to_string(cutShort) + " entries reach past the end of " + session.bareName +
                       "; only the bytes it holds were written.",
                   MessageIcon::kExclamation);
  return result;
}

}  // namespace kavix
