// Entries as a listing finds them: typed numbers and names, kept compactly so that a table of
// millions of tiny records costs a few words each. The eight column texts are made only when
// they are shown, logged or compared, by one formatting function per column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bulk_memory.h"
#include "core/index_iterator.h"
#include "core/made_up_name.h"
#include "core/name_encoding.h"
#include "core/packed_column.h"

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
  std::string name;          // the archive's bytes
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
  // The disc holds the file compressed (zisofs): Start and Size are the stored bytes, and its
  // file is their uncompressed contents.
  bool zisofs = false;
  bool checked = false;
  bool selected = false;
  EntryStatus status = EntryStatus::kNone;
  // The name as text in the listing's name encoding, when that is not its bytes; empty for a
  // name of plain ASCII, or of UTF-8 taken as UTF-8. A reader sets it for a name whose text the
  // archive itself gives (even when it is the same as the bytes): the name encoding then does
  // not apply to it.
  std::string text;
  // Some byte of the name did not decode: `text` shows it as "%" and two hexadecimal digits.
  bool nameUndecoded = false;
};

// The text an entry's name shows and makes paths from.
inline const std::string& EntryNameText(const Entry& entry) {
  return entry.text.empty() ? entry.name : entry.text;
}

// The entries of one listing, in one compact store: a column per field, each number in as few
// bytes as the listing's largest needs, every name and path in blocks of text beside them, types
// kept once each, and names made from the running number stored not at all.
class EntryList {
 public:
  EntryList() = default;
  // Moved, never copied by accident: a table may hold millions of entries (see Copy).
  EntryList(EntryList&&) = default;
  EntryList& operator=(EntryList&&) = default;
  // The rows of entries made one by one, as an operation takes them.
  EntryList(const std::vector<Entry>& entries);  // NOLINT: converts on purpose
  // A copy with every entry's flags, for an operation that works while the window's table stays
  // usable.
  EntryList Copy() const;

  // Room for a text a column or a made-up name is formatted into.
  using TextBuffer = std::array<char, 64>;

  std::size_t Count() const { return number_.Size(); }
  bool Empty() const { return Count() == 0; }
  // How many rows are checked, read from the marks alone.
  std::size_t CheckedCount() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < Count(); ++i) n += Checked(i) ? 1 : 0;
    return n;
  }
  void Reserve(std::size_t count);
  void Clear();
  void Add(const Entry& entry);
  Entry Get(std::size_t i) const;
  // Every entry, in order, for an operation that works on a copy.
  std::vector<Entry> All() const;

  // Read as a sequence of entries, each made when it is asked for.
  using Iterator = IndexIterator<EntryList, Entry>;
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, Count()}; }
  std::size_t size() const { return Count(); }
  Entry operator[](std::size_t i) const { return Get(i); }

  // The layout's made-up names (see made_up_name.h), made from each entry's running number: an
  // entry added with exactly the name its number makes stores none. A prefix and suffix that
  // could not fit a TextBuffer, or that hold a folder separator, are not taken (the names are
  // then stored as they are).
  void SetMadeUpNames(const MadeUpNames& names);
  // Whether every entry's name is the one its number makes, with no path of its own, and no two
  // numbers are equal: then no two entries' files can meet.
  bool AllNamesNumbered() const { return numbered_ == Count() && numbersDistinct_; }

  // Makes the text of every name in `choice`, or for kAuto in what NameEncodingGuess takes from
  // the names, with `fallback` as its last choice. Only a name whose text is not its bytes stores
  // one, so an archive of ASCII names costs nothing here. A row that came with its text (the
  // archive itself says what the name is, as a ZIP's UTF-8 flag does) keeps it and plays no
  // part in the guess.
  void DecodeNames(NameEncoding choice, NameEncoding fallback = NameEncodingGuess::kFallback);
  // The encoding the names' texts were made in (not the texts rows came with): UTF-8 while
  // DecodeNames did not run.
  NameEncoding NameEncodingUsed() const { return nameEncoding_; }
  // For a reader that decoded the names its paths are made of itself (a disc image's Rock Ridge
  // names).
  void SetNameEncodingUsed(NameEncoding encoding) { nameEncoding_ = encoding; }

  std::uint32_t Number(std::size_t i) const { return static_cast<std::uint32_t>(number_.Get(i)); }
  // The name's bytes, viewed where they are stored or made in `buffer`.
  std::string_view Name(std::size_t i, TextBuffer& buffer) const;
  // The name as text (see DecodeNames): what the File Name column shows and paths are made from.
  std::string_view NameText(std::size_t i, TextBuffer& buffer) const;
  bool HasNameText(std::size_t i) const { return !shown_.Empty() && shown_.Get(i) != 0; }
  // Whether some byte of the name did not decode (its text shows it escaped).
  bool NameUndecoded(std::size_t i) const { return HasNameText(i) && (shown_.Get(i) & 1) != 0; }
  std::uint64_t Start(std::size_t i) const { return start_.Get(i); }
  std::uint64_t Size(std::size_t i) const { return size_.Get(i); }
  std::uint64_t Pos(std::size_t i) const { return pos_.Get(i); }
  std::string_view Type(std::size_t i) const;
  // The path the reader or AssignEntryPaths gave; empty when the name makes it. Viewed where it
  // is stored, or joined in `joined` from the folder it shares with other rows and its own part.
  std::string_view Path(std::size_t i, std::string& joined) const;
  bool HasPath(std::size_t i) const { return !path_.Empty() && path_.Get(i) != 0; }
  // The text the entry's file is found by: its path when it has one, else its name's text.
  std::string_view PathText(std::size_t i, TextBuffer& buffer, std::string& joined) const;
  const FileExtents& Extents(std::size_t i) const;
  bool NoFile(std::size_t i) const { return (state_[i] & kNoFile) != 0; }
  bool Zisofs(std::size_t i) const { return (state_[i] & kZisofs) != 0; }
  bool Checked(std::size_t i) const { return (state_[i] & kChecked) != 0; }
  bool Selected(std::size_t i) const { return (state_[i] & kSelected) != 0; }
  EntryStatus Status(std::size_t i) const {
    return static_cast<EntryStatus>(state_[i] >> kStatusShift);
  }

  void SetPath(std::size_t i, std::string_view path);
  // Points the entry at other data, as relink does.
  void SetPlace(std::size_t i, std::uint64_t start, std::uint64_t size);
  void SetChecked(std::size_t i, bool on) { SetFlag(i, kChecked, on); }
  void SetSelected(std::size_t i, bool on) { SetFlag(i, kSelected, on); }
  void SetStatus(std::size_t i, EntryStatus status);
  void Swap(std::size_t a, std::size_t b);
  // Reverses the order of the entries in [first, last).
  void Reverse(std::size_t first, std::size_t last);

  // Whether the large columns may grow in huge pages: faster to fill, but each is resident whole,
  // so only for a listing large enough that a 2 MiB step is small beside its archive.
  void SetHugePages(bool on) { hugePages_ = on; }

  // Whether an empty entry's Size[Bytes] text is "0 KB" (else "1 KB"), as the layout shows it.
  void SetZeroShowsZero(bool on) { zeroShowsZero_ = on; }
  bool ZeroShowsZero() const { return zeroShowsZero_; }

  // Column `column`'s text of entry i.
  std::string Text(std::size_t i, int column) const;
  // The same text without allocating: numbers and made-up names are formatted into `buffer`,
  // stored names and types are viewed where they lie.
  std::string_view TextView(std::size_t i, int column, TextBuffer& buffer) const;

 private:
  // The low bits of an entry's state; its status lies above them.
  enum Flag : std::uint8_t {
    kChecked = 1,
    kSelected = 2,
    kNoFile = 4,
    kNumbered = 8,
    kZisofs = 16
  };
  static constexpr int kStatusShift = 5;
  void SetFlag(std::size_t i, Flag flag, bool on) {
    state_[i] = static_cast<std::uint8_t>(on ? state_[i] | flag : state_[i] & ~flag);
  }
  // Where a text is stored, after its length (0 for no text at all).
  std::uint64_t StoreText(std::string_view text);
  std::string_view TextAt(std::uint64_t where) const;
  // Where a path is stored: the folder it shares with the path stored before it, then the rest.
  std::uint64_t StorePath(std::string_view path);
  // Room in the last block for n bytes more.
  char* TextRoom(std::size_t n, std::uint64_t& where);
  std::uint64_t TypeId(std::string_view type);
  // Every number column; the text and extents columns are empty while no entry uses them.
  std::array<PackedColumn*, 9> Columns();

  // What the large columns and the text blocks are cut from; made with the first entry
  // (and again after a move), declared first so that it goes last.
  std::unique_ptr<BulkMemory> bulk_;
  BulkMemory& Bulk();
  PackedColumn number_;
  PackedColumn start_;
  PackedColumn size_;
  PackedColumn pos_;
  PackedColumn type_;  // an index into types_
  PackedColumn text_;  // where the name lies (see StoreText); empty while no name is stored
  PackedColumn path_;  // where the path lies (see StorePath); empty while none has one
  // Where the name's text lies, shifted left by one above the NameUndecoded bit; empty while
  // every name is its own text.
  PackedColumn shown_;
  PackedColumn extents_;  // 1 + an index into extentLists_; empty while no entry has extents
  std::vector<std::uint8_t> state_;
  // Texts in blocks of bulk_ that never move once written, so growing costs no copy of what is
  // stored.
  std::vector<char*> blocks_;
  std::size_t blockUsed_ = 0;
  std::size_t blockSize_ = 0;
  // The folder part of the path stored last, which the next path shares when it is the same:
  // rows of one folder come together, so a deep folder's text is stored once, not per row.
  std::uint64_t lastFolder_ = 0;
  std::deque<std::string> types_;  // a deque, so views of its texts stay valid as it grows
  std::unordered_map<std::string, std::uint32_t> typeIds_;
  std::vector<FileExtents> extentLists_;
  MadeUpNames madeUp_{{}, 0, {}, 0};  // digits 0: none set
  std::size_t numbered_ = 0;          // entries whose name their number makes, with no path
  std::size_t nonAscii_ = 0;          // entries whose name's bytes are not all ASCII
  NameEncoding nameEncoding_ = NameEncoding::kUtf8;
  bool numbersDistinct_ = true;  // the numbers rose as entries were added
  bool zeroShowsZero_ = false;
  bool hugePages_ = false;
};

}  // namespace kavix
