// The common reader procedure, written once: a reader opens a ReaderRun, reports the entry
// count, adds its entries in the layout's order, and the run writes the IndexLog and hands the
// listing its entries, every one checked, and the damage it was told of, naming the archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/binary_reader.h"
#include "core/entry_list.h"
#include "core/made_up_name.h"
#include "core/output_file.h"
#include "readers/list_archive.h"

namespace kavix {

struct ReaderRules {
  bool dummyFile = false;      // a zero-size entry is named "DUMMY_FILE"
  bool zeroShowsZero = false;  // a zero-size entry's size text is "0 KB" instead of "1 KB"
};

class ReaderRun {
 public:
  // Opens the archive and starts the IndexLog at `logPath` (none when empty), which takes its
  // name only once the listing is complete.
  ReaderRun(const ListingRequest& request, Listing& listing, ReaderRules rules,
            const std::filesystem::path& logPath);
  // The same, with the IndexLog the request names.
  ReaderRun(const ListingRequest& request, Listing& listing, ReaderRules rules);
  ReaderRun(const ReaderRun&) = delete;
  ReaderRun& operator=(const ReaderRun&) = delete;
  // Closes the IndexLog and hands the listing its entries and what went wrong.
  ~ReaderRun();

  BinaryReader& Archive() { return archive_; }
  std::uint64_t ArchiveLength() const { return archive_.Length(); }
  // The archive's file name ("VOICE.AFS").
  const std::string& ArchiveName() const { return request_.archiveName; }
  // Whether disc images keep ISO 9660 names in their entries' paths.
  bool IsoNames() const { return request_.isoNames; }
  // Opens the archive a second time for `reader` (a walk that keeps its own window), whose reads
  // count as table reads like those of Archive().
  bool OpenArchiveAgain(BinaryReader& reader);

  // Remembers which file the table file is, for a layout that lists its records from there.
  void ListsTableFile(const BinaryReader& table);

  // The entry count the table claims, for the listing to show.
  void SetCount(std::uint32_t count);

  // One entry in the layout's order: applies the layout's rules, writes its IndexLog line with
  // `logName` (the row's name when empty) and adds its row, numbered from 1.
  void Add(std::string name, std::uint64_t start, std::uint64_t size, std::uint64_t pos,
           const std::string& logName = {});

  // The layout makes up its entries' names: rows by `rows` (whose first number is the first
  // row's, 1), IndexLog lines by `log`. Rows' names are then made when shown instead of stored.
  void MakesUpNames(const MadeUpNames& rows, const MadeUpNames& log);
  void MakesUpNames(const MadeUpNames& names) { MakesUpNames(names, names); }
  // The k-th entry, counting from 0, named by the made-up names (as Add names it: an empty
  // entry of a layout that says so is a DUMMY_FILE, in its row and its IndexLog line alike
  // where both take one name).
  void AddMadeUp(std::uint32_t k, std::uint64_t start, std::uint64_t size, std::uint64_t pos);

  // For layouts that order rows and log lines apart.
  Entry MakeRow(std::uint32_t number, const std::string& name, std::uint64_t start,
                std::uint64_t size, std::uint64_t pos, const std::string& type) const;
  void Log(std::uint64_t start, std::uint64_t size, std::uint64_t pos, std::string_view text);
  // Adds the row, checked.
  void AddRow(const Entry& row);
  // The encoding the reader decoded the names of its paths in (see EntryList::DecodeNames).
  void NamesDecodedAs(NameEncoding encoding) { rows_.SetNameEncodingUsed(encoding); }
  // Gives an added row its path, once the layout knows it.
  void SetRowPath(std::size_t row, std::string_view path) { rows_.SetPath(row, path); }
  // Puts the added rows in the order `from` gives: row k becomes the row that was at from[k].
  // `from` is used up as the rows move, so that ordering takes no room beside it.
  void OrderRows(std::vector<std::uint32_t> from);
  // Room for `count` rows at once, for a layout that knows how many it will add.
  void Reserve(std::size_t count) { rows_.Reserve(count); }
  std::uint32_t RowsAdded() const { return static_cast<std::uint32_t>(rows_.Count()); }

  // The usual table: an entry count (read by the caller: `count`, nothing when the file is too
  // short for it), then that many records of `recordSize` bytes from `recordsOffset`. Stores
  // and shows the count, then calls `each(k, recordOffset)` for every record that lies wholly
  // inside the file; at the first that does not, or whose reads fail (`each` returns false: the
  // file shrank while it was read), the count is reported as damaged. `header` names what a
  // too-short file lacks ("a YAF header").
  template <class Each>
  void ForEachRecord(std::optional<std::uint32_t> count, const char* header,
                     std::uint64_t recordsOffset, std::uint64_t recordSize, Each&& each) {
    if (!count) {
      SetCount(0);
      Damaged(std::string("it is too short to hold ") + header);
      return;
    }
    SetCount(*count);
    const std::uint64_t length = archive_.Length();
    const std::uint64_t inside = length > recordsOffset ? (length - recordsOffset) / recordSize : 0;
    Reserve(static_cast<std::size_t>(inside < *count ? inside : *count));
    for (std::uint32_t k = 0; k < *count; ++k) {
      const std::uint64_t record = recordsOffset + recordSize * k;
      if (!archive_.Contains(record, recordSize) || !each(k, record)) {
        Damaged("its entry count " + std::to_string(*count) + " does not fit in the file");
        return;
      }
    }
  }

  // The archive does not hold what its table claims; the first such fault is reported once the
  // rows that lie inside the file are listed.
  void Damaged(const std::string& what);
  // This archive's shape lets no record point at another entry's data (completes "Relink is not
  // possible in <layout> archives: ").
  void RefuseRelink(const char* why) { refuseRelink_ = why; }
  // The same for a fault in another file the layout reads, its table file, named `fileName`.
  void Damaged(const std::string& fileName, const std::string& what);

 private:
  void WriteLogBuffer();

  const ListingRequest& request_;
  Listing& listing_;
  ReaderRules rules_;
  BinaryReader archive_;
  // What the listing read of the archive: a rebuild keeps these bytes as table.
  std::shared_ptr<ByteRanges> tableReads_ = std::make_shared<ByteRanges>();
  std::string logName_;
  Folder logFolder_;
  std::vector<FileId> logInputs_;  // the files the log never replaces
  OutputFile log_;
  std::string logBuffer_;
  int logError_ = 0;  // why the IndexLog could not be written (see FailureReason)
  EntryList rows_;
  MadeUpNames rowNames_, logNames_;
  bool logNamesOwn_ = false;  // the IndexLog's names differ from the rows'
  std::string damage_;
  const char* refuseRelink_ = nullptr;
};

}  // namespace kavix
