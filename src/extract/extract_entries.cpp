// Extraction: every checked entry's bytes into "@<archive>" beside the archive, one file per
// row, the "\" parts of its name as sub-folders.
#include <cerrno>
#include <string>
#include <vector>

#include "app/explorer_dlg.h"
#include "core/entry_path.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "core/output_file.h"

namespace kavix {

void CExplorerDlg::OnExtract() {
  if (!MayStart()) return;
  StartWorker(&CExplorerDlg::ExtractEntries);
}

void CExplorerDlg::ExtractEntries() {
  const ArchiveSession session = OnWindowThread([this] { return session_; });
  OnWindowThread([&] { SetPaneText(2, "Extracting " + session.bareName); });
  // Nothing is created before the archive is known to be readable and something is checked.
  const File archive = File::OpenRead(session.PathOf(session.bareName));
  if (!archive.IsOpen()) {
    ShowMessage("Error Opening " + session.bareName + ": " + FailureReason(archive.Error()));
    return;
  }
  OnWindowThread([this] { PrepareProgress(); });
  const bool anyChecked = OnWindowThread([this] { return table_.CheckedCount() > 0; });
  if (!anyChecked) {
    ShowMessage("No files checked", MessageIcon::kExclamation);
    return;
  }
  const std::string folderName = session.ExtractionFolderName();
  const Folder folder = Folder::Open(session.folder).Child(folderName, true);
  if (!folder.IsOpen()) {
    ShowMessage("Error Opening " + folderName + ": " + FailureReason(folder.Error()));
    return;
  }
  // An entry never replaces the archive or its table file, whatever links the folder holds.
  std::vector<FileId> inputs;
  if (const auto id = archive.Id()) inputs.push_back(*id);
  if (!session.tableFileName.empty())
    if (const auto id = IdOf(session.TableFilePath())) inputs.push_back(*id);

  int cutShort = 0;
  std::optional<FinishedRow> finished;
  for (int row = 0;; ++row) {
    const auto entry = WorkerNextRow(row, finished);
    if (!entry) break;
    if (!entry->checked) continue;
    const std::string name = Printable(entry->texts[kColName]);
    const std::uint64_t start = ParseHexText(entry->texts[kColStart]);
    const std::uint64_t size = ParseHexText(entry->texts[kColSize]);
    const EntryPlace place = FindEntryPlace(folder, EntryPathText(*entry), true);
    if (place.error != 0) {
      ShowMessage("Error Opening " + Printable(folderName + "/" + place.failedPart) + ": " +
                  FailureReason(place.error));
      return;
    }
    OutputFile out = OutputFile::Create(place.folder, place.leaf, inputs);
    if (!out.IsOpen()) {
      ShowMessage("Error opening " + name + ", make sure it exists: " + FailureReason(out.Error()));
      return;
    }
    // Only the bytes the archive holds are written: a size that reaches past its end must
    // not fill the disk.
    const std::int64_t copied = CopyRange(archive, start, size, out.file());
    if (copied < 0 || !out.Commit()) {
      ShowMessage("Error writing " + name + ": " + FailureReason(copied < 0 ? errno : out.Error()));
      return;
    }
    if (static_cast<std::uint64_t>(copied) < size) ++cutShort;
    finished = FinishedRow{row, "Extracted", "Extracting " + name};
  }
  OnWindowThread([&] {
    SetPaneText(0, "idle");
    SetPaneText(2, "Kavix Extracted");
    if (cutShort > 0)
      ShowMessage(std::to_string(cutShort) + " entries reach past the end of " + session.bareName +
                      "; only the bytes it holds were written.",
                  MessageIcon::kExclamation);
  });
}

}  // namespace kavix
