// CAboutDlg: the program's icon, its title as the version text, and a Close button.
#pragma once

#include <QDialog>

class QIcon;
class QLabel;

namespace kavix {

// The program's icon, from the program's resources.
QIcon ProgramIcon();

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  QString VersionText() const;

 private:
  QLabel* version_;
};

}  // namespace kavix
