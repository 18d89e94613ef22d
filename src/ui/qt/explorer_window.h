// The desktop window: real widgets over CExplorerDlg. It shows what the logic tells it and hands
// every command to the logic; workers reach it only through RunOnWindowThread.
#pragma once

#include <QPointer>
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
  QPushButton* Button(int id) const { return buttons_.at(id); }
  QLineEdit* Field(int id) const { return fields_.at(id); }
  QProgressBar* Progress() const { return progress_; }

  // The dialogs, replaceable so that tests can answer them.
  std::function<QString(const QString& caption, const QStringList& filters)> chooseFile;
  std::function<void(const QString& text, MessageIcon icon)> showMessage;
  std::function<void()> showAbout;

  // Window
  void MessageBox(const std::string& text, MessageIcon icon) override;
  std::string ChooseArchive() override;
  std::string ChooseTableFile(const std::string& filter) override;
  void AddRecentFile(const std::string& fullPath) override;
  void ShowPaneText(int pane, const std::string& text) override;
  void ShowProgress(int position, int upper) override;
  void EnableCommand(int command, bool enabled) override;
  void ShowFields(const FieldTexts& fields) override;
  void ResetColumnWidths() override;
  void StartWorker(std::function<void()> work) override;
  void RunOnWindowThread(const std::function<void()>& call) override;

  // A right click on the list: the context menu when at least one row is selected.
  void OnListRightClick(const QPoint& globalPos);
  void OnAbout();
  // Rebuilds the File menu's recent entries: the list, or "Recent" greyed while it is empty.
  void UpdateRecentMenu();
  bool WorkersDone() const { return runningWorkers_ == 0; }

 protected:
  virtual void ShowContextMenu(const QPoint& globalPos);

 private:
  void BuildControls();
  void BuildMenus();
  QAction* AddCommand(QMenu* menu, const QString& text, int id, std::function<void()> handler);
  void AfterSelectionCommand();
  void SyncSelectionFromStore();
  void SyncSelectionToStore();

  std::unique_ptr<CExplorerDlg> dlg_;
  RecentFiles& recent_;
  EntryTableModel* model_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QAction* recentPlaceholder_ = nullptr;
  std::vector<QAction*> recentActions_;
  QTableView* list_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  QLabel* panes_[4] = {};
  std::map<int, QPushButton*> buttons_;
  std::map<int, QLineEdit*> fields_;
  std::multimap<int, QAction*> actions_;
  std::map<int, bool> enabled_;
  std::map<int, std::function<void()>> handlers_;
  bool syncingSelection_ = false;
  std::atomic<int> runningWorkers_{0};
  std::vector<std::thread> workers_;
};

}  // namespace kavix
