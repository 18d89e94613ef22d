// Master selection and relink: the highlighted rows' records are rewritten in place, in the open
// archive or its table file, to point at the master entry's data. Relink is the one operation
// that writes an input in place, and it writes only those records.
#include <cerrno>

#include "app/explorer_dlg.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "readers/layout.h"

namespace kavix {

void CExplorerDlg::OnSelectMaster() {
  if (!MayStart()) return;
  const int row = table_.NextSelected(-1);
  if (row < 0) return;
  master_ = {table_.Text(row, kColName), table_.Text(row, kColStart), table_.Text(row, kColSize),
             table_.Text(row, kColSizeText), table_.Text(row, kColType)};
  relinkEnabled_ = true;
  UpdateCommandStates();
  UpdateData();
}

void CExplorerDlg::OnRelink() {
  if (!MayStart()) return;
  if (master_.start.empty()) {
    ShowMessage("No master file selected. Select a master file first.");
    return;
  }
  if (table_.SelectedCount() == 0) return;
  const Layout* layout = session_.layout;
  if (!layout || !layout->writeRecord) {
    ShowMessage("Relink is not supported for " + session_.bareName);
    return;
  }
  // A part of a file in several extents cannot point elsewhere alone: the parts read as one.
  for (int row = table_.NextSelected(-1); row >= 0; row = table_.NextSelected(row)) {
    if (table_.Row(row).extents) {
      ShowMessage(table_.Text(row, kColName) + " is stored in several extents on " +
                  session_.bareName + " and cannot be relinked.");
      return;
    }
  }
  const bool inTableFile = layout->KeepsTableApart();
  const std::string target = inTableFile ? session_.tableFileName : session_.bareName;
  File file = target.empty() ? File::Adopt(-1, ENOENT)
                             : File::OpenUpdate(inTableFile ? session_.TableFilePath()
                                                            : session_.PathOf(target));
  if (!file.IsOpen()) {
    ShowMessage("Error Opening " + target + ": " + FailureReason(file.Error()));
    return;
  }
  const std::uint64_t start = ParseHexText(master_.start);
  const std::uint64_t size = ParseHexText(master_.size);
  RecordFile records(file);
  int notWritten = 0;
  for (int row = table_.NextSelected(-1); row >= 0; row = table_.NextSelected(row)) {
    if (!layout->writeRecord(records, ParseHexText(table_.Text(row, kColPos)), start, size)) {
      ++notWritten;
      continue;
    }
    table_.SetText(row, kColStart, master_.start);
    table_.SetText(row, kColSize, master_.size);
    table_.SetText(row, kColSizeText, master_.sizeText);
    SetPaneText(2, "File(s) relinked");
  }
  UpdateData();
  if (!file.Close()) ShowMessage("Error writing " + target);
  if (notWritten > 0)
    ShowMessage(std::to_string(notWritten) + " table records lie outside " + target +
                " and were not written.");
}

}  // namespace kavix
