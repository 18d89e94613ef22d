// Layouts described in files, in the window: the open dialog offers the shipped descriptions'
// names, and File > Open With Layout... reads an archive with a layout chosen from every known
// one or from a description file, whatever the archive's name.
#include <QLineEdit>
#include <QTableView>
#include <QtTest>
#include <deque>

#include "qt/tested_window.h"
#include "support/fixtures.h"

namespace kavix {

namespace {

// The documentation's example layout: "EXMP", a big-endian count at 4, then 8-byte records of a
// start in 512-byte sectors and a big-endian size.
constexpr std::string_view kExampleLayout = R"(name = "Example DAT"
[detect]
names = ["EXAMPLE.DAT"]
magic = "EXMP"
[header]
count = { at = 4, width = 2, endian = "be" }
[table]
start = 8
count = "count"
[record]
size = 8
start = { at = 0, width = 2, endian = "be", unit = 512 }
length = { at = 4, width = 4, endian = "be" }
name = { pattern = "File-###.bin", first = 1 }
[rebuild]
align = 512
)";

}  // namespace

class OpenWithLayoutTest : public QObject {
  Q_OBJECT

 private:
  test::TempDir dir_;

  // The file dialogs answered in turn: the description file, then the archive.
  static void AnswerFiles(TestedWindow& w, std::deque<QString> answers) {
    w.chooseFile = [&w, answers](const QString&, const QStringList& filters) mutable {
      w.offeredFilters = filters;
      if (answers.empty()) return QString();
      const QString answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }
  QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }

 private slots:
  void initTestCase() {
    KeepSettingsIn(dir_ / "settings");
    test::WriteFile(dir_ / "example.toml", kExampleLayout);
    // The example with one mistake, on its line 11: a record of no bytes.
    std::string broken(kExampleLayout);
    broken.replace(broken.find("size = 8"), 8, "size = 0");
    test::WriteFile(dir_ / "broken.toml", broken);
    // A name no layout claims: only the chosen layout reads it.
    test::WriteFile(dir_ / "GAME.BIN",
                    test::MakeExampleDat({test::Pattern(600, 1), test::Pattern(9, 2)}));
  }

  // The open dialog's choices end with the shipped descriptions, in file name order, each also
  // among "All Supported Files".
  void theOpenDialogOffersTheShippedLayouts() {
    RecentFiles recent;
    TestedWindow w(recent);
    w.answer.clear();
    FindAction(w.Menu(), "File", "Open New File")->trigger();
    const QStringList& f = w.offeredFilters;
    QVERIFY(f.size() > 4);
    QVERIFY(f[f.size() - 4].startsWith("GRP ("));
    QVERIFY(f[f.size() - 3].startsWith("PAK ("));
    QVERIFY(f[f.size() - 2].startsWith("WAD ("));
    QVERIFY(f.last().startsWith("All Files ("));
    for (const char* pattern : {"*.[gG][rR][pP]", "*.[pP][aA][kK]", "*.[wW][aA][dD]"})
      QVERIFY2(f.first().contains(QLatin1String(pattern)), pattern);
  }

  void aDescriptionFileReadsAnArchiveOfAnyName() {
    RecentFiles recent;
    TestedWindow w(recent);
    QStringList offered;
    int lastItem = -1;
    w.chooseLayout = [&](const QStringList& items) {
      offered = items;
      return lastItem < 0 ? static_cast<int>(items.size()) - 1 : lastItem;
    };
    AnswerFiles(w, {Path("example.toml"), Path("GAME.BIN")});
    FindAction(w.Menu(), "File", "Open With Layout...")->trigger();
    QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join('\n')));
    QVERIFY(offered.contains(QStringLiteral("AFS (built in)")));
    QVERIFY(offered.contains(QStringLiteral("WAD (shipped)")));
    QCOMPARE(offered.last(), QStringLiteral("A layout description file..."));
    QCOMPARE(ColumnOf(w, kColName), (QStringList{"File-001.bin", "File-002.bin"}));
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("GAME.BIN"));

    // Extract reads it with the chosen layout too.
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QVERIFY(w.messages.isEmpty());
    QVERIFY(test::ReadFile(dir_ / "@GAME.BIN" / "File-002.bin") == test::Pattern(9, 2));

    // The next plain open detects again: GAME.BIN is then no archive of a layout Kavix reads.
    AnswerFiles(w, {Path("GAME.BIN")});
    FindAction(w.Menu(), "File", "Open New File")->trigger();
    QCOMPARE(w.messages.size(), 1);
    QVERIFY(w.messages[0].startsWith(QStringLiteral("File type not supported.")));
  }

  // A description with a mistake says where, and nothing opens; a cancelled choice opens nothing.
  void aBrokenDescriptionOrACancelOpensNothing() {
    RecentFiles recent;
    TestedWindow w(recent);
    w.chooseLayout = [](const QStringList& items) { return static_cast<int>(items.size()) - 1; };
    AnswerFiles(w, {Path("broken.toml"), Path("GAME.BIN")});
    FindAction(w.Menu(), "File", "Open With Layout...")->trigger();
    QCOMPARE(w.messages.size(), 1);
    QVERIFY2(w.messages[0].startsWith(Path("broken.toml") + QStringLiteral(":11:")),
             qPrintable(w.messages[0]));
    QCOMPARE(w.List()->model()->rowCount(), 0);

    w.messages.clear();
    w.chooseLayout = [](const QStringList&) { return -1; };
    AnswerFiles(w, {Path("GAME.BIN")});
    FindAction(w.Menu(), "File", "Open With Layout...")->trigger();
    QVERIFY(w.messages.isEmpty());
    QCOMPARE(w.List()->model()->rowCount(), 0);
  }
};

}  // namespace kavix

QTEST_MAIN(kavix::OpenWithLayoutTest)
#include "open_with_layout_test.moc"
