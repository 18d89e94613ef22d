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
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "core/archive_session.h"
#include "core/entry_table.h"
#include "core/file_io.h"
#include "core/window.h"

namespace kavix {

class ReaderRun;
struct Layout;
struct AppendedEntry;
class EntryFolders;
struct RebuildOutputs;
class Folder;

// An entry that a rebuild keeping positions had to move: it outgrew its room.
struct MovedEntry {
  std::uint64_t oldStart;
  std::uint64_t newStart;
  std::uint64_t oldSize;
  std::uint64_t newSize;
  std::string name;
};
// "Moved-<archive>.txt": one "%08X|%08X|%08X|%08X|%s" line per moved entry (old start, new start,
// old size, new size, name).
std::string MovedReport(const std::vector<MovedEntry>& moved);

// What verify found in "NEW-<archive>": one line per entry that differs or whose file is missing
// from the extraction folder.
struct VerifyReport {
  std::string error;  // the rebuilt archive or the folder could not be read
  std::vector<std::string> lines;
  std::vector<int> mismatchedRows;  // 1-based rows of the rebuilt archive's listing
  int matching = 0;
  int missing = 0;
  // Every compared entry has its file in the folder, and it matches.
  bool Passed() const { return error.empty() && mismatchedRows.empty() && missing == 0; }
  std::string Summary(const std::string& rebuiltName) const;
};

class CExplorerDlg {
 public:
  static constexpr const char* kProgramTitle = "Kavix Explorer Tool v1.3.5.13";

  explicit CExplorerDlg(Window& window);

  // Puts the window into the state without an archive; the window calls it once it stands.
  void OnInitDialog();

  // Opening and closing.
  void OnOpenArchive();
  // Opens the file at `fullPath` as the open dialog would have chosen it ("" is a cancel).
  void OpenArchivePath(const std::string& fullPath);
  void DetectFormat();
  void OnCloseArchive();

  // Table commands.
  void OnListColumnClick(int column);
  bool SortRows(int column, bool ascending, int low, int high);
  void OnSelectAll();
  void OnUnselectAll();

  // Long operations; each runs on a worker of its own.
  void OnExtract();
  void OnRebuild();
  // Whether Rebuild keeps every entry at its start unless it outgrew its room.
  void SetKeepPositions(bool keep) { keepPositions_ = keep; }
  bool KeepPositions() const { return keepPositions_; }
  // Whether disc images keep ISO 9660 names in their entries' paths. An open archive is listed
  // again, so that extraction and rebuild find its files under the paths chosen.
  void SetIsoNames(bool isoNames);
  bool IsoNames() const { return session_.isoNames; }
  // The entries the last rebuild keeping positions moved, once it succeeded.
  const std::vector<MovedEntry>& MovedEntries() const { return moved_; }

  // Compares the rebuilt archive with the extraction folder, on a worker.
  void OnVerifyRebuilt();
  // The comparison itself, for the open archive described by `session`. The rows whose records
  // lie at a Pos in `unchecked` (the rows a rebuild left out) are not compared.
  static VerifyReport VerifyRebuilt(const ArchiveSession& session,
                                    const std::set<std::uint64_t>& unchecked = {});

  // Relink.
  void OnSelectMaster();
  void OnRelink();

  // True while an extraction or rebuild worker runs; commands that would disturb it are
  // refused meanwhile.
  bool WorkerRunning() const { return workerRunning_.load(); }

  const ArchiveSession& Session() const { return session_; }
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
    std::string name, start, size, sizeText, type;
  };

  // Lists the open archive with its layout's reader and shows what the listing found.
  void ListOpenArchive();
  // The table-file dialog of a layout that keeps its table apart, with the layout's filter. A
  // confirmed choice is remembered in the session; a cancel keeps the file chosen earlier.
  // Returns the table file's path, or nothing when no table file was ever chosen (the table then
  // stays as it was).
  std::optional<std::filesystem::path> AskTableFile(const Layout& layout);

  // Pane texts and the progress bar; both keep their state here and show it in the window.
  void SetPaneText(int pane, const std::string& text);
  void PrepareProgress();
  void StepProgress(int steps = 1);
  void SetProgressPosition(int position);
  void UpdateData();
  void UpdateCommandStates();

  // Refuses a command while a worker runs; true when it may go on.
  bool MayStart();
  void StartWorker(void (CExplorerDlg::*procedure)());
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
  std::vector<Entry> WorkerRows();

  void ExtractEntries();
  void RebuildArchive();
  void RebuildInPlace();
  void VerifyRebuiltArchive();
  // What every rebuild checks first: the archive opens, a row is checked, and the layout can
  // write its records. Nothing, after its message, otherwise.
  struct RebuildInputs {
    File archive;
    std::vector<Entry> rows;
  };
  std::optional<RebuildInputs> RebuildInputsFor(const ArchiveSession& session);
  // A checked row's file in the extraction folder, a regular file reached without following a
  // link; nothing, after its message, otherwise.
  std::optional<File> OpenExtractedFile(const ArchiveSession& session, const Folder& folder,
                                        EntryFolders& folders, const Entry& row);
  // The same file's size, without opening it.
  std::optional<std::uint64_t> SizeOfExtractedFile(const ArchiveSession& session,
                                                   const Folder& folder, EntryFolders& folders,
                                                   const Entry& row);
  std::optional<std::uint64_t> FindExtractedFile(const ArchiveSession& session,
                                                 const Folder& folder, EntryFolders& folders,
                                                 const Entry& row, File* open);
  // The bytes of a checked row's file that go in as its data: all of it, or for a part of a file
  // recorded in several extents that part's slice; nothing, after its message, when the file's
  // length no longer fits the parts.
  struct FilePart {
    std::uint64_t offset;
    std::uint64_t size;
  };
  std::optional<FilePart> PartOfFile(const ArchiveSession& session, const Entry& row,
                                     std::uint64_t fileSize);
  // False, after its message, when a file of `size` appended at `start` passes what the
  // layout's table can address.
  bool WithinLimits(const ArchiveSession& session, const std::string& name, std::uint64_t start,
                    std::uint64_t size);
  // Points every appended entry's record at its new data, in the rebuilt archive or in a
  // "NEW-" copy of the table file, then fixes the layout's header fields. False, after its
  // message, when the rebuild must end without outputs.
  bool RewriteArchiveTable(const ArchiveSession& session,
                           const std::vector<AppendedEntry>& appended, std::uint64_t dataEnd,
                           RebuildOutputs& outputs);

  Window& window_;
  ArchiveSession session_;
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
  std::atomic<bool> workerRunning_{false};
  bool keepPositions_ = false;
  std::vector<MovedEntry> moved_;
};

}  // namespace kavix
