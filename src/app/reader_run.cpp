#include "app/reader_run.h"

#include <cerrno>
#include <exception>
#include <filesystem>

#include "app/explorer_dlg.h"
#include "core/entry_path.h"
#include "core/hex.h"
#include "core/output_file.h"
#include "readers/layout.h"

namespace kavix {

namespace {
constexpr std::size_t kLogFlush = 64 * 1024;
}

std::optional<std::filesystem::path> AskTableFile(CExplorerDlg& dlg, const Layout& layout) {
  const std::string chosen = dlg.window_.ChooseTableFile(layout.tableFileFilter);
  if (!chosen.empty()) {
    dlg.table_.Clear();
    const std::filesystem::path path = std::filesystem::absolute(chosen);
    // The table file is used where it was chosen, which need not be the archive's folder.
    dlg.session_.tableFolder = path.parent_path();
    dlg.session_.tableFileName = path.filename().string();
  }
  if (dlg.session_.tableFileName.empty()) {
    // Nothing is listed, and the empty table alone would not say why.
    dlg.SetPaneText(2, "No table file chosen");
    return std::nullopt;
  }
  // The archive named as its own table file would have both listed from one file's bytes and
  // both rebuilt copies written under one name. Identities, not names: a link or another path
  // can name the same file.
  const auto table = IdOf(dlg.session_.TableFilePath());
  if (table && table == IdOf(dlg.session_.PathOf(dlg.session_.bareName))) {
    dlg.table_.Clear();
    dlg.ShowMessage(dlg.session_.tableFileName + " is the archive itself, not its table file.");
    dlg.session_.tableFileName.clear();
    return std::nullopt;
  }
  return dlg.session_.TableFilePath();
}

ReaderRun::ReaderRun(CExplorerDlg& dlg, ReaderRules rules)
    : ReaderRun(dlg, rules, dlg.session_.PathOf(dlg.session_.bareName + ".log")) {}

ReaderRun::ReaderRun(CExplorerDlg& dlg, ReaderRules rules, const std::filesystem::path& logPath)
    : dlg_(dlg), rules_(rules), logName_(logPath.filename().string()) {
  dlg_.table_.Clear();
  dlg_.session_.tableReads.reset();
  archive_.RecordReadsIn(tableReads_);
  const auto archivePath = dlg_.session_.PathOf(dlg_.session_.bareName);
  if (!archive_.Open(archivePath)) {
    damage_ = "Error Opening " + dlg_.session_.bareName + ": " + FailureReason(archive_.Error());
    return;
  }
  dlg_.session_.listedArchive = archive_.Id();
  if (!dlg_.writeIndexLog_) return;
  // The log replaces whatever stands at its name, but never the archive or its table file.
  std::vector<FileId> inputs;
  if (const auto id = IdOf(archivePath)) inputs.push_back(*id);
  if (!dlg_.session_.tableFileName.empty())
    if (const auto id = IdOf(dlg_.session_.TableFilePath())) inputs.push_back(*id);
  log_ = OutputFile::Create(logPath, inputs);
  if (!log_.IsOpen()) logError_ = log_.Error();
}

ReaderRun::~ReaderRun() {
  // A listing cut short by a failure (no memory left) writes and shows nothing: the earlier log
  // stays as it was, and the failure is reported where it is caught.
  if (std::uncaught_exceptions() > 0) return;
  if (log_.IsOpen()) {
    if (!logBuffer_.empty() && !log_.file().Append(logBuffer_)) logError_ = errno;
    if (logError_ == 0 && !log_.Commit()) logError_ = log_.Error();
  }
  for (auto& row : rows_) row.checked = true;
  // Paths are given in the layout's order, before any sorting, so a row keeps its file whatever
  // the order shown, and the rebuilt archive's rows find the same files.
  AssignEntryPaths(rows_);
  dlg_.table_.Assign(std::move(rows_));
  dlg_.session_.listingDamaged = !damage_.empty();
  dlg_.session_.relinkRefusal = refuseRelink_;
  tableReads_->Finish();
  dlg_.session_.tableReads = std::move(tableReads_);
  if (!damage_.empty()) dlg_.ShowMessage(damage_);
  // The rows do not depend on the log: on a read-only disc or share the listing stands, and
  // the missing log is only noted.
  if (logError_ != 0)
    dlg_.ShowNotice("Warning: " + logName_ + " was not written: " + FailureReason(logError_) +
                    "; the entries are listed in full.");
}

std::filesystem::path ReaderRun::ArchivePath() const {
  return dlg_.session_.PathOf(dlg_.session_.bareName);
}

void ReaderRun::ListsTableFile(const BinaryReader& table) {
  dlg_.session_.listedTableFile = table.Id();
}

bool ReaderRun::OpenArchiveAgain(BinaryReader& reader) {
  reader.RecordReadsIn(tableReads_);
  return reader.Open(ArchivePath());
}

void ReaderRun::SetCount(std::uint32_t count) {
  dlg_.session_.entryCount = count;
  dlg_.SetPaneText(1, std::to_string(count) + " Files");
  dlg_.SetPaneText(3, std::to_string(archive_.Length()) + " Bytes");
}

void ReaderRun::Add(std::string name, std::uint64_t start, std::uint64_t size, std::uint64_t pos,
                    const std::string& logName) {
  if (rules_.dummyFile && size == 0) name = "DUMMY_FILE";
  Log(start, size, pos, logName.empty() ? name : logName);
  AddRow(MakeRow(RowsAdded() + 1, name, start, size, pos, TypeOf(name)));
}

EntryRow ReaderRun::MakeRow(std::uint32_t number, const std::string& name, std::uint64_t start,
                            std::uint64_t size, std::uint64_t pos, const std::string& type) const {
  EntryRow row;
  row.texts[kColNumber] = RunningNumber(number);
  row.texts[kColName] = name;
  row.texts[kColStart] = HexText(start);
  row.texts[kColSize] = HexText(size);
  row.texts[kColPos] = HexText(pos);
  row.texts[kColSizeText] = SizeText(size, rules_.zeroShowsZero);
  row.texts[kColType] = type;
  return row;
}

void ReaderRun::Log(std::uint64_t start, std::uint64_t size, std::uint64_t pos,
                    const std::string& text) {
  if (!log_.IsOpen()) return;
  AppendLogLine(logBuffer_, start, size, pos, text);
  if (logBuffer_.size() >= kLogFlush) {
    if (logError_ == 0 && !log_.file().Append(logBuffer_)) logError_ = errno;
    logBuffer_.clear();
  }
}

void ReaderRun::Damaged(const std::string& what) {
  Damaged(dlg_.session_.bareName, what);
}

void ReaderRun::Damaged(const std::string& fileName, const std::string& what) {
  if (damage_.empty()) damage_ = fileName + " is damaged: " + what + ".";
}

}  // namespace kavix
