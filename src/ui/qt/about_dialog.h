// CAboutDlg: the program's icon, its title as the version text, and a Close button.
#pragma once

#include <QDialog>

class QLabel;

namespace kavix {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  QString VersionText() const;

 private:
  QLabel* version_;
};

}  // namespace kavix
