// What an extraction or rebuild worker tells the window as it goes: the Status of the rows it
// finished, the progress steps, pane 0 and the bytes done. It hands them to the window's thread
// without waiting, gathered so that the window hears at most every 50 ms, and once more,
// waiting, at the end: a worker never stops for the window on every row.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/entry_list.h"
#include "core/window.h"

namespace kavix {

class CExplorerDlg;

class WorkerReport {
 public:
  WorkerReport(CExplorerDlg& dlg, const char* verb, std::uint64_t entriesTotal,
               std::uint64_t bytesTotal);
  WorkerReport(const WorkerReport&) = delete;
  WorkerReport& operator=(const WorkerReport&) = delete;
  // A worker that stops early still shows the rows it finished.
  ~WorkerReport();

  // A row the worker passed over (unchecked): the bar steps past it.
  void Skipped();
  // A row done: its Status, pane 0's text, and the bytes it moved.
  void Finished(int row, EntryStatus status, std::string paneText, std::uint64_t bytes);
  // Another row whose Status changes with the one just finished (a part of the same file).
  void AlsoMarked(int row, EntryStatus status);
  // Tells the window everything not yet told, and waits until it has been shown; `completed`
  // when the whole operation succeeded.
  void Flush(bool completed);

 private:
  struct Pending {
    std::vector<std::pair<int, EntryStatus>> statuses;
    int steps = 0;
    std::string paneText;
  };
  // Runs on the window's thread; it needs nothing of the report, which may be gone by then.
  static void Apply(CExplorerDlg& dlg, Pending& pending, const Window::WorkDone& done);
  void MaybePost();

  CExplorerDlg& dlg_;
  Pending pending_;
  Window::WorkDone done_;
  std::chrono::steady_clock::time_point lastPost_;
  bool flushed_ = false;
};

}  // namespace kavix
