// The window's ways of taking entries out beside Extract: the folder dialog of Extract
// Highlighted To..., the status bar's note of the folder an extraction wrote with its Open Folder
// button, and dragging rows out to a file manager.
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <cstdint>

#include "ui/qt/entry_table_model.h"
#include "ui/qt/explorer_window.h"

namespace kavix {

namespace {
// A drag extracts at once, on the window's thread, before the drag can start: more than this
// would hold the window too long. Extract Highlighted To... takes any size, on a worker.
constexpr std::uint64_t kDragBytesLimit = std::uint64_t{256} << 20;
// How wide the status bar's note of the folder may grow; the whole path is its tool tip.
constexpr int kFolderNoteWidth = 320;

std::filesystem::path LocalPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}
}  // namespace

void ExplorerWindow::BuildExtractOut() {
  chooseFolder = [this](const QString& caption, const QString& start) {
    return QFileDialog::getExistingDirectory(this, caption, start);
  };
  openFolder = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };

  extractedFolder_ = new QLabel(statusBar_);
  extractedFolder_->setFrameShape(QFrame::Panel);
  extractedFolder_->setFrameShadow(QFrame::Sunken);
  extractedFolder_->hide();
  openFolderAction_ = new QAction(tr("Open Folder"), this);
  openFolderAction_->setObjectName(QStringLiteral("openFolder"));
  openFolderAction_->setEnabled(false);
  connect(openFolderAction_, &QAction::triggered, this, [this] {
    if (!extractedPath_.isEmpty()) openFolder(QUrl::fromLocalFile(extractedPath_));
  });
  auto* button = new QToolButton(statusBar_);
  button->setDefaultAction(openFolderAction_);
  button->setAutoRaise(true);
  // Shown with the note, from the first extraction on.
  connect(openFolderAction_, &QAction::enabledChanged, button, &QWidget::setVisible);
  button->hide();
  statusBar_->addPermanentWidget(extractedFolder_);
  statusBar_->addPermanentWidget(button);

  model_->dragData = [this] { return DragData(); };
  list_->setDragEnabled(true);
}

std::string ExplorerWindow::ChooseFolder() {
  const QString start = QFile::decodeName(dlg_->Session().folder.string().c_str());
  return QFile::encodeName(chooseFolder(tr("Extract Highlighted To"), start)).toStdString();
}

QString ExplorerWindow::ExtractedFolderText() const {
  return extractedPath_.isEmpty()
             ? QString()
             : tr("Extracted to %1").arg(QDir::toNativeSeparators(extractedPath_));
}

void ExplorerWindow::ShowExtractedFolder(const std::string& path) {
  extractedPath_ = QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath();
  const QString text = ExtractedFolderText();
  extractedFolder_->setText(
      extractedFolder_->fontMetrics().elidedText(text, Qt::ElideMiddle, kFolderNoteWidth));
  extractedFolder_->setToolTip(text);
  extractedFolder_->show();
  openFolderAction_->setEnabled(true);
}

QMimeData* ExplorerWindow::DragData() {
  const EntryTable& table = dlg_->Table();
  std::uint64_t bytes = 0;
  for (int row = table.NextSelected(-1); row >= 0; row = table.NextSelected(row))
    bytes += table.Row(row).size;
  if (bytes > kDragBytesLimit) {
    showMessage(tr("The highlighted entries hold %1 MB; a drag carries up to %2 MB. Use Extract "
                   "Highlighted To... (Shift+F5) for them.")
                    .arg(bytes >> 20)
                    .arg(kDragBytesLimit >> 20),
                MessageIcon::kExclamation);
    return nullptr;
  }
  if (!dragFolder_)
    dragFolder_ =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kavix-drag-XXXXXX"));
  if (!dragFolder_->isValid()) {
    showMessage(tr("No temporary folder for the drag: %1").arg(dragFolder_->errorString()),
                MessageIcon::kExclamation);
    dragFolder_.reset();
    return nullptr;
  }
  // A folder of its own for each drag: a file manager may still copy an earlier one's files.
  const QString folder = dragFolder_->filePath(QString::number(++drags_));
  if (!dlg_->ExtractHighlightedNow(LocalPath(folder))) {
    QDir(folder).removeRecursively();
    return nullptr;
  }
  const QDir written(folder);
  QList<QUrl> urls;
  for (const QString& name :
       written.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
    urls << QUrl::fromLocalFile(written.filePath(name));
  if (urls.isEmpty()) return nullptr;
  auto* carried = new QMimeData;
  carried->setUrls(urls);
  return carried;
}

bool ExplorerWindow::OwnDrag(const QObject* source, const QString& file) const {
  if (const auto* widget = qobject_cast<const QWidget*>(source);
      widget && (widget == this || isAncestorOf(widget)))
    return true;
  // The window's own extraction, come back by way of the desktop.
  return dragFolder_ && QFileInfo(file).absoluteFilePath().startsWith(
                            QDir(dragFolder_->path()).absolutePath() + QLatin1Char('/'));
}

}  // namespace kavix
