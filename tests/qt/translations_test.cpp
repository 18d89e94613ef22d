// The window's texts go through the translation system: the built-in English translation loads,
// and a translation that marks every text it is asked for marks every text of the window's own.
#include <QAbstractButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTranslator>
#include <QtTest>

#include "qt/tested_window.h"
#include "support/fixtures.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/translations.h"

namespace kavix {

namespace {

// A translation into a made-up language: every text comes back in guillemets.
class MarkingTranslator : public QTranslator {
 public:
  QString translate(const char*, const char* source, const char*, int) const override {
    return QStringLiteral("\u00ab%1\u00bb").arg(QString::fromUtf8(source));
  }
  bool isEmpty() const override { return false; }
};

bool Marked(const QString& text) {
  return text.startsWith(QChar(0xAB)) || text.startsWith(QStringLiteral("&\u00ab"));
}

// The texts of `widget`'s own controls and menus that the translation did not reach. Texts that
// show data (file names, pane texts, recent files, encoding names) are left out by the caller.
QStringList Unmarked(QWidget& widget, const QStringList& data) {
  QStringList missed;
  const auto check = [&](const QString& text) {
    if (!text.isEmpty() && !Marked(text) && !data.contains(text)) missed << text;
  };
  for (const auto* label : widget.findChildren<QLabel*>()) check(label->text());
  for (const auto* button : widget.findChildren<QAbstractButton*>()) check(button->text());
  for (const auto* group : widget.findChildren<QGroupBox*>()) check(group->title());
  for (const auto* action : widget.findChildren<QAction*>())
    if (!action->isSeparator()) check(action->text());
  for (const auto* table : widget.findChildren<QTableView*>())
    for (int c = 0; c < table->model()->columnCount(); ++c)
      check(table->model()->headerData(c, Qt::Horizontal).toString());
  return missed;
}

}  // namespace

class TranslationsTest : public QObject {
  Q_OBJECT

 private:
  test::TempDir dir_;

 private slots:
  void initTestCase() { KeepSettingsIn(dir_ / "settings"); }

  // The English source ships as a translation of its own, built into the program.
  void theBuiltInTranslationLoads() {
    QVERIFY(InstallTranslations(*QCoreApplication::instance(), QLocale(QLocale::English)));
    QVERIFY(!InstallTranslations(*QCoreApplication::instance(), QLocale(QLocale::Zulu)));
  }

  void everyTextOfTheWindowIsTranslated() {
    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    {
      RecentFiles recent;
      TestedWindow w(recent);
      QStringList data;
      for (int i = 0; i < kNameEncodingCount; ++i) {
        const std::string_view name = NameEncodingName(static_cast<NameEncoding>(i));
        data << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
      }
      data << QString::fromUtf8(CExplorerDlg::kProgramTitle);
      const QStringList missed = Unmarked(w, data);
      QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral(" | "))));
      CAboutDlg about;
      const QStringList aboutMissed = Unmarked(about, data);
      QVERIFY2(aboutMissed.isEmpty(), qPrintable(aboutMissed.join(QStringLiteral(" | "))));
    }
    QCoreApplication::removeTranslator(&marking);
  }
};

}  // namespace kavix

QTEST_MAIN(kavix::TranslationsTest)
#include "translations_test.moc"
