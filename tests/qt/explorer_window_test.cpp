// The desktop window, offscreen: menus, commands, sorting, check boxes, dialogs and the recent
// list, driven the way a user drives them.
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

#include "support/fixtures.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/explorer_window.h"
#include "ui/qt/file_filters.h"
#include "ui/qt/recent_files.h"
#include "unit/table_file_fixtures.h"

namespace kavix {

namespace {

// The window with its dialogs answered by the test.
class TestedWindow : public ExplorerWindow {
 public:
  explicit TestedWindow(RecentFiles& recent) : ExplorerWindow(recent) {
    chooseFile = [this](const QString&, const QStringList& filters) {
      offeredFilters = filters;
      return answer;
    };
    showMessage = [this](const QString& text, MessageIcon) { messages << text; };
  }
  void ShowContextMenu(const QPoint&) override { ++contextMenus; }

  QString answer;
  QStringList offeredFilters;
  QStringList messages;
  int contextMenus = 0;
};

QAction* FindAction(QMenuBar* bar, const QString& menu, const QString& item) {
  for (QAction* top : bar->actions())
    if (top->text() == menu)
      for (QAction* action : top->menu()->actions())
        if (action->text() == item) return action;
  return nullptr;
}

QStringList MenuItems(QMenuBar* bar, const QString& menu) {
  QStringList items;
  for (QAction* top : bar->actions())
    if (top->text() == menu)
      for (QAction* action : top->menu()->actions())
        if (action->isVisible())
          items << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return items;
}

QStringList ColumnOf(ExplorerWindow& w, int column) {
  QStringList texts;
  for (int r = 0; r < w.Logic().Table().RowCount(); ++r)
    texts << QString::fromStdString(w.Logic().Table().Text(r, column));
  return texts;
}

}  // namespace

class ExplorerWindowTest : public QObject {
  Q_OBJECT

 private:
  test::TempDir dir_;
  QString afs_;

  void Open(TestedWindow& w, const QString& path) {
    w.answer = path;
    FindAction(w.Menu(), "&File", "&Open New File")->trigger();
  }

 private slots:
  void initTestCase() {
    // Settings go to the test's own folder, never the user's.
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope,
                         QString::fromStdString((dir_ / "settings").string()));
    afs_ = QString::fromStdString((dir_ / "VOICE.AFS").string());
    test::WriteFile(dir_ / "VOICE.AFS", test::MakeAfs({{"b/intro.adx", test::Pattern(3000, 1)},
                                                       {"a.adx", test::Pattern(100, 2)},
                                                       {"c.bin", test::Pattern(5000, 3)}}));
  }

  void captionAndAbout() {
    RecentFiles recent;
    TestedWindow w(recent);
    QCOMPARE(w.windowTitle(), QStringLiteral("Kavix Explorer Tool v1.3.5.13"));
    QVERIFY(!w.windowIcon().isNull());
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.VersionText(), QStringLiteral("Kavix Explorer Tool v1.3.5.13"));
    int abouts = 0;
    w.showAbout = [&] { ++abouts; };
    QTest::mouseClick(w.Button(1016), Qt::LeftButton);
    FindAction(w.Menu(), "Help", "&About")->trigger();
    QCOMPARE(abouts, 2);
  }

  void menusAndTheirStateWithAndWithoutAnArchive() {
    RecentFiles recent;
    TestedWindow w(recent);
    QCOMPARE(MenuItems(w.Menu(), "Commands"), (QStringList{"Extract", "Rebuild"}));
    QCOMPARE(MenuItems(w.Menu(), "Selection"), (QStringList{"Select All", "Unselect All"}));
    QCOMPARE(MenuItems(w.Menu(), "Relink Options"),
             (QStringList{"Select Highlighted file as master", "Relink selected files to master"}));
    QCOMPARE(MenuItems(w.Menu(), "Help"), (QStringList{"&About"}));
    for (const char* item : {"Close Current File"})
      QVERIFY(!FindAction(w.Menu(), "&File", item)->isEnabled());
    QVERIFY(!FindAction(w.Menu(), "Commands", "Extract")->isEnabled());
    QVERIFY(!FindAction(w.Menu(), "Commands", "Rebuild")->isEnabled());
    QVERIFY(FindAction(w.Menu(), "Selection", "Select All")->isEnabled());
    QVERIFY(!w.Button(cmd::kSelectMasterButton)->isEnabled());
    QVERIFY(!w.Button(cmd::kRelinkButton)->isEnabled());

    Open(w, afs_);
    QVERIFY(FindAction(w.Menu(), "&File", "Close Current File")->isEnabled());
    QVERIFY(FindAction(w.Menu(), "Commands", "Extract")->isEnabled());
    QVERIFY(FindAction(w.Menu(), "Commands", "Rebuild")->isEnabled());
    QVERIFY(w.Button(cmd::kSelectMasterButton)->isEnabled());
    QVERIFY(!w.Button(cmd::kRelinkButton)->isEnabled());
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("VOICE.AFS"));

    // The open dialog offers the 20 choices, the first preselected, in any letter case.
    QCOMPARE(w.offeredFilters.size(), 20);
    QVERIFY(w.offeredFilters[0].startsWith("All Supported Files (*.[aA][fF][sS] "));
    QCOMPARE(CaseInsensitivePattern("*data.pak"), QStringLiteral("*[dD][aA][tT][aA].[pP][aA][kK]"));
    QVERIFY(QDir::match(CaseInsensitivePattern("*.afs"), "VOICE.AFS"));

    FindAction(w.Menu(), "&File", "Close Current File")->trigger();
    QVERIFY(!FindAction(w.Menu(), "Commands", "Extract")->isEnabled());
    QCOMPARE(w.List()->model()->rowCount(), 0);
  }

  void openingFillsTheTableAndPanes() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    QCOMPARE(w.List()->model()->rowCount(), 3);
    QCOMPARE(w.List()->model()->index(0, 1).data().toString(), QStringLiteral("b\\intro.adx"));
    QCOMPARE(w.List()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(w.List()->model()->headerData(2, Qt::Horizontal).toString(),
             QStringLiteral("Start[Hex]"));
    QCOMPARE(w.List()->columnWidth(1), 100);
    QCOMPARE(w.PaneText(1), QStringLiteral("3 Files"));
    QCOMPARE(w.PaneText(3), QStringLiteral("%1 Bytes").arg(QFileInfo(afs_).size()));

    test::WriteFile(dir_ / "README", std::string_view("text"));
    Open(w, QString::fromStdString((dir_ / "README").string()));
    QCOMPARE(w.messages, QStringList{"File type not supported"});
  }

  void headerClicksSortAndSelectionCommands() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    QHeaderView* header = w.List()->horizontalHeader();
    const auto click = [&](int column) {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    w.List()->selectRow(1);  // a.adx
    click(1);
    QCOMPARE(ColumnOf(w, 1), (QStringList{"a.adx", "b\\intro.adx", "c.bin"}));
    click(1);
    QCOMPARE(ColumnOf(w, 1), (QStringList{"c.bin", "b\\intro.adx", "a.adx"}));
    // The highlighted row moved with its texts, in the store and on the screen.
    QVERIFY(w.Logic().Table().Selected(2));
    QVERIFY(w.List()->selectionModel()->isRowSelected(2, {}));
    QVERIFY(!w.List()->selectionModel()->isRowSelected(1, {}));

    FindAction(w.Menu(), "Selection", "Unselect All")->trigger();
    QCOMPARE(w.Logic().Table().CheckedCount(), 0);
    FindAction(w.Menu(), "Selection", "Select All")->trigger();
    QCOMPARE(w.Logic().Table().CheckedCount(), 3);
    // The check box of a single row.
    QVERIFY(w.List()->model()->setData(w.List()->model()->index(0, 0), Qt::Unchecked,
                                       Qt::CheckStateRole));
    QCOMPARE(w.Logic().Table().CheckedCount(), 2);
  }

  void contextMenuNeedsASelectedRow() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    w.List()->clearSelection();
    emit w.List()->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(w.contextMenus, 0);
    w.List()->selectRow(0);
    emit w.List()->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(w.contextMenus, 1);
  }

  void masterAndRelinkFromTheButtons() {
    test::TempDir dir;
    test::WriteFile(dir / "X.AFS", test::ReadFile(dir_ / "VOICE.AFS"));
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((dir / "X.AFS").string()));
    w.List()->selectRow(2);
    QTest::mouseClick(w.Button(cmd::kSelectMasterButton), Qt::LeftButton);
    QCOMPARE(w.Field(1010)->text(), QStringLiteral("c.bin"));
    QCOMPARE(w.Field(1021)->text(), QStringLiteral("bin"));
    QVERIFY(w.Button(cmd::kRelinkButton)->isEnabled());
    w.List()->selectRow(0);
    QTest::mouseClick(w.Button(cmd::kRelinkButton), Qt::LeftButton);
    QCOMPARE(ColumnOf(w, 2)[0], ColumnOf(w, 2)[2]);
    QCOMPARE(w.PaneText(2), QStringLiteral("File(s) relinked"));
  }

  void extractAndRebuildWriteWhatTheCommandLineWrites() {
    test::TempDir mine, theirs;
    for (const auto* d : {&mine, &theirs})
      test::WriteFile(*d / "VOICE.AFS", test::ReadFile(dir_ / "VOICE.AFS"));
    const std::string kavix = std::string(KAVIX_BINARY) + " ";
    QCOMPARE(test::RunCommand(kavix + "extract " + test::Quote((theirs / "VOICE.AFS").string())),
             0);

    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((mine / "VOICE.AFS").string()));
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    QVERIFY(!FindAction(w.Menu(), "Commands", "Rebuild")->isEnabled());  // greyed meanwhile
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QVERIFY(FindAction(w.Menu(), "Commands", "Rebuild")->isEnabled());
    QCOMPARE(w.PaneText(2), QStringLiteral("Kavix Extracted"));
    QCOMPARE(w.Progress()->value(), 3);
    for (const char* name : {"b/intro.adx", "a.adx", "c.bin"})
      QVERIFY(test::ReadFile(mine / "@VOICE.AFS" / name) ==
              test::ReadFile(theirs / "@VOICE.AFS" / name));

    for (const auto* d : {&mine, &theirs})
      test::WriteFile(*d / "@VOICE.AFS/a.adx", test::Pattern(4000, 9));
    QCOMPARE(test::RunCommand(kavix + "rebuild " + test::Quote((theirs / "VOICE.AFS").string())),
             0);
    FindAction(w.Menu(), "Commands", "Rebuild")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QCOMPARE(w.PaneText(2), QStringLiteral("VOICE.AFS Rebuilt"));
    QVERIFY(w.messages.isEmpty());
    QVERIFY(test::ReadFile(mine / "NEW-VOICE.AFS") == test::ReadFile(theirs / "NEW-VOICE.AFS"));
    QVERIFY(test::ReadFile(mine / "Reindex-VOICE.AFS.txt") ==
            test::ReadFile(theirs / "Reindex-VOICE.AFS.txt"));
  }

  void recentListKeepsTheLastFourAcrossARestart() {
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
      const auto path = dir_ / ("R" + std::to_string(i) + ".AFS");
      test::WriteFile(path, test::MakeAfs({}));
      paths << QString::fromStdString(path.string());
    }
    {
      RecentFiles recent;
      TestedWindow w(recent);
      for (const QString& p : paths) Open(w, p);
      Open(w, QString());  // a cancel adds nothing
    }
    RecentFiles recent;
    TestedWindow w(recent);
    QCOMPARE(recent.Entries(), (QStringList{paths[4], paths[3], paths[2], paths[1]}));
    w.UpdateRecentMenu();
    const QStringList items = MenuItems(w.Menu(), "&File");
    QCOMPARE(items.mid(3, 4),
             (QStringList{"&1 " + paths[4], "&2 " + paths[3], "&3 " + paths[2], "&4 " + paths[1]}));
    // An entry opens its own file.
    FindAction(w.Menu(), "&File", "&3 " + paths[2])->trigger();
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("R2.AFS"));
    QCOMPARE(w.PaneText(1), QStringLiteral("0 Files"));
  }

  void firstStartShowsRecentGreyed() {
    QSettings(QString::fromUtf8(RecentFiles::kOrganization), QCoreApplication::applicationName())
        .remove(QString());
    RecentFiles recent;
    TestedWindow w(recent);
    QAction* placeholder = FindAction(w.Menu(), "&File", "Recent");
    QVERIFY(placeholder && placeholder->isVisible() && !placeholder->isEnabled());
    QCOMPARE(MenuItems(w.Menu(), "&File"),
             (QStringList{"&Open New File", "Close Current File", "-", "Recent", "-", "E&xit"}));
    QCOMPARE(w.Menu()->actions().size(), 5);
  }

  void enterEndsTheWindowAndTheSurfaceDrags() {
    RecentFiles recent;
    TestedWindow w(recent);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QPoint before = w.pos();
    QWidget* surface = w.List()->parentWidget();
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(25, 15), surface->mapToGlobal(QPointF(25, 15)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(25, 15));
    QCOMPARE(w.pos(), before + QPoint(20, 10));

    QTest::keyClick(&w, Qt::Key_Return);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(!w.isVisible());
  }

  // The table-file dialog of a layout that keeps its table apart: it offers the layout's filter
  // in any letter case, and a cancel keeps the table file chosen before until the file closes.
  void tableFileDialogOffersTheLayoutsFilterAndRemembersTheChoice() {
    RecentFiles recent;
    TestedWindow w(recent);
    test::WriteFile(dir_ / "CDDATA.PCK", test::Bytes(2048));
    test::WriteFile(dir_ / "SLPS_028.61", test::kSlps.MakeTable({{"", 0x800, test::Bytes(10)}}));
    const QString archive = QString::fromStdString((dir_ / "CDDATA.PCK").string());
    const QString table = QString::fromStdString((dir_ / "SLPS_028.61").string());
    QStringList answers;
    QList<QStringList> offered;
    w.chooseFile = [&](const QString&, const QStringList& filters) {
      offered << filters;
      return answers.isEmpty() ? QString() : answers.takeFirst();
    };
    const auto open = [&](const QStringList& dialogAnswers) {
      answers = dialogAnswers;
      offered.clear();
      FindAction(w.Menu(), "&File", "&Open New File")->trigger();
    };

    open({archive, table});
    QCOMPARE(offered.size(), 2);
    QCOMPARE(offered[1], QtNameFilters("Table File (SLPS_028.61)|*SLPS_028.61|"));
    QVERIFY(offered[1].value(0).contains(QStringLiteral("*[sS][lL][pP][sS]_028.61")));
    QCOMPARE(w.Logic().Table().RowCount(), 1073);
    QCOMPARE(w.Logic().Table().Text(0, kColStart), std::string("00000800"));

    open({archive, QString()});
    QCOMPARE(offered.size(), 2);
    QCOMPARE(w.Logic().Table().RowCount(), 1073);
    QCOMPARE(w.Logic().Session().tableFileName, std::string("SLPS_028.61"));

    FindAction(w.Menu(), "&File", "Close Current File")->trigger();
    open({archive, QString()});
    QCOMPARE(w.Logic().Table().RowCount(), 0);
    QVERIFY(w.messages.isEmpty());
  }

  void screenshotOfAListedArchive() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    w.List()->selectRow(1);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.grab().save(QStringLiteral(KAVIX_SCREENSHOT)));
  }
};

}  // namespace kavix

QTEST_MAIN(kavix::ExplorerWindowTest)
#include "explorer_window_test.moc"
