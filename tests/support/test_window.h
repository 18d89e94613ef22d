// An in-memory window for tests: it records what the logic shows and answers dialogs from
// fields the test sets. Workers run on threads of their own, as in the real windows.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "app/explorer_dlg.h"
#include "core/window.h"
#include "core/window_thread_queue.h"

namespace kavix::test {

struct ShownMessage {
  std::string text;
  MessageIcon icon;
};

class TestWindow : public Window {
 public:
  void MessageBox(const std::string& text, MessageIcon icon) override {
    messages.push_back({text, icon});
  }
  std::string ChooseArchive() override { return archiveAnswer; }
  std::string ChooseTableFile(const std::string&, const std::string&) override {
    return tableAnswer;
  }
  std::string ChooseReplacementFile(const std::string&) override { return replacementAnswer; }
  std::string ChooseFolder() override {
    ++folderQuestions;
    return folderAnswer;
  }
  void ShowExtractedFolder(const std::string& path) override { extractedFolders.push_back(path); }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    return yesAnswer;
  }
  OverwriteAnswer AskOverwrite(const std::string& text) override {
    overwriteQuestions.push_back(text);
    return overwriteAnswer;
  }
  void AddRecentFile(const std::string& path) override { recent.push_back(path); }
  void ShowPaneText(int pane, const std::string& text) override { panes[pane] = text; }
  void ShowNotice(const std::string& text) override { notice = text; }
  void ShowProgress(int position, int upper) override {
    progress = position;
    progressUpper = upper;
    ++progressCalls;
  }
  void EnableCommand(int command, bool enabled) override { enabled_[command] = enabled; }
  void ShowFields(const FieldTexts& f) override { fields = f; }
  void ResetColumnWidths() override {}
  void StartWorker(std::function<void()> work) override { queue_.StartWorker(std::move(work)); }
  void RunOnWindowThread(const std::function<void()>& call) override {
    queue_.RunOnWindowThread(call);
  }
  void PostToWindowThread(std::function<void()> call) override {
    ++posts;
    queue_.PostToWindowThread(std::move(call));
  }

  void WaitForWorkers() { queue_.WaitForWorkers(); }
  bool Enabled(int command) const { return enabled_.at(command); }
  std::vector<std::string> MessageTexts() const;

  std::string archiveAnswer;
  std::string tableAnswer;
  std::string replacementAnswer;
  std::string folderAnswer;  // "" cancels the folder dialog
  int folderQuestions = 0;
  std::vector<std::string> extractedFolders;  // every folder an extraction named, in order
  bool yesAnswer = false;
  std::vector<std::string> questions;
  OverwriteAnswer overwriteAnswer = OverwriteAnswer::kCancel;
  std::vector<std::string> overwriteQuestions;
  std::vector<ShownMessage> messages;
  std::vector<std::string> recent;
  std::map<int, std::string> panes;
  std::string notice;  // the note shown last ("" once taken away)
  FieldTexts fields;
  int progress = 0;
  int progressUpper = 0;
  int progressCalls = 0;
  std::atomic<int> posts{0};  // progress reports handed over without waiting

 private:
  std::map<int, bool> enabled_;
  WindowThreadQueue queue_;
};

// A window and the explorer's logic over it, opened on one archive.
struct Explorer {
  Explorer() : dlg(window) { dlg.OnInitDialog(); }
  // Opens `path` as the open dialog would.
  void Open(const std::string& path) {
    window.archiveAnswer = path;
    dlg.OnOpenArchive();
  }
  void Extract() {
    dlg.OnExtract();
    window.WaitForWorkers();
  }
  void Rebuild() {
    dlg.OnRebuild();
    window.WaitForWorkers();
  }
  // Column `column` of every row, top to bottom.
  std::vector<std::string> ColumnTexts(int column) const;

  TestWindow window;
  CExplorerDlg dlg;
};

}  // namespace kavix::test
