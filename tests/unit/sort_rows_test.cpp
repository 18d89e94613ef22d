/*
 * Checks how the explorer dialog sorts its list rows. Each test either fills a test::Explorer's
 * table through Fill or opens a written AFS archive, then sorts by header clicks through
 * OnListColumnClick or by calling SortRows directly, passing -1 as the high bound for the whole
 * table, and reads the column texts back. Clicks on one column alternate the direction. The dialog
 * keeps its sort column and direction across new listings, while RowsSorted tells whether the
 * current rows are in that order. ReferenceSort fixes the exact order ordinary tables must match,
 * ties included, and AdversarialNames builds an order that drives that partition into one-row
 * splits.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <functional>
#include <random>

#include "core/hex.h"
#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

// Rows numbered from 1 with the given File Name texts.
void Fill(test::Explorer& e, const std::vector<std::string>& names) {
  EntryList rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Entry row;
    row.number = static_cast<std::uint32_t>(i + 1);
    row.name = names[i];
    rows.Add(row);
  }
  // Assign replaces the table's rows, so calling Fill again on the same explorer starts a new
  // table, as later tests do.
  e.dlg.Table().Assign(std::move(rows));
}

TEST(SortRows, ClicksSortAscendingThenDescendingThenAscendingOnAnotherColumn) {
  test::Explorer e;
  Fill(e, {"b.adx", "c.adx", "a.adx"});
  e.dlg.OnListColumnClick(kColName);
  EXPECT_EQ(e.ColumnTexts(kColName), (std::vector<std::string>{"a.adx", "b.adx", "c.adx"}));
  e.dlg.OnListColumnClick(kColName);
  EXPECT_EQ(e.ColumnTexts(kColName), (std::vector<std::string>{"c.adx", "b.adx", "a.adx"}));
  e.dlg.OnListColumnClick(kColNumber);
  // The first click on a different column sorts it ascending, whatever the previous column's
  // direction; with three rows the numbers show as two digits.
  EXPECT_EQ(e.ColumnTexts(kColNumber), (std::vector<std::string>{"01", "02", "03"}));
}

TEST(SortRows, ChecksAndSelectionMoveWithTheirRows) {
  test::Explorer e;
  Fill(e, {"c", "a", "b"});
  e.dlg.Table().SetChecked(0, true);
  e.dlg.Table().SetSelected(1, true);
  e.dlg.OnListColumnClick(kColName);
  EXPECT_EQ(e.ColumnTexts(kColName), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(e.dlg.Table().Selected(0));
  // Row c was checked at index 0 and row a was selected at index 1; after sorting, a sits at 0 and
  // c at 2, and the counts show no mark was duplicated or lost.
  EXPECT_TRUE(e.dlg.Table().Checked(2));
  EXPECT_EQ(e.dlg.Table().CheckedCount(), 1);
  EXPECT_EQ(e.dlg.Table().SelectedCount(), 1);
}

TEST(SortRows, EqualTextsAreNeverSwappedButTheSortIsNotStable) {
  test::Explorer e;
  Fill(e, {"x", "x", "x"});
  EXPECT_TRUE(e.dlg.SortRows(kColName, true, 0, -1));
  EXPECT_EQ(e.ColumnTexts(kColNumber), (std::vector<std::string>{"01", "02", "03"}));

  // Other swaps can still change the order of equal rows: the row numbered 04 ends up above 02.
  Fill(e, {"b", "a", "b", "a"});
  // Traced on rows 01 b, 02 a, 03 b, 04 a: the pivot is a at index 1, the first scans stop at 01
  // and 04 and swap them, and every later meeting is between equal texts and swaps nothing.
  e.dlg.SortRows(kColName, true, 0, -1);
  EXPECT_EQ(e.ColumnTexts(kColNumber), (std::vector<std::string>{"04", "02", "03", "01"}));
}

// The sorting state lives as long as the window: a new listing comes in the layout's order, and
// a click on the column last sorted by sorts the other way.
TEST(SortRows, ANewListingComesUnsortedAndTheSortingStateStays) {
  test::TempDir dir;
  test::WriteFile(dir / "V.AFS", test::MakeAfs({{"b.adx", test::Pattern(10, 1)},
                                                {"a.adx", test::Pattern(10, 2)},
                                                {"c.adx", test::Pattern(10, 3)}}));
  test::Explorer e;
  e.Open((dir / "V.AFS").string());
  // -1 means no column: the first listing has not been sorted by anything.
  EXPECT_EQ(e.dlg.SortColumn(), -1);
  EXPECT_FALSE(e.dlg.RowsSorted());
  e.dlg.OnListColumnClick(kColName);
  e.dlg.OnListColumnClick(kColName);
  EXPECT_EQ(e.dlg.SortColumn(), kColName);
  EXPECT_FALSE(e.dlg.SortAscending());
  const std::string path = (dir / "V.AFS").string();
  // Opened again, listed again by a choice, closed.
  const std::vector<std::function<void()>> listings = {
      [&] { e.Open(path); }, [&] { e.dlg.SetNameEncoding(NameEncoding::kLatin1); },
      [&] { e.dlg.OnCloseArchive(); }};
  for (const auto& listAgain : listings) {
    e.Open(path);
    // The name column is already the sort column, so one click flips it, and every round starts
    // descending by name.
    if (e.dlg.SortAscending()) e.dlg.OnListColumnClick(kColName);  // descending by name
    listAgain();
    EXPECT_EQ(e.dlg.SortColumn(), kColName);
    EXPECT_FALSE(e.dlg.RowsSorted());
    // Closing the archive leaves no rows, so only the kept state can be checked.
    if (e.dlg.Table().RowCount() == 0) continue;
    // The rows come in the order the archive stores them, not descending, even though the state
    // still says descending.
    EXPECT_EQ(e.ColumnTexts(kColName), (std::vector<std::string>{"b.adx", "a.adx", "c.adx"}));
    // With the state descending, the next click on the same column sorts ascending.
    e.dlg.OnListColumnClick(kColName);
    EXPECT_EQ(e.ColumnTexts(kColName), (std::vector<std::string>{"a.adx", "b.adx", "c.adx"}));
    EXPECT_TRUE(e.dlg.RowsSorted());
  }
}

TEST(SortRows, NumbersSortAsText) {
  test::Explorer e;
  std::vector<std::string> names(120, "n");
  Fill(e, names);
  e.dlg.OnListColumnClick(kColNumber);
  const auto numbers = e.ColumnTexts(kColNumber);
  // Text order puts 100 to 109 between 10 and 11: ten+1 is 100, ten+10 is 109, ten+11 is 11.
  const auto ten = std::find(numbers.begin(), numbers.end(), "10");
  ASSERT_NE(ten, numbers.end());
  EXPECT_EQ(*(ten + 1), "100");
  EXPECT_EQ(*(ten + 10), "109");
  EXPECT_EQ(*(ten + 11), "11");
}

// The list's quicksort as it always was, unbounded, on (text, running number) pairs compared by
// text alone: what an ordinary table must still come out as, ties included.
using Keyed = std::vector<std::pair<std::string, std::string>>;
// Hoare partition around the middle row's text; the scans are bounded by low and high, and both
// sides recurse with no depth limit.
void ReferenceSort(Keyed& t, bool ascending, int low, int high) {
  if (high <= low) return;
  const auto at = [&](int i) -> auto& {
    return t[static_cast<std::size_t>(i)];
  };
  const std::string pivot = at((low + high) / 2).first;
  int lo = low, hi = high;
  while (lo <= hi) {
    if (ascending) {
      while (lo < high && at(lo).first < pivot) ++lo;
      while (hi > low && at(hi).first > pivot) --hi;
    } else {
      while (lo < high && at(lo).first > pivot) ++lo;
      while (hi > low && at(hi).first < pivot) --hi;
    }
    if (lo <= hi) {
      // Skipping equal texts is what leaves identical rows in place, as the all-x case expects.
      if (at(lo).first != at(hi).first) std::swap(at(lo), at(hi));
      ++lo;
      --hi;
    }
  }
  if (low < hi) ReferenceSort(t, ascending, low, hi);
  if (lo < high) ReferenceSort(t, ascending, lo, high);
}

TEST(SortRows, OrdinaryTablesSortExactlyAsTheListAlwaysDid) {
  std::mt19937 random(7);
  for (const int size : {2, 3, 17, 500, 5000}) {
    // Two keys give long runs of ties, 40 give some, and 1 << 30 makes almost every key distinct.
    for (const unsigned distinct : {2u, 40u, 1u << 30}) {
      for (const bool ascending : {true, false}) {
        SCOPED_TRACE(std::to_string(size) + " rows, " + std::to_string(distinct) + " keys");
        std::vector<std::string> names;
        Keyed expected;
        for (int i = 0; i < size; ++i) {
          names.push_back("k" + std::to_string(random() % distinct));
          // RunningNumber must give the same text as the Number column, since these pairs are
          // compared with the table's texts.
          expected.emplace_back(names.back(), RunningNumber(static_cast<std::uint32_t>(i + 1)));
        }
        test::Explorer e;
        Fill(e, names);
        e.dlg.SortRows(kColName, ascending, 0, -1);
        ReferenceSort(expected, ascending, 0, size - 1);
        Keyed got;
        for (int r = 0; r < size; ++r)
          got.emplace_back(e.dlg.Table().Text(r, kColName), e.dlg.Table().Text(r, kColNumber));
        EXPECT_EQ(got, expected);
      }
    }
  }
}

// Names ordered so that the middle row is always the smallest left: every partition then splits
// off a single row, which unbounded would nest n deep and take n² steps.
std::vector<std::string> AdversarialNames(int n) {
  std::vector<int> at(static_cast<std::size_t>(n)), value(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) at[static_cast<std::size_t>(i)] = i;
  int next = 0;
  // Each step gives the next smallest value to the row at the middle of the remaining range
  // low..n-1, then swaps that row to low, as ReferenceSort's partition does when the pivot is the
  // smallest; for n = 3 the values come out 1, 0, 2.
  for (int low = 0; low < n - 1; ++low) {
    const auto mid = static_cast<std::size_t>((low + n - 1) / 2);
    value[static_cast<std::size_t>(at[mid])] = next++;
    std::swap(at[static_cast<std::size_t>(low)], at[mid]);
  }
  // The one row left gets the largest value, n - 1.
  value[static_cast<std::size_t>(at.back())] = next;
  std::vector<std::string> names;
  char text[16];
  for (const int v : value) {
    // Six zero-padded digits make text order equal numeric order for 0 to 19999.
    std::snprintf(text, sizeof text, "%06d", v);
    names.emplace_back(text);
  }
  return names;
}

TEST(SortRows, AnOrderMadeToDefeatThePivotSortsOnASmallStack) {
  test::Explorer e;
  const int n = 20000;
  Fill(e, AdversarialNames(n));
  // Header clicks run on a thread with a 1 MiB stack, which n nested calls would overflow.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  // Without captures the lambda converts to the plain function pointer pthread_create needs.
  const auto sortByName = [](void* explorer) -> void* {
    auto& ex = *static_cast<test::Explorer*>(explorer);
    ex.dlg.OnListColumnClick(kColName);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, sortByName, &e), 0);
  // Joining waits for the sort to finish before the table is read.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const auto names = e.ColumnTexts(kColName);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(n));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.front(), "000000");
  EXPECT_EQ(names.back(), "019999");
}

TEST(SortRows, NothingToDo) {
  test::Explorer e;
  Fill(e, {"b", "a"});
  // SortRows returns false for column 9, for the one-row range 1..1 and for a one-row table.
  EXPECT_FALSE(e.dlg.SortRows(9, true, 0, -1));
  EXPECT_FALSE(e.dlg.SortRows(kColName, true, 1, 1));
  Fill(e, {"only"});
  EXPECT_FALSE(e.dlg.SortRows(kColName, true, 0, -1));
}

}  // namespace
}  // namespace kavix
