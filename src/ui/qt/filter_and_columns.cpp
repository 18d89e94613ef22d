// The table's filter box and its count, and its columns: widths kept between sessions, the sort
// arrow, and the Path column.
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <algorithm>

#include "ui/qt/entry_table_model.h"
#include "ui/qt/explorer_window.h"
#include "ui/qt/window_settings.h"

namespace kavix {

namespace {
constexpr int kPathColumnWidth = 200;
}  // namespace

void ExplorerWindow::ResetColumnWidths() {
  for (int c = 0; c < kColumnCount; ++c)
    list_->setColumnWidth(c, kColumns[static_cast<std::size_t>(c)].width);
  // The File Name column keeps whatever the window grew by.
  list_->setColumnWidth(kColName, kColumns[kColName].width + extraWidth_);
  // "File Written", the Status column's longest text, is shown whole.
  const QString longest = QString::fromUtf8(StatusText(EntryStatus::kFileWritten));
  list_->setColumnWidth(kColStatus, std::max(kColumns[kColStatus].width,
                                             list_->fontMetrics().horizontalAdvance(longest) + 12));
  // The running number shares its column with the check box, which takes more room here.
  list_->setColumnWidth(kColNumber,
                        kColumns[kColNumber].width +
                            list_->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                            list_->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
  list_->setColumnWidth(EntryTableModel::kColPath, kPathColumnWidth);
  // The widths the user left the columns at last time; the File Name column's without what the
  // window has grown by since.
  const QVariantList saved = WindowSettings().value(kColumnWidthsKey).toList();
  for (int c = 0; c < std::min<int>(static_cast<int>(saved.size()), EntryTableModel::kColPath + 1);
       ++c) {
    const int width = saved[c].toInt();
    if (width > 0) list_->setColumnWidth(c, c == kColName ? width + extraWidth_ : width);
  }
}

void ExplorerWindow::SaveColumnWidths() const {
  QVariantList widths;
  for (int c = 0; c <= EntryTableModel::kColPath; ++c)
    widths << (c == kColName ? list_->columnWidth(c) - extraWidth_ : list_->columnWidth(c));
  WindowSettings().setValue(kColumnWidthsKey, widths);
}

void ExplorerWindow::BuildFilter(QWidget* surface, const QRect& place) {
  filter_ = new QLineEdit(surface);
  filter_->setObjectName(QStringLiteral("filter"));
  filter_->setPlaceholderText(tr("Filter"));
  filter_->setToolTip(tr("Shows the rows whose name or path holds the text; *.adx is a mask"));
  filter_->setClearButtonEnabled(true);
  filter_->setAcceptDrops(false);  // a dropped file goes to the window, which opens it
  filter_->setGeometry(place);
  Anchored(filter_, kGrowWide);
  QWidget::setTabOrder(buttons_.at(cmd::kRelinkButton), filter_);
  QWidget::setTabOrder(filter_, list_);
  filter_->installEventFilter(this);
  connect(filter_, &QLineEdit::textChanged, this, &ExplorerWindow::OnFilterChanged);
  auto* find = new QAction(this);
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(find, &QAction::triggered, this, [this] {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
  });
  addAction(find);
  // The count stands apart from the four panes, whose texts belong to the commands.
  filterCount_ = new QLabel(statusBar_);
  filterCount_->setObjectName(QStringLiteral("filterCount"));
  filterCount_->setFrameShape(QFrame::Panel);
  filterCount_->setFrameShadow(QFrame::Sunken);
  filterCount_->hide();
  statusBar_->insertPermanentWidget(static_cast<int>(std::size(panes_)), filterCount_);
}

void ExplorerWindow::OnFilterChanged(const QString& text) {
  model_->SetFilter(text);
  // A hidden row is no longer highlighted: Space, Replace and Select As Master act only on rows
  // the user sees.
  EntryTable& table = dlg_->Table();
  for (int row = table.NextSelected(-1); row >= 0; row = table.NextSelected(row))
    if (model_->ModelRow(row) < 0) table.SetSelected(row, false);
  ShowFilterCount();
}

void ExplorerWindow::ShowFilterCount() {
  filterCount_->setVisible(model_->Filtering());
  filterCount_->setText(
      model_->Filtering()
          ? tr("%1 of %2 shown").arg(model_->rowCount()).arg(dlg_->Table().RowCount())
          : QString());
}

QString ExplorerWindow::FilterCountText() const {
  return filterCount_->text();
}

void ExplorerWindow::AfterListing() {
  const Archive& session = dlg_->Session();
  const QString archive =
      session.layout
          ? FromBytes((session.folder / session.bareName).string() + '\n' + dlg_->ArchiveTitle())
          : QString();
  if (archive != listedArchive_) {
    listedArchive_ = archive;
    filter_->clear();
  }
  ShowFilterCount();
  ShowSortIndicator();
}

void ExplorerWindow::OnHeaderClicked(int column) {
  // The Path column is the window's own: the rows are sorted by the table's columns only.
  if (column < kColumnCount) dlg_->OnListColumnClick(column);
  model_->RowsReordered();
  SyncSelectionFromStore();
  ShowSortIndicator();
}

void ExplorerWindow::ShowSortIndicator() {
  QHeaderView* header = list_->horizontalHeader();
  // Rows listed anew come in the layout's order, whatever the column last sorted by.
  const int column = dlg_->RowsSorted() ? dlg_->SortColumn() : -1;
  header->setSortIndicatorShown(column >= 0);
  header->setSortIndicator(column,
                           dlg_->SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ExplorerWindow::AddPathColumnItem(QMenu* view) {
  QAction* path = view->addAction(tr("&Path Column"));
  path->setCheckable(true);
  const bool on = WindowSettings().value(kPathColumnKey, false).toBool();
  path->setChecked(on);
  list_->setColumnHidden(EntryTableModel::kColPath, !on);
  connect(path, &QAction::toggled, this, [this](bool checked) {
    list_->setColumnHidden(EntryTableModel::kColPath, !checked);
    WindowSettings().setValue(kPathColumnKey, checked);
  });
}

}  // namespace kavix
