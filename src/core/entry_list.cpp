/*
 * Holds a listing's rows as columns. Number, start, size, pos and type id are PackedColumns that
 * every row pushes to. text_, shown_, path_ and extents_ stay empty until some row needs them.
 * Texts are length-prefixed in blocks taken from BulkMemory and found by a 64-bit place, where 0
 * means none. Each row's flags and status are packed into one byte of state_. A name equal to the
 * made-up name for its number is not stored and is rebuilt when read. DecodeNames adds display
 * texts to shown_, whose low bit marks a name that did not decode.
 */
#include "core/entry_list.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "core/hex.h"

namespace kavix {

namespace {
// The blocks of texts, cut from the bulk memory the large columns grow in.
constexpr std::size_t kBlockSize = 512 * 1024;
}  // namespace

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

const char* StatusText(EntryStatus status) {
  switch (status) {
    case EntryStatus::kNone:
      return "";
    case EntryStatus::kExtracted:
      return "Extracted";
    case EntryStatus::kFileAdded:
      return "File Added";
    case EntryStatus::kFileWritten:
      return "File Written";
    case EntryStatus::kFileMoved:
      return "File Moved";
  }
  // A value outside the enum also gives an empty text.
  return "";
}

namespace {
// A length before its text: seven bits a byte, low bits first, the high bit set on all but the
// last byte.
std::size_t PutLength(char* out, std::size_t n) {
  // For 300, the bytes are 0xAC then 0x02, and 2 is returned.
  std::size_t k = 0;
  for (; n >= 0x80; n >>= 7) out[k++] = static_cast<char>(0x80 | (n & 0x7F));
  out[k++] = static_cast<char>(n);
  return k;
}
// Reads a length written by PutLength and moves `at` past it; 0xAC 0x02 gives 0x2C plus 2 shifted
// by 7, which is 300.
std::size_t GetLength(const char*& at) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    n |= std::size_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return n;
  }
}
// A 64-bit value at seven bits a byte takes at most ten bytes.
constexpr std::size_t kLengthRoom = 10;
// Where a text lies: its block above 21 bits, its offset in the block below, plus one so that 0
// says "none". A block holds up to 512 KiB, and a longer text has one of its own from offset 0.
constexpr int kBlockShift = 21;
}  // namespace

// Made on first need, so an empty list maps no memory. Each column is then pointed at it to grow
// in.
BulkMemory& EntryList::Bulk() {
  if (!bulk_) {
    bulk_ = std::make_unique<BulkMemory>(hugePages_);
    for (PackedColumn* column : Columns()) column->GrowIn(bulk_.get());
  }
  return *bulk_;
}

void EntryList::Reserve(std::size_t count) {
  Bulk();
  number_.Reserve(count);
  start_.Reserve(count);
  size_.Reserve(count);
  pos_.Reserve(count);
  type_.Reserve(count);
  state_.reserve(count);
}

// The move-assigned default list drops bulk_ and with it every block. Only these two settings
// survive; madeUp_ and nameEncoding_ return to their defaults.
void EntryList::Clear() {
  // Gives the memory back, not only the entries.
  const bool zeroShowsZero = zeroShowsZero_;
  const bool hugePages = hugePages_;
  *this = EntryList();
  zeroShowsZero_ = zeroShowsZero;
  hugePages_ = hugePages;
}

void EntryList::SetMadeUpNames(const MadeUpNames& names) {
  const auto separator = [](std::string_view t) { return t.find_first_of("\\/") != t.npos; };
  // An unusable setting is ignored and the previous one kept. Digits must fit kMadeUpDigitsRoom,
  // the whole name must fit a TextBuffer, and neither part may hold a separator.
  if (names.digits < 1 || static_cast<std::size_t>(names.digits) > kMadeUpDigitsRoom ||
      names.prefix.size() + names.suffix.size() + kMadeUpDigitsRoom >
          std::tuple_size_v<TextBuffer> ||
      separator(names.prefix) || separator(names.suffix))
    return;
  madeUp_ = names;
}

char* EntryList::TextRoom(std::size_t n, std::uint64_t& where) {
  // The unused tail of the previous block is left behind. The place packs block index and offset:
  // block 1, offset 100 gives (1 << 21 | 100) + 1.
  if (blocks_.empty() || blockSize_ - blockUsed_ < n) {
    // A text longer than a block gets a block of its own size.
    blockSize_ = std::max(kBlockSize, n);
    blocks_.push_back(reinterpret_cast<char*>(Bulk().Take(blockSize_)));
    blockUsed_ = 0;
  }
  where = ((static_cast<std::uint64_t>(blocks_.size() - 1) << kBlockShift) | blockUsed_) + 1;
  return blocks_.back() + blockUsed_;
}

// Asks for room for the longest possible length prefix but advances only by what was written;
// "abc" uses 4 bytes.
std::uint64_t EntryList::StoreText(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t where = 0;
  char* const at = TextRoom(kLengthRoom + text.size(), where);
  char* out = at + PutLength(at, text.size());
  std::memcpy(out, text.data(), text.size());
  blockUsed_ += static_cast<std::size_t>(out + text.size() - at);
  return where;
}

std::string_view EntryList::TextAt(std::uint64_t where) const {
  if (where == 0) return {};
  const char* at =
      blocks_[(where - 1) >> kBlockShift] + ((where - 1) & ((std::uint64_t{1} << kBlockShift) - 1));
  const std::size_t length = GetLength(at);
  return {at, length};
}

// Consecutive paths in the same folder share one stored folder text. "a/b/c.bin" and then
// "a/b/d.bin" store "a/b/" once, and each record holds the folder's place, then the length and
// bytes of "c.bin" or "d.bin".
std::uint64_t EntryList::StorePath(std::string_view path) {
  if (path.empty()) return 0;
  const std::size_t cut = path.find_last_of("/\\") + 1;  // 0 when it has no folder
  const std::string_view folder = path.substr(0, cut);
  if (folder.empty())
    lastFolder_ = 0;
  else if (TextAt(lastFolder_) != folder)
    lastFolder_ = StoreText(folder);
  const std::string_view rest = path.substr(cut);
  std::uint64_t where = 0;
  char* const at = TextRoom(2 * kLengthRoom + rest.size(), where);
  char* out = at + PutLength(at, lastFolder_);
  out += PutLength(out, rest.size());
  std::memcpy(out, rest.data(), rest.size());
  blockUsed_ += static_cast<std::size_t>(out + rest.size() - at);
  return where;
}

// Id 0 is the empty type. Equal type texts share one id, which indexes types_.
std::uint64_t EntryList::TypeId(std::string_view type) {
  if (types_.empty()) types_.emplace_back();  // id 0: no type
  if (type.empty()) return 0;
  const auto [it, added] =
      typeIds_.try_emplace(std::string(type), static_cast<std::uint32_t>(types_.size()));
  if (added) types_.push_back(it->first);
  return it->second;
}

void EntryList::Add(const Entry& entry) {
  Bulk();
  const std::size_t i = Count();
  // Cleared once a number is not greater than the previous one, so true means the numbers rose
  // strictly.
  if (i > 0 && entry.number <= Number(i - 1)) numbersDistinct_ = false;
  bool numbered = false;
  // Only a row with no path is checked. A match stores no name and sets kNumbered, and Name
  // rebuilds the name from the number.
  if (madeUp_.digits > 0 && entry.path.empty()) {
    TextBuffer made;
    numbered = std::string_view(made.data(), PutMadeUpName(madeUp_, entry.number, made.data())) ==
               entry.name;
  }
  const std::uint64_t where = StoreText(numbered ? std::string_view() : entry.name);
  // The column is sized for the rows before on its first stored place; from then on every row
  // pushes one, keeping the column aligned with the rows.
  if (where != 0 && text_.Empty()) text_.Resize(i);
  if (!text_.Empty() || where != 0) text_.Push(where);
  if (where != 0 && !IsAsciiName(entry.name)) ++nonAscii_;
  const std::uint64_t textWhere = StoreText(entry.text);
  // The place moves up a bit to make room for the undecoded flag: place 5 with the flag set
  // becomes 11.
  const std::uint64_t shownWhere = textWhere == 0 ? 0 : textWhere << 1 | entry.nameUndecoded;
  if (shownWhere != 0 && shown_.Empty()) shown_.Resize(i);
  if (!shown_.Empty() || shownWhere != 0) shown_.Push(shownWhere);
  const std::uint64_t pathWhere = StorePath(entry.path);
  if (pathWhere != 0 && path_.Empty()) path_.Resize(i);
  if (!path_.Empty() || pathWhere != 0) path_.Push(pathWhere);
  if (entry.extents) {
    extentLists_.push_back(entry.extents);
    if (extents_.Empty()) extents_.Resize(i);
    // Holds the index into extentLists_ plus one; 0 means no extents.
    extents_.Push(extentLists_.size());
  } else if (!extents_.Empty()) {
    extents_.Push(0);
  }
  type_.Push(TypeId(std::string_view(entry.type)));
  number_.Push(entry.number);
  start_.Push(entry.start);
  size_.Push(entry.size);
  pos_.Push(entry.pos);
  state_.push_back(static_cast<std::uint8_t>(
      (entry.checked ? kChecked : 0) | (entry.selected ? kSelected : 0) |
      (entry.noFile ? kNoFile : 0) | (numbered ? kNumbered : 0) | (entry.zisofs ? kZisofs : 0) |
      static_cast<unsigned>(entry.status) << kStatusShift));
  if (numbered) ++numbered_;
}

Entry EntryList::Get(std::size_t i) const {
  Entry e;
  TextBuffer buffer;
  e.number = Number(i);
  e.name = Name(i, buffer);
  if (HasNameText(i)) e.text = TextAt(shown_.Get(i) >> 1);
  e.nameUndecoded = NameUndecoded(i);
  e.start = Start(i);
  e.size = Size(i);
  e.pos = Pos(i);
  e.type = Type(i);
  e.path = std::string(Path(i, e.path));
  e.extents = Extents(i);
  e.noFile = NoFile(i);
  e.zisofs = Zisofs(i);
  e.checked = Checked(i);
  e.selected = Selected(i);
  e.status = Status(i);
  return e;
}

EntryList::EntryList(const std::vector<Entry>& entries) {
  Reserve(entries.size());
  for (const Entry& e : entries) Add(e);
}

// Rebuilt row by row through Get and Add, so texts are stored anew and folders are shared again.
// madeUp_ is set first, so numbered names are again left unstored.
EntryList EntryList::Copy() const {
  EntryList copy;
  copy.madeUp_ = madeUp_;
  copy.zeroShowsZero_ = zeroShowsZero_;
  copy.hugePages_ = hugePages_;
  copy.nameEncoding_ = nameEncoding_;
  copy.Reserve(Count());
  for (std::size_t i = 0; i < Count(); ++i) copy.Add(Get(i));
  return copy;
}

std::vector<Entry> EntryList::All() const {
  std::vector<Entry> all;
  all.reserve(Count());
  for (std::size_t i = 0; i < Count(); ++i) all.push_back(Get(i));
  return all;
}

// A made-up name is written into `buffer`, so the view lasts only as long as the buffer.
std::string_view EntryList::Name(std::size_t i, TextBuffer& buffer) const {
  if ((state_[i] & kNumbered) != 0)
    return {buffer.data(), PutMadeUpName(madeUp_, Number(i), buffer.data())};
  return text_.Empty() ? std::string_view() : TextAt(text_.Get(i));
}

std::string_view EntryList::NameText(std::size_t i, TextBuffer& buffer) const {
  return HasNameText(i) ? TextAt(shown_.Get(i) >> 1) : Name(i, buffer);
}

// The first mark is the place the next stored text would take, and every text stored later gets a
// higher place. A row counts as decoded when it is not numbered and its name is not ASCII. Its
// shown text must also be absent or stored by this call, so texts a row arrived with are kept,
// while those from a failed strict pass are redone.
void EntryList::DecodeNames(NameEncoding choice, NameEncoding fallback) {
  nameEncoding_ = choice == NameEncoding::kAuto ? NameEncoding::kUtf8 : choice;
  if (nonAscii_ == 0) return;
  // Texts are stored in rising places, so those this call stores lie from `mark` on and the ones
  // rows came with before it.
  std::uint64_t mark = 0;
  TextRoom(0, mark);
  const std::size_t markBlocks = blocks_.size();
  const std::size_t markUsed = blockUsed_;
  const auto decoded = [&](std::size_t i) {
    return (state_[i] & kNumbered) == 0 && !IsAsciiName(TextAt(text_.Get(i))) &&
           (!HasNameText(i) || shown_.Get(i) >> 1 >= mark);
  };
  // Gives each such name its text in `encoding`; `strict` stops at the first name that does not
  // decode, with false.
  const auto decodeAll = [&](NameEncoding encoding, bool strict) {
    NameDecoder decoder(encoding);
    std::string text;
    for (std::size_t i = 0; i < Count(); ++i) {
      if (!decoded(i)) continue;
      const std::string_view name = TextAt(text_.Get(i));
      text.clear();
      const bool undecoded = !decoder.AppendText(text, name);
      if (undecoded && strict) return false;
      // A decoding identical to the name stores nothing and leaves the row with no shown text.
      const std::uint64_t where = text == name ? 0 : StoreText(text) << 1 | undecoded;
      if (shown_.Empty()) {
        if (where == 0) continue;
        shown_.Resize(Count());
      }
      shown_.Set(i, where);
    }
    return true;
  };
  if (choice != NameEncoding::kAuto) {
    decodeAll(choice, false);
    return;
  }
  // NameEncodingGuess's rule, in the order that converts each name once: names valid in UTF-8
  // are their own text, known without a conversion. Otherwise the Shift-JIS texts are kept as they
  // are made, and when a name does not decode (or none holds a double-byte character) every name
  // is made again in the fallback, over the place they took.
  bool utf8 = true;
  for (std::size_t i = 0; utf8 && i < Count(); ++i)
    utf8 = !decoded(i) || IsValidUtf8(TextAt(text_.Get(i)));
  // Every such name is valid UTF-8, so nothing is stored and nameEncoding_ stays kUtf8.
  if (utf8) return;
  // Stops at the first name that fails, leaving Shift-JIS texts on the rows before it; their
  // places are at or past mark, so the fallback pass redoes them.
  bool shiftJis = decodeAll(NameEncoding::kShiftJis, true);
  if (shiftJis) {
    shiftJis = false;
    // Even when all names decode, Shift-JIS is chosen only if some name holds a double-byte
    // character.
    for (std::size_t i = 0; !shiftJis && i < Count(); ++i)
      shiftJis = decoded(i) && NameEncodingGuess::HoldsDoubleByte(TextAt(text_.Get(i)));
  }
  nameEncoding_ = shiftJis ? NameEncoding::kShiftJis : fallback;
  if (shiftJis) return;
  // Reuses the room of the Shift-JIS texts when they all went into the block that was current at
  // the mark. If a new block was opened since, they stay in place and the fallback texts follow
  // them.
  if (blocks_.size() == markBlocks) blockUsed_ = markUsed;
  decodeAll(fallback, false);
}

// `joined` is used only for a path with a folder, and the returned view then points into it.
std::string_view EntryList::Path(std::size_t i, std::string& joined) const {
  if (!HasPath(i)) return {};
  const std::uint64_t where = path_.Get(i);
  const char* at =
      blocks_[(where - 1) >> kBlockShift] + ((where - 1) & ((std::uint64_t{1} << kBlockShift) - 1));
  const std::uint64_t folder = GetLength(at);
  const std::size_t length = GetLength(at);
  if (folder == 0) return {at, length};
  joined.assign(TextAt(folder));
  joined.append(at, length);
  return joined;
}

std::string_view EntryList::Type(std::size_t i) const {
  return types_.empty() ? std::string_view() : std::string_view(types_[type_.Get(i)]);
}

std::string_view EntryList::PathText(std::size_t i, TextBuffer& buffer, std::string& joined) const {
  return HasPath(i) ? Path(i, joined) : NameText(i, buffer);
}

// A row without extents gets one shared empty list.
const FileExtents& EntryList::Extents(std::size_t i) const {
  static const FileExtents kNone;
  const std::uint64_t k = extents_.Empty() ? 0 : extents_.Get(i);
  return k == 0 ? kNone : extentLists_[k - 1];
}

// numbered_ counts numbered rows without a path: gaining a path lowers it and losing one raises
// it. The old path's bytes stay in their block.
void EntryList::SetPath(std::size_t i, std::string_view path) {
  const bool numbered = (state_[i] & kNumbered) != 0;
  const bool hadPath = HasPath(i);
  const std::uint64_t where = StorePath(path);
  if (path_.Empty()) {
    if (where == 0) return;
    path_.Resize(Count());
  }
  path_.Set(i, where);
  if (numbered && hadPath != !path.empty()) {
    if (path.empty())
      ++numbered_;
    else
      --numbered_;
  }
}

void EntryList::SetPlace(std::size_t i, std::uint64_t start, std::uint64_t size) {
  start_.Set(i, start);
  size_.Set(i, size);
}

void EntryList::SetStatus(std::size_t i, EntryStatus status) {
  // Keeps the flag bits below kStatusShift and replaces the status bits above them.
  state_[i] = static_cast<std::uint8_t>((state_[i] & ((1u << kStatusShift) - 1)) |
                                        static_cast<unsigned>(status) << kStatusShift);
}

std::array<PackedColumn*, 9> EntryList::Columns() {
  return {&number_, &start_, &size_, &pos_, &type_, &text_, &path_, &shown_, &extents_};
}

// An empty column has no rows to swap and is skipped.
void EntryList::Swap(std::size_t a, std::size_t b) {
  for (PackedColumn* column : Columns())
    if (!column->Empty()) column->Swap(a, b);
  std::swap(state_[a], state_[b]);
}

// Reverses rows [first, last): first 2 and last 6 swap 2 with 5 and 3 with 4.
void EntryList::Reverse(std::size_t first, std::size_t last) {
  for (; first + 1 < last; ++first, --last) Swap(first, last - 1);
}

// Number, hex and size texts are written into `buffer`; the type view points into types_ and the
// status into a constant.
std::string_view EntryList::TextView(std::size_t i, int column, TextBuffer& buffer) const {
  char* out = buffer.data();
  switch (column) {
    case kColNumber:
      return {out, PutRunningNumber(out, Number(i))};
    case kColName:
      return NameText(i, buffer);
    case kColStart:
      return {out, PutHexText(out, Start(i))};
    case kColSize:
      return {out, PutHexText(out, Size(i))};
    case kColPos:
      return {out, PutHexText(out, Pos(i))};
    case kColSizeText:
      return {out, PutSizeText(out, Size(i), zeroShowsZero_)};
    case kColStatus:
      return StatusText(Status(i));
    case kColType:
      return Type(i);
    default:
      return {};
  }
}

std::string EntryList::Text(std::size_t i, int column) const {
  TextBuffer buffer;
  return std::string(TextView(i, column, buffer));
}

}  // namespace kavix
