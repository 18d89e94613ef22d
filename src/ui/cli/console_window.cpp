#include "ui/cli/console_window.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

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

std::string ConsoleWindow::ChooseTableFile(const std::string& filter) {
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
  return {};
}

void ConsoleWindow::ShowProgress(int position, int upper) {
  if (!progressOnTerminal_ || upper <= 0) return;
  std::fprintf(stderr, "\r%d/%d", position, upper);
  progressShown_ = true;
}

void ConsoleWindow::WaitForWorkers() {
  queue_.WaitForWorkers();
  if (progressShown_) std::fputc('\n', stderr);
  progressShown_ = false;
}

}  // namespace kavix
