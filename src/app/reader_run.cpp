#include "app/reader_run.h"

#include <filesystem>

#include "app/explorer_dlg.h"
#include "core/hex.h"

namespace kavix {

namespace {
constexpr std::size_t kLogFlush = 64 * 1024;
}

ReaderRun::ReaderRun(CExplorerDlg& dlg, ReaderRules rules, const std::string& logBase)
    : dlg_(dlg), rules_(rules), logName_(logBase + ".log") {
  dlg_.table_.Clear();
  log_ = File::Create(dlg_.session_.PathOf(logName_));
  logFailed_ = !log_.IsOpen();
  if (!archive_.Open(dlg_.session_.PathOf(dlg_.session_.bareName)))
    damage_ = "Error Opening " + dlg_.session_.bareName;
}

ReaderRun::~ReaderRun() {
  if (!logBuffer_.empty() && !log_.Append(logBuffer_)) logFailed_ = true;
  if (!log_.Close()) logFailed_ = true;
  for (auto& row : rows_) row.checked = true;
  dlg_.table_.Assign(std::move(rows_));
  if (!damage_.empty()) dlg_.ShowMessage(damage_);
  if (logFailed_) dlg_.ShowMessage("Error writing " + logName_);
}

void ReaderRun::SetCount(std::uint32_t count) {
  dlg_.session_.entryCount = count;
  dlg_.SetPaneText(1, std::to_string(count) + " Files");
  dlg_.SetPaneText(3, std::to_string(archive_.Length()) + " Bytes");
}

void ReaderRun::Add(std::string name, std::uint32_t start, std::uint32_t size, std::uint32_t pos,
                    const std::string& logName) {
  if (rules_.dummyFile && size == 0) name = "DUMMY_FILE";
  Log(start, size, pos, logName.empty() ? name : logName);
  AddRow(MakeRow(RowsAdded() + 1, name, start, size, pos, TypeOf(name)));
}

EntryRow ReaderRun::MakeRow(std::uint32_t number, const std::string& name, std::uint32_t start,
                            std::uint32_t size, std::uint32_t pos, const std::string& type) const {
  EntryRow row;
  row.texts[kColNumber] = RunningNumber(number);
  row.texts[kColName] = name;
  row.texts[kColStart] = Hex8(start);
  row.texts[kColSize] = Hex8(size);
  row.texts[kColPos] = Hex8(pos);
  row.texts[kColSizeText] = SizeText(size, rules_.zeroShowsZero);
  row.texts[kColType] = type;
  return row;
}

void ReaderRun::Log(std::uint32_t start, std::uint32_t size, std::uint32_t pos,
                    const std::string& text) {
  AppendLogLine(logBuffer_, start, size, pos, text);
  if (logBuffer_.size() >= kLogFlush) {
    if (!log_.Append(logBuffer_)) logFailed_ = true;
    logBuffer_.clear();
  }
}

void ReaderRun::Damaged(const std::string& what) {
  if (damage_.empty()) damage_ = dlg_.session_.bareName + " is damaged: " + what + ".";
}

}  // namespace kavix
