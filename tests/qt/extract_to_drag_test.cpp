// Taking entries out of the window: Extract Highlighted To... (Shift+F5), the status bar's folder
// with its Open Folder action, and the data a drag of rows out of the table carries.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTableView>
#include <QUrl>
#include <QtTest>
#include <memory>
#include <set>

#include "qt/tested_window.h"
#include "support/fixtures.h"
#include "ui/qt/explorer_window.h"
#include "ui/qt/recent_files.h"

namespace kavix {

namespace {
namespace fs = std::filesystem;

QString Q(const fs::path& path) {
  return QString::fromStdString(path.string());
}

// The window with its folder dialog and file manager answered by the test.
struct FolderWindow : TestedWindow {
  explicit FolderWindow(RecentFiles& recent) : TestedWindow(recent) {
    chooseFolder = [this](const QString&, const QString&) {
      ++folderQuestions;
      return folderAnswer;
    };
    openFolder = [this](const QUrl& url) { opened << url; };
  }
  QString folderAnswer;
  int folderQuestions = 0;
  QList<QUrl> opened;
};
}  // namespace

class ExtractToDragTest : public QObject {
  Q_OBJECT

 private:
  test::TempDir dir_;

  // A fresh archive in a folder of the test's own, open in `w`, with rows 0 and 2 highlighted:
  // se\b.adx (checked off), a.adx, c.bin.
  fs::path OpenWithHighlights(FolderWindow& w, const std::string& name) {
    const fs::path home = dir_ / name;
    fs::create_directories(home);
    test::WriteFile(home / "VOICE.AFS", test::MakeAfs({{"se\\b.adx", test::Pattern(3000, 1)},
                                                       {"a.adx", test::Pattern(100, 2)},
                                                       {"c.bin", test::Pattern(5000, 3)}}));
    w.answer = Q(home / "VOICE.AFS");
    FindAction(w.Menu(), "File", "Open New File")->trigger();
    w.Logic().Table().SetChecked(0, false);
    QTableView* list = w.List();
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->selectionModel()->select(list->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return home;
  }

  static void WaitForWorkers(ExplorerWindow& w) {
    QTRY_VERIFY_WITH_TIMEOUT(w.WorkersDone() && !w.Logic().WorkerRunning(), 20000);
  }

 private slots:
  void initTestCase() { KeepSettingsIn(dir_ / "settings"); }

  // Shift+F5 writes exactly the highlighted rows, checked or not, under their paths into the
  // folder answered; the status bar then names it, and Open Folder opens it. Extract writes the
  // checked rows into @VOICE.AFS and names that folder.
  void shiftF5WritesTheHighlightedRowsIntoTheChosenFolder() {
    RecentFiles recent;
    FolderWindow w(recent);
    const fs::path home = OpenWithHighlights(w, "shift_f5");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.OpenFolderAction()->isEnabled());
    QCOMPARE(w.ExtractedFolderText(), QString());

    const fs::path to = home / "chosen";
    w.folderAnswer = Q(to);
    QTest::keyClick(&w, Qt::Key_F5, Qt::ShiftModifier);
    WaitForWorkers(w);
    QCOMPARE(w.folderQuestions, 1);
    QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join('\n')));
    QCOMPARE(test::Tree(to), (std::set<std::string>{"se", "se/b.adx", "c.bin"}));
    QCOMPARE(test::ReadFile(to / "se" / "b.adx"), test::Pattern(3000, 1));
    QCOMPARE(test::ReadFile(to / "c.bin"), test::Pattern(5000, 3));
    QCOMPARE(test::Tree(home),
             (std::set<std::string>{"VOICE.AFS", "VOICE.AFS.log", "chosen", "chosen/se",
                                    "chosen/se/b.adx", "chosen/c.bin"}));
    QCOMPARE(ColumnOf(w, kColStatus), (QStringList{"Extracted", "", "Extracted"}));
    QVERIFY(!w.Logic().Table().Checked(0));

    QVERIFY(w.ExtractedFolderText().contains(Q(to)));
    QVERIFY(w.OpenFolderAction()->isEnabled());
    w.OpenFolderAction()->trigger();
    QCOMPARE(w.opened, QList<QUrl>{QUrl::fromLocalFile(Q(to))});

    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    WaitForWorkers(w);
    QCOMPARE(test::Tree(home / "@VOICE.AFS"), (std::set<std::string>{"a.adx", "c.bin"}));
    QVERIFY(w.ExtractedFolderText().contains(Q(home / "@VOICE.AFS")));
    w.OpenFolderAction()->trigger();
    QCOMPARE(w.opened.size(), 2);
    QCOMPARE(w.opened.back(), QUrl::fromLocalFile(Q(home / "@VOICE.AFS")));
  }

  // A cancelled folder dialog writes nothing and names no folder.
  void aCancelledDialogWritesNothing() {
    RecentFiles recent;
    FolderWindow w(recent);
    const fs::path home = OpenWithHighlights(w, "cancelled");
    w.folderAnswer.clear();
    FindAction(w.Menu(), "Commands", "Extract Highlighted To...")->trigger();
    WaitForWorkers(w);
    QCOMPARE(w.folderQuestions, 1);
    QCOMPARE(test::Tree(home), (std::set<std::string>{"VOICE.AFS", "VOICE.AFS.log"}));
    QCOMPARE(w.ExtractedFolderText(), QString());
    QVERIFY(!w.OpenFolderAction()->isEnabled());
    QVERIFY(w.messages.isEmpty());
  }

  // The drag carries the top-level items of a folder that holds the highlighted rows' files with
  // their entries' bytes, nothing else; a second drag gets a folder of its own. Dropped back on
  // the window, the drag does nothing, while a file from elsewhere dropped on a row still asks to
  // replace that row's entry.
  void theDragCarriesTheHighlightedEntriesAsFiles() {
    RecentFiles recent;
    FolderWindow w(recent);
    const fs::path home = OpenWithHighlights(w, "drag");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    std::unique_ptr<QMimeData> data(w.DragData());
    QVERIFY(data);
    const QList<QUrl> urls = data->urls();
    QCOMPARE(urls.size(), 2);
    QVERIFY(urls[0].isLocalFile() && urls[1].isLocalFile());
    const fs::path folder = QFileInfo(urls[0].toLocalFile()).absolutePath().toStdString();
    QCOMPARE(test::Tree(folder), (std::set<std::string>{"se", "se/b.adx", "c.bin"}));
    QCOMPARE((std::set<QString>{QFileInfo(urls[0].toLocalFile()).fileName(),
                                QFileInfo(urls[1].toLocalFile()).fileName()}),
             (std::set<QString>{"se", "c.bin"}));
    QCOMPARE(test::ReadFile(folder / "se" / "b.adx"), test::Pattern(3000, 1));
    QCOMPARE(test::ReadFile(folder / "c.bin"), test::Pattern(5000, 3));
    // The drag is no extraction of the user's: the rows, the folder beside the archive and the
    // status bar stay as they were.
    QCOMPARE(ColumnOf(w, kColStatus), (QStringList{"", "", ""}));
    QVERIFY(!fs::exists(home / "@VOICE.AFS"));
    QVERIFY(!w.OpenFolderAction()->isEnabled());
    // The model hands the view the same kind of data when it starts a drag.
    QTableView* list = w.List();
    QVERIFY(list->dragEnabled());
    QVERIFY(list->model()->flags(list->model()->index(0, 1)) & Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> again(list->model()->mimeData({list->model()->index(0, 1)}));
    QVERIFY(again);
    const fs::path second =
        QFileInfo(again->urls().value(0).toLocalFile()).absolutePath().toStdString();
    QVERIFY(second != folder);
    QCOMPARE(test::Tree(second), test::Tree(folder));

    // Back on the table, on row 1: refused, and no question asked.
    const QPoint at = list->visualRect(list->model()->index(1, kColName)).center();
    QMimeData own;
    own.setUrls({urls[1]});
    QDragEnterEvent enter(at, Qt::CopyAction, &own, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &own, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &drop);
    QVERIFY(w.questions.isEmpty());

    test::WriteFile(home / "new.adx", test::Pattern(10, 9));
    QMimeData foreign;
    foreign.setUrls({QUrl::fromLocalFile(Q(home / "new.adx"))});
    QDragEnterEvent enterForeign(at, Qt::CopyAction, &foreign, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enterForeign);
    QVERIFY(enterForeign.isAccepted());
    QDropEvent dropForeign(QPointF(at), Qt::CopyAction, &foreign, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &dropForeign);
    QCOMPARE(w.questions.size(), 1);
    QVERIFY(w.questions[0].startsWith(QStringLiteral("Replace a.adx of VOICE.AFS with ")));
  }

  // The drag's folder goes with the window.
  void theDragFolderIsRemovedWithTheWindow() {
    fs::path folder;
    {
      RecentFiles recent;
      FolderWindow w(recent);
      OpenWithHighlights(w, "removed");
      std::unique_ptr<QMimeData> data(w.DragData());
      QVERIFY(data);
      folder = QFileInfo(data->urls().value(0).toLocalFile()).absolutePath().toStdString();
      QVERIFY(fs::exists(folder));
    }
    QVERIFY(!fs::exists(folder));
    QVERIFY(!fs::exists(folder.parent_path()));
  }

  // The command stands in the Commands menu after Extract and in the right-click menu's
  // Activities, and is greyed without an archive.
  void theCommandInTheMenus() {
    RecentFiles recent;
    FolderWindow w(recent);
    QAction* action = FindAction(w.Menu(), "Commands", "Extract Highlighted To...");
    QVERIFY(action);
    QCOMPARE(action->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));
    QVERIFY(!action->isEnabled());
    QCOMPARE(MenuItems(w.Menu(), "Commands").mid(0, 3),
             (QStringList{"Extract", "Extract Highlighted To...", "Rebuild"}));
    OpenWithHighlights(w, "menus");
    QVERIFY(action->isEnabled());
  }
};

}  // namespace kavix

QTEST_MAIN(kavix::ExtractToDragTest)
#include "extract_to_drag_test.moc"
