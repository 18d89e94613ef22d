// The preview beside the table and the entry's properties, as the window's commands show them.
#include <QAction>
#include <QMenu>
#include <QSplitter>
#include <QTableView>

#include "app/entry_properties.h"
#include "ui/qt/entry_table_model.h"
#include "ui/qt/explorer_window.h"
#include "ui/qt/preview_pane.h"
#include "ui/qt/properties_dialog.h"
#include "ui/qt/window_settings.h"

namespace kavix {

// Puts the table and the preview side by side in a splitter that takes the table's place. Of any
// width gained, the table gets three parts to the preview's two, and neither side can be
// collapsed. The pane starts hidden until SetPreviewShown decides.
QWidget* ExplorerWindow::BuildPreview(const QRect& listRect) {
  splitter_ = new QSplitter(Qt::Horizontal, list_->parentWidget());
  splitter_->setGeometry(listRect);
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(list_);
  preview_ = new PreviewPane(splitter_);
  splitter_->addWidget(preview_);
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 2);
  preview_->hide();
  return splitter_;
}

void ExplorerWindow::AddPreviewCommands(QMenu* view) {
  // The preview follows the highlighted row, and a listing shown anew (another archive, an
  // inner one, Back) leaves nothing of the last one's entry on show.
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // Maps the view's row through the filter to the table's row; with Preview off, nothing
            // is read.
            if (previewAction_->isChecked()) PreviewRow(model_->TableRow(current.row()));
          });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { preview_->Clear(); });
  view->addSeparator();
  previewAction_ = view->addAction(tr("&Preview"));
  previewAction_->setCheckable(true);
  previewAction_->setShortcut(QKeySequence(Qt::Key_F3));
  previewAction_->setChecked(WindowSettings().value(kPreviewKey, false).toBool());
  // The saved state is applied before the toggled handler is connected, so start-up does not write
  // the setting back.
  SetPreviewShown(previewAction_->isChecked());
  connect(previewAction_, &QAction::toggled, this, [this](bool on) {
    WindowSettings().setValue(kPreviewKey, on);
    SetPreviewShown(on);
  });
  propertiesAction_ = view->addAction(tr("P&roperties..."));
  propertiesAction_->setShortcuts(
      {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
  propertiesAction_->setShortcutVisibleInContextMenu(true);
  connect(propertiesAction_, &QAction::triggered, this, [this] { OnProperties(); });
}

void ExplorerWindow::SetPreviewShown(bool shown) {
  preview_->setVisible(shown);
  if (shown)
    PreviewRow(model_->TableRow(list_->currentIndex().row()));
  else
    preview_->Clear();  // and lets go of what it read
}

void ExplorerWindow::PreviewRow(int row) {
  const EntryTable& table = dlg_->Table();
  // With no listed archive, or no row (as when nothing is current), the pane is emptied rather
  // than left showing a stale entry.
  if (!dlg_->Session().layout || row < 0 || row >= table.RowCount()) {
    preview_->Clear();
    return;
  }
  const NameEncoding chosen = dlg_->ChosenNameEncoding();
  // Auto stands for whatever encoding the listing settled on for the names, so the text reads the
  // way the names do.
  preview_->ShowEntry(dlg_->Session(), table.Row(row),
                      chosen == NameEncoding::kAuto ? table.Entries().NameEncodingUsed() : chosen);
}

void ExplorerWindow::OnRowDoubleClick(int row) {
  // A double-click that the dialog acts on itself goes no further. Otherwise it turns Preview on,
  // which also saves the setting, and shows the clicked row.
  if (dlg_->OnListDoubleClick(row)) return;
  if (!previewAction_->isChecked()) previewAction_->setChecked(true);
  PreviewRow(row);
}

void ExplorerWindow::OnProperties() {
  const int row = model_->TableRow(list_->currentIndex().row());
  if (!dlg_->Session().layout || row < 0 || row >= dlg_->Table().RowCount()) return;
  showProperties(PropertiesOf(dlg_->Session(), dlg_->Table(), row));
}

}  // namespace kavix
