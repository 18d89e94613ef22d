/*
 * Builds the fixed-size About dialog and supplies the program icon. Every control is placed by
 * hand in dialog units, so the layout scales with the dialog's font; the version label shows the
 * program title, and VersionText reads that text back.
 */
#include "ui/qt/about_dialog.h"

#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/explorer_dlg.h"
#include "ui/qt/dialog_units.h"

// Resources of a static library are registered by hand: nothing else pulls them in.
static void InitProgramResources() {
  Q_INIT_RESOURCE(kavix);
}

namespace kavix {

QIcon ProgramIcon() {
  InitProgramResources();
  return QIcon(QStringLiteral(":/kavix-explorer.png"));
}

// Qt::Tool makes the dialog a tool window owned by its parent.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setWindowTitle(tr("About"));
  const DialogUnits du(font());
  // 237 by 160 dialog units, converted through the font's metrics; the dialog cannot be resized.
  setFixedSize(du.X(237), du.Y(160));

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  const QRect iconRect = du.Rect(10, 10, 24, 24);
  // The smaller side of the rectangle gives a square pixmap that fits inside it unstretched.
  const int side = std::min(iconRect.width(), iconRect.height());
  icon->setPixmap(ProgramIcon().pixmap(side, side));
  icon->setGeometry(iconRect);
  icon->setAlignment(Qt::AlignCenter);

  auto* contact = new QGroupBox(tr("Kavix Explorer"), this);
  contact->setGeometry(du.Rect(45, 7, 180, 90));
  auto* lines =
      new QLabel(tr("Lists, extracts, rebuilds and relinks the entries of game archives and disc "
                    "images: ISO 9660 and CVM images, AFS, BIG, FS, FAC and the pack files of "
                    "single games.\n\nThe command line: kavix --help"),
                 contact);
  lines->setWordWrap(true);
  lines->setGeometry(du.Rect(7, 12, 166, 74));
  lines->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // What each number of the version stands for, in the order the version gives them.
  auto* caption = new QLabel(
      tr("Version: major . minor . bug-fix release . number of supported formats"), this);
  caption->setObjectName(QStringLiteral("versionCaption"));
  caption->setAlignment(Qt::AlignCenter);
  caption->setWordWrap(true);
  caption->setGeometry(du.Rect(7, 100, 223, 19));

  version_ = new QLabel(this);
  version_->setObjectName(QStringLiteral("version"));
  version_->setFrameShape(QFrame::Box);
  version_->setAlignment(Qt::AlignCenter);
  version_->setGeometry(du.Rect(27, 121, 186, 11));
  version_->setText(QString::fromUtf8(CExplorerDlg::kProgramTitle));

  // qVersion reports the Qt version in use at run time, not the one built against.
  auto* note = new QLabel(tr("Built with Qt %1").arg(QString::fromLatin1(qVersion())), this);
  note->setGeometry(du.Rect(7, 142, 120, 8));

  // As the default button, Enter presses Close.
  auto* close = new QPushButton(tr("&Close"), this);
  close->setDefault(true);
  close->setGeometry(du.Rect(180, 139, 50, 14));
  // Close accepts the dialog, ending it as if confirmed.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString CAboutDlg::VersionText() const {
  return version_->text();
}

}  // namespace kavix
