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

#include "app/entry_properties.h"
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
class QMimeData;
class QTemporaryDir;
class QUrl;
class QProgressBar;
class QSplitter;
class QPushButton;
class QStatusBar;
class QTableView;

namespace kavix {

class EntryTableModel;
class PreviewPane;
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
  PreviewPane* Preview() const { return preview_; }
  // What the progress bar says of the running job ("3 of 40 entries, ..."); "" when idle.
  QString WorkDoneText() const;
  // "N of M entries, X MB of Y MB, about T left": the time left from the rate so far, left out
  // in the first second or while nothing tells it.
  static QString WorkDoneText(const WorkDone& done);
  QLineEdit* FilterBox() const { return filter_; }
  // "N of M shown" while a filter is set, else "".
  QString FilterCountText() const;

  // The dialogs, replaceable so that tests can answer them.
  std::function<QString(const QString& caption, const QStringList& filters)> chooseFile;
  std::function<void(const QString& text, MessageIcon icon)> showMessage;
  std::function<void()> showAbout;
  // Asked when the user quits while an extraction or rebuild runs: true to quit all the same.
  std::function<bool()> askQuit;
  // Open With Layout's list of layouts: the chosen item's index, or -1 when cancelled.
  std::function<int(const QStringList& items)> chooseLayout;
  // A question with Yes and No buttons: true for Yes.
  std::function<bool(const QString& text)> askYesNo;
  // A question with Overwrite, Skip and Cancel buttons.
  std::function<OverwriteAnswer(const QString& text)> askOverwrite;
  // The Properties dialog of the highlighted row.
  std::function<void(const EntryProperties& properties)> showProperties;
  // The folder dialog of Extract Highlighted To...: the chosen folder, or "" when cancelled.
  std::function<QString(const QString& caption, const QString& start)> chooseFolder;
  // Shows a folder in the desktop's file manager.
  std::function<void(const QUrl& folder)> openFolder;

  // The data a drag of the highlighted rows carries: their entries extracted at once into a
  // fresh folder of the window's own (removed with the window), as file URLs of that folder's
  // top-level items (a row's file, or the first folder of its path). Null when nothing was
  // extracted; the caller owns it.
  QMimeData* DragData();
  // The status bar's note of the folder the last extraction wrote, and its "Open Folder" action.
  QString ExtractedFolderText() const;
  QAction* OpenFolderAction() const { return openFolderAction_; }

  // Window
  void MessageBox(const std::string& text, MessageIcon icon) override;
  std::string ChooseArchive() override;
  std::string ChooseTableFile(const std::string& archiveName, const std::string& filter) override;
  std::string ChooseReplacementFile(const std::string& entryName) override;
  int ChooseLayout(const std::vector<std::string>& choices) override;
  std::string ChooseDescriptionFile() override;
  std::string ChooseFolder() override;
  void ShowExtractedFolder(const std::string& path) override;
  bool AskYesNo(const std::string& text) override;
  OverwriteAnswer AskOverwrite(const std::string& text) override;
  void AddRecentFile(const std::string& fullPath) override;
  void ShowPaneText(int pane, const std::string& text) override;
  void ShowNotice(const std::string& text) override;
  void ShowProgress(int position, int upper) override;
  void EnableCommand(int command, bool enabled) override;
  void ShowFields(const FieldTexts& fields) override;
  void ResetColumnWidths() override;
  void ShowWorkDone(const WorkDone& done) override;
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

  static constexpr const char* kQuitQuestion =
      QT_TR_NOOP("An extraction or rebuild is running. Quit anyway?");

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
  // The status bar's extracted folder with its Open Folder button, the folder dialog, and the
  // table's drag of entries out of the window.
  void BuildExtractOut();
  // Whether a drag comes from this window, its own entries: dropped here, it does nothing.
  bool OwnDrag(const QObject* source, const QString& file) const;
  // The Cancel button beside the progress bar, enabled while a job runs.
  void BuildJobControls(QWidget* surface, const QRect& place);
  QAction* AddCommand(QMenu* menu, const QString& text, int id, std::function<void()> handler);
  void AfterSelectionCommand();
  void SyncSelectionFromStore();
  void SyncSelectionToStore();
  // Ticks the name encoding in use; the Auto item names the one auto chose for the archive shown.
  void ShowNameEncoding();
  // A control that keeps its place when the window grows, or moves or grows with it.
  // kMovingLeft and kNarrowing act only while the window is narrower than its start-up layout.
  enum Anchor {
    kFixed = 0,
    kMoveRight = 1,
    kMoveDown = 2,
    kGrowWide = 4,
    kGrowTall = 8,
    kMovingLeft = 16,
    kNarrowing = 32
  };
  void Anchored(QWidget* widget, int anchors);
  void PlaceControls();
  void RestoreSize();
  void SaveSize() const;
  // The preview beside the table and the entry's properties: a splitter in the list's place,
  // holding the list; the View menu's Preview (F3) and Properties (Alt+Enter) items.
  QWidget* BuildPreview(const QRect& listRect);
  void AddPreviewCommands(QMenu* view);
  void SetPreviewShown(bool shown);
  void PreviewRow(int row);
  // A double-click enters an inner archive; any other row shows in the preview.
  void OnRowDoubleClick(int row);
  void OnProperties();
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
  QSplitter* splitter_ = nullptr;
  PreviewPane* preview_ = nullptr;
  QAction* previewAction_ = nullptr;
  QAction* propertiesAction_ = nullptr;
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
  QLabel* extractedFolder_ = nullptr;
  QAction* openFolderAction_ = nullptr;
  QString extractedPath_;
  std::unique_ptr<QTemporaryDir> dragFolder_;  // every drag's extraction, one sub-folder each
  int drags_ = 0;
  std::map<int, QPushButton*> buttons_;
  std::map<int, QLineEdit*> fields_;
  std::multimap<int, QAction*> actions_;
  std::map<int, bool> enabled_;
  std::map<int, std::function<void()>> handlers_;
  bool syncingSelection_ = false;
  std::vector<std::function<void()>> followListingChoices_;
  QLineEdit* filter_ = nullptr;
  QLabel* filterCount_ = nullptr;
  QString listedArchive_;  // the archive the filter was typed for
  std::atomic<int> runningWorkers_{0};
  std::vector<std::thread> workers_;
};

}  // namespace kavix
