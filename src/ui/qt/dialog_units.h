// Dialog units: controls are placed in units of the dialog font's average character, a quarter
// of its width across and an eighth of its height down, as the window was laid out.
#pragma once

#include <QFont>
#include <QRect>

namespace kavix {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int du) const { return du * baseX_ / 4; }
  int Y(int du) const { return du * baseY_ / 8; }
  QRect Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
  }

 private:
  int baseX_;
  int baseY_;
};

}  // namespace kavix
