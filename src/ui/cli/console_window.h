// The console window: message boxes go to stderr, dialogs are answered from the command's
// options, progress shows on stderr when it is a terminal.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/window.h"
#include "core/window_thread_queue.h"

namespace kavix {

class ConsoleWindow : public Window {
 public:
  ConsoleWindow(std::string archivePath, std::string tableFilePath);

  void MessageBox(const std::string& text, MessageIcon icon) override;
  std::string ChooseArchive() override { return archivePath_; }
  // Without --table there is nothing to answer with: the command says which table file the
  // archive's layout needs and ends.
  std::string ChooseTableFile(const std::string& filter) override;
  void AddRecentFile(const std::string&) override {}
  void ShowPaneText(int, const std::string&) override {}
  // Printed to stderr; a note leaves the exit status alone.
  void ShowNotice(const std::string& text) override;
  void ShowProgress(int position, int upper) override;
  void EnableCommand(int, bool) override {}
  void ShowFields(const FieldTexts&) override {}
  void ResetColumnWidths() override {}
  void StartWorker(std::function<void()> work) override { queue_.StartWorker(std::move(work)); }
  void RunOnWindowThread(const std::function<void()>& call) override {
    queue_.RunOnWindowThread(call);
  }
  void PostToWindowThread(std::function<void()> call) override {
    queue_.PostToWindowThread(std::move(call));
  }
  void ShowWorkDone(const WorkDone& done) override;

  void WaitForWorkers();
  // True once any message box was shown: the command then exits with status 1.
  bool MessageShown() const { return messageShown_; }
  // True once a table file was asked for and no --table was given.
  bool TableFileMissing() const { return tableFileMissing_; }

 private:
  std::string archivePath_;
  std::string tableFilePath_;
  bool messageShown_ = false;
  bool tableFileMissing_ = false;
  bool progressOnTerminal_ = false;
  bool progressShown_ = false;
  std::optional<std::chrono::steady_clock::time_point> workStart_;
  WindowThreadQueue queue_;
};

}  // namespace kavix
