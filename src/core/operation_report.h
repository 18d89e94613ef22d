// What a long operation (extraction, rebuild, verify, relink) tells whoever runs it: messages
// where a window shows a message box, the texts of the status panes, and its progress row by
// row. The window's logic shows them in the window; the command line prints them; a test may
// record them. Nothing here needs a window.
#pragma once

#include <cstdint>
#include <string>

#include "core/entry_list.h"
#include "core/file_io.h"
#include "core/window.h"

namespace kavix {

class OperationReport {
 public:
  virtual ~OperationReport() = default;

  // A message that needs the user's attention; an operation that shows one with no icon failed.
  virtual void Message(const std::string& text, MessageIcon icon = MessageIcon::kNone) = 0;
  // A note that is no failure, such as where files were found.
  virtual void Notice(const std::string&) {}
  // A status pane's new text (0: the row being worked on, 2: the operation).
  virtual void Pane(int, const std::string&) {}

  // Row-by-row progress of the operation `verb` ("Extracted") over `entriesTotal` rows and
  // `bytesTotal` bytes.
  virtual void Begin(const char*, std::uint64_t, std::uint64_t) {}
  // A row the operation passed over (unchecked).
  virtual void Skipped() {}
  // A row done: its Status, the row pane's text and the bytes it moved.
  virtual void RowDone(int, EntryStatus, const std::string&, std::uint64_t) {}
  // Another row whose Status changes with the one just done (a part of the same file).
  virtual void AlsoMarked(int, EntryStatus) {}
  // The progress ends; `completed` when every row was done.
  virtual void End(bool) {}

  // Asked before anything is written when `count` files that the operation would overwrite
  // differ from the entries they stand for; `first` names the first of them. Whoever cannot ask
  // keeps the user's files: the operation is cancelled.
  virtual OverwriteAnswer AskOverwrite(std::uint64_t /*count*/, const std::string& /*first*/) {
    return OverwriteAnswer::kCancel;
  }

  // Whether whoever runs the operation asked it to stop; asked between entries and every few MB
  // of a large one, on the operation's thread.
  virtual bool Cancelled() { return false; }
  // The bytes of the row being worked on moved so far, for progress inside a large entry.
  virtual void Working(std::uint64_t) {}

  // Cancelled(), remembered: an operation that saw the request once stops for it, and says so,
  // even when the request is gone by the time it returns.
  bool CancelNow() { return cancelSeen_ = cancelSeen_ || Cancelled(); }
  bool CancelSeen() const { return cancelSeen_; }

 private:
  bool cancelSeen_ = false;
};

// CopyRange for a row's bytes: the report hears how far the copy is and may stop it between
// steps of a few MB (CancelSeen then tells a stop from an input that ended early).
inline std::int64_t CopyRowBytes(OperationReport& report, const File& in, std::uint64_t offset,
                                 std::uint64_t length, File& out) {
  return CopyRange(in, offset, length, out, [&report](std::uint64_t done) {
    report.Working(done);
    return !report.CancelNow();
  });
}

// Ends the progress begun at its construction when the operation returns early.
class ProgressScope {
 public:
  ProgressScope(OperationReport& report, const char* verb, std::uint64_t entriesTotal,
                std::uint64_t bytesTotal)
      : report_(report) {
    report_.Begin(verb, entriesTotal, bytesTotal);
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  ~ProgressScope() {
    if (!ended_) report_.End(false);
  }
  void Skipped() { report_.Skipped(); }
  void RowDone(int row, EntryStatus status, const std::string& paneText, std::uint64_t bytes) {
    report_.RowDone(row, status, paneText, bytes);
  }
  void AlsoMarked(int row, EntryStatus status) { report_.AlsoMarked(row, status); }
  void End(bool completed) {
    ended_ = true;
    report_.End(completed);
  }

 private:
  OperationReport& report_;
  bool ended_ = false;
};

}  // namespace kavix
