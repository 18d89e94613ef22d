// Extraction: every checked entry's bytes into "@<archive>" beside the archive, one file per
// row, the "\" parts of its name as sub-folders.
#include <filesystem>
#include <string>

#include "app/explorer_dlg.h"
#include "core/entry_path.h"
#include "core/file_io.h"
#include "core/hex.h"

namespace kavix {

// Creates every folder above `path`; one that exists or cannot be made is passed over, since
// opening the file then tells the user.
void MakeParentFolders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
}

void CExplorerDlg::OnExtract() {
  if (!MayStart()) return;
  StartWorker(&CExplorerDlg::ExtractEntries);
}

void CExplorerDlg::ExtractEntries() {
  const ArchiveSession session = OnWindowThread([this] { return session_; });
  OnWindowThread([&] { SetPaneText(2, "Extracting " + session.bareName); });
  const auto folder = session.PathOf(session.ExtractionFolderName());
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);

  const File archive = File::OpenRead(session.PathOf(session.bareName));
  if (!archive.IsOpen()) {
    ShowMessage("Error Opening file");
    return;
  }
  OnWindowThread([this] { PrepareProgress(); });
  const bool anyChecked = OnWindowThread([this] { return table_.CheckedCount() > 0; });
  if (!anyChecked) {
    ShowMessage("No files checked", MessageIcon::kExclamation);
    return;
  }

  int cutShort = 0;
  std::optional<FinishedRow> finished;
  for (int row = 0;; ++row) {
    const auto entry = WorkerNextRow(row, finished);
    if (!entry) break;
    if (!entry->checked) continue;
    const std::string& name = entry->texts[kColName];
    const std::uint64_t start = ParseHexText(entry->texts[kColStart]);
    const std::uint64_t size = ParseHexText(entry->texts[kColSize]);
    const auto path = EntryPath(folder, *entry);
    MakeParentFolders(path);
    File out = File::Create(path);
    if (!out.IsOpen()) {
      ShowMessage("Error opening " + name + ", make sure it exists");
      return;
    }
    // Only the bytes the archive holds are written: a size that reaches past its end must
    // not fill the disk.
    const std::int64_t copied = CopyRange(archive, start, size, out);
    if (copied < 0 || !out.Close()) {
      ShowMessage("Error writing " + name);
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
