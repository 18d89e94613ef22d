/*
 * Lays out an entry's properties as a form of selectable labels, with one row per field and one
 * per disc tree that names the entry. When there is a raw record, it goes in a fixed-width
 * read-only box below the form, followed by a Close button.
 */
#include "ui/qt/properties_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "core/hex.h"

namespace kavix {

PropertiesDialog::PropertiesDialog(const EntryProperties& p, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Properties of %1").arg(QString::fromStdString(p.name)));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // Labels are selectable so that a value can be copied out.
  const auto row = [&](const QString& label, const QString& value) {
    auto* shown = new QLabel(value, this);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, shown);
  };
  const auto text = [](const std::string& s) { return QString::fromStdString(s); };
  row(tr("Number:"), text(p.number));
  row(tr("Name:"), text(p.name));
  row(tr("Extracts to:"), p.path.empty() ? tr("nothing (no file stands for it)") : text(p.path));
  // Each disc tree that names the entry adds its own row, labelled by the tree's kind.
  for (const DiscTreePath& named : p.treePaths) {
    QString tree;
    switch (named.tree) {
      case DiscTree::kIso9660:
        tree = tr("ISO 9660:");
        break;
      case DiscTree::kJoliet:
        tree = tr("Joliet:");
        break;
      case DiscTree::kRockRidge:
        tree = tr("Rock Ridge:");
        break;
      case DiscTree::kUdf:
        tree = tr("UDF:");
        break;
    }
    row(tree, text(named.path));
  }
  row(tr("Start:"), text(p.start));
  // Shows the byte count with the locale's digit grouping, then the hex and shown forms of the
  // same size.
  row(tr("Size:"), tr("%1 bytes (%2 hex, shown as %3)")
                       .arg(QLocale().toString(static_cast<qulonglong>(p.sizeBytes)), text(p.size),
                            text(p.sizeShown)));
  row(tr("Pos:"), text(p.pos));
  row(tr("Type:"), text(p.type));
  row(tr("Status:"), p.status.empty() ? tr("none") : text(p.status));
  row(tr("Record:"), p.record.empty()
                         ? tr("none")
                         : tr("in %1 at %2").arg(text(p.recordFile), text(HexText(p.recordAt))));
  layout->addLayout(form);
  if (!p.record.empty()) {
    auto* record = new QPlainTextEdit(QString::fromStdString(p.record), this);
    record->setObjectName(QStringLiteral("record"));
    record->setReadOnly(true);
    record->setLineWrapMode(QPlainTextEdit::NoWrap);
    record->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Allows about 78 characters to a line, at most 8 lines high, plus 12 pixels for the frame.
    // For example, 300 characters give 300/78+1 = 4 lines; 1000 give 13, which is capped at 8, and
    // the rest scrolls.
    const int lines = static_cast<int>(p.record.size() / 78) + 1;
    record->setFixedHeight(record->fontMetrics().lineSpacing() * std::min(lines, 8) + 12);
    // Leaves room for 80 characters of the fixed font.
    record->setMinimumWidth(record->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 80);
    layout->addWidget(record);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close emits rejected, which closes the dialog.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace kavix
