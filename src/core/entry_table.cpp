/*
 * Keeps the rows in one EntryList and tells an optional observer about every change. Clear, Assign
 * and Take replace the whole content and send TableReset; per-row edits and Sort send RowsChanged
 * with the inclusive range they touched. Row numbers come in as int and pass through Index, which
 * throws std::out_of_range for a negative or past-end row before the list is touched. The counts
 * and NextSelected scan every row on each call.
 */
#include "core/entry_table.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/sort_entries.h"

namespace kavix {

std::size_t EntryTable::Index(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.Count())
    throw std::out_of_range("no such row in the entry table");
  return static_cast<std::size_t>(row);
}

void EntryTable::Clear() {
  entries_.Clear();
  if (observer_) observer_->TableReset();
}

void EntryTable::Assign(EntryList entries) {
  entries_ = std::move(entries);
  if (observer_) observer_->TableReset();
}

// Assigning a fresh list after the move means the table is known to be empty, whatever the
// moved-from list holds, before the observer hears the reset.
EntryList EntryTable::Take() {
  EntryList taken = std::move(entries_);
  entries_ = EntryList();
  if (observer_) observer_->TableReset();
  return taken;
}

std::vector<Entry> EntryTable::Rows() const {
  return entries_.All();
}

std::string EntryTable::Text(int row, int column) const {
  // A bad column gives empty text rather than throwing, but a bad row still throws through Index.
  if (column < 0 || column >= kColumnCount) return {};
  return entries_.Text(Index(row), column);
}

std::array<std::string, kColumnCount> EntryTable::Texts(int row) const {
  std::array<std::string, kColumnCount> texts;
  for (int c = 0; c < kColumnCount; ++c)
    texts[static_cast<std::size_t>(c)] = entries_.Text(Index(row), c);
  return texts;
}

void EntryTable::SetChecked(int row, bool checked) {
  entries_.SetChecked(Index(row), checked);
  Changed(row, row);
}

void EntryTable::SetAllChecked(bool checked) {
  for (std::size_t i = 0; i < entries_.Count(); ++i) entries_.SetChecked(i, checked);
  // One notice covers every row; an empty table sends none, since its range would end at -1.
  if (!entries_.Empty()) Changed(0, RowCount() - 1);
}

void EntryTable::SetSelected(int row, bool selected) {
  entries_.SetSelected(Index(row), selected);
  Changed(row, row);
}

int EntryTable::NextSelected(int after) const {
  // Any negative `after` starts the scan at row 0: after = -1 starts at 0, after = 3 starts at 4.
  for (int i = std::max(after + 1, 0); i < RowCount(); ++i)
    if (entries_.Selected(static_cast<std::size_t>(i))) return i;
  return -1;
}

int EntryTable::SelectedCount() const {
  int n = 0;
  for (std::size_t i = 0; i < entries_.Count(); ++i) n += entries_.Selected(i) ? 1 : 0;
  return n;
}

int EntryTable::CheckedCount() const {
  int n = 0;
  for (std::size_t i = 0; i < entries_.Count(); ++i) n += entries_.Checked(i) ? 1 : 0;
  return n;
}

void EntryTable::SetStatus(int row, EntryStatus status) {
  entries_.SetStatus(Index(row), status);
  Changed(row, row);
}

void EntryTable::SetPlace(int row, std::uint64_t start, std::uint64_t size) {
  entries_.SetPlace(Index(row), start, size);
  Changed(row, row);
}

void EntryTable::Sort(int column, bool ascending, int low, int high) {
  // Unlike the per-row setters, a bad or one-row range returns quietly without a notice: low = 2,
  // high = 2 does nothing.
  if (low < 0 || high >= RowCount() || high <= low) return;
  SortEntries(entries_, column, ascending, low, high);
  Changed(low, high);
}

void EntryTable::Changed(int first, int last) {
  if (observer_) observer_->RowsChanged(first, last);
}

}  // namespace kavix
