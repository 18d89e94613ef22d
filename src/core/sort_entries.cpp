#include "core/sort_entries.h"

#include <algorithm>
#include <string>

namespace kavix {

namespace {

// strcmp over the texts: the list control holds NUL-ended texts, so a NUL inside a name ends
// the comparison there.
int CompareBytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  if (a.size() == b.size()) return 0;
  if (a.size() < b.size()) return b[n] == '\0' ? 0 : -1;
  return a[n] == '\0' ? 0 : 1;
}

class Sorter {
 public:
  Sorter(EntryList& entries, int column, bool ascending)
      : entries_(entries), column_(column), ascending_(ascending) {}

  void Range(int low, int high, int depthLeft) {
    // The partition steps are the list's own, so that every ordinary table sorts as it always
    // has. Only the smaller part is sorted by a nested call and the larger one by the loop, so
    // nesting never passes log2(n).
    while (low < high) {
      if (depthLeft-- == 0) {
        HeapSort(low, high);
        return;
      }
      const std::string pivot(Text((low + high) / 2, a_));
      int lo = low;
      int hi = high;
      while (lo <= hi) {
        if (ascending_) {
          while (lo < high && CompareBytes(Text(lo, a_), pivot) < 0) ++lo;
          while (hi > low && CompareBytes(Text(hi, a_), pivot) > 0) --hi;
        } else {
          while (lo < high && CompareBytes(Text(lo, a_), pivot) > 0) ++lo;
          while (hi > low && CompareBytes(Text(hi, a_), pivot) < 0) --hi;
        }
        if (lo <= hi) {
          if (CompareBytes(Text(lo, a_), Text(hi, b_)) != 0) Swap(lo, hi);
          ++lo;
          --hi;
        }
      }
      // The parts [low, hi] and [lo, high] are apart, so sorting them in either order gives the
      // same rows.
      if (hi - low < high - lo) {
        if (low < hi) Range(low, hi, depthLeft);
        low = lo;
      } else {
        if (lo < high) Range(lo, high, depthLeft);
        high = hi;
      }
    }
  }

  // Finishes a range that partitioning could not split well, in O(n log n) whatever its order.
  // Unlike the partition steps it may swap rows with equal texts, so ties can come out in
  // another order than the quicksort alone would leave them.
  void HeapSort(int low, int high) {
    const auto before = [&](int a, int b) {
      const int c = CompareBytes(Text(low + a, a_), Text(low + b, b_));
      return ascending_ ? c < 0 : c > 0;
    };
    const auto siftDown = [&](int root, int count) {
      for (int child = 2 * root + 1; child < count; root = child, child = 2 * root + 1) {
        if (child + 1 < count && before(child, child + 1)) ++child;
        if (!before(root, child)) return;
        Swap(low + root, low + child);
      }
    };
    const int count = high - low + 1;
    for (int root = count / 2 - 1; root >= 0; --root) siftDown(root, count);
    for (int end = count - 1; end > 0; --end) {
      Swap(low, low + end);
      siftDown(0, end);
    }
  }

 private:
  std::string_view Text(int row, EntryList::TextBuffer& buffer) const {
    return entries_.TextView(static_cast<std::size_t>(row), column_, buffer);
  }
  void Swap(int a, int b) {
    entries_.Swap(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
  }

  EntryList& entries_;
  int column_;
  bool ascending_;
  // Two texts are compared at a time; each formats into its own buffer.
  EntryList::TextBuffer a_{};
  EntryList::TextBuffer b_{};
};

}  // namespace

void SortEntries(EntryList& entries, int column, bool ascending, int low, int high) {
  if (high <= low) return;
  // About 2·log2(n) levels: ordinary tables never reach it, an order made to defeat the pivot
  // choice does, and the rest of its range is then heap-sorted.
  int depthLimit = 2;
  for (int n = high - low + 1; n > 1; n >>= 1) depthLimit += 2;
  Sorter(entries, column, ascending).Range(low, high, depthLimit);
}

}  // namespace kavix
