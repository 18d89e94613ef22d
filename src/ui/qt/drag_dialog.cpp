/*
 * Moves the dialog by the mouse's travel while the left button, pressed on its own surface, is
 * held; every event still goes on to QDialog.
 */
#include "ui/qt/drag_dialog.h"

#include <QMouseEvent>

namespace kavix {

void CDragDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    last_ = event->globalPosition().toPoint();
    dragging_ = true;
  }
  QDialog::mousePressEvent(event);
}

void CDragDialog::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    const QPoint now = event->globalPosition().toPoint();
    // Global positions are used because local ones would shift as the window moves.
    move(pos() + (now - last_));
    last_ = now;
  }
  QDialog::mouseMoveEvent(event);
}

void CDragDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QDialog::mouseReleaseEvent(event);
}

}  // namespace kavix
