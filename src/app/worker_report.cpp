#include "app/worker_report.h"

#include "app/explorer_dlg.h"

namespace kavix {

namespace {
constexpr auto kPostInterval = std::chrono::milliseconds(50);
}

void WorkerReport::Message(const std::string& text, MessageIcon icon) {
  dlg_.ShowMessage(text, icon);
}

void WorkerReport::Pane(int pane, const std::string& text) {
  dlg_.OnWindowThread([&] { dlg_.SetPaneText(pane, text); });
}

void WorkerReport::Begin(const char* verb, std::uint64_t entriesTotal, std::uint64_t bytesTotal) {
  pending_ = {};
  done_ = {verb, 0, entriesTotal, 0, bytesTotal, false};
  // The first row done is shown at once, so the window never looks stuck at the start.
  lastPost_ = std::chrono::steady_clock::now() - kPostInterval;
}

void WorkerReport::Skipped() {
  ++pending_.steps;
  MaybePost();
}

void WorkerReport::RowDone(int row, EntryStatus status, const std::string& paneText,
                           std::uint64_t bytes) {
  pending_.statuses.emplace_back(row, status);
  ++pending_.steps;
  pending_.paneText = paneText;
  ++done_.entries;
  done_.bytes += bytes;
  MaybePost();
}

void WorkerReport::AlsoMarked(int row, EntryStatus status) {
  pending_.statuses.emplace_back(row, status);
}

void WorkerReport::Apply(CExplorerDlg& dlg, Pending& pending, const Window::WorkDone& done) {
  for (const auto& [row, status] : pending.statuses)
    if (row < dlg.table_.RowCount()) dlg.table_.SetStatus(row, status);
  dlg.StepProgress(pending.steps);
  if (!pending.paneText.empty()) dlg.SetPaneText(0, pending.paneText);
  dlg.window_.ShowWorkDone(done);
}

void WorkerReport::MaybePost() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPost_ < kPostInterval) return;
  lastPost_ = now;
  dlg_.window_.PostToWindowThread([&dlg = dlg_, pending = std::exchange(pending_, {}),
                                   done = done_]() mutable { Apply(dlg, pending, done); });
}

void WorkerReport::End(bool completed) {
  done_.finished = completed;
  Pending pending = std::exchange(pending_, {});
  dlg_.OnWindowThread([&] { Apply(dlg_, pending, done_); });
}

}  // namespace kavix
