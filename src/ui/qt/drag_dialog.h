// CDragDialog: a dialog the user moves by dragging its own surface with the left button.
#pragma once

#include <QDialog>
#include <QPoint>

namespace kavix {

class CDragDialog : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool dragging_ = false;
  QPoint last_;
};

}  // namespace kavix
