// The preview pane and the Properties dialog, driven as a user drives them: F3, the highlighted
// row, double-clicks and Alt+Enter.
#include <QBuffer>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QtTest>

#include "core/binary_reader.h"
#include "qt/tested_window.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "ui/qt/preview_pane.h"
#include "ui/qt/properties_dialog.h"

namespace kavix {

namespace {

// Draws a 40×30 picture with a diagonal line and encodes it as PNG in memory, so the image view
// gets a file it can really decode.
test::Bytes Png() {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  // The line falls one row for every 4/3 columns: x = 39 gives y = 39*30/40 = 29, the last row, so
  // no pixel lands outside the picture.
  for (int x = 0; x < 40; ++x) image.setPixel(x, x * 30 / 40, qRgb(255, 200, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

// A RIFF WAVE file of a short 8-bit mono tone.
test::Bytes Wave() {
  // Each sample is one byte, so the data chunk is 800 bytes; the header before it is 44 bytes, and
  // the RIFF size at offset 4 counts all but its first 8: 44 - 8 + 800 = 36 + 800.
  const std::size_t samples = 800;
  test::ByteWriter w;
  w.Text(0, "RIFF").U32LE(4, static_cast<std::uint32_t>(36 + samples)).Text(8, "WAVEfmt ");
  // The 16-byte fmt chunk: PCM format 1, one channel, 8000 samples and 8000 bytes a second, one
  // byte a block; with 8 bits a sample at 34, the sound is mono 8-bit.
  w.U32LE(16, 16).U16LE(20, 1).U16LE(22, 1).U32LE(24, 8000).U32LE(28, 8000).U16LE(32, 1);
  w.U16LE(34, 8).Text(36, "data").U32LE(40, static_cast<std::uint32_t>(samples));
  // The level flips between 0x40 and 0xC0 every 8 samples, a square wave of 16 samples a period,
  // 500 Hz at 8000 samples a second.
  for (std::size_t i = 0; i < samples; ++i) w.U8(44 + i, (i / 8) % 2 ? 0xC0 : 0x40);
  return w.data();
}

}  // namespace

// Each slot builds its own window over MENU.AFS, written once in initTestCase; init() wipes the
// saved settings before every slot, so only previewIsRemembered sees state carried from one window
// to the next.
class PreviewPropertiesTest : public QObject {
  Q_OBJECT

 private:
  // Holds the settings folder and MENU.AFS for the whole run; afs_ is that archive's path, ready
  // for Open.
  test::TempDir dir_;
  QString afs_;

  // Highlights a row as the arrow keys would.
  static void Highlight(TestedWindow& w, int row) {
    // Setting the current index moves the highlight that the pane follows without a mouse click,
    // so no row geometry is involved.
    w.List()->setCurrentIndex(w.List()->model()->index(row, kColName));
  }
  // Saves a picture of the widget into the screenshot folder fixed at build time.
  static void Shot(QWidget& widget, const char* name) {
    // The splitter lays out a pane just shown on the next turn of the event loop.
    QCoreApplication::processEvents();
    QVERIFY(widget.grab().save(QStringLiteral(KAVIX_SCREENSHOT_DIR "/") + QLatin1String(name)));
  }

 private slots:
  // The later slots pick entries by row: 0 is the image, 1 UTF-8 text, 2 the wave, 3 plain bytes
  // and 4 Latin-1 text, so this order must not change.
  void initTestCase() {
    KeepSettingsIn(dir_ / "settings");
    afs_ = QString::fromStdString((dir_ / "MENU.AFS").string());
    test::WriteFile(
        dir_ / "MENU.AFS",
        test::MakeAfs({{"title.png", Png()},
                       {"readme.txt", test::Text("Kavix preview\nline two: caf\xC3\xA9\n")},
                       {"click.wav", Wave()},
                       {"model.bin", test::Pattern(5000, 7)},
                       {"latin.txt", test::Text("caf\xE9 cr\xE8me\n")}}));
  }
  // Without this, a pane left open by one slot would be restored in the next, and
  // thePaneShowsTheHighlightedEntry expects it hidden at first.
  void init() {
    QSettings(QString::fromUtf8(RecentFiles::kOrganization), QCoreApplication::applicationName())
        .clear();
  }

  // Each row pairs contents with a name to show which one decides: the contents win except where
  // they say nothing, as for the TGA.
  void kindOfTellsTheViewsApart_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    const test::Bytes png = Png(), wav = Wave();
    QTest::newRow("png") << QByteArray(reinterpret_cast<const char*>(png.data()), png.size())
                         << "x.bin" << int(PreviewKind::kImage);
    QTest::newRow("wav") << QByteArray(reinterpret_cast<const char*>(wav.data()), wav.size())
                         << "x.bin" << int(PreviewKind::kSound);
    // The explicit length keeps the embedded zero bytes, which a plain char pointer would stop at;
    // "AVI " where WAVE would stand shows that RIFF alone makes no sound.
    QTest::newRow("riff that is no wave")
        << QByteArray("RIFF\x10\0\0\0AVI LIST", 16) << "a.avi" << int(PreviewKind::kHex);
    // UTF-8 bytes with a CRLF ending count as text even under a .dat name.
    QTest::newRow("utf-8 text") << QByteArray("caf\xC3\xA9\r\n") << "a.dat"
                                << int(PreviewKind::kText);
    // Zero bytes make hex win over the .txt name.
    QTest::newRow("binary") << QByteArray("\0\1\2\3text", 8) << "a.txt" << int(PreviewKind::kHex);
    QTest::newRow("tga by its name")
        << QByteArray("\0\0\2\0\0\0\0\0", 8) << "sky.tga" << int(PreviewKind::kImage);
    // Nothing to look at gives hex, whatever the name.
    QTest::newRow("empty") << QByteArray() << "a.txt" << int(PreviewKind::kHex);
  }
  void kindOfTellsTheViewsApart() {
    QFETCH(QByteArray, head);
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(KindOf(head, name)), kind);
  }

  // F3 shows the pane beside the list, which follows the highlighted row and picks each
  // entry's view; Hex shows any entry as bytes and back.
  void thePaneShowsTheHighlightedEntry() {
    RecentFiles recent;
    TestedWindow w(recent);
    // The extra size gives the list and the pane room side by side for the screenshots.
    Open(w, afs_);
    w.resize(w.sizeHint() + QSize(300, 120));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PreviewPane* pane = w.Preview();
    QVERIFY(!pane->isVisible());
    QCOMPARE(pane->parentWidget(), w.List()->parentWidget());  // side by side in the splitter
    QVERIFY(qobject_cast<QSplitter*>(pane->parentWidget()));
    // Highlighting before F3 means the pane has an entry to show as soon as it opens.
    Highlight(w, 0);
    QTest::keyClick(&w, Qt::Key_F3);
    QVERIFY(pane->isVisible());
    QCOMPARE(pane->Kind(), PreviewKind::kImage);
    Shot(w, "kavix-explorer-preview-image.png");

    // With the pane already shown, a new highlight alone switches its view.
    Highlight(w, 1);
    QCOMPARE(pane->Kind(), PreviewKind::kText);
    QCOMPARE(pane->ShownText(), QStringLiteral("Kavix preview\nline two: caf\u00E9\n"));
    Shot(w, "kavix-explorer-preview-text.png");
    // E9 and E8 are no valid UTF-8, yet they show as é and è, so the text view falls back to
    // Latin-1.
    Highlight(w, 4);  // Latin-1 text that is no UTF-8
    QCOMPARE(pane->Kind(), PreviewKind::kText);
    QCOMPARE(pane->ShownText(), QStringLiteral("caf\u00E9 cr\u00E8me\n"));
    Highlight(w, 2);
    QCOMPARE(pane->Kind(), PreviewKind::kSound);
    QVERIFY(pane->findChild<QPushButton*>(QStringLiteral("play")));
    Highlight(w, 3);
    QCOMPARE(pane->Kind(), PreviewKind::kHex);
    // A hex dump starts with the offset, eight digits, then two spaces.
    QVERIFY(pane->ShownText().startsWith(QStringLiteral("00000000  ")));
    Shot(w, "kavix-explorer-preview-hex.png");

    // Hex forces the text entry into bytes: "Kavix preview" is 13 bytes, the newline 1 and "li" 2,
    // making the first 16-byte line, with the newline shown as '.'.
    Highlight(w, 1);
    QTest::mouseClick(pane->HexButton(), Qt::LeftButton);
    QCOMPARE(pane->Kind(), PreviewKind::kHex);
    QVERIFY(pane->ShownText().contains(QStringLiteral("|Kavix preview.li|")));
    // A second click returns to the view picked for the entry.
    QTest::mouseClick(pane->HexButton(), Qt::LeftButton);
    QCOMPARE(pane->Kind(), PreviewKind::kText);

    // F3 toggles, so the second press hides the pane.
    QTest::keyClick(&w, Qt::Key_F3);
    QVERIFY(!pane->isVisible());
    QVERIFY(w.messages.isEmpty());
  }

  // The pane's state is remembered between sessions.
  void previewIsRemembered() {
    {
      // This window is destroyed before the second one is built, so the checks below can pass only
      // through saved settings.
      RecentFiles recent;
      TestedWindow w(recent);
      QVERIFY(!FindAction(w.Menu(), "View", "Preview")->isChecked());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QTest::keyClick(&w, Qt::Key_F3);
      QVERIFY(FindAction(w.Menu(), "View", "Preview")->isChecked());
    }
    RecentFiles recent;
    TestedWindow w(recent);
    // The menu mark is restored before the window is shown; the pane itself appears once it is.
    QVERIFY(FindAction(w.Menu(), "View", "Preview")->isChecked());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.Preview()->isVisible());
  }

  // A double-click on a plain entry previews it, opening the pane; on an inner archive it
  // enters it as before.
  void doubleClickPreviewsOrEnters() {
    test::TempDir dir;
    // The image holds MENU.AFS as an inner archive next to a plain text file.
    QVERIFY(
        test::MakeIsoImage(dir / "GAME.ISO", {{"DATA/MENU.AFS", test::ReadFile(dir_ / "MENU.AFS")},
                                              {"README.TXT", test::Text("Read me first.\n")}}));
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((dir / "GAME.ISO").string()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableView* list = w.List();
    // Looks the row up by name in the logic's table and returns the centre of that row's name cell
    // in the view.
    const auto at = [&](const QString& name) {
      const int row = static_cast<int>(ColumnOf(w, kColName).indexOf(name));
      return list->visualRect(list->model()->index(row, kColName)).center();
    };
    // The ISO's rows show names with backslashes, a root entry starting with one.
    const QPoint readme = at(QStringLiteral("\\README.TXT"));
    // The single click first highlights the row, as a user's first press would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, readme);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, readme);
    QVERIFY(w.Preview()->isVisible());
    QCOMPARE(w.Preview()->Kind(), PreviewKind::kText);
    QCOMPARE(w.Preview()->ShownText(), QStringLiteral("Read me first.\n"));
    // The open file is still GAME.ISO, so the double-click previewed README.TXT instead of opening
    // it.
    QCOMPARE(w.Field(1000)->text(), QStringLiteral("GAME.ISO"));

    const QPoint afs = at(QStringLiteral("DATA\\MENU.AFS"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, afs);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, afs);
    // Five rows are MENU.AFS's five entries; the title shows the inner path with a forward slash.
    QCOMPARE(list->model()->rowCount(), 5);
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("GAME.ISO > DATA/MENU.AFS - ")));
    QVERIFY(w.messages.isEmpty());
  }

  // Alt+Enter shows the highlighted row's properties; Enter still ends the window.
  void altEnterShowsProperties() {
    RecentFiles recent;
    TestedWindow w(recent);
    std::vector<EntryProperties> shown;
    // Records the properties instead of showing a dialog, so the test can check the fields.
    w.showProperties = [&](const EntryProperties& p) { shown.push_back(p); };
    Open(w, afs_);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The list needs focus for Alt+Return to reach it.
    w.List()->setFocus();
    Highlight(w, 3);
    QTest::keyClick(w.List(), Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(shown[0].name, std::string("model.bin"));
    QCOMPARE(shown[0].sizeBytes, std::uint64_t{5000});
    QCOMPARE(shown[0].path, std::string("@MENU.AFS/model.bin"));
    QCOMPARE(shown[0].recordFile, std::string("MENU.AFS"));
    QVERIFY(!shown[0].record.empty());
    // The window is still open: Alt+Enter did not act as Enter.
    QVERIFY(w.isVisible());

    PropertiesDialog dialog(shown[0], &w);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.findChild<QPlainTextEdit*>(QStringLiteral("record")));
    Shot(dialog, "kavix-explorer-properties.png");
  }

  // A disc image's row shows its path in each tree of the image, one line a tree.
  void propertiesShowTheTreeNamesOfADiscImageRow() {
    test::TempDir dir;
    // The image gets Joliet and Rock Ridge trees besides ISO 9660, which gives the three lines
    // checked below.
    QVERIFY(test::MakeIsoImage(dir / "TREES.ISO",
                               {{"Voice/Opening Theme.adx", test::Pattern(3000, 1)}}, "-J -R"));
    RecentFiles recent;
    TestedWindow w(recent);
    std::vector<EntryProperties> shown;
    w.showProperties = [&](const EntryProperties& p) { shown.push_back(p); };
    Open(w, QString::fromStdString((dir / "TREES.ISO").string()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.List()->setFocus();
    Highlight(w, 0);
    QTest::keyClick(w.List(), Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(shown.size(), std::size_t{1});
    PropertiesDialog dialog(shown[0], &w);
    const auto* form = dialog.findChild<QFormLayout*>();
    QVERIFY(form);
    QStringList lines;
    // Collects "label value" for rows whose label and field are both QLabels; other rows are
    // skipped.
    for (int r = 0; r < form->rowCount(); ++r) {
      const auto* label = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::LabelRole)->widget());
      const auto* value = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::FieldRole)->widget());
      if (label && value) lines << label->text() + QLatin1Char(' ') + value->text();
    }
    // The ISO 9660 name is upper case, cut to eight characters and given ";1"; the other two trees
    // keep the name as written.
    for (const QString& line : {QStringLiteral("ISO 9660: /VOICE/OPENING_.ADX;1"),
                                QStringLiteral("Joliet: /Voice/Opening Theme.adx"),
                                QStringLiteral("Rock Ridge: /Voice/Opening Theme.adx")})
      QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));
    // The image has no UDF tree, so no line may name one.
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("UDF:")));
  }

  // A 50 MB entry's preview reads its first screen, not the entry.
  void aLargeEntryReadsOnlyItsHead() {
    test::TempDir dir;
    // 50 MiB of 0x5A, the letter Z.
    test::WriteFile(dir / "BIG.AFS",
                    test::MakeAfs({{"movie.sfd", test::Bytes(50u * 1024 * 1024, 0x5A)}}));
    RecentFiles recent;
    TestedWindow w(recent);
    Open(w, QString::fromStdString((dir / "BIG.AFS").string()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    std::uint64_t read = 0;
    // Adds up the byte counts of every file read the preview asks for; the hook is cleared before
    // the checks so that later reads do not call into a lambda bound to this slot's locals.
    BinaryReader::beforeFileRead = [&](std::uint64_t, std::uint64_t n) { read += n; };
    Highlight(w, 0);
    QTest::keyClick(&w, Qt::Key_F3);
    BinaryReader::beforeFileRead = nullptr;
    // All 'Z' bytes read as text.
    QCOMPARE(w.Preview()->Kind(), PreviewKind::kText);  // "ZZZZ..."
    QVERIFY(read > 0);
    // Two head limits leave room for more than one read, yet stay far below the 50 MiB entry.
    QVERIFY2(read <= 2 * PreviewPane::kHeadLimit, QByteArray::number(qulonglong(read)));
  }
};

}  // namespace kavix

// Builds the application and runs the slots: initTestCase once, then init before each test.
QTEST_MAIN(kavix::PreviewPropertiesTest)
#include "preview_properties_test.moc"
