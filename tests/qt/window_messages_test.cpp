// The window's messages and its smaller touches: dialog titles, a file that is not what its name
// says, a rebuild after the ISO 9660 names choice changed, a window smaller than its start-up
// size, the About box's version caption, the Status column and the master fields.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "qt/tested_window.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "ui/qt/about_dialog.h"

namespace kavix {

class WindowMessagesTest : public QObject {
  Q_OBJECT

 private:
  test::TempDir dir_;

  static void Open(TestedWindow& w, const std::filesystem::path& path) {
    kavix::Open(w, QString::fromStdString(path.string()));
  }

 private slots:
  void initTestCase() { KeepSettingsIn(dir_ / "settings"); }

  // Every message box and question carries the program's name, not its file's.
  void dialogTitlesNameTheProgram() {
    RecentFiles recent;
    ExplorerWindow w(recent);
    QStringList titles;
    const auto closeNextBox = [&] {
      QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box != nullptr);
        titles << box->windowTitle();
        static_cast<QDialog*>(box)->reject();
      });
    };
    closeNextBox();
    w.MessageBox("a message", MessageIcon::kExclamation);
    closeNextBox();
    w.AskYesNo("a question?");
    closeNextBox();
    w.AskOverwrite("overwrite?");
    QCOMPARE(titles, (QStringList{"Kavix Explorer", "Kavix Explorer", "Kavix Explorer"}));
  }

  // A picture named like a disc image: the refusal keeps its first line and says what the file
  // is on the second.
  void aFileThatIsNotWhatItsNameSays() {
    const std::string png = "\x89PNG\r\n\x1a\n";
    test::Bytes bytes(50000, 0x11);
    std::copy(png.begin(), png.end(), bytes.begin());
    test::WriteFile(dir_ / "photo.iso", bytes);
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, dir_ / "photo.iso");
    QCOMPARE(w.messages, QStringList{"Unable to read MyIsoPVD. ERROR 3\n"
                                     "photo.iso is a PNG image, not a disc image."});
  }

  // Extracted under one choice of ISO 9660 names, rebuilt under the other: the files lie under
  // other paths, so the rebuild asks first. No rebuilds nothing; Yes switches the choice back
  // (the menu's mark with it) and rebuilds from the files as extracted.
  void rebuildAfterTheIsoNamesChoiceChangedAsks() {
    test::TempDir mine;
    QVERIFY(test::MakeIsoImage(mine / "LONG.ISO", {{"Long Folder/Some Long Name.txt", {'a', 'b'}}},
                               "-J -R"));
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, mine / "LONG.ISO");
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QVERIFY(std::filesystem::exists(mine / "@LONG.ISO/Long Folder/Some Long Name.txt"));
    test::WriteFile(mine / "@LONG.ISO/Long Folder/Some Long Name.txt", std::string_view("edited"));
    QAction* isoNames = FindAction(w.Menu(), "Commands", "Use ISO 9660 Names");
    isoNames->trigger();
    QVERIFY(w.Logic().IsoNames());

    w.yesNoAnswer = false;
    FindAction(w.Menu(), "Commands", "Rebuild")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QCOMPARE(w.questions.size(), 1);
    QVERIFY(w.questions[0].startsWith(
        "The files in @LONG.ISO were extracted with Use ISO 9660 Names off; it is on now"));
    QVERIFY(!std::filesystem::exists(mine / "NEW-LONG.ISO"));
    QVERIFY(w.Logic().IsoNames());

    w.yesNoAnswer = true;
    FindAction(w.Menu(), "Commands", "Rebuild")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QCOMPARE(w.questions.size(), 2);
    QVERIFY(!w.Logic().IsoNames());
    QVERIFY(!isoNames->isChecked());
    QVERIFY(w.messages.isEmpty());
    QCOMPARE(w.PaneText(2), QStringLiteral("LONG.ISO Rebuilt"));
    QVERIFY(std::filesystem::exists(mine / "NEW-LONG.ISO"));

    // Under the choice the files were extracted with, nothing is asked.
    FindAction(w.Menu(), "Commands", "Rebuild")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QCOMPARE(w.questions.size(), 2);
  }

  // The window can be made smaller than it starts: the table gives up height, and the controls
  // that move in never cover one another.
  void theWindowCanBeMadeSmaller() {
    RecentFiles recent;
    TestedWindow w(recent);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QSize startUp = w.size();
    const int tableBefore = w.List()->height();
    w.resize(w.minimumSizeHint());
    QTRY_VERIFY(w.width() < startUp.width() && w.height() < startUp.height());
    QVERIFY(w.List()->height() < tableBefore && w.List()->height() > 50);
    const auto right = [](QWidget* c) { return c->geometry().right(); };
    QVERIFY(right(w.Field(1014)) < w.Button(1)->x());    // Size(kb) before Exit
    QVERIFY(right(w.Field(1010)) < w.Field(1021)->x());  // Name before Type
    QVERIFY(right(w.Button(cmd::kBrowseButton)) < w.Button(cmd::kSelectMasterButton)->x());
    QVERIFY(right(w.List()) <= w.width());
    w.close();
    QSettings(QString::fromUtf8(RecentFiles::kOrganization), QCoreApplication::applicationName())
        .remove(QStringLiteral("Window"));
  }

  // The smaller touches: the version caption says what its numbers are, "File Written" fits its
  // column, and the master fields read as shown values, not as greyed controls.
  void captionsColumnsAndFields() {
    CAboutDlg about;
    const auto* caption = about.findChild<QLabel*>(QStringLiteral("versionCaption"));
    QVERIFY(caption != nullptr);
    QCOMPARE(caption->text(),
             QStringLiteral("Version: major . minor . bug-fix release . number of supported "
                            "formats"));
    QVERIFY(caption->heightForWidth(caption->width()) <= caption->height());

    RecentFiles recent;
    TestedWindow w(recent);
    QVERIFY(w.List()->columnWidth(kColStatus) >
            w.List()->fontMetrics().horizontalAdvance(QStringLiteral("File Written")));
    for (const int field : {1010, 1011, 1012, 1014, 1021})
      QVERIFY(w.Field(field)->isEnabled() && w.Field(field)->isReadOnly());
  }
};

}  // namespace kavix

QTEST_MAIN(kavix::WindowMessagesTest)
#include "window_messages_test.moc"
