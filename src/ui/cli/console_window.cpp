#include "ui/cli/console_window.h"

#include <unistd.h>

#include <cstdio>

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
