#include "app/explorer_dlg.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>

#include "core/hex.h"
#include "readers/layout.h"
#include "readers/layout_sources.h"
#include "readers/open_archive.h"

namespace kavix {

namespace {
constexpr const char* kBusyMessage =
    "An extraction or rebuild is still running. Wait until it has ended.";
}

CExplorerDlg::CExplorerDlg(Window& window) : window_(window) {}

void CExplorerDlg::OnInitDialog() {
  for (int pane = 0; pane < 4; ++pane) SetPaneText(pane, "");
  table_.Clear();
  OnCloseArchive();
}

FieldTexts CExplorerDlg::Fields() const {
  return {ArchiveTitle(), master_.name,     master_.start,
          master_.size,   master_.sizeText, master_.type};
}

void CExplorerDlg::OnOpenArchive() {
  if (!MayStart()) return;
  OpenArchivePath(window_.ChooseArchive());
}

void CExplorerDlg::OnOpenWithLayout() {
  if (!MayStart()) return;
  const std::vector<KnownLayout> known = AllLayouts();
  std::vector<std::string> choices;
  for (const KnownLayout& k : known) choices.push_back(k.layout->name + (" (" + k.origin + ")"));
  choices.push_back(kDescriptionFileChoice);
  const int chosen = window_.ChooseLayout(choices);
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= choices.size()) return;
  const Layout* layout = nullptr;
  if (static_cast<std::size_t>(chosen) < known.size()) {
    layout = known[static_cast<std::size_t>(chosen)].layout;
  } else {
    const std::string file = window_.ChooseDescriptionFile();
    if (file.empty()) return;
    std::string error;
    layout = LoadLayoutFile(file, error);
    if (!layout) {
      ShowMessage(error, MessageIcon::kExclamation);
      return;
    }
  }
  const std::string archive = window_.ChooseArchive();
  if (!archive.empty()) OpenArchivePath(archive, layout);
}

void CExplorerDlg::OpenArchivePath(const std::string& fullPath, const Layout* layout) {
  if (!MayStart()) return;
  // A cancelled open dialog closes the archive shown.
  if (fullPath.empty()) {
    OnCloseArchive();
    return;
  }
  // The new archive starts from the outermost one's session: the user's choice of names, and a
  // table file chosen before, which a cancelled table-file dialog keeps.
  Archive opening = outer_.empty() ? session_ : outer_.front().session;
  opening.inside.reset();
  // Read with the layout chosen for this file, or the one detection finds.
  opening.chosenLayout = layout;
  SetArchiveFile(opening, fullPath);
  // Only a file that opened enters the recent-file list.
  if (OpenSession(std::move(opening))) window_.AddRecentFile(session_.fullPath);
}

void CExplorerDlg::OnCloseArchive() {
  if (!MayStart()) return;
  ReturnTo(0);
  session_.bareName.clear();
  session_.tableFileName.clear();
  session_.layout = nullptr;
  session_.tableReads.reset();
  master_ = {};
  replacements_.clear();
  archiveCommandsEnabled_ = false;
  for (int pane = 0; pane < 4; ++pane) SetPaneText(pane, "");
  selectMasterEnabled_ = false;
  relinkEnabled_ = false;
  window_.ResetColumnWidths();
  rowsSorted_ = false;
  table_.Clear();
  ShowNotice("");
  SetProgressPosition(0);
  session_.dataBinMark = false;
  session_.bfMark = false;
  UpdateCommandStates();
  UpdateData();
}

void CExplorerDlg::SetIsoNames(bool isoNames) {
  if (session_.isoNames == isoNames || !MayStart()) return;
  ListAgain([&] { session_.isoNames = isoNames; });
}

void CExplorerDlg::SetZipMembersAsRecords(bool records) {
  if (ZipMembersAsRecords() == records || !MayStart()) return;
  ListAgain([&] { session_.memberForm = records ? MemberForm::kRecords : MemberForm::kDefault; });
}

void CExplorerDlg::SetNameEncoding(NameEncoding encoding) {
  if (session_.nameEncoding == encoding || !MayStart()) return;
  ListAgain([&] { session_.nameEncoding = encoding; });
}

void CExplorerDlg::ListAgain(const std::function<void()>& choose) {
  // Paths change with the choice: the archives inside are found again from the outermost one.
  ReturnTo(0);
  choose();
  // A layout with a table file of its own is listed from the one chosen before: asking for it
  // anew would surprise more than it helps, and its names must follow the choice as well, or
  // verify, reading them in it, would miss what extraction wrote under the names shown.
  if (session_.layout) OpenSession(session_, false);
}

void CExplorerDlg::OnSelectAll() {
  if (!MayStart()) return;
  table_.SetAllChecked(true);
}

void CExplorerDlg::OnUnselectAll() {
  if (!MayStart()) return;
  table_.SetAllChecked(false);
}

void CExplorerDlg::SetPaneText(int pane, const std::string& text) {
  panes_.at(pane) = text;
  window_.ShowPaneText(pane, text);
}

void CExplorerDlg::PrepareProgress() {
  // The bar spans the whole entry count: taking only its low 16 bits would make the bar run
  // round several times over a table of more than 65,535 rows.
  progressUpper_ = static_cast<int>(std::min<std::uint32_t>(session_.entryCount, INT_MAX));
  SetProgressPosition(0);
}

void CExplorerDlg::StepProgress(int steps) {
  if (steps <= 0) return;
  // A stepping bar wraps to its start when it passes the end of its range.
  const long long span = static_cast<long long>(progressUpper_) + 1;
  progressPos_ = static_cast<int>((progressPos_ + static_cast<long long>(steps)) % span);
  window_.ShowProgress(progressPos_, progressUpper_);
}

void CExplorerDlg::SetProgressPosition(int position) {
  progressPos_ = position;
  window_.ShowProgress(progressPos_, progressUpper_);
}

void CExplorerDlg::ShowMessage(const std::string& text, MessageIcon icon) {
  // Workers call this too; the box always opens on the window's thread.
  OnWindowThread([&] { window_.MessageBox(text, icon); });
}

void CExplorerDlg::UpdateData() {
  window_.ShowFields(Fields());
}

void CExplorerDlg::UpdateCommandStates() {
  const bool idle = !workerRunning_;
  window_.EnableCommand(cmd::kOpen, idle);
  window_.EnableCommand(cmd::kOpenWithLayout, idle);
  window_.EnableCommand(cmd::kBrowseButton, idle);
  window_.EnableCommand(cmd::kClose, idle && archiveCommandsEnabled_);
  window_.EnableCommand(cmd::kExtract, idle && archiveCommandsEnabled_);
  window_.EnableCommand(cmd::kExtractTo, idle && archiveCommandsEnabled_);
  window_.EnableCommand(cmd::kRebuild, idle && archiveCommandsEnabled_);
  window_.EnableCommand(cmd::kVerify, idle && archiveCommandsEnabled_);
  window_.EnableCommand(cmd::kReplaceEntry, idle && archiveCommandsEnabled_);
  window_.EnableCommand(cmd::kBack, idle && !outer_.empty());
  window_.EnableCommand(cmd::kSelectAll, idle);
  window_.EnableCommand(cmd::kUnselectAll, idle);
  window_.EnableCommand(cmd::kSelectMaster, idle);
  // The menu item and the button are one command: greyed alike until a master is chosen.
  window_.EnableCommand(cmd::kRelink, idle && relinkEnabled_);
  window_.EnableCommand(cmd::kSortHeader, idle);
  window_.EnableCommand(cmd::kSelectMasterButton, idle && selectMasterEnabled_);
  window_.EnableCommand(cmd::kRelinkButton, idle && relinkEnabled_);
  window_.EnableCommand(cmd::kCancel, !idle);
}

void CExplorerDlg::OnCancel() {
  if (workerRunning_) cancelRequested_ = true;
}

bool CExplorerDlg::MayStart() {
  if (!workerRunning_) return true;
  ShowMessage(kBusyMessage, MessageIcon::kExclamation);
  return false;
}

EntryList CExplorerDlg::WorkerRows() {
  return OnWindowThread([this] {
    EntryList rows = table_.Entries().Copy();
    PrepareProgress();
    return rows;
  });
}

void CExplorerDlg::StartWorker(std::function<void()> procedure) {
  // The note of a cancelled job would otherwise stand beside the next one's outcome.
  if (cancelRequested_.exchange(false)) ShowNotice("");
  workerRunning_ = true;
  UpdateCommandStates();
  window_.StartWorker([this, procedure = std::move(procedure)] {
    // A failure the procedure could not report itself ends it with a message, not the program.
    try {
      procedure();
    } catch (const std::bad_alloc&) {
      ShowMessage("Out of memory: the operation was stopped.");
    } catch (const std::exception& e) {
      ShowMessage(std::string("The operation was stopped: ") + e.what());
    }
    OnWindowThread([this] {
      workerRunning_ = false;
      UpdateCommandStates();
    });
  });
}

void CExplorerDlg::OnListColumnClick(int column) {
  if (!MayStart()) return;
  sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
  sortColumn_ = column;
  rowsSorted_ = true;
  SortRows(column, sortAscending_, 0, table_.RowCount() - 1);
}

bool CExplorerDlg::SortRows(int column, bool ascending, int low, int high) {
  if (column < 0 || column >= kColumnCount) return false;
  if (high == -1) high = table_.RowCount() - 1;
  if (high <= low) return false;
  table_.Sort(column, ascending, low, high);
  return true;
}

}  // namespace kavix
