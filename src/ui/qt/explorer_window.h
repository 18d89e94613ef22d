// The desktop window: real widgets over CExplorerDlg. It shows what the logic tells it and hands
// every command to the logic; workers reach it only through RunOnWindowThread.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "app/explorer_dlg.h"
#include "core/window.h"
#include "ui/qt/drag_dialog.h"

class QAction;
class QActionGroup;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableView;

namespace kavix {

class EntryTableModel;
class RecentFiles;

class ExplorerWindow : public CDragDialog, public Window {
  Q_OBJECT
 public:
  explicit ExplorerWindow(RecentFiles& recent, QWidget* parent = nullptr);
  ~ExplorerWindow() override;

  CExplorerDlg& Logic() { return *dlg_; }
  QTableView* List() const { return list_; }
  QMenuBar* Menu() const { return menuBar_; }
  QStatusBar* StatusBar() const { return statusBar_; }
  QString PaneText(int pane) const;
  // The note the status bar shows at its right end, "" when none.
  QString NoticeText() const;
  QPushButton* Button(int id) const { return buttons_.at(id); }
  QLineEdit* Field(int id) const { return fields_.at(id); }
  QProgressBar* Progress() const { return progress_; }
  QLineEdit* FilterBox() const { return filter_; }
  // "N of M shown" while a filter is set, else "".
  QString FilterCountText() const;

  // The dialogs, replaceable so that tests can answer them.
  std::function<QString(const QString& caption, const QStringList& filters)> chooseFile;
  std::function<void(const QString& text, MessageIcon icon)> showMessage;
  std::function<void()> showAbout;
  // Asked when the user quits while an extraction or rebuild runs: true to quit all the same.
  std::function<bool()> askQuit;
  // A question with Yes and No buttons: true for Yes.
  std::function<bool(const QString& text)> askYesNo;
  // A question with Overwrite, Skip and Cancel buttons.
  std::function<OverwriteAnswer(const QString& text)> askOverwrite;

  // Window
  void MessageBox(const std::string& text, MessageIcon icon) override;
  std::string ChooseArchive() override;
  std::string ChooseTableFile(const std::string& archiveName, const std::string& filter) override;
  std::string ChooseReplacementFile(const std::string& entryName) override;
  bool AskYesNo(const std::string& text) override;
  OverwriteAnswer AskOverwrite(const std::string& text) override;
  void AddRecentFile(const std::string& fullPath) override;
  void ShowPaneText(int pane, const std::string& text) override;
  void ShowNotice(const std::string& text) override;
  void ShowProgress(int position, int upper) override;
  void EnableCommand(int command, bool enabled) override;
  void ShowFields(const FieldTexts& fields) override;
  void ResetColumnWidths() override;
  void StartWorker(std::function<void()> work) override;
  void RunOnWindowThread(const std::function<void()>& call) override;
  void PostToWindowThread(std::function<void()> call) override;

  // A right click on the list: the context menu when at least one row is selected.
  void OnListRightClick(const QPoint& globalPos);
  void OnAbout();
  // Rebuilds the File menu's recent entries: the list, or "Recent" greyed while it is empty.
  void UpdateRecentMenu();
  bool WorkersDone() const { return runningWorkers_ == 0; }
  // Opens the file at `path` as the open dialog would have chosen it: from the command line and
  // from a drop beside the rows.
  void OpenPath(const QString& path);
  // A file dropped at `pos` (in the window's coordinates): on a row it asks to replace that
  // row's entry, elsewhere it is opened.
  void DropFile(const QString& path, const QPoint& pos);
  // Checks or clears every highlighted row at once, as Space does on the list.
  void ToggleHighlightedChecks();

  static constexpr const char* kQuitQuestion = "An extraction or rebuild is running. Quit anyway?";

  // Ends the window (Exit, Enter, Escape, the close box); asks first while a worker runs.
  void done(int result) override;

 protected:
  virtual void ShowContextMenu(const QPoint& globalPos);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  QAction* AddCommand(QMenu* menu, const QString& text, int id, std::function<void()> handler);
  void AfterSelectionCommand();
  void SyncSelectionFromStore();
  void SyncSelectionToStore();
  // Ticks the name encoding in use; the Auto item names the one auto chose for the archive shown.
  void ShowNameEncoding();
  // A control that keeps its place when the window grows, or moves or grows with it.
  enum Anchor { kFixed = 0, kMoveRight = 1, kMoveDown = 2, kGrowWide = 4, kGrowTall = 8 };
  void Anchored(QWidget* widget, int anchors);
  void PlaceControls();
  void RestoreSize();
  void SaveSize() const;
  // The filter box above the table, its count in the status bar and Ctrl+F.
  void BuildFilter(QWidget* surface, const QRect& place);
  void OnFilterChanged(const QString& text);
  void ShowFilterCount();
  // After every new listing: the filter stays for the same archive listed again, and goes when
  // another one is shown.
  void AfterListing();
  void OnHeaderClicked(int column);
  void ShowSortIndicator();
  void AddPathColumnItem(QMenu* view);
  void SaveColumnWidths() const;

  std::unique_ptr<CExplorerDlg> dlg_;
  RecentFiles& recent_;
  EntryTableModel* model_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QAction* recentPlaceholder_ = nullptr;
  std::vector<QAction*> recentActions_;
  QActionGroup* nameEncodings_ = nullptr;  // one item per NameEncoding, in its order
  QTableView* list_ = nullptr;
  QWidget* surface_ = nullptr;
  QSize surfaceBase_;
  struct AnchoredControl {
    QWidget* widget;
    QRect base;
    int anchors;
  };
  std::vector<AnchoredControl> anchored_;
  int extraWidth_ = 0;  // how much wider than its start-up layout the table is
  QProgressBar* progress_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  QLabel* panes_[4] = {};
  QLabel* notice_ = nullptr;
  std::map<int, QPushButton*> buttons_;
  std::map<int, QLineEdit*> fields_;
  std::multimap<int, QAction*> actions_;
  std::map<int, bool> enabled_;
  std::map<int, std::function<void()>> handlers_;
  bool syncingSelection_ = false;
  QLineEdit* filter_ = nullptr;
  QLabel* filterCount_ = nullptr;
  QString listedArchive_;  // the archive the filter was typed for
  std::atomic<int> runningWorkers_{0};
  std::vector<std::thread> workers_;
};

}  // namespace kavix
