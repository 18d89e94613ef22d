// The window's long operations and relink: each handler takes what the operation needs from the
// window's state, runs it (extraction, rebuild and verify on a worker) with a report that shows
// its messages, panes and progress in the window, and keeps what it returns.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/explorer_dlg.h"
#include "app/worker_report.h"
#include "core/entry_path.h"
#include "extract/extract_entries.h"
#include "readers/layout.h"
#include "readers/open_archive.h"
#include "rebuild/rebuild_archive.h"
#include "rebuild/rebuild_in_place.h"
#include "rebuild/replace_entries.h"
#include "rebuild/verify_rebuilt.h"
#include "relink/relink.h"

namespace kavix {

namespace {

// Replacing inside an inner archive rebuilds it first, then each archive that holds it, each
// over rows of its own: only the first rebuild, the shown archive's, steps the progress bar.
// Its rows come in the order they were listed, not as the table shows them, so the Status of
// the replaced row is set from the result instead.
class ShownArchiveReport : public OperationReport {
 public:
  explicit ShownArchiveReport(OperationReport& shown) : shown_(shown) {}
  void Message(const std::string& text, MessageIcon icon) override { shown_.Message(text, icon); }
  void Notice(const std::string& text) override { shown_.Notice(text); }
  bool Cancelled() override { return shown_.Cancelled(); }
  void Pane(int pane, const std::string& text) override { shown_.Pane(pane, text); }
  void Begin(const char* verb, std::uint64_t entriesTotal, std::uint64_t bytesTotal) override {
    if (++begun_ == 1) shown_.Begin(verb, entriesTotal, bytesTotal);
  }
  void Skipped() override {
    if (Shown()) shown_.Skipped();
  }
  void RowDone(int, EntryStatus, const std::string& paneText, std::uint64_t) override {
    if (!Shown()) return;
    shown_.Skipped();
    shown_.Pane(0, paneText);
  }
  void End(bool completed) override {
    if (Shown()) shown_.End(completed);
    ended_ = true;
  }

 private:
  bool Shown() const { return begun_ == 1 && !ended_; }
  OperationReport& shown_;
  int begun_ = 0;
  bool ended_ = false;
};

// A drag's extraction says only what went wrong: the rows and panes show the window's own work.
class MessagesOnly : public OperationReport {
 public:
  explicit MessagesOnly(CExplorerDlg& dlg) : dlg_(dlg) {}
  void Message(const std::string& text, MessageIcon icon) override { dlg_.ShowMessage(text, icon); }

 private:
  CExplorerDlg& dlg_;
};

// The rows `rows` with the highlighted ones checked and no other: what Extract Highlighted To
// and a drag extract.
void CheckHighlighted(EntryList& rows) {
  for (std::size_t i = 0; i < rows.Count(); ++i) rows.SetChecked(i, rows.Selected(i));
}

}  // namespace

void CExplorerDlg::OnExtract() {
  if (!MayStart()) return;
  ExtractOnWorker(false, {});
}

void CExplorerDlg::OnExtractHighlightedTo() {
  if (!MayStart() || !session_.layout) return;
  if (table_.SelectedCount() == 0) {
    ShowMessage("No files highlighted", MessageIcon::kExclamation);
    return;
  }
  const std::string folder = window_.ChooseFolder();
  if (folder.empty()) return;
  ExtractOnWorker(true, folder);
}

void CExplorerDlg::ExtractOnWorker(bool highlighted, const std::filesystem::path& destination) {
  StartWorker([this, highlighted, destination] {
    const Archive session = OnWindowThread([this] { return session_; });
    EntryList rows = WorkerRows();
    if (highlighted) CheckHighlighted(rows);
    WorkerReport report(*this);
    const ExtractResult result =
        ExtractEntries(session, rows, report, ExistingFiles::kAsk, destination);
    if (result.completed) report.Completed();
    // The folder holds what was written, even when a later entry stopped the run.
    if (result.completed || result.filesWritten > 0) {
      const std::filesystem::path written =
          destination.empty() ? session.PathOf(session.ExtractionFolderName()) : destination;
      OnWindowThread([&] { window_.ShowExtractedFolder(written.string()); });
    }
    // What a rebuild reads: the extraction folder's paths, under the names chosen now.
    if (result.completed && destination.empty() && !session.inside)
      OnWindowThread([&] { lastExtraction_ = Extraction{session.fullPath, session.isoNames}; });
  });
}

bool CExplorerDlg::ExtractHighlightedNow(const std::filesystem::path& folder) {
  if (!session_.layout || table_.SelectedCount() == 0) return false;
  EntryList rows = table_.Entries().Copy();
  CheckHighlighted(rows);
  MessagesOnly report(*this);
  return ExtractEntries(session_, rows, report, ExistingFiles::kOverwrite, folder).completed;
}

bool CExplorerDlg::PathsAsExtracted() {
  const bool discImage = session_.layout && (std::string_view(session_.layout->name) == "ISO" ||
                                             std::string_view(session_.layout->name) == "CVM");
  if (!discImage || !lastExtraction_ || lastExtraction_->fullPath != session_.fullPath ||
      lastExtraction_->isoNames == session_.isoNames)
    return true;
  const bool extractedWith = lastExtraction_->isoNames;
  const std::string then = extractedWith ? "on" : "off";
  const std::string now = extractedWith ? "off" : "on";
  if (!window_.AskYesNo("The files in " + session_.ExtractionFolderName() +
                        " were extracted with Use ISO 9660 Names " + then + "; it is " + now +
                        " now, so Rebuild would look for them under other names.\n\nSwitch Use "
                        "ISO 9660 Names back " +
                        then +
                        " and rebuild?\n(No rebuilds nothing: "
                        "extract again first to rebuild under the names now in use.)"))
    return false;
  SetIsoNames(extractedWith);
  return session_.isoNames == extractedWith;
}

void CExplorerDlg::OnRebuild() {
  if (!MayStart() || !OutsideInnerArchive("Rebuild") || !PathsAsExtracted()) return;
  const bool keepPositions = keepPositions_;
  StartWorker([this, keepPositions] {
    const Archive session = OnWindowThread([this, keepPositions] {
      if (keepPositions) moved_.clear();
      return session_;
    });
    const EntryList rows = WorkerRows();
    WorkerReport report(*this);
    RebuildResult result = keepPositions ? RebuildInPlace(session, rows, report)
                                         : RebuildArchive(session, rows, report);
    if (result.completed) report.Completed();
    OnWindowThread([&] {
      if (result.dataEnd) session_.rebuiltDataEnd = *result.dataEnd;
      if (keepPositions && result.completed) moved_ = std::move(result.moved);
      // NEW- now holds the folder's files, not the replacements made before.
      if (result.completed) replacements_.clear();
    });
  });
}

void CExplorerDlg::OnVerifyRebuilt() {
  if (!MayStart() || !OutsideInnerArchive("Verify Rebuilt Archive")) return;
  StartWorker([this] { VerifyRebuiltArchive(); });
}

void CExplorerDlg::VerifyRebuiltArchive() {
  const Archive session = OnWindowThread([this] { return session_; });
  // The unchecked rows are the ones a rebuild carried over from the archive.
  const EntryList rows = OnWindowThread([this] { return table_.Entries().Copy(); });
  OnWindowThread([&] {
    SetPaneText(2, "Verifying " + session.RebuiltName());
    PrepareProgress();
  });
  WorkerReport progress(*this);
  const VerifyReport report = kavix::VerifyRebuilt(session, rows, &progress);
  if (!report.error.empty()) {
    OnWindowThread([this] { SetPaneText(2, ""); });
    ShowMessage(report.error);
    return;
  }
  // A cancel is no failure: what was compared so far goes to the status bar.
  if (report.cancelled) {
    OnWindowThread([&] {
      SetPaneText(2, "");
      ShowNotice(report.Summary(session.RebuiltName()));
    });
    return;
  }
  progress.Completed();
  // A message box holds the first mismatches; the command line prints every one.
  constexpr std::size_t kShown = 20;
  std::string text;
  for (std::size_t k = 0; k < std::min(kShown, report.lines.size()); ++k)
    text += report.lines[k] + "\n";
  if (report.lines.size() > kShown)
    text += "... and " + std::to_string(report.lines.size() - kShown) + " more\n";
  text += report.Summary(session.RebuiltName());
  if (!report.foundByRawName.empty()) text += "\n" + RawNamePathNotice(report.foundByRawName);
  OnWindowThread([&] {
    SetPaneText(2, report.Passed() ? session.RebuiltName() + " Verified"
                                   : session.RebuiltName() + " Differs");
  });
  ShowMessage(text, report.Passed() ? MessageIcon::kNone : MessageIcon::kExclamation);
}
void CExplorerDlg::OnSelectMaster() {
  if (!MayStart()) return;
  const int row = table_.NextSelected(-1);
  if (row < 0) return;
  const auto i = static_cast<std::size_t>(row);
  master_ = {table_.Text(row, kColName), table_.Text(row, kColStart),
             table_.Text(row, kColSize), table_.Text(row, kColSizeText),
             table_.Text(row, kColType), table_.Entries().Start(i),
             table_.Entries().Size(i)};
  relinkEnabled_ = true;
  UpdateCommandStates();
  UpdateData();
}

void CExplorerDlg::OnRelink() {
  if (!MayStart() || !OutsideInnerArchive("Relink")) return;
  if (master_.start.empty()) {
    ShowMessage("No master file selected. Select a master file first.");
    return;
  }
  if (table_.SelectedCount() == 0) return;
  std::vector<int> highlighted;
  for (int row = table_.NextSelected(-1); row >= 0; row = table_.NextSelected(row))
    highlighted.push_back(row);
  const std::uint64_t start = master_.startValue;
  const std::uint64_t size = master_.sizeValue;
  WorkerReport report(*this);
  report.Completed();  // what relink shows says what it did, done or not
  const RelinkResult result =
      RelinkEntries(session_, table_.Entries(), highlighted, {master_.name, start, size}, report);
  for (int row : result.written) table_.SetPlace(row, start, size);
  UpdateData();
}

void CExplorerDlg::OnReplaceEntry() {
  if (!MayStart()) return;
  if (!session_.layout || table_.RowCount() == 0) {
    ShowMessage("No archive is open. Open an archive, then highlight the row to replace.");
    return;
  }
  if (table_.SelectedCount() != 1) {
    ShowMessage("Highlight the one row whose entry is to be replaced.");
    return;
  }
  const int row = table_.NextSelected(-1);
  const std::string file = window_.ChooseReplacementFile(table_.Text(row, kColName));
  if (file.empty()) return;
  ReplaceRow(row, file);
}

void CExplorerDlg::OnDropFile(int row, const std::string& fullPath) {
  if (fullPath.empty()) return;
  if (row < 0 || row >= table_.RowCount() || !session_.layout) {
    OpenArchivePath(fullPath);
    return;
  }
  if (!MayStart()) return;
  const std::string& outermost =
      outer_.empty() ? session_.bareName : outer_.front().session.bareName;
  if (!window_.AskYesNo("Replace " + EntryNamePath(table_.Row(row)) + " of " + ArchiveTitle() +
                        " with " + fullPath + "?\n\nNEW-" + outermost + " is written; " +
                        outermost + " stays as it is."))
    return;
  ReplaceRow(row, fullPath);
}

void CExplorerDlg::ReplaceRow(int row, const std::string& fullPath) {
  const Replacement replacement{OutermostPath(row), fullPath};
  // Every replacement made since the archive was opened goes into NEW- again; a later one of the
  // same entry, of an archive holding it or of an entry inside it, takes the earlier one's place.
  const auto within = [](const std::string& path, const std::string& outer) {
    return path.size() > outer.size() && path.compare(0, outer.size(), outer) == 0 &&
           path[outer.size()] == '/';
  };
  const std::string& outermostName =
      outer_.empty() ? session_.bareName : outer_.front().session.bareName;
  std::vector<Replacement> replacements;
  for (const Replacement& earlier : replacements_) {
    if (earlier.entry == replacement.entry || within(earlier.entry, replacement.entry) ||
        within(replacement.entry, earlier.entry))
      continue;
    // A file that is gone would fail the whole replace: it is named for what it stood for.
    if (const File file = File::OpenRead(earlier.file); !file.IsOpen()) {
      ShowMessage("Error Opening " + earlier.file.string() + ": " + FailureReason(file.Error()) +
                  ". It replaced " + earlier.entry + " earlier, and NEW-" + outermostName +
                  " holds every replacement made since " + outermostName +
                  " was opened: put it back, or open " + outermostName +
                  " again to start anew. Nothing was written.");
      return;
    }
    replacements.push_back(earlier);
  }
  replacements.push_back(replacement);
  // An entry of an inner archive is replaced through the outermost one, which gets a NEW-.
  Archive outermost = outer_.empty() ? session_ : outer_.front().session;
  // Shared, as the worker's procedure is copied: the rows themselves are not.
  auto rows = std::make_shared<const EntryList>(outer_.empty() ? table_.Entries().Copy()
                                                               : outer_.front().entries.Copy());
  PrepareProgress();
  StartWorker([this, replacements = std::move(replacements), outermost = std::move(outermost),
               rows = std::move(rows)] {
    WorkerReport shown(*this);
    ShownArchiveReport report(shown);
    const ReplaceResult result = ReplaceEntries(outermost, *rows, replacements, false, report);
    if (!result.completed) return;
    shown.Completed();
    // Each replaced entry and every inner archive that holds one say whether they kept their
    // start, here and in the archives Back returns to.
    std::map<std::string, EntryStatus> statuses;
    for (const ReplacedEntry& replaced : result.entries)
      statuses[replaced.path] =
          replaced.Moved() ? EntryStatus::kFileMoved : EntryStatus::kFileWritten;
    OnWindowThread([&] {
      replacements_ = replacements;
      std::string prefix;
      for (OuterArchive& outer : outer_) {
        for (std::size_t i = 0; i < outer.entries.Count(); ++i)
          if (const auto it = statuses.find(prefix + EntryNamePath(outer.entries.Get(i)));
              it != statuses.end())
            outer.entries.SetStatus(i, it->second);
        prefix += outer.innerPath + "/";
      }
      for (int r = 0; r < table_.RowCount(); ++r)
        if (const auto it = statuses.find(prefix + EntryNamePath(table_.Row(r)));
            it != statuses.end())
          table_.SetStatus(r, it->second);
    });
  });
}

}  // namespace kavix
