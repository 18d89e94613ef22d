// CExplorerDlg: the logic of the main window. It holds the open archive's session, the entry
// table, the status panes, the progress bar and the master fields, and carries out every
// command. It reaches the screen only through the Window interface.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/archive.h"
#include "core/entry_table.h"
#include "core/file_io.h"
#include "core/window.h"
#include "rebuild/rebuild_in_place.h"
#include "rebuild/replace_entries.h"
#include "rebuild/verify_rebuilt.h"

namespace kavix {

struct Layout;

class CExplorerDlg {
 public:
  static constexpr const char* kProgramTitle = kavix::kProgramTitle;

  explicit CExplorerDlg(Window& window);

  // Puts the window into the state without an archive; the window calls it once it stands.
  void OnInitDialog();

  // Opening and closing.
  void OnOpenArchive();
  // Opens the file at `fullPath` as the open dialog would have chosen it ("" is a cancel).
  void OpenArchivePath(const std::string& fullPath);
  // The layout every archive opened from now on is read with, whatever its name (nullptr:
  // detection decides again).
  void ChooseLayout(const Layout* layout) { session_.chosenLayout = layout; }
  void DetectFormat();
  void OnCloseArchive();

  // Table commands.
  void OnListColumnClick(int column);
  bool SortRows(int column, bool ascending, int low, int high);
  // The column last sorted by (-1 before the first click) and how; the state outlives a new
  // listing, whose rows come in the layout's order until a header is clicked (`RowsSorted`).
  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return sortAscending_; }
  bool RowsSorted() const { return rowsSorted_; }
  void OnSelectAll();
  void OnUnselectAll();

  // Long operations; each runs on a worker of its own.
  void OnExtract();
  // Extract Highlighted To...: the highlighted rows (not the checked ones) into a folder the
  // user chooses, under their paths, on a worker; the check marks stay as they are.
  void OnExtractHighlightedTo();
  // The highlighted rows into `folder` at once, on the window's thread, for a drag out of the
  // window: only messages are shown, the rows' Status, the panes and the progress bar stay as
  // they are. True when every highlighted row was extracted.
  bool ExtractHighlightedNow(const std::filesystem::path& folder);
  void OnRebuild();
  // Whether Rebuild keeps every entry at its start unless it outgrew its room.
  void SetKeepPositions(bool keep) { keepPositions_ = keep; }
  bool KeepPositions() const { return keepPositions_; }
  // Whether disc images keep ISO 9660 names in their entries' paths. An open archive is listed
  // again, so that extraction and rebuild find its files under the paths chosen.
  void SetIsoNames(bool isoNames);
  bool IsoNames() const { return session_.isoNames; }
  // Whether every ZIP's members are their local records; otherwise each ZIP opens in its own
  // default form (contents, records for the game's shape). An open archive is listed again.
  void SetZipMembersAsRecords(bool records);
  bool ZipMembersAsRecords() const { return session_.memberForm == MemberForm::kRecords; }
  // How the archive's names are read (`auto` guesses per archive). An open archive is listed
  // again.
  void SetNameEncoding(NameEncoding encoding);
  NameEncoding ChosenNameEncoding() const { return session_.nameEncoding; }
  // The entries the last rebuild keeping positions moved, once it succeeded.
  const std::vector<MovedEntry>& MovedEntries() const { return moved_; }

  // Compares the rebuilt archive with the extraction folder, on a worker.
  void OnVerifyRebuilt();
  // The comparison itself, for the open archive described by `session`: the unchecked ones of
  // `rows` are compared with the archive's own bytes, which a rebuild carried over for them.
  static VerifyReport VerifyRebuilt(const Archive& session, const EntryList& rows = {}) {
    return kavix::VerifyRebuilt(session, rows);
  }

  // Relink.
  void OnSelectMaster();
  void OnRelink();

  // Replace: the highlighted row's entry takes the bytes of a file chosen in a dialog, and
  // NEW- of the outermost archive is written on a worker by the rules of the rebuild that keeps
  // positions; every other entry keeps its data and start. Replacements add up: each NEW- holds
  // every replacement made since the archive was opened, until a Rebuild writes NEW- from the
  // extraction folder instead.
  void OnReplaceEntry();
  // The replacements NEW- holds, the latest last.
  const std::vector<Replacement>& Replacements() const { return replacements_; }
  // A file dropped on row `row` asks whether it replaces that row's entry, then does as Replace
  // Entry; dropped beside the rows (`row` -1) it is opened, as the open dialog would have it.
  void OnDropFile(int row, const std::string& fullPath);

  // Archives inside archives. A double-click on a row whose entry is an archive of a layout
  // Kavix reads shows that archive's rows in place of the open one's; any other row is left as
  // it is. Back returns to the archive that holds it, with its rows, sort and marks as they were.
  // False when the row holds no archive Kavix reads (the window then shows the entry itself).
  bool OnListDoubleClick(int row);
  void OnBack();
  // How many archives hold the one shown: 0 for an archive opened from its own file.
  std::size_t InnerDepth() const { return outer_.size(); }
  // The shown archive's name, through every archive that holds it: "GAME.ISO > DATA/VOICE.AFS".
  std::string ArchiveTitle() const;

  // True while an extraction or rebuild worker runs; commands that would disturb it are
  // refused meanwhile.
  bool WorkerRunning() const { return workerRunning_.load(); }
  // Cancel: asks the running worker to stop at its next entry (or within a few MB of a large
  // one); what it finished stays, and it says what it left.
  void OnCancel();

  const Archive& Session() const { return session_; }
  EntryTable& Table() { return table_; }
  const EntryTable& Table() const { return table_; }
  const std::string& PaneText(int pane) const { return panes_.at(pane); }
  int ProgressPosition() const { return progressPos_; }
  int ProgressUpper() const { return progressUpper_; }
  FieldTexts Fields() const;

  // A message box; callable from workers as well as from the window's thread.
  void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::kNone);
  // A note that is no failure ("" takes it away); on the window's thread.
  void ShowNotice(const std::string& text) { window_.ShowNotice(text); }

 private:
  friend class WorkerReport;
  struct MasterFields {
    std::string name, start, size, sizeText, type;  // as the fields show them
    std::uint64_t startValue = 0, sizeValue = 0;    // what relink points records at
  };

  // An archive that holds the one shown, with what the window showed of it. A master belongs to
  // the archive it was chosen in: none is kept for the way back.
  struct OuterArchive {
    Archive session;
    EntryList entries;
    std::string innerPath;  // the path in it of the archive opened from it
    std::array<std::string, 4> panes;
    int sortColumn = -1;
    bool sortAscending = true;
    bool rowsSorted = false;
  };

  // Detects and lists the archive `opening` names and, when it opened, shows it in place of the
  // archive shown. A failed open shows its message and changes nothing else. `askTableFile`
  // false lists from the table file chosen before, without its dialog.
  bool OpenSession(Archive opening, bool askTableFile = true);
  // Shows again the archive `depth` archives deep (0: the outermost), as it was left.
  void ReturnTo(std::size_t depth);
  // Makes a choice of how the archive is listed (`choose`) for the outermost archive, and lists
  // it again.
  void ListAgain(const std::function<void()>& choose);
  // Before a rebuild of a disc image extracted under the other choice of Use ISO 9660 Names:
  // the folder's files lie under other paths than those the rebuild would read. Asks whether to
  // switch the choice back (and lists again); false when the rebuild is not to go on.
  bool PathsAsExtracted();
  // Refuses `command` inside an inner archive, with a message; true when it may go on.
  bool OutsideInnerArchive(const std::string& command);
  // The path of the shown archive's row `row` from the outermost archive on, as replace names
  // entries: "DATA/VOICE.AFS/SE/TITLE.ADX".
  std::string OutermostPath(int row) const;
  // Replaces row `row`'s entry by the file at `fullPath`, on a worker.
  void ReplaceRow(int row, const std::string& fullPath);
  // The table-file dialog of a layout that keeps its table apart, with the layout's filter. A
  // confirmed choice is remembered in `opening`; a cancel keeps the file chosen earlier. False
  // when there is no table file to list from.
  bool AskTableFile(Archive& opening, const Layout& layout);

  // Pane texts and the progress bar; both keep their state here and show it in the window.
  void SetPaneText(int pane, const std::string& text);
  void PrepareProgress();
  void StepProgress(int steps = 1);
  void SetProgressPosition(int position);
  void UpdateData();
  void UpdateCommandStates();

  // Refuses a command while a worker runs; true when it may go on.
  bool MayStart();
  void StartWorker(std::function<void()> procedure);
  // Carries out `call` on the window's thread and returns its result; workers reach the
  // table, panes and progress bar only through this.
  // A failure of `call` (no memory left) comes back to the caller, as a worker's own would.
  template <class Call>
  auto OnWindowThread(Call&& call) -> std::invoke_result_t<Call> {
    using Result = std::invoke_result_t<Call>;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
      window_.RunOnWindowThread([&] {
        try {
          call();
        } catch (...) {
          failure = std::current_exception();
        }
      });
      if (failure) std::rethrow_exception(failure);
    } else {
      std::optional<Result> result;
      window_.RunOnWindowThread([&] {
        try {
          result.emplace(call());
        } catch (...) {
          failure = std::current_exception();
        }
      });
      if (failure) std::rethrow_exception(failure);
      return std::move(*result);
    }
  }

  // The table's rows as they stand when a worker starts; commands that change them are refused
  // while it runs. Prepares the progress bar too.
  EntryList WorkerRows();
  // The extraction's worker: the checked ones of the table's rows, or the highlighted ones when
  // `highlighted`, into `destination` ("" for "@<archive>"); the status bar names the folder.
  void ExtractOnWorker(bool highlighted, const std::filesystem::path& destination);
  // Compares the rebuilt archive with the extraction folder and shows what it found.
  void VerifyRebuiltArchive();

  Window& window_;
  Archive session_;
  EntryTable table_;
  std::array<std::string, 4> panes_;
  int progressPos_ = 0;
  int progressUpper_ = 0;
  MasterFields master_;
  bool relinkEnabled_ = false;
  bool selectMasterEnabled_ = false;
  bool archiveCommandsEnabled_ = false;
  int sortColumn_ = -1;
  bool sortAscending_ = true;
  bool rowsSorted_ = false;
  std::atomic<bool> workerRunning_{false};
  std::atomic<bool> cancelRequested_{false};
  bool keepPositions_ = false;
  std::vector<MovedEntry> moved_;
  std::vector<Replacement> replacements_;
  // The archive last extracted from, by its full path, and the choice of ISO 9660 names its
  // paths were made under.
  struct Extraction {
    std::string fullPath;
    bool isoNames = false;
  };
  std::optional<Extraction> lastExtraction_;
  // The archives that hold the shown one, outermost first; empty for an archive opened from its
  // own file.
  std::vector<OuterArchive> outer_;
};

}  // namespace kavix
