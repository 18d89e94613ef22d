/*
 * Carries a worker's progress to the window's thread. Row statuses, progress steps and the pane 0
 * text gather in pending_, while done_ counts finished entries and bytes. MaybePost hands a batch
 * over without waiting, at most once per kPostInterval, and moves pending_ out so the next batch
 * starts empty. Begin must come first, since it resets the counters and the clock; End hands over
 * the rest and waits. Pane records each text in shown_, so the destructor takes back only texts
 * still showing.
 */
#include "app/worker_report.h"

#include "app/explorer_dlg.h"

namespace kavix {

namespace {
constexpr auto kPostInterval = std::chrono::milliseconds(50);
}

WorkerReport::~WorkerReport() {
  if (completed_) return;
  try {
    dlg_.OnWindowThread([this] {
      // A pane is cleared only if it still shows this report's last text, so a text put there
      // since by anything else stays.
      for (int pane = 0; pane < 4; ++pane)
        if (!shown_[pane].empty() && dlg_.PaneText(pane) == shown_[pane])
          dlg_.SetPaneText(pane, "");
    });
  } catch (...) {
    // No memory left to clear a text with: the operation's own message said it stopped.
  }
}

void WorkerReport::Message(const std::string& text, MessageIcon icon) {
  dlg_.ShowMessage(text, icon);
}

void WorkerReport::Notice(const std::string& text) {
  dlg_.OnWindowThread([&] { dlg_.ShowNotice(text); });
}

void WorkerReport::Pane(int pane, const std::string& text) {
  // at() throws for a pane outside 0 to 3, before anything is shown.
  shown_.at(pane) = text;
  dlg_.OnWindowThread([&] { dlg_.SetPaneText(pane, text); });
}

void WorkerReport::Begin(const char* verb, std::uint64_t entriesTotal, std::uint64_t bytesTotal) {
  pending_ = {};
  done_ = {verb, 0, entriesTotal, 0, bytesTotal, false};
  rowBytes_ = 0;
  begun_ = std::chrono::steady_clock::now();
  // The first row done is shown at once, so the window never looks stuck at the start.
  lastPost_ = begun_ - kPostInterval;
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
  if (!paneText.empty()) shown_[0] = paneText;
  ++done_.entries;
  done_.bytes += bytes;
  // The finished row's bytes are now in done_.bytes, so MaybePost must not add them again as
  // partial bytes.
  rowBytes_ = 0;
  MaybePost();
}

void WorkerReport::Working(std::uint64_t bytes) {
  rowBytes_ = bytes;
  MaybePost();
}

bool WorkerReport::Cancelled() {
  return dlg_.cancelRequested_.load();
}

void WorkerReport::AlsoMarked(int row, EntryStatus status) {
  // Queued with the next batch; no post is tried here.
  pending_.statuses.emplace_back(row, status);
}

void WorkerReport::Apply(CExplorerDlg& dlg, Pending& pending, const Window::WorkDone& done) {
  // Rows are checked against the table's row count as it is when the batch arrives.
  for (const auto& [row, status] : pending.statuses)
    if (row >= 0 && row < dlg.table_.RowCount()) dlg.table_.SetStatus(row, status);
  dlg.StepProgress(pending.steps);
  if (!pending.paneText.empty()) dlg.SetPaneText(0, pending.paneText);
  dlg.window_.ShowWorkDone(done);
}

void WorkerReport::MaybePost() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPost_ < kPostInterval) return;
  lastPost_ = now;
  // A copy: done_ keeps counting finished rows only, while the copy also counts the bytes of the
  // row in progress.
  Window::WorkDone done = done_;
  done.bytes += rowBytes_;
  done.seconds = std::chrono::duration<double>(now - begun_).count();
  // The lambda holds the dialog and the moved batch, never this, so it can run after the report is
  // gone.
  dlg_.window_.PostToWindowThread([&dlg = dlg_, pending = std::exchange(pending_, {}),
                                   done]() mutable { Apply(dlg, pending, done); });
}

OverwriteAnswer WorkerReport::AskOverwrite(std::uint64_t count, const std::string& first) {
  const std::string text =
      count == 1 ? first +
                       " differs from its entry: it may hold your edits.\n\nOverwrite it "
                       "with the entry's bytes, skip it (keeping your file), or cancel?"
                 : std::to_string(count) + " files differ from their entries (the first: " + first +
                       "): they may hold your edits.\n\nOverwrite them with the entries' "
                       "bytes, skip them (keeping your files), or cancel?";
  // The worker waits for the user's answer, since OnWindowThread hands back the lambda's result.
  return dlg_.OnWindowThread([&] { return dlg_.window_.AskOverwrite(text); });
}

void WorkerReport::End(bool completed) {
  done_.finished = completed;
  done_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun_).count();
  Pending pending = std::exchange(pending_, {});
  // Capturing by reference holds because the call waits for Apply to finish.
  dlg_.OnWindowThread([&] { Apply(dlg_, pending, done_); });
}

}  // namespace kavix
