// A layout, in two parts: its reader (detection and listing, in `<layout>_reader.cpp`) and its
// record writer (what rebuild and relink write at a row's Pos, and what a rebuild carries over or
// fixes around the data, in `<layout>_record_writer.cpp`). The `Layout` constant that joins them
// lives in the reader's file; the registry lists the constants in detection order. Nothing
// outside a layout's files and the registry knows the layout.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/binary_reader.h"
#include "core/entry_table.h"
#include "core/file_io.h"
#include "rebuild/appended_entry.h"

namespace kavix {

struct ListingRequest;
struct Listing;

// Set in the session by detection and cleared only by closing; the two layouts whose magic is
// their only sign carry one.
enum class DetectionMark { kNone, kDataBin, kBf };

struct DetectionRule {
  bool byExtension;  // otherwise by the whole bare file name
  std::vector<std::string> texts;
  std::string_view magic;  // bytes at `magicAt`; empty for none
  DetectionMark mark = DetectionMark::kNone;
  std::uint64_t magicAt = 0;
  // Any one of these bytes at `magicAt` also passes (a described layout's "IWAD" or "PWAD");
  // with `magic`, both must.
  std::vector<std::string> magicAny = {};
};

// How a record gathered between BeginRecord and EndRecord reached the file.
enum class RecordWrite { kWritten, kNothingWritten, kPartlyWritten };

// The file that holds a layout's records while rebuild or relink patches them: the rebuilt
// archive, the open archive, or a copy of the table file. Every write lies wholly inside it.
class RecordFile {
 public:
  explicit RecordFile(File& file) : file_(file), length_(file.Size()) {}
  // In a file that is written in place, a record must never be left half old, half new by a
  // failure between its words: from BeginRecord on, writes are gathered (and read back as
  // written), and EndRecord puts each run of adjacent bytes into the file with one write.
  // A record whose words lie apart (a start word in a data header) takes one write per run.
  void BeginRecord();
  RecordWrite EndRecord();
  // Drops what was gathered: a writer that refused its record midway writes nothing.
  void DiscardRecord();
  // The first and the last byte (plus one) gathered since BeginRecord: where a record's words
  // lie, as its writer shows by writing them. Nothing when none was gathered.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> GatheredSpan() const {
    if (pending_.empty()) return std::nullopt;
    return std::make_pair(pending_.begin()->first, pending_.rbegin()->first + 1);
  }
  // Why the last EndRecord failed (an errno value).
  int Error() const { return error_; }
  std::uint64_t Length() const { return length_; }
  // True when the n bytes at `at` lie wholly inside the file; a writer checks its whole record
  // first so that it never writes half of one.
  bool Holds(std::uint64_t at, std::uint64_t n) const { return at <= length_ && n <= length_ - at; }
  // False, writing nothing, when the bytes would not lie wholly inside the file.
  bool Write(std::uint64_t at, const void* bytes, std::size_t n);
  // Little- and big-endian words.
  bool Le32(std::uint64_t at, std::uint32_t value);
  bool Be32(std::uint64_t at, std::uint32_t value);
  bool Le16(std::uint64_t at, std::uint16_t value);
  // Two adjacent 32-bit words at `at` (a record's start and size, in its order): both, or
  // nothing when the eight bytes do not lie wholly inside the file.
  bool Le32Pair(std::uint64_t at, std::uint64_t first, std::uint64_t second) {
    return Holds(at, 8) && Le32(at, static_cast<std::uint32_t>(first)) &&
           Le32(at + 4, static_cast<std::uint32_t>(second));
  }
  bool Be32Pair(std::uint64_t at, std::uint64_t first, std::uint64_t second) {
    return Holds(at, 8) && Be32(at, static_cast<std::uint32_t>(first)) &&
           Be32(at + 4, static_cast<std::uint32_t>(second));
  }
  std::optional<std::uint32_t> ReadLe32(std::uint64_t at);
  std::optional<std::uint16_t> ReadLe16(std::uint64_t at);
  bool Read(std::uint64_t at, void* out, std::size_t n);

 private:
  File& file_;
  std::uint64_t length_;
  bool gathering_ = false;
  std::map<std::uint64_t, unsigned char> pending_;  // gathered bytes by their offset
  int error_ = 0;
};

// What a rebuild knows once its data is written, for a layout's header fix-ups.
struct RebuildFacts {
  BinaryReader& original;           // the open archive, only read
  std::uint64_t dataEnd;            // where the appended data ends in the rebuilt archive
  std::uint64_t rebuiltLength;      // the rebuilt archive's final length
  const AppendedEntries& appended;  // what the rebuild appended, in order
};

// The bytes of the open archive that a rebuild appends after the data, [offset, offset+length).
struct TailRange {
  std::uint64_t offset;
  std::uint64_t length;
};

// The 2048-byte sector that disc layouts count starts and sizes in, and that a rebuild pads
// appended entries to.
inline constexpr std::uint64_t kSectorBytes = 2048;

// The record writer's defaults (see RecordWriter).
std::optional<std::uint64_t> HeadFromRows(BinaryReader& original);
std::optional<TailRange> NoTail(BinaryReader& original);
std::uint64_t SectorPadding(std::uint64_t size);
std::uint64_t NoPadding(std::uint64_t size);
std::string NoTableAfterData(File& rebuilt, BinaryReader& original,
                             const AppendedEntries& appended);
std::optional<std::uint64_t> SamePlace(std::uint64_t pos, const RebuildFacts& facts);
bool NoHeaderFix(RecordFile& records, const RebuildFacts& facts);
std::optional<std::string> NoRebuildCheck(BinaryReader& original, const EntryList& rows,
                                          const std::vector<std::uint64_t>& newSizes,
                                          bool keepPositions);

// Where an entry's contents go as they are read (a file being written, or bytes being compared);
// false stops the reading.
using ContentsSink = std::function<bool(const unsigned char* data, std::size_t n)>;
enum class ContentsRead { kDone, kNotHeld, kDamaged, kStopped };
// A layout whose entries are stored in a form of their own and extracted as their contents (a
// ZIP member's local record, whose file is the member's data, inflated): how an entry's contents
// are read, and how a file's bytes become a fresh stored entry.
struct MemberContents {
  // Why the entry's contents are not read (its method, or encryption); nothing when they are.
  std::optional<std::string> (*notHeld)(BinaryReader& archive, const Entry& row);
  // The contents' length as the entry's headers give it; nothing when they cannot be read.
  std::optional<std::uint64_t> (*size)(BinaryReader& archive, const Entry& row);
  // Hands the contents of `row` to `sink`, checking them as the format can (a CRC). kNotHeld and
  // kDamaged say why in `why`.
  ContentsRead (*read)(BinaryReader& archive, const Entry& row, const ContentsSink& sink,
                       std::string& why);
  // Appends to `out` a stored entry that holds `file`'s bytes in the form `row` was stored in;
  // returns its length, or nothing with `why`.
  std::optional<std::uint64_t> (*write)(BinaryReader& archive, const Entry& row, const File& file,
                                        File& out, std::string& why);
  // As `read`, for a reader that wants only the first bytes (a preview): it reads no more of the
  // stored data than the bytes the sink takes need.
  ContentsRead (*readHead)(BinaryReader& archive, const Entry& row, const ContentsSink& sink,
                           std::string& why);
};

// The reader: how detection recognises the layout and how its archives are listed. Its calls
// may carry data of their own (a layout read from a description), so they are functions, each
// called once per listing.
struct LayoutReader {
  const char* name;  // for messages: "AFS", "ISO", "CDDATA.PCK", ...
  DetectionRule detection;
  // Lists the archive (and its table file), through ReaderRun.
  std::function<void(const ListingRequest& request, Listing& listing)> list;
  // The table file's dialog filter; set only for layouts that keep their table apart, whose
  // records then lie in the table file: a row's Pos is an offset there.
  const char* tableFileFilter = nullptr;
  // Set for a layout whose entries can extract as their contents; the listing says whether they
  // do (Listing::membersAsContents).
  const MemberContents* contents = nullptr;

  bool KeepsTableApart() const { return tableFileFilter != nullptr; }
};

// The record writer: what rebuild and relink write, and what a rebuild carries over or fixes
// around the data. Every call has a default that is right for a table in the archive's head
// whose records need nothing but their own words, and each is asked at one point of an
// operation, so a layout changes a rebuild only through the answers it gives. A call is made at
// most once per record, never per byte.
struct RecordWriter {
  // Points the record at `pos` at `start` and `size`: rebuild's table rewrite and relink. False,
  // writing nothing, when the record does not lie wholly inside `records` or cannot hold them.
  std::function<bool(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                     std::uint64_t size)>
      write;
  // The largest end (start + size) and size its records can hold; rebuild refuses data past
  // them.
  std::uint64_t addressLimit = 0xFFFFFFFFu;
  std::uint64_t sizeLimit = 0xFFFFFFFFu;
  // Where the head a rebuild copies ends, for a layout whose own structure says so; nothing
  // leaves it to the rows and to the tables the listing read.
  std::function<std::optional<std::uint64_t>(BinaryReader& original)> headEnd = HeadFromRows;
  // The bytes a rebuild carries over after the data (a name table, a trailing table).
  std::function<std::optional<TailRange>(BinaryReader& original)> tail = NoTail;
  // The zeros that follow an appended entry of `size` bytes.
  std::function<std::uint64_t(std::uint64_t size)> paddingAfter = SectorPadding;
  // Writes the table after the data itself (a ZIP's central directory, made from what the
  // rebuild appended); returns why it could not, empty when it was written.
  std::function<std::string(File& rebuilt, BinaryReader& original, const AppendedEntries& appended)>
      writeTableAfterData = NoTableAfterData;
  // Where the record of `pos` lies in the rebuilt file (or the copy of the table file); nothing
  // when the rebuild writes no record there, because the table written after the data holds it.
  std::function<std::optional<std::uint64_t>(std::uint64_t pos, const RebuildFacts& facts)>
      rebuiltRecordAt = SamePlace;
  // Header fields that follow the data; false when one lies outside `records`.
  std::function<bool(RecordFile& records, const RebuildFacts& facts)> fixHeader = NoHeaderFix;
  // Why a rebuild cannot keep entries at their starts (the reason completes "Positions cannot
  // be kept in <layout> archives: "); nullptr when it can.
  const char* keepPositionsRefusal = nullptr;
  // Why not even an entry that fits its own room can be written there (a replace), in the same
  // words; nullptr when it can.
  const char* ownRoomRefusal = nullptr;
  // Why relink cannot point records at another entry's data (completes "Relink is not possible
  // in <layout> archives: "); nullptr when it can.
  const char* relinkRefusal = nullptr;
  // Why rebuilding these rows would leave part of the archive pointing at old data (the reason
  // completes "<archive> cannot be rebuilt: "); nothing when the rebuild may go ahead.
  // `newSizes` holds each row's size after the rebuild (its file's for a checked row). Both
  // rebuilds ask once they have measured the files, before they create an output;
  // `keepPositions` says which.
  std::function<std::optional<std::string>(BinaryReader& original, const EntryList& rows,
                                           const std::vector<std::uint64_t>& newSizes,
                                           bool keepPositions)>
      checkRebuild = NoRebuildCheck;
  // Sizes read back as whole 2048-byte sectors (counted in sectors, or following from starts on
  // sector boundaries), so an entry holds its file and then the zeros that pad its last sector.
  bool sizesInSectors = false;
};

// A layout is its reader and its record writer. Each layout's `Layout` constant lives in its
// reader's file (`afs_reader.cpp`), naming the writer defined in its record writer's file
// (`afs_record_writer.cpp`); the registry lists the constants.
struct Layout : LayoutReader {
  const RecordWriter& writer;
};

// How the open archive's entries extract as their contents; nothing when they extract as their
// stored bytes.
const MemberContents* ContentsOf(const Archive& session);
// Reads `n` bytes at `at` of what an entry's contents are compared with.
using ExpectedBytes = std::function<bool(std::uint64_t at, unsigned char* out, std::size_t n)>;
// The first byte at which the contents of `row` and the `size` bytes `expected` reads differ;
// nothing when they are the same. `read` says how the contents were read: contents that are not
// read, or damaged, differ where they stop.
std::optional<std::uint64_t> ContentsDifference(const MemberContents& contents,
                                                BinaryReader& archive, const Entry& row,
                                                std::uint64_t size, const ExpectedBytes& expected,
                                                ContentsRead& read);
// Whether `file` holds the contents of `row` (sizes compared first); `read` as above.
bool HoldsContents(const MemberContents& contents, BinaryReader& archive, const Entry& row,
                   const File& file, ContentsRead& read);

}  // namespace kavix
