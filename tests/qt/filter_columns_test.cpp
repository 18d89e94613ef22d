// The filter box over the rows, and the columns: remembered widths, the sort arrow, tooltips for
// names and the Path column, driven the way a user drives them.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTableView>
#include <QtTest>

#include "core/entry_path.h"
#include "qt/tested_window.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "ui/qt/entry_table_model.h"

namespace kavix {

// Each slot builds its own window over a fresh RecentFiles. Most open the VOICE.AFS written once
// into dir_. Slots that write beside an archive first copy it into a TempDir of their own. Slots
// that change remembered settings remove their group at the end, so later slots start from the
// defaults.
class FilterColumnsTest : public QObject {
  Q_OBJECT

 private:
  // Holds the settings folder and the shared archive for the whole run, since it lives as long as
  // the test object.
  test::TempDir dir_;
  // Set in initTestCase, which QtTest runs before any other slot, so every slot can open it.
  QString afs_;

  // The File Name texts the list shows, top to bottom.
  static QStringList ShownNames(ExplorerWindow& w) {
    QStringList names;
    const QAbstractItemModel* model = w.List()->model();
    // Reads through the view's model rather than the EntryTable, so the list reflects the filter
    // and the sort order.
    for (int r = 0; r < model->rowCount(); ++r)
      names << model->index(r, kColName).data().toString();
    return names;
  }
  static void Type(ExplorerWindow& w, const QString& text) {
    // Clearing first makes each call start from an empty filter instead of appending to the last
    // text. keyClicks then sends one key per character, as a user types.
    w.FilterBox()->clear();
    QTest::keyClicks(w.FilterBox(), text);
  }
  static void ClickHeader(ExplorerWindow& w, int column) {
    QHeaderView* header = w.List()->horizontalHeader();
    // The click lands 5 pixels into the section at half the header's height, so it hits that
    // column and not a border. Positions are only meaningful once the window is shown and laid
    // out.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  }
  static QSettings Settings() {
    // Built from RecentFiles::kOrganization and the application name, giving the store these slots
    // clear their remembered groups from.
    return QSettings(QString::fromUtf8(RecentFiles::kOrganization),
                     QCoreApplication::applicationName());
  }

 private slots:
  void initTestCase() {
    KeepSettingsIn(dir_ / "settings");
    afs_ = QString::fromStdString((dir_ / "VOICE.AFS").string());
    // Five entries: two differ only in letter case, and three sit in folders. Their sizes (300,
    // 100, 200, 400, 500) are what the Size sort below relies on. Their order is the archive order
    // that later listings compare against.
    test::WriteFile(dir_ / "VOICE.AFS", test::MakeAfs({{"bgm/title.adx", test::Pattern(300, 1)},
                                                       {"readme.txt", test::Pattern(100, 2)},
                                                       {"voice/SE02.ADX", test::Pattern(200, 3)},
                                                       {"voice/se01.adx", test::Pattern(400, 4)},
                                                       {"data.bin", test::Pattern(500, 5)}}));
  }

  void typingHidesRowsAndCountsThem() {
    RecentFiles recent;
    TestedWindow w(recent);
    QCOMPARE(w.FilterBox()->objectName(), QStringLiteral("filter"));
    QCOMPARE(w.FilterBox()->placeholderText(), QStringLiteral("Filter"));
    Open(w, afs_);
    QCOMPARE(w.FilterCountText(), QString());
    // Taken before any typing, so the filter can be shown to leave panes 1 and 3 alone.
    const QString panes = w.PaneText(1) + w.PaneText(3);

    struct Case {
      const char* typed;
      QStringList shown;
    };
    // Each case types into the same window, but Type clears first, so no case depends on the one
    // before. For example, "nothing" gives "0 of 5 shown" and the count label stays visible with
    // no rows. "*.ad" shows none because a mask must match the whole name.
    const Case cases[] = {
        // A part of the name or path, in any letter case.
        {"VOICE", {"voice\\SE02.ADX", "voice\\se01.adx"}},
        {"se0", {"voice\\SE02.ADX", "voice\\se01.adx"}},
        {"adx", {"bgm\\title.adx", "voice\\SE02.ADX", "voice\\se01.adx"}},
        {"nothing", {}},
        // A mask: the whole name must match it.
        {"*.adx", {"bgm\\title.adx", "voice\\SE02.ADX", "voice\\se01.adx"}},
        {"*se0?.adx", {"voice\\SE02.ADX", "voice\\se01.adx"}},
        {"*.ad", {}},
        {"?ata.*", {"data.bin"}},
        {"*", {"bgm\\title.adx", "readme.txt", "voice\\SE02.ADX", "voice\\se01.adx", "data.bin"}},
    };
    for (const Case& c : cases) {
      Type(w, QString::fromUtf8(c.typed));
      QCOMPARE(ShownNames(w), c.shown);
      QCOMPARE(w.FilterCountText(), QStringLiteral("%1 of 5 shown").arg(c.shown.size()));
      // Checked relative to the window, because this slot never shows it.
      QVERIFY(w.findChild<QLabel*>(QStringLiteral("filterCount"))->isVisibleTo(&w));
    }
    // The panes keep the commands' texts.
    QCOMPARE(w.PaneText(1) + w.PaneText(3), panes);
    // Typed key by key, each key narrows what the one before showed.
    Type(w, QStringLiteral("voice/se01"));
    // Typed with a slash while the names show a backslash, the filter still finds the one row. Two
    // Backspaces leave "voice/se0", which matches both voice entries again.
    QCOMPARE(ShownNames(w), QStringList{"voice\\se01.adx"});
    QTest::keyClick(w.FilterBox(), Qt::Key_Backspace);
    QTest::keyClick(w.FilterBox(), Qt::Key_Backspace);
    QCOMPARE(ShownNames(w), (QStringList{"voice\\SE02.ADX", "voice\\se01.adx"}));
    w.FilterBox()->clear();
    QCOMPARE(w.List()->model()->rowCount(), 5);
    QCOMPARE(w.FilterCountText(), QString());
    QVERIFY(!w.findChild<QLabel*>(QStringLiteral("filterCount"))->isVisibleTo(&w));
  }

  void ctrlFFocusesTheFilterAndEscapeClearsItWithoutClosing() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    w.show();
    // Waits for an active window rather than an exposed one, because focus and key shortcuts need
    // it.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.List()->setFocus();
    // Sent to the list, so Ctrl+F reaches the filter from wherever the focus is.
    QTest::keyClick(w.List(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), w.FilterBox());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("txt"));
    QCOMPARE(ShownNames(w), QStringList{"readme.txt"});
    QTest::keyClick(w.FilterBox(), Qt::Key_Escape);
    QVERIFY(w.isVisible());
    QCOMPARE(w.FilterBox()->text(), QString());
    QCOMPARE(w.List()->model()->rowCount(), 5);
    // In an empty filter Escape hands the keys back to the list; from there it ends the window.
    QTest::keyClick(w.FilterBox(), Qt::Key_Escape);
    QVERIFY(w.isVisible());
    QCOMPARE(QApplication::focusWidget(), w.List());
    QTest::keyClick(w.List(), Qt::Key_Escape);
    QVERIFY(!w.isVisible());
  }

  void checkMarksActOnHiddenRowsToo() {
    // Extract writes @VOICE.AFS beside the archive, so a copy in a folder of its own keeps dir_
    // unchanged for the other slots.
    test::TempDir dir;
    test::WriteFile(dir / "VOICE.AFS", test::ReadFile(dir_ / "VOICE.AFS"));
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((dir / "VOICE.AFS").string()));
    Type(w, QStringLiteral("bin"));
    QCOMPARE(ShownNames(w), QStringList{"data.bin"});
    FindAction(w.Menu(), "Selection", "Unselect All")->trigger();
    QCOMPARE(w.Logic().Table().CheckedCount(), 0);
    FindAction(w.Menu(), "Selection", "Select All")->trigger();
    // All five rows are checked while one is shown. The extraction below writes all five, so
    // checks belong to table rows, not shown rows.
    QCOMPARE(w.Logic().Table().CheckedCount(), 5);
    QCOMPARE(w.List()->model()->rowCount(), 1);
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    // Polls until the extraction worker ends, before the files are looked for.
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QVERIFY(w.messages.isEmpty());
    for (const char* name :
         {"bgm/title.adx", "readme.txt", "voice/SE02.ADX", "voice/se01.adx", "data.bin"})
      QVERIFY2(std::filesystem::exists(dir / "@VOICE.AFS" / name), name);
  }

  void rowsActedOnAreTheFilteredRowsOwn() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    EntryTable& table = w.Logic().Table();
    QTableView* list = w.List();

    // Sorted by name descending, then filtered: the shown rows keep the sort, and a new sort
    // under the filter orders them again.
    ClickHeader(w, kColName);
    // The second click sorts descending. It puts lowercase se01 above SE02, which a case-folded
    // descending order would not.
    ClickHeader(w, kColName);
    Type(w, QStringLiteral("adx"));
    QCOMPARE(ShownNames(w), (QStringList{"voice\\se01.adx", "voice\\SE02.ADX", "bgm\\title.adx"}));
    ClickHeader(w, kColSize);  // 200, 300, 400 bytes
    QCOMPARE(ShownNames(w), (QStringList{"voice\\SE02.ADX", "bgm\\title.adx", "voice\\se01.adx"}));
    QCOMPARE(w.FilterCountText(), QStringLiteral("3 of 5 shown"));

    // Space checks the highlighted shown row, no other.
    FindAction(w.Menu(), "Selection", "Unselect All")->trigger();
    list->setFocus();
    // After the Size sort, shown row 1 is bgm\title.adx.
    list->selectRow(1);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(table.CheckedCount(), 1);
    // The name's index in ColumnOf's list serves as the EntryTable row, so the check does not
    // depend on shown rows matching table rows.
    const int tableRow = static_cast<int>(ColumnOf(w, kColName).indexOf("bgm\\title.adx"));
    QVERIFY(table.Checked(tableRow));
    QVERIFY(table.Selected(tableRow));
    QCOMPARE(list->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A highlighted row the filter hides is no longer highlighted: Space cannot reach it.
    Type(w, QStringLiteral("voice"));
    // With "voice" typed, sorted by size, shown row 0 is voice\SE02.ADX (200 bytes).
    QCOMPARE(table.SelectedCount(), 0);
    list->selectRow(0);
    QTest::keyClick(list, Qt::Key_Space);
    // The count reaches two because bgm\title.adx stays checked while the filter hides it.
    QCOMPARE(table.CheckedCount(), 2);
    QVERIFY(table.Checked(static_cast<int>(ColumnOf(w, kColName).indexOf("voice\\SE02.ADX"))));
    // The check box of a shown row marks its own table row.
    QVERIFY(list->model()->setData(list->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(table.Checked(static_cast<int>(ColumnOf(w, kColName).indexOf("voice\\se01.adx"))));
    QCOMPARE(table.CheckedCount(), 3);
  }

  void doubleClickOnAFilteredRowOpensItsOwnEntry() {
    test::TempDir dir;
    // The AFS sits inside the image under DATA, so double-clicking its row lists a second archive.
    QVERIFY(test::MakeIsoImage(dir / "GAME.ISO",
                               {{"A.TXT", test::Pattern(500, 5)},
                                {"DATA/VOICE.AFS", test::ReadFile(dir_ / "VOICE.AFS")},
                                {"Z.TXT", test::Pattern(500, 6)}}));
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((dir / "GAME.ISO").string()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Type(w, QStringLiteral("voice"));
    QCOMPARE(ShownNames(w), QStringList{"DATA\\VOICE.AFS"});
    QTableView* list = w.List();
    const QPoint at = list->visualRect(list->model()->index(0, kColName)).center();
    // A single click highlights the row before the double click, as a user would do it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("GAME.ISO > DATA/VOICE.AFS - ")));
    // Another archive shown: the filter goes.
    QCOMPARE(w.FilterBox()->text(), QString());
    // Five rows are VOICE.AFS's entries, all shown once the filter is gone.
    QCOMPARE(list->model()->rowCount(), 5);
    QCOMPARE(w.FilterCountText(), QString());
  }

  void theSortedColumnShowsItsArrowUntilANewListing() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QHeaderView* header = w.List()->horizontalHeader();
    // A fresh listing shows no arrow; sorting starts only with a click.
    QVERIFY(!header->isSortIndicatorShown());
    ClickHeader(w, kColName);
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), int(kColName));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    ClickHeader(w, kColName);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(ColumnOf(w, kColName).first(), QStringLiteral("voice\\se01.adx"));

    // Opened again, the rows come in the archive's order, and the next click sorts ascending.
    Open(w, afs_);
    // Reopening drops the descending sort: rows return to archive order, and the next click starts
    // ascending again.
    QCOMPARE(ColumnOf(w, kColName).first(), QStringLiteral("bgm\\title.adx"));
    QVERIFY(!header->isSortIndicatorShown());
    ClickHeader(w, kColName);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(ColumnOf(w, kColName).first(), QStringLiteral("bgm\\title.adx"));
    QCOMPARE(ColumnOf(w, kColName).last(), QStringLiteral("voice\\se01.adx"));
  }

  void columnWidthsAreRememberedAcrossWindows() {
    {
      RecentFiles recent;
      TestedWindow w(recent);
      Open(w, afs_);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // Widths set on this window come back in the next one, even before that one is shown.
      w.List()->setColumnWidth(kColStart, 123);
      w.List()->setColumnWidth(kColName, 180);
      w.close();
    }
    {
      RecentFiles recent;
      TestedWindow w(recent);
      QCOMPARE(w.List()->columnWidth(kColStart), 123);
      QCOMPARE(w.List()->columnWidth(kColName), 180);
      // A grown window still gives the File Name column its new room.
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.resize(w.size() + QSize(100, 0));
      // The extra 100 pixels all go to File Name: 180 + 100 = 280. QTRY polls while the layout
      // catches up with the resize.
      QTRY_COMPARE(w.List()->columnWidth(kColName), 280);
      w.close();
    }
    RecentFiles recent;
    TestedWindow w(recent);
    // The third window reads 180, not 280, so the stretched width is not what gets remembered.
    QCOMPARE(w.List()->columnWidth(kColName), 180);
    // The next test starts from the start-up size and widths.
    Settings().remove(QStringLiteral("Window"));
  }

  void pathColumnShowsWhereRowsExtractToAndFollowsIsoNames() {
    test::TempDir dir;
    QVERIFY(test::MakeIsoImage(dir / "DISC.ISO",
                               {{"long_folder_name/Some_Long_Name.txt", test::Pattern(500, 5)},
                                {"short.txt", test::Pattern(100, 6)}},
                               "-R"));
    RecentFiles recent;
    // Held by pointer so the window can be destroyed and rebuilt within the slot, testing that the
    // column's visibility is remembered.
    auto w = std::make_unique<TestedWindow>(recent);
    QAction* pathColumn = FindAction(w->Menu(), "View", "Path Column");
    QVERIFY(pathColumn && pathColumn->isCheckable() && !pathColumn->isChecked());
    QVERIFY(w->List()->isColumnHidden(EntryTableModel::kColPath));
    pathColumn->trigger();
    QVERIFY(!w->List()->isColumnHidden(EntryTableModel::kColPath));
    QVERIFY(w->List()->columnWidth(EntryTableModel::kColPath) > 0);
    // The first window is gone before the second is built, so the second reads only what the first
    // left.
    w.reset();
    w = std::make_unique<TestedWindow>(recent);  // remembered
    QVERIFY(FindAction(w->Menu(), "View", "Path Column")->isChecked());
    QVERIFY(!w->List()->isColumnHidden(EntryTableModel::kColPath));

    Open(*w, QString::fromStdString((dir / "DISC.ISO").string()));
    QVERIFY(w->messages.isEmpty());
    const QAbstractItemModel* model = w->List()->model();
    QCOMPARE(model->headerData(EntryTableModel::kColPath, Qt::Horizontal).toString(),
             QStringLiteral("Path"));
    // The File Name column shows the cut ISO 9660 name, while the Path column below shows the long
    // one.
    const int row = static_cast<int>(ShownNames(*w).indexOf("LONG_FOL\\SOME_LON.TXT"));
    QVERIFY(row >= 0);
    const QModelIndex path = model->index(row, EntryTableModel::kColPath);
    QCOMPARE(path.data().toString(), QStringLiteral("long_folder_name/Some_Long_Name.txt"));
    // Cut names show whole in their tooltips.
    QCOMPARE(path.data(Qt::ToolTipRole).toString(), path.data().toString());
    QCOMPARE(model->index(row, kColName).data(Qt::ToolTipRole).toString(),
             QStringLiteral("LONG_FOL\\SOME_LON.TXT"));
    // The filter finds a row by its path too, and keeps its text when the archive is listed
    // again.
    Type(*w, QStringLiteral("some_long"));
    QCOMPARE(ShownNames(*w), QStringList{"LONG_FOL\\SOME_LON.TXT"});

    QAction* isoNames = FindAction(w->Menu(), "Commands", "Use ISO 9660 Names");
    // The listing is rebuilt with the filter text kept. "some_long" matches neither
    // LONG_FOL\SOME_LON.TXT nor short.txt's entry, giving "0 of 2 shown".
    isoNames->trigger();
    QVERIFY(w->Logic().IsoNames());
    QCOMPARE(w->FilterBox()->text(), QStringLiteral("some_long"));
    QCOMPARE(w->FilterCountText(), QStringLiteral("0 of 2 shown"));
    w->FilterBox()->clear();
    const int isoRow = static_cast<int>(ShownNames(*w).indexOf("LONG_FOL\\SOME_LON.TXT"));
    QVERIFY(isoRow >= 0);
    // The path is what extraction writes: the name-to-path function's.
    const QString isoPath = model->index(isoRow, EntryTableModel::kColPath).data().toString();
    // In this mode the path is derived from the shown name by EntryRelativePath.
    QCOMPARE(isoPath, QString::fromStdString(EntryRelativePath("LONG_FOL\\SOME_LON.TXT")));
    isoNames->trigger();
    // Reuses row from the long-name listing, so switching back must restore the same row order.
    QCOMPARE(model->index(row, EntryTableModel::kColPath).data().toString(),
             QStringLiteral("long_folder_name/Some_Long_Name.txt"));
    // A click on the Path header sorts nothing.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QStringList before = ColumnOf(*w, kColName);
    // The Path column is not sortable: order and arrow both stay unchanged.
    ClickHeader(*w, EntryTableModel::kColPath);
    QCOMPARE(ColumnOf(*w, kColName), before);
    QVERIFY(!w->List()->horizontalHeader()->isSortIndicatorShown());
    FindAction(w->Menu(), "View", "Path Column")->trigger();
    QVERIFY(w->List()->isColumnHidden(EntryTableModel::kColPath));
    // Removing the View group lets later slots start with the Path column hidden.
    Settings().remove(QStringLiteral("View"));
  }

  void screenshot() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    Type(w, QStringLiteral("adx"));
    w.List()->selectRow(1);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // KAVIX_SCREENSHOT_DIR comes from the build. A failed save fails the slot.
    QVERIFY(w.grab().save(QStringLiteral(KAVIX_SCREENSHOT_DIR "/kavix-explorer-filter.png")));
  }
};

}  // namespace kavix

// Builds the application and runs the private slots in their declared order. The moc include is
// needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(kavix::FilterColumnsTest)
#include "filter_columns_test.moc"
