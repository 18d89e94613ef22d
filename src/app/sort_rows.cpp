// Sorting by header clicks: a quicksort over the table's rows by one column's texts, compared
// byte by byte with case. Rows whose texts are equal are never swapped with each other.
#include <cstring>

#include "app/explorer_dlg.h"

namespace kavix {

namespace {
int CompareBytes(const std::string& a, const std::string& b) {
  // Texts are NUL-ended on the list control, so a NUL inside a name ends the comparison there.
  return std::strcmp(a.c_str(), b.c_str());
}
}  // namespace

void CExplorerDlg::OnListColumnClick(int column) {
  if (!MayStart()) return;
  sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
  sortColumn_ = column;
  SortRows(column, sortAscending_, 0, table_.RowCount() - 1);
}

bool CExplorerDlg::SortRows(int column, bool ascending, int low, int high) {
  if (column >= 9) return false;
  if (high == -1) high = table_.RowCount() - 1;
  if (high <= low) return false;
  const std::string pivot = table_.Text((low + high) / 2, column);
  int lo = low;
  int hi = high;
  const auto text = [&](int row) -> const std::string& { return table_.Text(row, column); };
  while (lo <= hi) {
    if (ascending) {
      while (lo < high && CompareBytes(text(lo), pivot) < 0) ++lo;
      while (hi > low && CompareBytes(text(hi), pivot) > 0) --hi;
    } else {
      while (lo < high && CompareBytes(text(lo), pivot) > 0) ++lo;
      while (hi > low && CompareBytes(text(hi), pivot) < 0) --hi;
    }
    if (lo <= hi) {
      if (CompareBytes(text(lo), text(hi)) != 0) table_.SwapRows(lo, hi);
      ++lo;
      --hi;
    }
  }
  if (low < hi) SortRows(column, ascending, low, hi);
  if (lo < high) SortRows(column, ascending, lo, high);
  return true;
}

}  // namespace kavix
