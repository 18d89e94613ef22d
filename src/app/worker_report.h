// How an operation's report reaches the window: messages as message boxes, pane texts, and the
// Status of the rows it finished with the progress steps, pane 0 and the bytes done. Progress is
// handed to the window's thread without waiting, gathered so that the window hears at most every
// 50 ms, and once more, waiting, at the end: a worker never stops for the window on every row.
// The texts an operation shows in the panes end with it: unless it says it completed, they are
// taken away when its report goes, so that no pane says a stopped operation runs or ran through.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/entry_list.h"
#include "core/operation_report.h"
#include "core/window.h"

namespace kavix {

class CExplorerDlg;

class WorkerReport : public OperationReport {
 public:
  explicit WorkerReport(CExplorerDlg& dlg) : dlg_(dlg) {}
  WorkerReport(const WorkerReport&) = delete;
  WorkerReport& operator=(const WorkerReport&) = delete;
  ~WorkerReport() override;

  // The operation did all it was asked: the texts it showed last stay.
  void Completed() { completed_ = true; }

  void Message(const std::string& text, MessageIcon icon) override;
  void Notice(const std::string& text) override;
  void Pane(int pane, const std::string& text) override;
  void Begin(const char* verb, std::uint64_t entriesTotal, std::uint64_t bytesTotal) override;
  void Skipped() override;
  void RowDone(int row, EntryStatus status, const std::string& paneText,
               std::uint64_t bytes) override;
  void AlsoMarked(int row, EntryStatus status) override;
  // Tells the window everything not yet told, and waits until it has been shown.
  void End(bool completed) override;
  // Asks the window: Overwrite, Skip or Cancel.
  OverwriteAnswer AskOverwrite(std::uint64_t count, const std::string& first) override;
  // The window's Cancel, clicked since the worker started.
  bool Cancelled() override;
  void Working(std::uint64_t bytes) override;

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
  Window::WorkDone done_{"", 0, 0, 0, 0, false};
  std::uint64_t rowBytes_ = 0;  // of the row being worked on, not yet in done_
  std::chrono::steady_clock::time_point begun_, lastPost_;
  std::array<std::string, 4> shown_;  // the last text this report put in each pane
  bool completed_ = false;
};

}  // namespace kavix
