// Master selection and relink: the highlighted rows' records are rewritten in place, in the open
// archive or its table file, to point at the master entry's data. Relink is the one operation
// that writes an input in place, and it writes only those records.
#include <cerrno>
#include <string>
#include <vector>

#include "app/explorer_dlg.h"
#include "core/file_io.h"
#include "core/hex.h"
#include "readers/layout.h"

namespace kavix {

namespace {

// "rows 1 (a.adx), 3 (c.adx)", "row 2 (b.adx)" or "none": positions counted from 1 in the order
// shown, as the command line's --rows names them.
std::string RowList(const EntryTable& table, const std::vector<int>& rows) {
  if (rows.empty()) return "none";
  std::string text = rows.size() == 1 ? "row " : "rows ";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k > 0) text += ", ";
    text += std::to_string(rows[k] + 1) + " (" + table.Text(rows[k], kColName) + ")";
  }
  return text;
}

}  // namespace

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
  if (const char* refusal =
          session_.relinkRefusal ? session_.relinkRefusal : layout->relinkRefusal) {
    ShowMessage(std::string("Relink is not possible in ") + layout->name + " archives: " + refusal +
                ".");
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
  // A damaged listing shows records the file may not hold where the table says; writing at
  // their Pos could land anywhere.
  if (session_.listingDamaged) {
    ShowMessage("Relink is not possible: the listing of " + session_.bareName +
                " ended damaged, and records are written only into a table that was read whole.");
    return;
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
  // The rows' Pos values belong to the file that was listed; another file put in its place since
  // would have other bytes at them.
  const auto& listed = inTableFile ? session_.listedTableFile : session_.listedArchive;
  if (!listed || file.Id() != listed) {
    ShowMessage(target + " is no longer the file that was listed. Open it again before relinking.");
    return;
  }
  const std::uint64_t start = ParseHexText(master_.start);
  const std::uint64_t size = ParseHexText(master_.size);
  RecordFile records(file);
  int outside = 0;
  bool failed = false;
  std::vector<int> written, partly, unwritten;
  for (int row = table_.NextSelected(-1); row >= 0; row = table_.NextSelected(row)) {
    // After a failed write the file is not trusted with any more records.
    if (failed) {
      unwritten.push_back(row);
      continue;
    }
    records.BeginRecord();
    if (!layout->writeRecord(records, table_.Entries().Pos(static_cast<std::size_t>(row)), start,
                             size)) {
      records.DiscardRecord();
      unwritten.push_back(row);
      ++outside;
      continue;
    }
    const RecordWrite result = records.EndRecord();
    if (result != RecordWrite::kWritten) {
      failed = true;
      (result == RecordWrite::kPartlyWritten ? partly : unwritten).push_back(row);
      continue;
    }
    written.push_back(row);
    table_.SetPlace(row, start, size);
    SetPaneText(2, "File(s) relinked");
  }
  UpdateData();
  const bool closed = file.Close();
  if (failed) {
    std::string text = "Error writing " + target + ": " + FailureReason(records.Error()) +
                       ". Relinked: " + RowList(table_, written) + ".";
    if (!partly.empty())
      text += " Partly written, their records now broken: " + RowList(table_, partly) + ".";
    ShowMessage(text + " Not written: " + RowList(table_, unwritten) + ".");
    return;
  }
  if (!closed) ShowMessage("Error writing " + target);
  if (outside > 0)
    ShowMessage(std::to_string(outside) + " table records lie outside " + target +
                " and were not written.");
}

}  // namespace kavix
