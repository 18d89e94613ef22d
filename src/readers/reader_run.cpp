#include "readers/reader_run.h"

#include <cerrno>
#include <exception>
#include <filesystem>

#include "core/hex.h"
#include "core/output_file.h"
#include "readers/layout.h"

namespace kavix {

namespace {
// The IndexLog is written in pieces of this size as the listing goes: written on a thread of its
// own it cost the listing more than writing it here, in handing the pieces over.
constexpr std::size_t kLogFlush = 64 * 1024;
constexpr std::uint64_t kHugePagesFrom = 16 * 1024 * 1024;
}  // namespace

ReaderRun::ReaderRun(const ListingRequest& request, Listing& listing, ReaderRules rules)
    : ReaderRun(request, listing, rules, request.indexLog) {}

ReaderRun::ReaderRun(const ListingRequest& request, Listing& listing, ReaderRules rules,
                     const std::filesystem::path& logPath)
    : request_(request), listing_(listing), rules_(rules), logName_(logPath.filename().string()) {
  rows_.SetZeroShowsZero(rules.zeroShowsZero);
  archive_.RecordReadsIn(tableReads_);
  if (!archive_.Open(request.archive)) {
    damage_ = "Error Opening " + request.archiveName + ": " + FailureReason(archive_.Error());
    return;
  }
  listing_.archiveStamp = archive_.Stamp();
  // A huge page is resident whole: only where 2 MiB is small beside the archive.
  rows_.SetHugePages(archive_.Length() >= kHugePagesFrom);
  if (logPath.empty()) return;
  // The log replaces whatever stands at its name, but never the archive or its table file.
  if (const auto id = archive_.Id()) logInputs_.push_back(*id);
  if (!request.tableFile.empty())
    if (const auto id = IdOf(request.tableFile)) logInputs_.push_back(*id);
  logFolder_ = Folder::Open(logPath.parent_path());
  log_ = OutputFile::Create(logFolder_, logName_, logInputs_);
  if (log_.IsOpen())
    logBuffer_.reserve(kLogFlush + kLogFlush / 8);
  else
    logError_ = log_.Error();
}

ReaderRun::~ReaderRun() {
  // A listing cut short by a failure (no memory left) writes nothing: the earlier log stays as
  // it was, and the failure is reported where it is caught.
  if (std::uncaught_exceptions() > 0) return;
  if (log_.IsOpen()) {
    WriteLogBuffer();
    // Replaced as a rebuild's outputs are: the earlier log goes before the new one takes its
    // name. A rename over it would also have the file system write the new log's data out at
    // once, which costs a large listing more than the reading.
    if (logError_ == 0) {
      OutputSet replaced(logInputs_);
      replaced.Add(logFolder_, logName_, &log_);
      if (!replaced.Commit()) logError_ = replaced.Error();
    }
  }
  listing_.entries = std::move(rows_);
  listing_.damaged = !damage_.empty();
  if (listing_.message.empty()) listing_.message = std::move(damage_);
  listing_.relinkRefusal = refuseRelink_;
  tableReads_->Finish();
  listing_.tableReads = std::move(tableReads_);
  // The rows do not depend on the log: on a read-only disc or share the listing stands, and
  // the missing log is only noted.
  if (logError_ != 0)
    listing_.notice = "Warning: " + logName_ + " was not written: " + FailureReason(logError_) +
                      "; the entries are listed in full.";
}

void ReaderRun::ListsTableFile(const BinaryReader& table) {
  listing_.tableFileStamp = table.Stamp();
}

bool ReaderRun::OpenArchiveAgain(BinaryReader& reader) {
  reader.RecordReadsIn(tableReads_);
  return reader.Open(request_.archive);
}

void ReaderRun::OrderRows(std::vector<std::uint32_t> from) {
  // Each cycle of the order is followed once, one swap a row; a row put in its place is marked.
  constexpr std::uint32_t kPlaced = 0xFFFFFFFF;
  for (std::size_t k = 0; k < from.size(); ++k) {
    for (std::size_t at = k; from[at] != kPlaced;) {
      const std::size_t next = from[at];
      from[at] = kPlaced;
      if (next == k) break;
      rows_.Swap(at, next);
      at = next;
    }
  }
}

void ReaderRun::SetCount(std::uint32_t count) {
  listing_.count = count;
  listing_.archiveLength = archive_.Length();
}

void ReaderRun::Add(std::string name, std::uint64_t start, std::uint64_t size, std::uint64_t pos,
                    const std::string& logName) {
  if (rules_.dummyFile && size == 0) name = "DUMMY_FILE";
  Log(start, size, pos, logName.empty() ? name : logName);
  AddRow(MakeRow(RowsAdded() + 1, name, start, size, pos, TypeOf(name)));
}

void ReaderRun::MakesUpNames(const MadeUpNames& rows, const MadeUpNames& log) {
  rowNames_ = rows;
  logNames_ = log;
  logNamesOwn_ = !(rows == log);
  rows_.SetMadeUpNames(rows);
}

void ReaderRun::AddMadeUp(std::uint32_t k, std::uint64_t start, std::uint64_t size,
                          std::uint64_t pos) {
  Add(MadeUpName(rowNames_, k), start, size, pos,
      logNamesOwn_ ? MadeUpName(logNames_, k) : std::string());
}

Entry ReaderRun::MakeRow(std::uint32_t number, const std::string& name, std::uint64_t start,
                         std::uint64_t size, std::uint64_t pos, const std::string& type) const {
  Entry row;
  row.number = number;
  row.name = name;
  row.start = start;
  row.size = size;
  row.pos = pos;
  row.type = type;
  return row;
}

void ReaderRun::AddRow(const Entry& row) {
  rows_.Add(row);
  rows_.SetChecked(rows_.Count() - 1, true);
}

void ReaderRun::Log(std::uint64_t start, std::uint64_t size, std::uint64_t pos,
                    std::string_view text) {
  if (!log_.IsOpen()) return;
  AppendLogLine(logBuffer_, start, size, pos, text);
  if (logBuffer_.size() >= kLogFlush) WriteLogBuffer();
}

void ReaderRun::WriteLogBuffer() {
  // After a failed write the listing goes on; the log is reported as not written.
  if (logError_ == 0 && !log_.file().Append(logBuffer_)) logError_ = errno != 0 ? errno : EIO;
  logBuffer_.clear();
}

void ReaderRun::Damaged(const std::string& what) {
  Damaged(request_.archiveName, what);
}

void ReaderRun::Damaged(const std::string& fileName, const std::string& what) {
  if (damage_.empty()) damage_ = fileName + " is damaged: " + what + ".";
}

}  // namespace kavix
