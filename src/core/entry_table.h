// The entry table: the window's one store of entries. A listing fills it once per opening; the
// table adds the check marks, the selection and the statuses the operations leave. Every call
// happens on the window's thread; views observe it instead of keeping a copy.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/entry_list.h"

namespace kavix {

// What a view needs to hear to stay in step with the store.
class EntryTableObserver {
 public:
  virtual ~EntryTableObserver() = default;
  virtual void TableReset() = 0;
  virtual void RowsChanged(int first, int last) = 0;
};

class EntryTable {
 public:
  void SetObserver(EntryTableObserver* observer) { observer_ = observer; }

  void Clear();
  int RowCount() const { return static_cast<int>(entries_.Count()); }
  // Replaces the whole content at once with what a listing found.
  void Assign(EntryList entries);
  // Hands the whole content over and leaves the table empty, as when an archive inside the
  // listed one is shown in its place and the outer rows wait to come back.
  EntryList Take();

  const EntryList& Entries() const { return entries_; }
  Entry Row(int row) const { return entries_.Get(Index(row)); }
  // Every row as it stands, for an operation that works on a copy while the table stays usable.
  std::vector<Entry> Rows() const;
  std::string Text(int row, int column) const;
  // The row's eight column texts.
  std::array<std::string, kColumnCount> Texts(int row) const;

  bool Checked(int row) const { return entries_.Checked(Index(row)); }
  void SetChecked(int row, bool checked);
  void SetAllChecked(bool checked);
  bool Selected(int row) const { return entries_.Selected(Index(row)); }
  void SetSelected(int row, bool selected);
  // The first selected row after `after` (-1 to start at the top), or -1.
  int NextSelected(int after) const;
  int SelectedCount() const;
  int CheckedCount() const;
  void SetStatus(int row, EntryStatus status);
  // Points a row at other data, as relink does.
  void SetPlace(int row, std::uint64_t start, std::uint64_t size);
  // Orders rows low to high (inclusive) by a column's texts (see SortEntries).
  void Sort(int column, bool ascending, int low, int high);

 private:
  // A row's index, checked as std::vector::at would.
  std::size_t Index(int row) const;
  void Changed(int first, int last);

  EntryList entries_;
  EntryTableObserver* observer_ = nullptr;
};

}  // namespace kavix
