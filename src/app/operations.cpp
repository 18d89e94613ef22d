// The window's long operations and relink: each handler takes what the operation needs from the
// window's state, runs it (extraction, rebuild and verify on a worker) with a report that shows
// its messages, panes and progress in the window, and keeps what it returns.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/explorer_dlg.h"
#include "app/worker_report.h"
#include "extract/extract_entries.h"
#include "rebuild/rebuild_archive.h"
#include "rebuild/rebuild_in_place.h"
#include "rebuild/verify_rebuilt.h"
#include "relink/relink.h"

namespace kavix {

void CExplorerDlg::OnExtract() {
  if (!MayStart()) return;
  StartWorker([this] {
    const ArchiveSession session = OnWindowThread([this] { return session_; });
    const std::vector<Entry> rows = WorkerRows();
    WorkerReport report(*this);
    ExtractEntries(session, rows, report);
  });
}

void CExplorerDlg::OnRebuild() {
  if (!MayStart()) return;
  const bool keepPositions = keepPositions_;
  StartWorker([this, keepPositions] {
    const ArchiveSession session = OnWindowThread([this, keepPositions] {
      if (keepPositions) moved_.clear();
      return session_;
    });
    const std::vector<Entry> rows = WorkerRows();
    WorkerReport report(*this);
    RebuildResult result = keepPositions ? RebuildInPlace(session, rows, report)
                                         : RebuildArchive(session, rows, report);
    OnWindowThread([&] {
      if (result.dataEnd) session_.rebuiltDataEnd = *result.dataEnd;
      if (keepPositions && result.completed) moved_ = std::move(result.moved);
    });
  });
}

void CExplorerDlg::OnVerifyRebuilt() {
  if (!MayStart()) return;
  StartWorker([this] { VerifyRebuiltArchive(); });
}

void CExplorerDlg::VerifyRebuiltArchive() {
  const ArchiveSession session = OnWindowThread([this] { return session_; });
  // The unchecked rows are the ones a rebuild left out.
  const std::set<std::uint64_t> unchecked = OnWindowThread([this] {
    std::set<std::uint64_t> positions;
    for (int r = 0; r < table_.RowCount(); ++r)
      if (!table_.Checked(r)) positions.insert(table_.Entries().Pos(static_cast<std::size_t>(r)));
    return positions;
  });
  OnWindowThread([&] { SetPaneText(2, "Verifying " + session.RebuiltName()); });
  const VerifyReport report = VerifyRebuilt(session, unchecked);
  if (!report.error.empty()) {
    OnWindowThread([this] { SetPaneText(2, ""); });
    ShowMessage(report.error);
    return;
  }
  // A message box holds the first mismatches; the command line prints every one.
  constexpr std::size_t kShown = 20;
  std::string text;
  for (std::size_t k = 0; k < std::min(kShown, report.lines.size()); ++k)
    text += report.lines[k] + "\n";
  if (report.lines.size() > kShown)
    text += "... and " + std::to_string(report.lines.size() - kShown) + " more\n";
  text += report.Summary(session.RebuiltName());
  OnWindowThread([&] {
    SetPaneText(2, report.Passed() ? session.RebuiltName() + " Verified"
                                   : session.RebuiltName() + " Differs");
  });
  ShowMessage(text, report.Passed() ? MessageIcon::kNone : MessageIcon::kExclamation);
}
void CExplorerDlg::OnSelectMaster() {
  if (!MayStart()) return;
  const int row = table_.NextSelected(-1);
  if (row < 0) return;
  const auto i = static_cast<std::size_t>(row);
  master_ = {table_.Text(row, kColName), table_.Text(row, kColStart),
             table_.Text(row, kColSize), table_.Text(row, kColSizeText),
             table_.Text(row, kColType), table_.Entries().Start(i),
             table_.Entries().Size(i)};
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
  std::vector<RelinkRow> rows;
  for (int row = table_.NextSelected(-1); row >= 0; row = table_.NextSelected(row))
    rows.push_back({row, table_.Row(row)});
  const std::uint64_t start = master_.startValue;
  const std::uint64_t size = master_.sizeValue;
  WorkerReport report(*this);
  const RelinkResult result = RelinkEntries(session_, rows, start, size, report);
  for (int row : result.written) table_.SetPlace(row, start, size);
  UpdateData();
}

}  // namespace kavix
