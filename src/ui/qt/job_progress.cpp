// The running job beside the progress bar: its Cancel button, and the text the bar shows of how
// far it is.
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstdint>

#include "ui/qt/entry_table_model.h"
#include "ui/qt/explorer_window.h"
#include "ui/qt/window_settings.h"

namespace kavix {

void ExplorerWindow::BuildJobControls(QWidget* surface, const QRect& place) {
  auto* cancel = new QPushButton(tr("Cancel"), surface);
  cancel->setGeometry(place);
  cancel->setAutoDefault(false);
  cancel->setEnabled(false);
  connect(cancel, &QPushButton::clicked, this, [this] { dlg_->OnCancel(); });
  buttons_[cmd::kCancel] = cancel;
  Anchored(cancel, kMoveDown | kMoveRight);
}

QString ExplorerWindow::WorkDoneText(const WorkDone& done) {
  const QLocale locale;
  const auto size = [&](std::uint64_t bytes) {
    return locale.formattedDataSize(static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX)),
                                    1, QLocale::DataSizeSIFormat);
  };
  QString text = tr("%1 of %2 entries, %3 of %4")
                     .arg(locale.toString(static_cast<qulonglong>(done.entries)),
                          locale.toString(static_cast<qulonglong>(done.entriesTotal)),
                          size(done.bytes), size(done.bytesTotal));
  // The rate of bytes where there are bytes to go, else of entries.
  const bool byBytes = done.bytesTotal > 0 && done.bytes > 0;
  const double part = byBytes ? static_cast<double>(done.bytes) : static_cast<double>(done.entries);
  const double whole =
      byBytes ? static_cast<double>(done.bytesTotal) : static_cast<double>(done.entriesTotal);
  if (done.finished || done.seconds < 1 || part <= 0 || whole <= part) return text;
  const auto left = static_cast<qint64>(done.seconds * (whole - part) / part + 0.5);
  if (left < 90)
    text += tr(", about %n s left", nullptr, static_cast<int>(std::max<qint64>(left, 1)));
  else if (left < 90 * 60)
    text += tr(", about %n min left", nullptr, static_cast<int>((left + 30) / 60));
  else
    text += tr(", about %1 h %2 min left").arg(left / 3600).arg(left % 3600 / 60);
  return text;
}

QString ExplorerWindow::WorkDoneText() const {
  return progress_->isTextVisible() ? progress_->format() : QString();
}

void ExplorerWindow::ShowWorkDone(const WorkDone& done) {
  // The bar's own text: '%' would be taken for one of its placeholders.
  progress_->setFormat(WorkDoneText(done).replace(QLatin1Char('%'), QStringLiteral("%%")));
  progress_->setTextVisible(true);
}

}  // namespace kavix
