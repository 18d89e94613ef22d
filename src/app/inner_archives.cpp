// Archives inside archives: a double-click shows the archive an entry holds in place of the open
// one, and Back shows the one that holds it again, as it was left. The archives that hold the
// shown one wait on a stack with their rows, marks, sort, panes and master.
#include <string>
#include <utility>

#include "app/explorer_dlg.h"
#include "readers/open_archive.h"

namespace kavix {

std::string CExplorerDlg::ArchiveTitle() const {
  if (outer_.empty()) return session_.bareName;
  std::string title = outer_.front().session.bareName;
  for (const OuterArchive& outer : outer_) title += " > " + outer.innerPath;
  return title;
}

std::string CExplorerDlg::OutermostPath(int row) const {
  std::string path;
  for (const OuterArchive& outer : outer_) path += outer.innerPath + "/";
  return path + EntryNamePath(table_.Row(row));
}

bool CExplorerDlg::OnListDoubleClick(int row) {
  if (!MayStart()) return true;
  if (!session_.layout || row < 0 || row >= table_.RowCount()) return false;
  const Entry entry = table_.Row(row);
  if (entry.noFile) return false;
  const std::string path = EntryNamePath(entry);
  // A row that holds no archive Kavix reads is no mistake of the user's: nothing happens.
  Archive probe = InnerArchiveOf(session_, entry, path);
  if (DetectArchive(probe); !probe.layout) return false;
  std::string message;
  auto inner = OpenInnerArchive(session_, entry, path, true, message);
  if (!inner) {
    ShowMessage(message);
    return true;
  }
  OuterArchive outer{session_,    table_.Take(),  path,       panes_,
                     sortColumn_, sortAscending_, rowsSorted_};
  outer_.push_back(std::move(outer));
  session_ = std::move(inner->session);
  master_ = {};
  relinkEnabled_ = false;
  sortColumn_ = -1;
  sortAscending_ = true;
  rowsSorted_ = false;
  SetPaneText(0, "");
  SetPaneText(1, std::to_string(inner->entries.Count()) + " Files");
  SetPaneText(2, "");
  SetPaneText(3, std::to_string(session_.inside ? session_.inside->length : 0) + " Bytes");
  table_.Assign(std::move(inner->entries));
  ShowNotice(inner->notice);
  SetProgressPosition(0);
  UpdateCommandStates();
  UpdateData();
  return true;
}

void CExplorerDlg::OnBack() {
  if (!MayStart() || outer_.empty()) return;
  ReturnTo(outer_.size() - 1);
}

void CExplorerDlg::ReturnTo(std::size_t depth) {
  if (depth >= outer_.size()) return;
  OuterArchive outer = std::move(outer_[depth]);
  outer_.resize(depth);
  session_ = std::move(outer.session);
  master_ = {};
  relinkEnabled_ = false;
  sortColumn_ = outer.sortColumn;
  sortAscending_ = outer.sortAscending;
  rowsSorted_ = outer.rowsSorted;
  table_.Assign(std::move(outer.entries));
  for (int pane = 0; pane < 4; ++pane) SetPaneText(pane, outer.panes.at(pane));
  ShowNotice("");
  SetProgressPosition(0);
  UpdateCommandStates();
  UpdateData();
}

bool CExplorerDlg::OutsideInnerArchive(const std::string& command) {
  if (outer_.empty()) return true;
  const std::string& outermost = outer_.front().session.bareName;
  ShowMessage(command + " works on an archive opened from its own file, and " + session_.bareName +
                  " lies inside " + outermost + ". Replace Entry... " + "writes NEW-" + outermost +
                  " with entries of " + session_.bareName + " replaced; Back returns to " +
                  outer_.back().session.bareName + ".",
              MessageIcon::kExclamation);
  return false;
}

}  // namespace kavix
