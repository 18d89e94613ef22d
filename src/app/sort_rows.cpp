// Sorting by header clicks: a quicksort over the table's rows by one column's texts, compared
// byte by byte with case. Rows whose texts are equal are never swapped with each other while
// partitioning; the work stays O(n log n) and the nesting O(log n) whatever the order.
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
  // About 2·log2(n) levels: ordinary tables never reach it, an order made to defeat the pivot
  // choice does, and the rest of its range is then heap-sorted.
  int depthLimit = 2;
  for (int n = high - low + 1; n > 1; n >>= 1) depthLimit += 2;
  SortRange(column, ascending, low, high, depthLimit);
  return true;
}

void CExplorerDlg::SortRange(int column, bool ascending, int low, int high, int depthLeft) {
  const auto text = [&](int row) -> const std::string& { return table_.Text(row, column); };
  // The partition steps are the list's own, so that every ordinary table sorts as it always
  // has. Only the smaller part is sorted by a nested call and the larger one by the loop, so
  // nesting never passes log2(n).
  while (low < high) {
    if (depthLeft-- == 0) {
      HeapSortRows(column, ascending, low, high);
      return;
    }
    const std::string pivot = text((low + high) / 2);
    int lo = low;
    int hi = high;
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
    // The parts [low, hi] and [lo, high] are apart, so sorting them in either order gives the
    // same rows.
    if (hi - low < high - lo) {
      if (low < hi) SortRange(column, ascending, low, hi, depthLeft);
      low = lo;
    } else {
      if (lo < high) SortRange(column, ascending, lo, high, depthLeft);
      high = hi;
    }
  }
}

// Finishes a range that partitioning could not split well, in O(n log n) whatever its order.
// Unlike the partition steps it may swap rows with equal texts, so ties can come out in
// another order than the quicksort alone would leave them.
void CExplorerDlg::HeapSortRows(int column, bool ascending, int low, int high) {
  const auto before = [&](int a, int b) {
    const int c = CompareBytes(table_.Text(low + a, column), table_.Text(low + b, column));
    return ascending ? c < 0 : c > 0;
  };
  const auto siftDown = [&](int root, int count) {
    for (int child = 2 * root + 1; child < count; root = child, child = 2 * root + 1) {
      if (child + 1 < count && before(child, child + 1)) ++child;
      if (!before(root, child)) return;
      table_.SwapRows(low + root, low + child);
    }
  };
  const int count = high - low + 1;
  for (int root = count / 2 - 1; root >= 0; --root) siftDown(root, count);
  for (int end = count - 1; end > 0; --end) {
    table_.SwapRows(low, low + end);
    siftDown(0, end);
  }
}

}  // namespace kavix
