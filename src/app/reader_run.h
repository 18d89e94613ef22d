// The common reader procedure, written once: a reader opens a ReaderRun, reports the entry
// count, adds its entries in the layout's order, and the run writes the IndexLog, fills the
// table with every row checked, and reports damage it was told of, naming the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/binary_reader.h"
#include "core/entry_table.h"
#include "core/file_io.h"

namespace kavix {

class CExplorerDlg;

struct ReaderRules {
  bool dummyFile = false;      // a zero-size entry is named "DUMMY_FILE"
  bool zeroShowsZero = false;  // a zero-size entry's size text is "0 KB" instead of "1 KB"
};

class ReaderRun {
 public:
  // Clears the table, creates the IndexLog "<logBase>.log" and opens the archive.
  ReaderRun(CExplorerDlg& dlg, ReaderRules rules, const std::string& logBase);
  ReaderRun(const ReaderRun&) = delete;
  ReaderRun& operator=(const ReaderRun&) = delete;
  // Closes the IndexLog, shows the rows with every one checked, then any damage message.
  ~ReaderRun();

  BinaryReader& Archive() { return archive_; }
  std::uint64_t ArchiveLength() const { return archive_.Length(); }

  // Stores the entry count and shows it in pane 1, the archive's size in pane 3.
  void SetCount(std::uint32_t count);

  // One entry in the layout's order: applies the layout's rules, writes its IndexLog line with
  // `logName` (the row's name when empty) and adds its row, numbered from 1.
  void Add(std::string name, std::uint32_t start, std::uint32_t size, std::uint32_t pos,
           const std::string& logName = {});

  // For layouts that order rows and log lines apart.
  EntryRow MakeRow(std::uint32_t number, const std::string& name, std::uint32_t start,
                   std::uint32_t size, std::uint32_t pos, const std::string& type) const;
  void Log(std::uint32_t start, std::uint32_t size, std::uint32_t pos, const std::string& text);
  void AddRow(EntryRow row) { rows_.push_back(std::move(row)); }
  // Room for `count` rows at once, for a layout that knows how many it will add.
  void Reserve(std::size_t count) { rows_.reserve(count); }
  std::uint32_t RowsAdded() const { return static_cast<std::uint32_t>(rows_.size()); }

  // The archive does not hold what its table claims; the first such fault is reported once the
  // rows that lie inside the file are listed.
  void Damaged(const std::string& what);

 private:
  CExplorerDlg& dlg_;
  ReaderRules rules_;
  BinaryReader archive_;
  std::string logName_;
  File log_;
  std::string logBuffer_;
  bool logFailed_ = false;
  std::vector<EntryRow> rows_;
  std::string damage_;
};

}  // namespace kavix
