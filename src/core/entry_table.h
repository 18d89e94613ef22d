// The entry table: the one store of entry data. Readers fill it once per opening; extraction,
// rebuild and relink read the entries back from its text columns, check marks and selection.
// Every call happens on the window's thread; views observe it instead of keeping a copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavix {

enum Column : int {
  kColNumber = 0,
  kColName = 1,
  kColStart = 2,
  kColSize = 3,
  kColPos = 4,
  kColSizeText = 5,
  kColStatus = 6,
  kColType = 7,
  kColumnCount = 8,
};

struct ColumnInfo {
  const char* header;
  int width;
};
extern const std::array<ColumnInfo, kColumnCount> kColumns;

// One part of a file that a disc image records in several extents.
struct FileExtent {
  std::uint64_t start;
  std::uint64_t size;
  std::uint64_t pos;  // its directory record
};

struct EntryRow {
  std::array<std::string, kColumnCount> texts;
  // Where the entry's file lies inside the extraction folder, when that is not what its name
  // makes (a disc image's file in nested folders); "/" or "\\" separate folders.
  std::string path;
  // For a file recorded in several extents, every part in order (each part's row holds the same
  // list); none for an entry in one piece.
  std::shared_ptr<const std::vector<FileExtent>> extents;
  // Listed, but no file stands for it (a ZIP's folder member): extraction writes nothing for
  // it, and rebuild and verify look for no file.
  bool noFile = false;
  bool checked = false;
  bool selected = false;
};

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
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Replaces the whole content at once, as a reader that orders its rows itself does.
  void Assign(std::vector<EntryRow> rows);

  const std::string& Text(int row, int column) const;
  void SetText(int row, int column, std::string text);
  bool Checked(int row) const { return rows_.at(row).checked; }
  void SetChecked(int row, bool checked);
  void SetAllChecked(bool checked);
  bool Selected(int row) const { return rows_.at(row).selected; }
  void SetSelected(int row, bool selected);
  // The first selected row after `after` (-1 to start at the top), or -1.
  int NextSelected(int after) const;
  int SelectedCount() const;
  int CheckedCount() const;
  // Exchanges two rows with their texts, check marks and selection.
  void SwapRows(int a, int b);

  const EntryRow& Row(int row) const { return rows_.at(row); }

 private:
  void Changed(int first, int last);

  std::vector<EntryRow> rows_;
  EntryTableObserver* observer_ = nullptr;
};

}  // namespace kavix
