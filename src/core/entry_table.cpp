#include "core/entry_table.h"

#include <algorithm>
#include <utility>

namespace kavix {

const std::array<ColumnInfo, kColumnCount> kColumns = {{
    {"", 40},
    {"File Name", 100},
    {"Start[Hex]", 80},
    {"Size[Hex]", 80},
    {"Pos", 80},
    {"Size[Bytes]", 80},
    {"Status", 70},
    {"Type", 40},
}};

void EntryTable::Clear() {
  rows_.clear();
  if (observer_) observer_->TableReset();
}

void EntryTable::Assign(std::vector<EntryRow> rows) {
  rows_ = std::move(rows);
  if (observer_) observer_->TableReset();
}

const std::string& EntryTable::Text(int row, int column) const {
  static const std::string kEmpty;
  if (column < 0 || column >= kColumnCount) return kEmpty;
  return rows_.at(row).texts[column];
}

void EntryTable::SetText(int row, int column, std::string text) {
  if (column < 0 || column >= kColumnCount) return;
  rows_.at(row).texts[column] = std::move(text);
  Changed(row, row);
}

void EntryTable::SetChecked(int row, bool checked) {
  rows_.at(row).checked = checked;
  Changed(row, row);
}

void EntryTable::SetAllChecked(bool checked) {
  for (auto& r : rows_) r.checked = checked;
  if (!rows_.empty()) Changed(0, RowCount() - 1);
}

void EntryTable::SetSelected(int row, bool selected) {
  rows_.at(row).selected = selected;
  Changed(row, row);
}

int EntryTable::NextSelected(int after) const {
  for (int i = std::max(after + 1, 0); i < RowCount(); ++i)
    if (rows_[i].selected) return i;
  return -1;
}

int EntryTable::SelectedCount() const {
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const EntryRow& r) { return r.selected; }));
}

int EntryTable::CheckedCount() const {
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const EntryRow& r) { return r.checked; }));
}

void EntryTable::SwapRows(int a, int b) {
  std::swap(rows_.at(a), rows_.at(b));
  Changed(std::min(a, b), std::max(a, b));
}

void EntryTable::Changed(int first, int last) {
  if (observer_) observer_->RowsChanged(first, last);
}

}  // namespace kavix
