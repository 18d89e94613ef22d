#include "core/entry_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/hex.h"

namespace kavix {

namespace {
// Below the allocator's own mapping threshold, so blocks reuse memory a reader has let go.
constexpr std::size_t kBlockSize = 64 * 1024 - 64;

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
  return "";
}

void EntryList::Clear() {
  // Gives the memory back, not only the entries.
  std::vector<Record>().swap(records_);
  std::vector<std::unique_ptr<char[]>>().swap(blocks_);
  blockUsed_ = blockSize_ = 0;
  std::vector<FileExtents>().swap(extents_);
}

std::uint64_t EntryList::StoreTexts(std::string_view name, std::string_view path,
                                    std::string_view type) {
  const std::size_t n = name.size() + path.size() + type.size();
  if (blocks_.empty() || blockSize_ - blockUsed_ < n) {
    if (blocks_.size() >= std::numeric_limits<std::uint32_t>::max())
      throw std::length_error("too many entry names");
    // A text longer than a block gets a block of its own size.
    blockSize_ = std::max(kBlockSize, n);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
    blockUsed_ = 0;
  }
  char* at = blocks_.back().get() + blockUsed_;
  std::memcpy(at, name.data(), name.size());
  std::memcpy(at + name.size(), path.data(), path.size());
  std::memcpy(at + name.size() + path.size(), type.data(), type.size());
  const std::uint64_t where = (static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | blockUsed_;
  blockUsed_ += n;
  return where;
}

const char* EntryList::TextAt(std::uint64_t at) const {
  return blocks_[at >> 32].get() + (at & 0xFFFFFFFFu);
}

void EntryList::Add(const Entry& entry) {
  Record r{};
  r.start = entry.start;
  r.size = entry.size;
  r.pos = entry.pos;
  r.number = entry.number;
  // Names, paths and types are bounded by their readers far below these widths; a type is
  // what follows a name's last dot.
  r.nameLength = static_cast<std::uint32_t>(entry.name.size());
  r.pathLength = static_cast<std::uint32_t>(entry.path.size());
  const std::string_view type = std::string_view(entry.type).substr(0, 0xFFFF);
  r.typeLength = static_cast<std::uint16_t>(type.size());
  r.text = StoreTexts(entry.name, entry.path, type);
  if (entry.extents) {
    extents_.push_back(entry.extents);
    r.extents = static_cast<std::uint32_t>(extents_.size());
  }
  r.status = entry.status;
  r.flags =
      static_cast<std::uint8_t>((entry.checked ? kChecked : 0) | (entry.selected ? kSelected : 0) |
                                (entry.noFile ? kNoFile : 0));
  records_.push_back(r);
}

Entry EntryList::Get(std::size_t i) const {
  Entry e;
  e.number = Number(i);
  e.name = Name(i);
  e.start = Start(i);
  e.size = Size(i);
  e.pos = Pos(i);
  e.type = Type(i);
  e.path = Path(i);
  e.extents = Extents(i);
  e.noFile = NoFile(i);
  e.checked = Checked(i);
  e.selected = Selected(i);
  e.status = Status(i);
  return e;
}

std::string_view EntryList::Name(std::size_t i) const {
  const Record& r = records_[i];
  return {TextAt(r.text), r.nameLength};
}

std::string_view EntryList::Path(std::size_t i) const {
  const Record& r = records_[i];
  return {TextAt(r.text) + r.nameLength, r.pathLength};
}

std::string_view EntryList::Type(std::size_t i) const {
  const Record& r = records_[i];
  return {TextAt(r.text) + r.nameLength + r.pathLength, r.typeLength};
}

std::string_view EntryList::PathText(std::size_t i) const {
  return records_[i].pathLength == 0 ? Name(i) : Path(i);
}

const FileExtents& EntryList::Extents(std::size_t i) const {
  static const FileExtents kNone;
  const std::uint32_t k = records_[i].extents;
  return k == 0 ? kNone : extents_[k - 1];
}

void EntryList::SetPath(std::size_t i, std::string_view path) {
  Record& r = records_[i];
  const std::string name(Name(i));
  const std::string type(Type(i));
  r.text = StoreTexts(name, path, type);
  r.pathLength = static_cast<std::uint32_t>(path.size());
}

void EntryList::SetPlace(std::size_t i, std::uint64_t start, std::uint64_t size) {
  records_[i].start = start;
  records_[i].size = size;
}

std::string_view EntryList::TextView(std::size_t i, int column, TextBuffer& buffer) const {
  char* out = buffer.data();
  switch (column) {
    case kColNumber:
      return {out, PutRunningNumber(out, Number(i))};
    case kColName:
      return Name(i);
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
