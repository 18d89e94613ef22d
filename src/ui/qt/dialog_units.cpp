/*
 * Measures the font once: baseX_ is half the average letter width, with halves rounded up, and
 * baseY_ is the line height.
 */
#include "ui/qt/dialog_units.h"

#include <QFontMetrics>

namespace kavix {

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseX_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
  baseY_ = metrics.height();
}

}  // namespace kavix
