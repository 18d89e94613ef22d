#include "ui/qt/about_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/explorer_dlg.h"
#include "ui/qt/dialog_units.h"

namespace kavix {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("About"));
  const DialogUnits du(font());
  setFixedSize(du.X(237), du.Y(160));

  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(QStringLiteral(":/kavix-explorer.png")).pixmap(du.X(20), du.Y(20)));
  icon->setGeometry(du.Rect(10, 10, 21, 20));

  auto* contact = new QGroupBox(QStringLiteral("Kavix Explorer"), this);
  contact->setGeometry(du.Rect(45, 7, 180, 90));
  auto* lines = new QLabel(
      QStringLiteral("Lists, extracts, rebuilds and relinks\ngame archives and disc images.\n\n"
                     "Report problems to the Kavix Explorer team."),
      contact);
  lines->setGeometry(du.Rect(7, 12, 166, 70));
  lines->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* caption = new QLabel(QStringLiteral("major/minor/bugfixes/supported formats"), this);
  caption->setGeometry(du.Rect(51, 105, 150, 8));

  version_ = new QLabel(this);
  version_->setObjectName(QStringLiteral("version"));
  version_->setFrameShape(QFrame::Box);
  version_->setAlignment(Qt::AlignCenter);
  version_->setGeometry(du.Rect(27, 121, 186, 11));
  version_->setText(QString::fromUtf8(CExplorerDlg::kProgramTitle));

  auto* note = new QLabel(QStringLiteral("Kavix Explorer"), this);
  note->setGeometry(du.Rect(7, 142, 120, 8));

  auto* close = new QPushButton(QStringLiteral("&Close"), this);
  close->setDefault(true);
  close->setGeometry(du.Rect(180, 139, 50, 14));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString CAboutDlg::VersionText() const {
  return version_->text();
}

}  // namespace kavix
