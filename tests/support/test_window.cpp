/*
 * Collects, in order, the texts of a TestWindow's recorded messages and of one table column, so
 * tests compare plain lists.
 */
#include "support/test_window.h"

namespace kavix::test {

std::vector<std::string> TestWindow::MessageTexts() const {
  std::vector<std::string> texts;
  for (const auto& m : messages) texts.push_back(m.text);
  return texts;
}

std::vector<std::string> Explorer::ColumnTexts(int column) const {
  std::vector<std::string> texts;
  for (int r = 0; r < dlg.Table().RowCount(); ++r) texts.push_back(dlg.Table().Text(r, column));
  return texts;
}

}  // namespace kavix::test
