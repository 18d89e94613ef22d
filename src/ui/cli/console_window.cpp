/*
 * Stands in for the window when an operation runs from the command line. Dialogs are answered from
 * the archive and table paths given to the constructor, workers run through a WindowThreadQueue,
 * and message boxes, notices and progress go to stderr. Progress arrives as WorkDone snapshots,
 * and one open progress line is tracked so any later text, and WaitForWorkers, ends it first.
 */
#include "ui/cli/console_window.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kavix {

ConsoleWindow::ConsoleWindow(std::string archivePath, std::string tableFilePath)
    : archivePath_(std::move(archivePath)),
      tableFilePath_(std::move(tableFilePath)),
      progressOnTerminal_(::isatty(STDERR_FILENO) == 1) {}

void ConsoleWindow::MessageBox(const std::string& text, MessageIcon) {
  if (progressShown_) std::fputc('\n', stderr);
  progressShown_ = false;
  std::fprintf(stderr, "%s\n", text.c_str());
  messageShown_ = true;
}

void ConsoleWindow::ShowNotice(const std::string& text) {
  if (text.empty()) return;
  if (progressShown_) std::fputc('\n', stderr);
  progressShown_ = false;
  std::fprintf(stderr, "%s\n", text.c_str());
}

std::string ConsoleWindow::ChooseTableFile(const std::string& filter) {
  // A --table path answers at once, with no message.
  if (!tableFilePath_.empty()) return tableFilePath_;
  // The filter's display name says which file: "Table File (SLPS_028.61)".
  const std::string shown = filter.substr(0, filter.find('|'));
  const auto open = shown.find('(');
  const auto close = shown.rfind(')');
  const std::string which = open != std::string::npos && close != std::string::npos && open < close
                                ? shown.substr(open + 1, close - open - 1)
                                : shown;
  const std::string archive = std::filesystem::path(archivePath_).filename().string();
  MessageBox(
      archive + " keeps its table in a table file (" + which + "): name it with --table FILE",
      MessageIcon::kNone);
  tableFileMissing_ = true;
  // Returns an empty path; the message box above already set the shown flag, so the command exits
  // with status 1.
  return {};
}

void ConsoleWindow::ShowProgress(int, int) {
  // Workers report bytes and entries through ShowWorkDone; the bar's steps add nothing here.
}

namespace {

// 1234567 as "1,234,567".
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// 1400000000 as "1.4 GB".
std::string Bytes(std::uint64_t n) {
  static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(n);
  int unit = 0;
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace

void ConsoleWindow::ShowWorkDone(const WorkDone& done) {
  if (!progressOnTerminal_) return;
  const auto now = std::chrono::steady_clock::now();
  // The clock starts at the first snapshot and is reset by a finished one, so the next operation
  // is timed from zero.
  if (!workStart_) workStart_ = now;
  const double seconds = std::chrono::duration<double>(now - *workStart_).count();
  if (done.finished) {
    std::fprintf(stderr, "\r\033[K%s %s entries, %s, in %.1f s\n", done.verb,
                 Grouped(done.entries).c_str(), Bytes(done.bytes).c_str(), seconds);
    progressShown_ = false;
    workStart_.reset();
    return;
  }
  const std::string rate =
      seconds > 0
          ? ", " + Bytes(static_cast<std::uint64_t>(static_cast<double>(done.bytes) / seconds)) +
                "/s"
          : "";
  // \r\033[K returns to the line's start and clears it, so each snapshot overwrites the last.
  std::fprintf(stderr, "\r\033[K%s of %s entries, %s of %s%s", Grouped(done.entries).c_str(),
               Grouped(done.entriesTotal).c_str(), Bytes(done.bytes).c_str(),
               Bytes(done.bytesTotal).c_str(), rate.c_str());
  progressShown_ = true;
}

void ConsoleWindow::WaitForWorkers() {
  queue_.WaitForWorkers();
  // Workers may leave a progress line open; ending it keeps later output off that line.
  if (progressShown_) std::fputc('\n', stderr);
  progressShown_ = false;
}

}  // namespace kavix
