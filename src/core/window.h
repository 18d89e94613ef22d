// What the explorer's logic needs of a window. The Qt window and the console window implement
// it; tests may add their own. Except for StartWorker and RunOnWindowThread, every call is made
// on the window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavix {

// The program's name and version, as the title bar and --version show it.
constexpr const char* kProgramTitle = "Kavix Explorer Tool v1.3.5.13";

// Command numbers of the menus and buttons; the logic enables and greys them by these.
namespace cmd {
constexpr int kOpen = 57601;
constexpr int kClose = 32789;
constexpr int kExtract = 32771;
constexpr int kRebuild = 32773;
constexpr int kSelectAll = 32779;
constexpr int kUnselectAll = 32778;
constexpr int kSelectMaster = 32782;
constexpr int kRelink = 32783;
constexpr int kAbout = 32788;
constexpr int kVerify = 32790;  // Verify Rebuilt Archive
constexpr int kReplaceEntry = 32791;
constexpr int kBack = 32792;       // back from an archive inside another to the one that holds it
constexpr int kExtractTo = 32793;  // Extract Highlighted To...
constexpr int kCancel = 32794;     // stops the running extraction, rebuild, verify or replace
constexpr int kOpenWithLayout = 32795;  // File > Open With Layout...
constexpr int kBrowseButton = 1001;
constexpr int kSelectMasterButton = 1009;
constexpr int kRelinkButton = 1013;
constexpr int kSortHeader = 1005;  // header clicks of the list
}  // namespace cmd

enum class MessageIcon { kNone, kExclamation };

// The answers to files of the user's that an operation would overwrite.
enum class OverwriteAnswer { kOverwrite, kSkip, kCancel };

// The texts the window's edit fields show.
struct FieldTexts {
  std::string bareName;
  std::string masterName;
  std::string masterStart;
  std::string masterSize;
  std::string masterSizeText;
  std::string masterType;
};

class Window {
 public:
  virtual ~Window() = default;

  // A modal message box with an OK button; returns when it is closed.
  virtual void MessageBox(const std::string& text, MessageIcon icon) = 0;
  // The open dialog: the chosen file's full path, or "" when cancelled.
  virtual std::string ChooseArchive() = 0;
  // The table-file dialog of the archive `archiveName` being opened, with the layout's filter
  // ("Table File (*.toc)|*.toc|"): the chosen file's full path, or "" when cancelled.
  virtual std::string ChooseTableFile(const std::string& archiveName,
                                      const std::string& filter) = 0;
  // Open With Layout's choice among `choices` (the known layouts, then a description file): the
  // chosen one's index, or -1 when cancelled.
  virtual int ChooseLayout(const std::vector<std::string>&) { return -1; }
  // The dialog for a layout description file (*.toml): its full path, or "" when cancelled.
  virtual std::string ChooseDescriptionFile() { return {}; }
  // The dialog for the file whose bytes replace the entry `entryName`: the chosen file's full
  // path, or "" when cancelled.
  virtual std::string ChooseReplacementFile(const std::string& entryName) = 0;
  // The folder dialog of Extract Highlighted To...: the chosen folder's full path, or "" when
  // cancelled. A window that cannot ask cancels.
  virtual std::string ChooseFolder() { return {}; }
  // A modal message box with Yes and No buttons: true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // A modal question with the buttons Overwrite, Skip and Cancel, asked before an operation
  // overwrites files the user may have edited.
  virtual OverwriteAnswer AskOverwrite(const std::string& text) = 0;
  virtual void AddRecentFile(const std::string& fullPath) = 0;

  virtual void ShowPaneText(int pane, const std::string& text) = 0;
  // A note that asks for nothing and is no failure (an IndexLog that could not be written while
  // the rows are listed in full): the console prints it to stderr, the desktop window shows it in
  // its status bar until the next note. "" takes the shown note away.
  virtual void ShowNotice(const std::string&) {}
  // The folder an extraction wrote its files into (`path` as the extraction named it), shown
  // until the next extraction so that the user can open it.
  virtual void ShowExtractedFolder(const std::string& /*path*/) {}
  virtual void ShowProgress(int position, int upper) = 0;
  virtual void EnableCommand(int command, bool enabled) = 0;
  virtual void ShowFields(const FieldTexts& fields) = 0;
  // Puts the table's column widths back to their defaults.
  virtual void ResetColumnWidths() = 0;

  // Runs `work` on a thread of its own and returns at once.
  virtual void StartWorker(std::function<void()> work) = 0;
  // Runs `call` on the window's thread and waits for it, as a sent window message does.
  virtual void RunOnWindowThread(const std::function<void()>& call) = 0;
  // Hands `call` to the window's thread and returns at once; calls run in the order they were
  // handed over, waiting ones included. Workers report progress this way.
  virtual void PostToWindowThread(std::function<void()> call) = 0;

  // A long operation's work so far, for windows that show bytes and a rate (the console on a
  // terminal); `finished` on its last report. `verb` says what is done ("Extracted"); `seconds`
  // have passed since it began.
  struct WorkDone {
    const char* verb;
    std::uint64_t entries, entriesTotal, bytes, bytesTotal;
    bool finished;
    double seconds = 0;
  };
  virtual void ShowWorkDone(const WorkDone&) {}
};

}  // namespace kavix
