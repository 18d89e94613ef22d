// The desktop window, offscreen: menus, commands, sorting, check boxes, dialogs and the recent
// list, driven the way a user drives them.
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>
#include <QtTest>

#include "core/entry_path.h"
#include "qt/tested_window.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/explorer_app.h"
#include "ui/qt/explorer_window.h"
#include "ui/qt/file_filters.h"
#include "ui/qt/recent_files.h"
#include "unit/table_file_fixtures.h"

namespace kavix {

// Drives the whole explorer window offscreen. Each slot builds its own TestedWindow over a fresh
// RecentFiles, and the slots share one settings folder. A slot that changes a remembered choice
// sets it back before it ends.
class ExplorerWindowTest : public QObject {
  Q_OBJECT

 private:
  // Temporary folder holding the shared AFS, the settings and the files the slots create.
  test::TempDir dir_;
  // Full path of the shared three-entry AFS. Slots that change an archive copy it into their own
  // folder first.
  QString afs_;

 private slots:
  void initTestCase() {
    // Settings go to the test's own folder, never the user's.
    KeepSettingsIn(dir_ / "settings");
    afs_ = QString::fromStdString((dir_ / "VOICE.AFS").string());
    // The entries are stored out of name order (b/intro.adx first), so the sorting and listing
    // checks can tell archive order from sorted order. Sizes 3000, 100 and 5000 make each entry's
    // bytes different.
    test::WriteFile(dir_ / "VOICE.AFS", test::MakeAfs({{"b/intro.adx", test::Pattern(3000, 1)},
                                                       {"a.adx", test::Pattern(100, 2)},
                                                       {"c.bin", test::Pattern(5000, 3)}}));
  }

  void captionAndAbout() {
    RecentFiles recent;
    TestedWindow w(recent);
    // The caption with no archive open is the program name and version alone.
    QCOMPARE(w.windowTitle(), QStringLiteral("Kavix Explorer Tool v1.3.5.13"));
    QVERIFY(!w.windowIcon().isNull());
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    // The icon is drawn, not left as an empty space.
    const auto* icon = about.findChild<QLabel*>(QStringLiteral("icon"));
    QVERIFY(icon && !icon->pixmap().isNull());
    QCOMPARE(about.VersionText(), QStringLiteral("Kavix Explorer Tool v1.3.5.13"));
    // The window calls showAbout instead of showing the dialog, so the test only counts the calls.
    // Clicking button 1016 and choosing Help > About should each add one, which gives 2.
    int abouts = 0;
    w.showAbout = [&] { ++abouts; };
    QTest::mouseClick(w.Button(1016), Qt::LeftButton);
    FindAction(w.Menu(), "Help", "About")->trigger();
    QCOMPARE(abouts, 2);
  }

  void menusAndTheirStateWithAndWithoutAnArchive() {
    RecentFiles recent;
    TestedWindow w(recent);
    // "-" stands for a separator. The order of the Commands items is checked exactly.
    QCOMPARE(MenuItems(w.Menu(), "Commands"),
             (QStringList{"Extract", "Extract Highlighted To...", "Rebuild", "Keep positions",
                          "Use ISO 9660 Names", "ZIP Members As Records", "Verify Rebuilt Archive",
                          "-", "Replace Entry...", "Back"}));
    QCOMPARE(MenuItems(w.Menu(), "Selection"), (QStringList{"Select All", "Unselect All"}));
    QCOMPARE(MenuItems(w.Menu(), "View"),
             (QStringList{"Name Encoding", "Path Column", "-", "Preview", "Properties..."}));
    QCOMPARE(MenuItems(w.Menu(), "Relink Options"),
             (QStringList{"Select Highlighted file as master", "Relink selected files to master"}));
    QCOMPARE(MenuItems(w.Menu(), "Help"), (QStringList{"About"}));
    // With no archive open, the commands that need one are greyed, but Select All stays enabled.
    for (const char* item : {"Close Current File"})
      QVERIFY(!FindAction(w.Menu(), "File", item)->isEnabled());
    QVERIFY(!FindAction(w.Menu(), "Commands", "Extract")->isEnabled());
    QVERIFY(!FindAction(w.Menu(), "Commands", "Rebuild")->isEnabled());
    QVERIFY(!FindAction(w.Menu(), "Commands", "Verify Rebuilt Archive")->isEnabled());
    QVERIFY(FindAction(w.Menu(), "Selection", "Select All")->isEnabled());
    // Neither relink button is enabled before an archive is open.
    QVERIFY(!w.Button(cmd::kSelectMasterButton)->isEnabled());
    QVERIFY(!w.Button(cmd::kRelinkButton)->isEnabled());

    Open(w, afs_);
    QVERIFY(FindAction(w.Menu(), "File", "Close Current File")->isEnabled());
    QVERIFY(FindAction(w.Menu(), "Commands", "Extract")->isEnabled());
    QVERIFY(FindAction(w.Menu(), "Commands", "Rebuild")->isEnabled());
    QVERIFY(w.Button(cmd::kSelectMasterButton)->isEnabled());
    // Relink stays greyed after opening; it needs a master chosen first, as
    // masterAndRelinkFromTheButtons shows.
    QVERIFY(!w.Button(cmd::kRelinkButton)->isEnabled());
    // Field 1000 shows the open archive's bare file name, without its folder.
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("VOICE.AFS"));

    // The open dialog offers the 20 choices and the shipped descriptions, the first preselected,
    // in any letter case.
    QCOMPARE(w.offeredFilters.size(), 23);  // and the shipped descriptions
    // The first filter, the preselected one, starts with a case-insensitive AFS pattern.
    QVERIFY(w.offeredFilters[0].startsWith("All Supported Files (*.[aA][fF][sS] "));
    // Each letter becomes a bracket pair of its lower and upper case. The "*" and "." are kept as
    // they are.
    QCOMPARE(CaseInsensitivePattern("*data.pak"), QStringLiteral("*[dD][aA][tT][aA].[pP][aA][kK]"));
    QVERIFY(QDir::match(CaseInsensitivePattern("*.afs"), "VOICE.AFS"));

    // Closing empties the table and greys Extract again.
    FindAction(w.Menu(), "File", "Close Current File")->trigger();
    QVERIFY(!FindAction(w.Menu(), "Commands", "Extract")->isEnabled());
    QCOMPARE(w.List()->model()->rowCount(), 0);
  }

  void openingFillsTheTableAndPanes() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    QCOMPARE(w.List()->model()->rowCount(), 3);
    // Row 0 is the first entry in archive order. Its path is shown with a backslash between folder
    // and name.
    QCOMPARE(w.List()->model()->index(0, 1).data().toString(), QStringLiteral("b\\intro.adx"));
    // Every row starts with its check box ticked.
    QCOMPARE(w.List()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(w.List()->model()->headerData(2, Qt::Horizontal).toString(),
             QStringLiteral("Start[Hex]"));
    QCOMPARE(w.List()->columnWidth(1), 100);
    QCOMPARE(w.PaneText(1), QStringLiteral("3 Files"));
    // Pane 3 shows the size of the archive file itself, taken here from the file system.
    QCOMPARE(w.PaneText(3), QStringLiteral("%1 Bytes").arg(QFileInfo(afs_).size()));

    const QString title = w.windowTitle();
    QCOMPARE(title, QStringLiteral("VOICE.AFS - Kavix Explorer Tool v1.3.5.13"));
    // A plain text file matches no supported layout, so opening it should be refused.
    test::WriteFile(dir_ / "README", std::string_view("text"));
    const QString readme = QString::fromStdString((dir_ / "README").string());
    Open(w, readme);
    // The refusal keeps its first words and names what is read instead.
    QCOMPARE(w.messages.size(), 1);
    QVERIFY(w.messages[0].startsWith(QStringLiteral("File type not supported")));
    // The refusal message must name every layout listed here. Each failing name is printed through
    // QVERIFY2.
    for (const char* layout :
         {"AFS", "ISO", "CVM", "CDDATA.PCK", "museum.bin", "BF", "WAD", ", PAK,", "GRP"})
      QVERIFY2(w.messages[0].contains(QLatin1String(layout)), layout);
    // A failed open changes nothing: the archive shown stays, and the file that did not open
    // never enters the recent files.
    QCOMPARE(w.windowTitle(), title);
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("VOICE.AFS"));
    QCOMPARE(w.List()->model()->rowCount(), 3);
    QCOMPARE(w.PaneText(1), QStringLiteral("3 Files"));
    QVERIFY(FindAction(w.Menu(), "Commands", "Extract")->isEnabled());
    // The archive that did open stays first in the recent list.
    QCOMPARE(recent.Entries().value(0), afs_);
    QVERIFY(!recent.Entries().contains(readme));
  }

  // An empty file is said to be empty; an image merely too short keeps its seek error, and says
  // that it is no whole disc image.
  void emptyAndShortImagesSayWhich() {
    RecentFiles recent;
    TestedWindow w(recent);
    // Each case gives a file name, a size of zeros, and the single message expected. The ISO
    // message gives its offset in hex in the first line and in decimal in the second; the CVM
    // message gives its offset in decimal both times.
    const struct {
      const char* name;
      std::size_t size;
      const char* message;
    } cases[] = {
        {"EMPTY.ISO", 0, "EMPTY.ISO is empty: it holds no image to list."},
        {"EMPTY.CVM", 0, "EMPTY.CVM is empty: it holds no image to list."},
        {"SHORT.ISO", 100,
         "Unable to seek to offset 0x8000. ERROR 2\nSHORT.ISO has no volume descriptor at offset "
         "32768: it is not a disc image, or not a whole one."},
        {"SHORT.CVM", 100,
         "Unable to seek to offset 38912. ERROR 2\nSHORT.CVM has no volume descriptor at offset "
         "38912: it is not a disc image, or not a whole one."},
    };
    // Messages are cleared before each open, so each comparison sees only that file's message.
    for (const auto& c : cases) {
      test::WriteFile(dir_ / c.name, test::Bytes(c.size));
      w.messages.clear();
      Open(w, QString::fromStdString((dir_ / c.name).string()));
      QCOMPARE(w.messages, QStringList{QString::fromUtf8(c.message)});
    }
  }

  // The menu item that relinks is greyed exactly when the button is; the commands with a
  // shortcut show it (Extract its first, F5) in the menu bar and in the context menu alike.
  void relinkItemFollowsItsButtonAndShortcutsShow() {
    RecentFiles recent;
    TestedWindow w(recent);
    QAction* relink = FindAction(w.Menu(), "Relink Options", "Relink selected files to master");
    // True when the menu item and the button agree; it is checked at every state change below.
    const auto same = [&] {
      return relink->isEnabled() == w.Button(cmd::kRelinkButton)->isEnabled();
    };
    QVERIFY(same() && !relink->isEnabled());
    Open(w, afs_);
    QVERIFY(same() && !relink->isEnabled());
    // Highlighting row 0 and choosing it as master is what enables relinking.
    w.List()->selectRow(0);
    FindAction(w.Menu(), "Relink Options", "Select Highlighted file as master")->trigger();
    QVERIFY(same() && relink->isEnabled());
    // Closing the archive drops the master, so both controls grey again.
    FindAction(w.Menu(), "File", "Close Current File")->trigger();
    QVERIFY(same() && !relink->isEnabled());

    const struct {
      const char* menu;
      const char* item;
      QKeySequence shown;
    } shortcuts[] = {{"File", "Open New File", QKeySequence(Qt::CTRL | Qt::Key_O)},
                     {"Commands", "Extract", QKeySequence(Qt::Key_F5)},
                     {"Commands", "Rebuild", QKeySequence(Qt::CTRL | Qt::Key_R)}};
    // Each action must carry the listed key and show it in context menus as well.
    for (const auto& s : shortcuts) {
      QAction* action = FindAction(w.Menu(), s.menu, s.item);
      QCOMPARE(action->shortcut(), s.shown);
      QVERIFY(action->isShortcutVisibleInContextMenu());
    }
  }

  // Without a display the window says what to do and ends, before the toolkit would abort.
  void withoutADisplayTheProgramSaysWhatToDo() {
    // Starts from an empty environment and copies in only the listed variables, so no display
    // setting reaches the child program.
    QProcessEnvironment environment;
    for (const char* keep : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (qEnvironmentVariableIsSet(keep))
        environment.insert(QLatin1String(keep), qEnvironmentVariable(keep));
    QProcess program;
    program.setProcessEnvironment(environment);
    // KAVIX_EXPLORER_BINARY is the explorer program's path, set at build time.
    program.start(QStringLiteral(KAVIX_EXPLORER_BINARY), {});
    // Gives the child 30 seconds to end by itself.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 1: the program ended on its own rather than crashing.
    QCOMPARE(program.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    for (const char* advice :
         {"no display", "desktop session", "ssh -X", "QT_QPA_PLATFORM=offscreen"})
      QVERIFY2(err.contains(QLatin1String(advice)), qPrintable(err));
    // All advice goes to standard error; nothing is printed to standard output.
    QVERIFY(program.readAllStandardOutput().isEmpty());
  }

  // A folder where the IndexLog cannot be written (a folder stands at its name, as on a
  // read-only disc nothing can be created): the rows show, the status bar says why no log was
  // written, and no message box interrupts every opening. The next opening takes the note away.
  void anUnwritableIndexLogIsNotedInTheStatusBar() {
    const auto folder = dir_ / "locked";
    // A folder named like the log file sits where the log would be written, so the log cannot be
    // created.
    std::filesystem::create_directories(folder / "VOICE.AFS.log");
    std::filesystem::copy_file(dir_ / "VOICE.AFS", folder / "VOICE.AFS");
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((folder / "VOICE.AFS").string()));
    QCOMPARE(w.messages, QStringList{});
    QCOMPARE(w.List()->model()->rowCount(), 3);
    QVERIFY2(w.NoticeText().contains(QStringLiteral("VOICE.AFS.log was not written")),
             qPrintable(w.NoticeText()));
    // Opening an archive whose log can be written clears the earlier note.
    Open(w, afs_);
    QCOMPARE(w.NoticeText(), QString());
    QCOMPARE(w.messages, QStringList{});
  }

  void headerClicksSortAndSelectionCommands() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    QHeaderView* header = w.List()->horizontalHeader();
    // Clicks 5 pixels inside the column's header section, halfway down the header.
    const auto click = [&](int column) {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    // Row 1 in archive order is a.adx; the sorts below must carry this highlight along.
    w.List()->selectRow(1);  // a.adx
    // The first click sorts ascending by File Name, the second descending.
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
    // With no highlighted row, the context-menu request is ignored and the counter stays at 0.
    w.List()->clearSelection();
    emit w.List()->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(w.contextMenus, 0);
    w.List()->selectRow(0);
    emit w.List()->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(w.contextMenus, 1);
  }

  void masterAndRelinkFromTheButtons() {
    // Works on a copy in a folder of its own, not on the shared VOICE.AFS.
    test::TempDir dir;
    test::WriteFile(dir / "X.AFS", test::ReadFile(dir_ / "VOICE.AFS"));
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((dir / "X.AFS").string()));
    w.List()->selectRow(2);
    // Row 2 (c.bin) becomes the master. Field 1010 takes its name and field 1021 its extension.
    QTest::mouseClick(w.Button(cmd::kSelectMasterButton), Qt::LeftButton);
    QCOMPARE(w.Field(1010)->text(), QStringLiteral("c.bin"));
    QCOMPARE(w.Field(1021)->text(), QStringLiteral("bin"));
    QVERIFY(w.Button(cmd::kRelinkButton)->isEnabled());
    w.List()->selectRow(0);
    // Row 0 is relinked to the master, so its Start[Hex] cell then equals the master's.
    QTest::mouseClick(w.Button(cmd::kRelinkButton), Qt::LeftButton);
    QCOMPARE(ColumnOf(w, 2)[0], ColumnOf(w, 2)[2]);
    QCOMPARE(w.PaneText(2), QStringLiteral("File(s) relinked"));
  }

  void extractAndRebuildWriteWhatTheCommandLineWrites() {
    // The same archive goes in two folders: the window works in mine, the command-line program in
    // theirs, and their outputs are compared.
    test::TempDir mine, theirs;
    for (const auto* d : {&mine, &theirs})
      test::WriteFile(*d / "VOICE.AFS", test::ReadFile(dir_ / "VOICE.AFS"));
    // KAVIX_BINARY is the command-line program's path, set at build time.
    const std::string kavix = std::string(KAVIX_BINARY) + " ";
    QCOMPARE(test::RunCommand(kavix + "extract " + test::Quote((theirs / "VOICE.AFS").string())),
             0);

    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((mine / "VOICE.AFS").string()));
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    // Rebuild is greyed while the extraction runs, then enabled again once the worker ends.
    QVERIFY(!FindAction(w.Menu(), "Commands", "Rebuild")->isEnabled());  // greyed meanwhile
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QVERIFY(FindAction(w.Menu(), "Commands", "Rebuild")->isEnabled());
    QCOMPARE(w.PaneText(2), QStringLiteral("Kavix Extracted"));
    // The bar ends at 3, one step per entry.
    QCOMPARE(w.Progress()->value(), 3);
    for (const char* name : {"b/intro.adx", "a.adx", "c.bin"})
      QVERIFY(test::ReadFile(mine / "@VOICE.AFS" / name) ==
              test::ReadFile(theirs / "@VOICE.AFS" / name));

    // The same edit goes into both extraction folders, so the second extraction has an entry that
    // differs on disk in each.
    for (const auto* d : {&mine, &theirs})
      test::WriteFile(*d / "@VOICE.AFS/a.adx", test::Pattern(4000, 9));
    // Extract again asks before it overwrites the edit; Skip keeps it, as --skip-existing does.
    w.overwriteAnswer = OverwriteAnswer::kSkip;
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    // Only a.adx differs, so exactly one question is asked, naming that file.
    QCOMPARE(w.overwriteQuestions.size(), 1);
    QVERIFY(w.overwriteQuestions[0].startsWith(QStringLiteral("@VOICE.AFS/a.adx differs")));
    QCOMPARE(test::RunCommand(kavix + "extract --skip-existing " +
                              test::Quote((theirs / "VOICE.AFS").string())),
             0);
    for (const auto* d : {&mine, &theirs})
      QVERIFY(test::ReadFile(*d / "@VOICE.AFS/a.adx") == test::Pattern(4000, 9));
    // Both sides rebuild from their edited folders. The new archive and its reindex listing must
    // match byte for byte.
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

  // The check mark beside Rebuild is remembered; with it the rebuild keeps positions, and Verify
  // compares the rebuilt archive with the extraction folder.
  void keepPositionsIsRememberedAndVerifyReports() {
    test::TempDir mine;
    test::WriteFile(mine / "VOICE.AFS", test::ReadFile(dir_ / "VOICE.AFS"));
    {
      RecentFiles recent;
      TestedWindow w(recent);
      QAction* keep = FindAction(w.Menu(), "Commands", "Keep positions");
      QVERIFY(keep->isCheckable() && !keep->isChecked());
      keep->trigger();
      QVERIFY(w.Logic().KeepPositions());
    }
    RecentFiles recent;
    TestedWindow w(recent);
    QVERIFY(FindAction(w.Menu(), "Commands", "Keep positions")->isChecked());
    QVERIFY(w.Logic().KeepPositions());
    Open(w, QString::fromStdString((mine / "VOICE.AFS").string()));
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    // a.adx grows from its stored 100 bytes to 4000 before the rebuild.
    test::WriteFile(mine / "@VOICE.AFS/a.adx", test::Pattern(4000, 9));
    FindAction(w.Menu(), "Commands", "Rebuild")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QVERIFY(w.messages.isEmpty());
    // With Keep positions on, the rebuild lists a.adx in Moved-VOICE.AFS.txt.
    QVERIFY(test::ReadText(mine / "Moved-VOICE.AFS.txt").find("|a.adx\n") != std::string::npos);

    FindAction(w.Menu(), "Commands", "Verify Rebuilt Archive")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QCOMPARE(w.messages.size(), 1);
    // All three entries of NEW-VOICE.AFS match the extraction folder, and the result is shown in a
    // single message.
    QVERIFY(w.messages[0].contains(
        "NEW-VOICE.AFS: 3 entries match, 0 differ, 0 missing from the extraction folder"));
    QCOMPARE(w.PaneText(2), QStringLiteral("NEW-VOICE.AFS Verified"));
    // Turns the choice off again, since the settings folder is shared with later slots.
    FindAction(w.Menu(), "Commands", "Keep positions")->trigger();  // back to the default
  }

  // The ISO 9660 names choice lists the open image again and is remembered.
  void isoNamesChoiceListsAgainAndIsRemembered() {
    test::TempDir mine;
    // One file in a subfolder, both with long names containing spaces; by default they are listed
    // under those long names.
    QVERIFY(test::MakeIsoImage(mine / "LONG.ISO", {{"Sub Folder/Long Name.txt", {'a'}}}, "-J -R"));
    const auto path = [](TestedWindow& w) {
      // Builds row 0's path with an empty base, using forward slashes.
      return EntryPath({}, w.Logic().Table().Row(0)).generic_string();
    };
    {
      RecentFiles recent;
      TestedWindow w(recent);
      Open(w, QString::fromStdString((mine / "LONG.ISO").string()));
      QCOMPARE(path(w), std::string("Sub Folder/Long Name.txt"));
      QAction* isoNames = FindAction(w.Menu(), "Commands", "Use ISO 9660 Names");
      QVERIFY(isoNames->isCheckable() && !isoNames->isChecked());
      isoNames->trigger();
      // Ticking the choice lists the open image again at once, under the short ISO 9660 names.
      QCOMPARE(path(w), std::string("SUB_FOLD/LONG_NAM.TXT"));
    }
    RecentFiles recent;
    TestedWindow w(recent);
    QVERIFY(FindAction(w.Menu(), "Commands", "Use ISO 9660 Names")->isChecked());
    QVERIFY(w.Logic().IsoNames());
    // Turns the choice off again, since the settings folder is shared with later slots.
    FindAction(w.Menu(), "Commands", "Use ISO 9660 Names")->trigger();  // back to the default
    QVERIFY(!w.Logic().IsoNames());
  }

  // The ZIP records choice lists the open ZIP again, its members now their local records, and is
  // remembered; unticked, the ZIP opens with its members as their contents.
  void zipRecordsChoiceListsAgainAndIsRemembered() {
    test::TempDir mine;
    std::filesystem::create_directories(mine / "src");
    test::WriteFile(mine / "src" / "a.txt", "hello\n");
    // Builds the ZIP with the zip tool through the shell, storing a.txt with no folder prefix.
    QVERIFY(test::RunCommand("cd " + test::Quote((mine / "src").string()) +
                             " && zip -q -X ../PAK.IWD a.txt") == 0);
    {
      RecentFiles recent;
      TestedWindow w(recent);
      Open(w, QString::fromStdString((mine / "PAK.IWD").string()));
      // By default the ZIP's members are listed as their contents.
      QVERIFY(w.Logic().Session().membersAsContents);
      QAction* records = FindAction(w.Menu(), "Commands", "ZIP Members As Records");
      QVERIFY(records->isCheckable() && !records->isChecked());
      // Ticking the choice lists the open ZIP again, now with its members as their local records.
      records->trigger();
      QVERIFY(w.Logic().ZipMembersAsRecords());
      QVERIFY(!w.Logic().Session().membersAsContents);
    }
    RecentFiles recent;
    TestedWindow w(recent);
    QVERIFY(FindAction(w.Menu(), "Commands", "ZIP Members As Records")->isChecked());
    QVERIFY(w.Logic().ZipMembersAsRecords());
    // Turns the choice off again, since the settings folder is shared with later slots.
    FindAction(w.Menu(), "Commands", "ZIP Members As Records")->trigger();  // back to the default
    QVERIFY(!w.Logic().ZipMembersAsRecords());
  }

  // The name encoding: Auto reads Shift-JIS names as their text and says which encoding it
  // took; another choice lists the open archive again in it and is remembered for the next
  // window, which opens archives in it.
  void nameEncodingChoiceListsAgainAndIsRemembered() {
    test::TempDir mine;
    // 音声01.adx and ポ.adx in Shift-JIS; ポ's second byte is "|".
    test::WriteFile(mine / "SJIS.AFS", test::MakeAfs({{"\x89\xB9\x90\xBA"
                                                       "01.adx",
                                                       test::Pattern(10, 1)},
                                                      {"\x83\x7C.adx", test::Pattern(10, 2)}}));
    const QString afs = QString::fromStdString((mine / "SJIS.AFS").string());
    const QStringList japanese{"音声01.adx", "ポ.adx"};
    const QStringList western{"‰¹%90º01.adx", "ƒ|.adx"};  // 0x90 is undefined in CP1252
    // All items of the View > Name Encoding submenu.
    const auto items = [](TestedWindow& w) {
      return FindAction(w.Menu(), "View", "Name Encoding")->menu()->actions();
    };
    // Finds an item by its text with the mnemonic marks removed, or returns null when none
    // matches.
    const auto item = [&](TestedWindow& w, const QString& text) -> QAction* {
      for (QAction* a : items(w))
        if (Plain(a->text()) == text) return a;
      return nullptr;
    };
    {
      RecentFiles recent;
      TestedWindow w(recent);
      QStringList captions;
      for (QAction* a : items(w)) captions << Plain(a->text());
      // Auto comes first, followed by eleven fixed encodings.
      QCOMPARE(captions, (QStringList{"Auto", "utf-8", "shift-jis", "cp1252", "cp437", "euc-jp",
                                      "euc-kr", "gb18030", "big5", "cp866", "koi8-r", "latin-1"}));
      QVERIFY(item(w, "Auto")->isChecked());
      Open(w, afs);
      QCOMPARE(ColumnOf(w, kColName), japanese);
      // After an Auto open, the Auto item's text names the encoding that was detected.
      QVERIFY(item(w, "Auto (shift-jis)")->isChecked());
      // Choosing cp1252 lists the open archive again in that encoding. It also unticks Auto, so
      // only one item is checked.
      item(w, "cp1252")->trigger();
      QCOMPARE(ColumnOf(w, kColName), western);
      QVERIFY(item(w, "cp1252")->isChecked());
      QVERIFY(!item(w, "Auto")->isChecked());
    }
    RecentFiles recent;
    TestedWindow w(recent);
    // A new window starts with the remembered cp1252 choice and opens archives in it.
    QVERIFY(item(w, "cp1252")->isChecked());
    Open(w, afs);
    QCOMPARE(ColumnOf(w, kColName), western);
    // A layout with a table file of its own is listed again from the table file chosen, unasked.
    const std::vector<test::TableEntry> entries = {{"\x83\x7C.adx", 2048, test::Pattern(10, 3)}};
    test::WriteFile(mine / "PART1.PAK", test::MakeTableArchive(entries));
    test::WriteFile(mine / "PART1.toc", test::kToc.MakeTable(entries));
    QStringList answers{QString::fromStdString((mine / "PART1.PAK").string()),
                        QString::fromStdString((mine / "PART1.toc").string())};
    int asked = 0;
    // Answers the first dialog with the archive and the second with its table file, then with an
    // empty string, which counts as a cancel.
    w.chooseFile = [&](const QString&, const QStringList&) {
      ++asked;
      return answers.isEmpty() ? QString() : answers.takeFirst();
    };
    FindAction(w.Menu(), "File", "Open New File")->trigger();
    QCOMPARE(ColumnOf(w, kColName).value(0), QStringLiteral("ƒ|.adx"));
    // Going back to Auto lists the archive again from the table file already chosen. A third
    // dialog would make asked 3.
    item(w, "Auto")->trigger();  // back to the default
    QCOMPARE(ColumnOf(w, kColName).value(0), QStringLiteral("ポ.adx"));
    QCOMPARE(asked, 2);
    QVERIFY(item(w, "Auto (shift-jis)")->isChecked());
  }

  void recentListKeepsTheLastFourAcrossARestart() {
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
      // Five archives with no entries, R0 to R4, opened in that order.
      const auto path = dir_ / ("R" + std::to_string(i) + ".AFS");
      test::WriteFile(path, test::MakeAfs({}));
      paths << QString::fromStdString(path.string());
    }
    {
      RecentFiles recent;
      TestedWindow w(recent);
      for (const QString& p : paths) Open(w, p);
      // An empty path acts as a cancelled dialog and adds no recent entry.
      Open(w, QString());  // a cancel adds nothing
    }
    RecentFiles recent;
    TestedWindow w(recent);
    // Only the last four are kept, newest first, so R0 has dropped out.
    QCOMPARE(recent.Entries(), (QStringList{paths[4], paths[3], paths[2], paths[1]}));
    w.UpdateRecentMenu();
    const QStringList items = MenuItems(w.Menu(), "File");
    // Skips the four items before the list (three commands and a separator), then reads the
    // numbered entries.
    QCOMPARE(items.mid(4, 4),
             (QStringList{"1 " + paths[4], "2 " + paths[3], "3 " + paths[2], "4 " + paths[1]}));
    // An entry opens its own file.
    FindAction(w.Menu(), "File", "3 " + paths[2])->trigger();
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("R2.AFS"));
    QCOMPARE(w.PaneText(1), QStringLiteral("0 Files"));

    // An "&" in a path is shown as it is, not taken for a mnemonic.
    const auto ampersand = dir_ / "R&D.AFS";
    test::WriteFile(ampersand, test::MakeAfs({}));
    Open(w, QString::fromStdString(ampersand.string()));
    QAction* entry =
        FindAction(w.Menu(), "File", "1 " + QString::fromStdString(ampersand.string()));
    // The action's text doubles the "&", so the menu shows it literally and does not take it as a
    // mnemonic.
    QVERIFY(entry && entry->text().endsWith(QStringLiteral("R&&D.AFS")));
  }

  void firstStartShowsRecentGreyed() {
    // Clears every setting of the application, so this window starts as on a first run.
    QSettings(QString::fromUtf8(RecentFiles::kOrganization), QCoreApplication::applicationName())
        .remove(QString());
    RecentFiles recent;
    TestedWindow w(recent);
    QAction* placeholder = FindAction(w.Menu(), "File", "Recent");
    // With no recent files, a greyed Recent item stands where the list would go.
    QVERIFY(placeholder && placeholder->isVisible() && !placeholder->isEnabled());
    QCOMPARE(MenuItems(w.Menu(), "File"),
             (QStringList{"Open New File", "Open With Layout...", "Close Current File", "-",
                          "Recent", "-", "Exit"}));
    // Six top-level menus: File, Commands, Selection, View, Relink Options and Help.
    QCOMPARE(w.Menu()->actions().size(), 6);
  }

  void enterEndsTheWindowAndTheSurfaceDrags() {
    RecentFiles recent;
    TestedWindow w(recent);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QPoint before = w.pos();
    // The surface is the table's parent widget; dragging on it moves the whole window.
    QWidget* surface = w.List()->parentWidget();
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(5, 5));
    // A move with the left button held, 20 pixels right and 10 down from the press at (5, 5).
    QMouseEvent move(QEvent::MouseMove, QPointF(25, 15), surface->mapToGlobal(QPointF(25, 15)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(25, 15));
    // The window has moved by exactly the drag: 20 right and 10 down.
    QCOMPARE(w.pos(), before + QPoint(20, 10));

    // Return accepts the window like a dialog and hides it.
    QTest::keyClick(&w, Qt::Key_Return);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(!w.isVisible());
  }

  void menusCarryMnemonicsAndShortcuts() {
    test::TempDir dir;
    test::WriteFile(dir / "VOICE.AFS", test::ReadFile(dir_ / "VOICE.AFS"));
    const QString afs = QString::fromStdString((dir / "VOICE.AFS").string());
    RecentFiles recent;
    TestedWindow w(recent);
    // Every top-level menu has a mnemonic.
    for (QAction* top : w.Menu()->actions())
      QVERIFY2(top->text().contains('&'), qPrintable(top->text()));
    const auto keys = [&](const char* menu, const char* item) {
      return FindAction(w.Menu(), menu, item)->shortcuts();
    };
    QCOMPARE(keys("File", "Open New File"), QList<QKeySequence>{QKeySequence("Ctrl+O")});
    // Extract has two keys, F5 first and Ctrl+E after it.
    QCOMPARE(keys("Commands", "Extract"),
             (QList<QKeySequence>{QKeySequence("F5"), QKeySequence("Ctrl+E")}));
    QCOMPARE(keys("Commands", "Rebuild"), QList<QKeySequence>{QKeySequence("Ctrl+R")});

    // The keys reach the commands from the window itself.
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The path the open dialog hands back when Ctrl+O asks for one.
    w.answer = afs;
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(w.List()->model()->rowCount(), 3);
    // F5 must reach Extract even while the table holds the keyboard focus.
    w.List()->setFocus();
    QTest::keyClick(&w, Qt::Key_F5);
    QTRY_COMPARE(w.PaneText(2), QStringLiteral("Kavix Extracted"));
    QTRY_VERIFY(!w.Logic().WorkerRunning());
  }

  void aGrownWindowGivesTheTableTheRoomAndRemembersItsSize() {
    QSize grown;
    {
      RecentFiles recent;
      TestedWindow w(recent);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QTableView* list = w.List();
      // Records geometry before resizing, to check which widgets grow, which move and which stay
      // put.
      const QRect listBefore = list->geometry();
      const QRect exitBefore = w.Button(1)->geometry();
      const QRect masterBefore = w.Field(1010)->geometry();
      const QRect browseBefore = w.Button(cmd::kBrowseButton)->geometry();
      const int progressGapBefore = w.Progress()->y() - list->geometry().bottom();
      const int progressWidthBefore = w.Progress()->width();
      const QRect cancelBefore = w.Button(cmd::kCancel)->geometry();
      QCOMPARE(list->columnWidth(1), 100);

      // Grows the window by 240 wide and 160 high.
      grown = w.size() + QSize(240, 160);
      w.resize(grown);
      QTRY_COMPARE(list->width(), listBefore.width() + 240);
      QCOMPARE(list->height(), listBefore.height() + 160);
      // All of the extra width goes to the File Name column: 100 + 240 = 340.
      QCOMPARE(list->columnWidth(1), 340);  // the File Name column takes the new width
      // Button 1 moves with both edges, field 1010 only moves down, and the browse button does not
      // move at all.
      QCOMPARE(w.Button(1)->geometry(), exitBefore.translated(240, 160));
      QCOMPARE(w.Field(1010)->geometry(), masterBefore.translated(0, 160));
      QCOMPARE(w.Button(cmd::kBrowseButton)->geometry(), browseBefore);
      QCOMPARE(w.Progress()->y() - list->geometry().bottom(), progressGapBefore);
      // The bar grows with the table; its Cancel button keeps beside it.
      QCOMPARE(w.Progress()->width(), progressWidthBefore + 240);
      QCOMPARE(w.Button(cmd::kCancel)->geometry(), cancelBefore.translated(240, 160));

      // Closing the archive puts the columns back, the File Name column still as wide as the
      // window allows.
      w.Logic().OnCloseArchive();
      // Closing resets the columns, but the File Name column keeps its 340.
      QCOMPARE(list->columnWidth(1), 340);
      w.close();
    }
    RecentFiles recent;
    TestedWindow again(recent);
    // A window made after the first one closed starts at the grown size.
    QCOMPARE(again.size(), grown);
    // The next test starts from the start-up size.
    QSettings(QString::fromUtf8(RecentFiles::kOrganization), QCoreApplication::applicationName())
        .remove(QStringLiteral("Window"));
  }

  void opensTheArchiveNamedOnTheCommandLine() {
    // One archive path and no options gives that path, with no error, help or version request.
    StartArguments args = ParseStartArguments({"kavix-explorer", afs_});
    QCOMPARE(args.archive, afs_);
    QVERIFY(args.error.isEmpty() && !args.help && !args.version);
    QVERIFY(ParseStartArguments({"kavix-explorer", "--version"}).version);
    // After "--", an argument starting with "-" is taken as the archive.
    QCOMPARE(ParseStartArguments({"kavix-explorer", "--", "-odd.afs"}).archive,
             QStringLiteral("-odd.afs"));
    // An unknown option is an error, and so is a second archive.
    QVERIFY(!ParseStartArguments({"kavix-explorer", "--bogus"}).error.isEmpty());
    QVERIFY(!ParseStartArguments({"kavix-explorer", "a.afs", "b.afs"}).error.isEmpty());

    RecentFiles recent;
    TestedWindow w(recent);
    // Opening the path directly updates the table, the name field, the title and the recent list.
    w.OpenPath(args.archive);
    QCOMPARE(w.List()->model()->rowCount(), 3);
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("VOICE.AFS"));
    QCOMPARE(w.windowTitle(), QStringLiteral("VOICE.AFS - Kavix Explorer Tool v1.3.5.13"));
    QCOMPARE(recent.Entries().value(0), afs_);
    // Closing puts the caption back to the program name alone.
    w.Logic().OnCloseArchive();
    QCOMPARE(w.windowTitle(), QStringLiteral("Kavix Explorer Tool v1.3.5.13"));
  }

  void aFileDroppedOnTheWindowOpens() {
    RecentFiles recent;
    TestedWindow w(recent);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Dropped on the table, it reaches the window.
    QWidget* target = w.List()->viewport();
    const QPointF at(20, 20);
    QMimeData two;
    // Two files are refused at drag-enter; only a single file is accepted.
    two.setUrls({QUrl::fromLocalFile(afs_), QUrl::fromLocalFile(afs_)});
    QDragEnterEvent refused(at.toPoint(), Qt::CopyAction, &two, Qt::LeftButton, {});
    QApplication::sendEvent(target, &refused);
    QVERIFY(!refused.isAccepted());

    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(afs_)});
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &one, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    // Dropping onto the table's viewport opens the file in the window.
    QDropEvent drop(at, Qt::CopyAction, &one, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    QCOMPARE(w.List()->model()->rowCount(), 3);
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("VOICE.AFS"));
  }

  // A double-click on a disc image's AFS shows the AFS's rows and its path in the title; Back
  // (Alt+Left) shows the image's again. A file dropped on a row asks to replace its entry.
  void innerArchiveByDoubleClickAndDropOnARow() {
    test::TempDir dir;
    // A disc image with an AFS inside and one other file.
    QVERIFY(test::MakeIsoImage(dir / "GAME.ISO",
                               {{"DATA/VOICE.AFS", test::ReadFile(dir_ / "VOICE.AFS")},
                                {"README.TXT", test::Pattern(500, 5)}}));
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((dir / "GAME.ISO").string()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableView* list = w.List();
    // Finds the AFS's row by its listed path, shown with a backslash.
    const int afsRow =
        static_cast<int>(ColumnOf(w, kColName).indexOf(QStringLiteral("DATA\\VOICE.AFS")));
    QVERIFY(afsRow >= 0);
    const QPoint at = list->visualRect(list->model()->index(afsRow, kColName)).center();

    // Dropping a file on a row asks to replace that entry, rather than opening the file.
    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(afs_)});
    QDragEnterEvent enter(at, Qt::CopyAction, &one, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &one, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &drop);
    QCOMPARE(w.questions.size(), 1);
    QVERIFY(w.questions[0].startsWith(QStringLiteral("Replace DATA/VOICE.AFS of GAME.ISO with ")));
    // The image stays open after the question.
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("GAME.ISO"));

    // Back is greyed until the window has gone into an inner archive.
    QVERIFY(!FindAction(w.Menu(), "Commands", "Back")->isEnabled());
    // As a user's double-click comes: a click, then the second press that makes it double.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // A plain click comes first so the double-click arrives as a user's would.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    // The inner AFS's rows, in archive order.
    QCOMPARE(ColumnOf(w, kColName), (QStringList{"b\\intro.adx", "a.adx", "c.bin"}));
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("GAME.ISO > DATA/VOICE.AFS - ")));
    QVERIFY(FindAction(w.Menu(), "Commands", "Back")->isEnabled());
    QVERIFY(FindAction(w.Menu(), "Commands", "Replace Entry...")->isEnabled());
    // Alt+Left goes back to the image and its two rows.
    QTest::keyClick(&w, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("GAME.ISO"));
    QCOMPARE(list->model()->rowCount(), 2);
    QVERIFY(w.messages.isEmpty());
  }

  void quittingWhileAWorkerRunsAsksFirst() {
    test::TempDir dir;
    test::WriteFile(dir / "X.AFS", test::ReadFile(dir_ / "VOICE.AFS"));
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((dir / "X.AFS").string()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Nothing runs: Escape ends the window without a question.
    {
      // A second window over the same recent list. It runs no job, so Escape closes it without a
      // question.
      TestedWindow idle(recent);
      idle.show();
      QVERIFY(QTest::qWaitForWindowExposed(&idle));
      QTest::keyClick(&idle, Qt::Key_Escape);
      QVERIFY(!idle.isVisible());
      QCOMPARE(idle.quitQuestions, 0);
    }

    // The worker waits for the window's thread, which this test holds: it runs until events flow.
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    // The worker has not finished, since no events have been processed since the trigger.
    QVERIFY(w.Logic().WorkerRunning());
    // Escape, Enter or Exit, and the close box each ask whether to quit. The answer is false until
    // quitAnswer is set, so the window stays and quitQuestions reaches 3.
    w.reject();  // Escape
    QVERIFY(w.isVisible());
    w.accept();  // Enter and Exit
    QVERIFY(w.isVisible());
    w.close();  // the close box
    QVERIFY(w.isVisible());
    QCOMPARE(w.quitQuestions, 3);
    // A yes answer lets the fourth attempt close the window.
    w.quitAnswer = true;
    w.close();
    QVERIFY(!w.isVisible());
    QCOMPARE(w.quitQuestions, 4);
    // Once events flow, the worker completes.
    QTRY_VERIFY(!w.Logic().WorkerRunning());
  }

  // The table-file dialog of a layout that keeps its table apart: it offers the layout's filter
  // in any letter case, and a cancel keeps the table file chosen before until the file closes.
  void tableFileDialogOffersTheLayoutsFilterAndRemembersTheChoice() {
    RecentFiles recent;
    TestedWindow w(recent);
    // A 2048-byte archive whose table lives in a separate SLPS_028.61 file.
    test::WriteFile(dir_ / "CDDATA.PCK", test::Bytes(2048));
    test::WriteFile(dir_ / "SLPS_028.61", test::kSlps.MakeTable({{"", 0x800, test::Bytes(10)}}));
    const QString archive = QString::fromStdString((dir_ / "CDDATA.PCK").string());
    const QString table = QString::fromStdString((dir_ / "SLPS_028.61").string());
    QStringList answers;
    QList<QStringList> offered;
    QStringList captions;
    // Records each dialog's caption and filters, and answers from the queue; an empty queue gives
    // an empty string, which counts as a cancel.
    w.chooseFile = [&](const QString& caption, const QStringList& filters) {
      offered << filters;
      captions << caption;
      return answers.isEmpty() ? QString() : answers.takeFirst();
    };
    // Fills the answers, clears the recorded filters, then runs File > Open New File.
    const auto open = [&](const QStringList& dialogAnswers) {
      answers = dialogAnswers;
      offered.clear();
      FindAction(w.Menu(), "File", "Open New File")->trigger();
    };

    // Two dialogs, the archive's first and the table file's second.
    open({archive, table});
    QCOMPARE(offered.size(), 2);
    QCOMPARE(captions[1], QStringLiteral("Choose the table file of CDDATA.PCK"));
    // The filter is built from the "description|pattern|" form, with the pattern made
    // case-insensitive.
    QCOMPARE(offered[1], QtNameFilters("Table File (SLPS_028.61)|*SLPS_028.61|"));
    // Letters become bracket pairs; the digits and "." stay as they are.
    QVERIFY(offered[1].value(0).contains(QStringLiteral("*[sS][lL][pP][sS]_028.61")));
    QCOMPARE(w.Logic().Table().RowCount(), 1073);
    // Row 0 starts where the table entry put it, 0x800, shown as eight hex digits.
    QCOMPARE(w.Logic().Table().Text(0, kColStart), std::string("00000800"));

    // Cancelling the table dialog on reopening keeps the table file chosen before and lists the
    // same rows.
    open({archive, QString()});
    QCOMPARE(offered.size(), 2);
    QCOMPARE(w.Logic().Table().RowCount(), 1073);
    QCOMPARE(w.Logic().Session().tableFileName, std::string("SLPS_028.61"));
    QCOMPARE(w.PaneText(2), QString());

    // A cancel that leaves no table opens nothing: the window stays without an archive.
    FindAction(w.Menu(), "File", "Close Current File")->trigger();
    open({archive, QString()});
    QCOMPARE(w.Logic().Table().RowCount(), 0);
    QVERIFY(w.messages.isEmpty());
    QCOMPARE(w.Field(1000)->text(), QString());
    QVERIFY(!FindAction(w.Menu(), "Commands", "Extract")->isEnabled());
  }

  void spaceTogglesTheHighlightedRows() {
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, afs_);
    QTableView* list = w.List();
    // The current cell is in row 2, and row 0 is added to the selection, so two rows are
    // highlighted.
    list->setCurrentIndex(list->model()->index(2, 3));
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const auto checks = [&] {
      QList<bool> marks;
      for (int r = 0; r < 3; ++r) marks << w.Logic().Table().Checked(r);
      return marks;
    };
    QCOMPARE(w.Logic().Table().SelectedCount(), 2);
    // Space toggles both highlighted rows from checked to unchecked and leaves row 1 alone.
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(checks(), (QList<bool>{false, true, false}));
    // They follow the row with the focus, as one group.
    w.Logic().Table().SetChecked(0, true);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(checks(), (QList<bool>{true, true, true}));
    QCOMPARE(list->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  }

  void longCountsFitTheBarAndThePane() {
    RecentFiles recent;
    TestedWindow w(recent);
    // A count above 65535 is kept as it is for both the maximum and the value.
    w.ShowProgress(70000, 70000);
    QCOMPARE(w.Progress()->maximum(), 70000);
    QCOMPARE(w.Progress()->value(), 70000);
    w.ShowPaneText(1, "2000000 Files");
    QLabel* pane = nullptr;
    // Finds the status-bar label that shows the pane's text.
    for (QLabel* label : w.StatusBar()->findChildren<QLabel*>())
      if (label->text() == QStringLiteral("2000000 Files")) pane = label;
    QVERIFY(pane);
    // The label is at least as wide as its text.
    QVERIFY(pane->width() >= pane->fontMetrics().horizontalAdvance(pane->text()));
  }

  void screenshotOfAListedDiscImage() {
    // The README's picture: a disc image as a user would open one.
    test::TempDir dir;
    const auto image = dir / "GAME.ISO";
    QVERIFY(test::MakeIsoImage(image, {{"SYSTEM.CNF", test::Pattern(60, 1)},
                                       {"SLUS_209.46", test::Pattern(900'000, 2)},
                                       {"MOVIE/OPENING.SFD", test::Pattern(2'400'000, 3)},
                                       {"MOVIE/ENDING.SFD", test::Pattern(1'800'000, 4)},
                                       {"SOUND/BGM.AFS", test::Pattern(700'000, 5)},
                                       {"SOUND/VOICE.AFS", test::Pattern(1'200'000, 6)},
                                       {"DATA/FIELD.BIN", test::Pattern(300'000, 7)},
                                       {"DATA/MENU.TEX", test::Pattern(90'000, 8)},
                                       {"DATA/FONT.TEX", test::Pattern(40'000, 9)}}));
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString(image.string()));
    QVERIFY(w.messages.isEmpty());
    // Highlights row 2 for the picture.
    w.List()->selectRow(2);
    // 160 pixels wider than the preferred size.
    w.resize(w.sizeHint() + QSize(160, 0));  // room for the full names
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Saves the window's image to KAVIX_SCREENSHOT, a path set at build time.
    QVERIFY(w.grab().save(QStringLiteral(KAVIX_SCREENSHOT)));
  }
};

}  // namespace kavix

QTEST_MAIN(kavix::ExplorerWindowTest)
#include "explorer_window_test.moc"
