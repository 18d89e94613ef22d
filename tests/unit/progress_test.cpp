// The progress bar over a table larger than a 16-bit range.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

TEST(ProgressTest, CountsPastSixtyFiveThousandRowsWithoutRunningRound) {
  constexpr int kRows = 70'000;
  test::TempDir dir;
  std::vector<test::AfsEntry> entries(kRows, test::AfsEntry{"e.bin", {}});
  entries[0].data = test::Pattern(10, 1);
  test::WriteFile(dir / "BIG.AFS", test::MakeAfs(entries));
  test::Explorer e;
  e.Open((dir / "BIG.AFS").string());
  ASSERT_EQ(e.dlg.Table().RowCount(), kRows);
  // Unchecked rows step the bar too, so one checked row walks it all the way.
  e.dlg.OnUnselectAll();
  e.dlg.Table().SetChecked(0, true);

  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.window.progressUpper, kRows);
  EXPECT_EQ(e.window.progress, kRows);
}

}  // namespace
}  // namespace kavix
