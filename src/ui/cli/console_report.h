// What an operation reports, on the console: messages to stderr, and progress on stderr when it
// is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/operation_report.h"

namespace kavix {

class ConsoleReport : public OperationReport {
 public:
  ConsoleReport();

  void Message(const std::string& text, MessageIcon icon = MessageIcon::kNone) override;
  // A note that is no failure: printed, and the exit status is left alone.
  void Notice(const std::string& text) override;
  void Begin(const char* verb, std::uint64_t entriesTotal, std::uint64_t bytesTotal) override;
  void Skipped() override;
  void RowDone(int row, EntryStatus status, const std::string& paneText,
               std::uint64_t bytes) override;
  void End(bool completed) override;
  // The console asks nothing: the user's files are kept, and the command is refused with what
  // would answer the question.
  OverwriteAnswer AskOverwrite(std::uint64_t count, const std::string& first) override;

  // True once any message was shown: the command then exits with status 1.
  bool MessageShown() const { return messageShown_; }

 private:
  // Shows the work so far, at most every 50 ms until it is finished.
  void Show(bool force);
  // Ends a progress line that a message would otherwise continue.
  void EndProgressLine();

  bool messageShown_ = false;
  bool progressOnTerminal_ = false;
  bool progressShown_ = false;
  const char* verb_ = "";
  std::uint64_t entries_ = 0, entriesTotal_ = 0, bytes_ = 0, bytesTotal_ = 0;
  bool finished_ = false;
  std::chrono::steady_clock::time_point workStart_, lastShown_;
};

}  // namespace kavix
