// Entries as a listing finds them: typed numbers and names, kept compactly so that a table of
// millions of tiny records costs a few words each. The eight column texts are made only when
// they are shown, logged or compared, by one formatting function per column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// What the last operation did with an entry (the Status column).
enum class EntryStatus : std::uint8_t { kNone, kExtracted, kFileAdded, kFileWritten, kFileMoved };
const char* StatusText(EntryStatus status);

// One part of a file that a disc image records in several extents.
struct FileExtent {
  std::uint64_t start;
  std::uint64_t size;
  std::uint64_t pos;  // its directory record
};
using FileExtents = std::shared_ptr<const std::vector<FileExtent>>;

// One entry, as readers make it and operations take it.
struct Entry {
  std::uint32_t number = 0;  // the running number the first column shows
  std::string name;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;  // where its record lies
  std::string type;
  // Where the entry's file lies inside the extraction folder, when that is not what its name
  // makes (a disc image's file in nested folders); "/" or "\\" separate folders.
  std::string path;
  // For a file recorded in several extents, every part in order (each part's entry holds the
  // same list); none for an entry in one piece.
  FileExtents extents;
  // Listed, but no file stands for it (a ZIP's folder member): extraction writes nothing for
  // it, and rebuild and verify look for no file.
  bool noFile = false;
  bool checked = false;
  bool selected = false;
  EntryStatus status = EntryStatus::kNone;
};

// The entries of one listing, in one compact store: fixed-size records, with every name, path
// and type in blocks of text beside them.
class EntryList {
 public:
  EntryList() = default;
  // Moved, never copied: a table may hold millions of entries.
  EntryList(EntryList&&) = default;
  EntryList& operator=(EntryList&&) = default;

  std::size_t Count() const { return records_.size(); }
  bool Empty() const { return records_.empty(); }
  void Reserve(std::size_t count) { records_.reserve(count); }
  void Clear();
  void Add(const Entry& entry);
  Entry Get(std::size_t i) const;

  std::uint32_t Number(std::size_t i) const { return records_[i].number; }
  std::string_view Name(std::size_t i) const;
  std::uint64_t Start(std::size_t i) const { return records_[i].start; }
  std::uint64_t Size(std::size_t i) const { return records_[i].size; }
  std::uint64_t Pos(std::size_t i) const { return records_[i].pos; }
  std::string_view Type(std::size_t i) const;
  // The path the reader or AssignEntryPaths gave; empty when the name makes it.
  std::string_view Path(std::size_t i) const;
  // The text the entry's file is found by: its path when it has one, else its name.
  std::string_view PathText(std::size_t i) const;
  const FileExtents& Extents(std::size_t i) const;
  bool NoFile(std::size_t i) const { return (records_[i].flags & kNoFile) != 0; }
  bool Checked(std::size_t i) const { return (records_[i].flags & kChecked) != 0; }
  bool Selected(std::size_t i) const { return (records_[i].flags & kSelected) != 0; }
  EntryStatus Status(std::size_t i) const { return records_[i].status; }

  void SetPath(std::size_t i, std::string_view path);
  // Points the entry at other data, as relink does.
  void SetPlace(std::size_t i, std::uint64_t start, std::uint64_t size);
  void SetChecked(std::size_t i, bool on) { SetFlag(i, kChecked, on); }
  void SetSelected(std::size_t i, bool on) { SetFlag(i, kSelected, on); }
  void SetStatus(std::size_t i, EntryStatus status) { records_[i].status = status; }
  void Swap(std::size_t a, std::size_t b) { std::swap(records_[a], records_[b]); }

  // Whether an empty entry's Size[Bytes] text is "0 KB" (else "1 KB"), as the layout shows it.
  void SetZeroShowsZero(bool on) { zeroShowsZero_ = on; }
  bool ZeroShowsZero() const { return zeroShowsZero_; }

  // Column `column`'s text of entry i.
  std::string Text(std::size_t i, int column) const;
  // The same text without allocating: numbers are formatted into `buffer`, names and types are
  // viewed where they are stored.
  using TextBuffer = std::array<char, 32>;
  std::string_view TextView(std::size_t i, int column, TextBuffer& buffer) const;

 private:
  enum Flag : std::uint8_t { kChecked = 1, kSelected = 2, kNoFile = 4 };
  struct Record {
    std::uint64_t start;
    std::uint64_t size;
    std::uint64_t pos;
    std::uint64_t text;  // where name, path and type lie, back to back, in the text blocks
    std::uint32_t number;
    std::uint32_t nameLength;
    std::uint32_t pathLength;
    std::uint32_t extents;  // 1 + its index in extents_; 0 for none
    std::uint16_t typeLength;
    EntryStatus status;
    std::uint8_t flags;
  };
  void SetFlag(std::size_t i, Flag flag, bool on) {
    records_[i].flags =
        static_cast<std::uint8_t>(on ? records_[i].flags | flag : records_[i].flags & ~flag);
  }
  // Stores the three texts back to back and returns where.
  std::uint64_t StoreTexts(std::string_view name, std::string_view path, std::string_view type);
  const char* TextAt(std::uint64_t at) const;

  std::vector<Record> records_;
  // Texts in blocks that never move once written, so growing costs no copy of what is stored.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockUsed_ = 0;
  std::size_t blockSize_ = 0;
  std::vector<FileExtents> extents_;
  bool zeroShowsZero_ = false;
};

}  // namespace kavix
