#include <gtest/gtest.h>

#include "core/hex.h"
#include "support/test_window.h"

namespace kavix {
namespace {

// Rows numbered from 1 with the given File Name texts.
void Fill(test::Explorer& e, const std::vector<std::string>& names) {
  std::vector<EntryRow> rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EntryRow row;
    row.texts[kColNumber] = RunningNumber(static_cast<std::uint32_t>(i + 1));
    row.texts[kColName] = names[i];
    rows.push_back(row);
  }
  e.dlg.Table().Assign(rows);
}

TEST(SortRows, ClicksSortAscendingThenDescendingThenAscendingOnAnotherColumn) {
  test::Explorer e;
  Fill(e, {"b.adx", "c.adx", "a.adx"});
  e.dlg.OnListColumnClick(kColName);
  EXPECT_EQ(e.ColumnTexts(kColName), (std::vector<std::string>{"a.adx", "b.adx", "c.adx"}));
  e.dlg.OnListColumnClick(kColName);
  EXPECT_EQ(e.ColumnTexts(kColName), (std::vector<std::string>{"c.adx", "b.adx", "a.adx"}));
  e.dlg.OnListColumnClick(kColNumber);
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
  e.dlg.SortRows(kColName, true, 0, -1);
  EXPECT_EQ(e.ColumnTexts(kColNumber), (std::vector<std::string>{"04", "02", "03", "01"}));
}

TEST(SortRows, NumbersSortAsText) {
  test::Explorer e;
  std::vector<std::string> names(120, "n");
  Fill(e, names);
  e.dlg.OnListColumnClick(kColNumber);
  const auto numbers = e.ColumnTexts(kColNumber);
  const auto ten = std::find(numbers.begin(), numbers.end(), "10");
  ASSERT_NE(ten, numbers.end());
  EXPECT_EQ(*(ten + 1), "100");
  EXPECT_EQ(*(ten + 10), "109");
  EXPECT_EQ(*(ten + 11), "11");
}

TEST(SortRows, NothingToDo) {
  test::Explorer e;
  Fill(e, {"b", "a"});
  EXPECT_FALSE(e.dlg.SortRows(9, true, 0, -1));
  EXPECT_FALSE(e.dlg.SortRows(kColName, true, 1, 1));
  Fill(e, {"only"});
  EXPECT_FALSE(e.dlg.SortRows(kColName, true, 0, -1));
}

}  // namespace
}  // namespace kavix
