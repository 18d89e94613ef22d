/*
 * Reports an operation's messages and progress on stderr for the command line. Message and Notice
 * first end any open progress line, and only Message marks a message as shown. Begin resets the
 * counters and clock, each RowDone adds an entry and its bytes, and End forces a last redraw and
 * closes the line. Overwrite questions are never asked: they become a message and a cancel.
 */
#include "ui/cli/console_report.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace kavix {

namespace {

constexpr auto kShowInterval = std::chrono::milliseconds(50);

// 1234567 as "1,234,567".
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Commas go in from the right so earlier positions stay valid: "1234567" takes one at 4, then at
  // 1, giving "1,234,567"; three digits or fewer get none.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// 1400000000 as "1.4 GB".
std::string Bytes(std::uint64_t n) {
  static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(n);
  int unit = 0;
  // Divides by 1000 up to four times, so 1400000000 ends as 1.4 in GB; anything larger stays in TB
  // with a bigger number.
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace

ConsoleReport::ConsoleReport() : progressOnTerminal_(::isatty(STDERR_FILENO) == 1) {}

void ConsoleReport::EndProgressLine() {
  if (progressShown_) std::fputc('\n', stderr);
  progressShown_ = false;
}

void ConsoleReport::Message(const std::string& text, MessageIcon) {
  EndProgressLine();
  std::fprintf(stderr, "%s\n", text.c_str());
  messageShown_ = true;
}

void ConsoleReport::Notice(const std::string& text) {
  if (text.empty()) return;
  EndProgressLine();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void ConsoleReport::Begin(const char* verb, std::uint64_t entriesTotal, std::uint64_t bytesTotal) {
  verb_ = verb;
  entries_ = bytes_ = 0;
  entriesTotal_ = entriesTotal;
  bytesTotal_ = bytesTotal;
  finished_ = false;
  workStart_ = std::chrono::steady_clock::now();
  // The first row done is shown at once, so the line never looks stuck at the start.
  lastShown_ = workStart_ - kShowInterval;
}

void ConsoleReport::Skipped() {}

void ConsoleReport::RowDone(int, EntryStatus, const std::string&, std::uint64_t bytes) {
  ++entries_;
  bytes_ += bytes;
  // Throttled: a row within 50 ms of the last redraw only adds to the counts.
  Show(false);
}

void ConsoleReport::End(bool completed) {
  // Only a completed run prints the totals line; otherwise the last progress line is drawn and
  // then ended.
  finished_ = completed;
  Show(true);
  EndProgressLine();
}

OverwriteAnswer ConsoleReport::AskOverwrite(std::uint64_t count, const std::string& first) {
  Message(count == 1 ? first +
                           " differs from its entry and would be overwritten; nothing was "
                           "written. Give --overwrite to overwrite it or --skip-existing to "
                           "keep it."
                     : Grouped(count) +
                           " files differ from their entries and would be "
                           "overwritten (the first: " +
                           first +
                           "); nothing was written. Give --overwrite to overwrite them or "
                           "--skip-existing to keep them.");
  // Message sets the shown flag, so a refused overwrite exits with status 1.
  return OverwriteAnswer::kCancel;
}

void ConsoleReport::Show(bool force) {
  // Off a terminal the counts still grow, but nothing is drawn.
  if (!progressOnTerminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastShown_ < kShowInterval) return;
  lastShown_ = now;
  const double seconds = std::chrono::duration<double>(now - workStart_).count();
  if (finished_) {
    // \r\033[K returns to the start of the line and clears it, so each redraw replaces the one
    // before.
    std::fprintf(stderr, "\r\033[K%s %s entries, %s, in %.1f s\n", verb_, Grouped(entries_).c_str(),
                 Bytes(bytes_).c_str(), seconds);
    progressShown_ = false;
    return;
  }
  const std::string rate =
      seconds > 0
          ? ", " + Bytes(static_cast<std::uint64_t>(static_cast<double>(bytes_) / seconds)) + "/s"
          : "";
  std::fprintf(stderr, "\r\033[K%s of %s entries, %s of %s%s", Grouped(entries_).c_str(),
               Grouped(entriesTotal_).c_str(), Bytes(bytes_).c_str(), Bytes(bytesTotal_).c_str(),
               rate.c_str());
  progressShown_ = true;
}

}  // namespace kavix
