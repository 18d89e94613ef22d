// Cancel beside the progress bar, and the bar's account of how far a job is.
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "qt/tested_window.h"
#include "support/fixtures.h"
#include "ui/qt/explorer_window.h"
#include "ui/qt/recent_files.h"

namespace kavix {

// Drives the Cancel button and the progress bar's text through TestedWindow, with settings kept in
// the test's own temporary folder.
class CancelProgressTest : public QObject {
  Q_OBJECT

 private:
  // Holds the archive, its extraction folder and the settings for every slot of this class.
  test::TempDir dir_;

 private slots:
  // Runs once before any slot, so no slot reads or writes the user's own settings.
  void initTestCase() { KeepSettingsIn(dir_ / "settings"); }

  // The extraction waits on its overwrite question: Cancel is clicked while it runs, and the job
  // stops before it writes anything, saying so in the status bar rather than in a message box.
  void cancelStopsTheRunningJob() {
    // Three entries, so the status notice can count them as "of 3 entries".
    test::WriteFile(dir_ / "VOICE.AFS", test::MakeAfs({{"a.adx", test::Pattern(3000, 1)},
                                                       {"b.adx", test::Pattern(100, 2)},
                                                       {"c.bin", test::Pattern(5000, 3)}}));
    RecentFiles recent;
    TestedWindow w(recent);
    // Cancel starts greyed: no job has run yet.
    QPushButton* cancel = w.Button(cmd::kCancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QVERIFY(!cancel->isEnabled());
    // The path the open dialog hands back when File > Open New File asks for one.
    w.answer = QString::fromStdString((dir_ / "VOICE.AFS").string());
    FindAction(w.Menu(), "File", "Open New File")->trigger();
    // Opening an archive starts no job, so Cancel stays greyed.
    QVERIFY(!cancel->isEnabled());

    // The first extraction meets no existing files, so it asks no overwrite question and runs to
    // the end.
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QVERIFY(!cancel->isEnabled());
    // Once the job has ended the bar's text is empty again, as the last lines of
    // progressTextSaysHowFarAndHowLong also check.
    QCOMPARE(w.WorkDoneText(), QString());
    // Changes b.adx on disk so that it differs from its entry, which makes the next extraction
    // stop and ask.
    test::WriteFile(dir_ / "@VOICE.AFS" / "b.adx", test::Text("my edit"));

    // Set inside the overwrite callback, which runs while the worker waits for the answer; only
    // then can the test see Cancel during a running job.
    bool enabledWhileRunning = false;
    w.askOverwrite = [&](const QString&) {
      enabledWhileRunning = cancel->isEnabled();
      // The click lands before the callback returns, so the cancel is already requested when the
      // answer reaches the worker.
      QTest::mouseClick(cancel, Qt::LeftButton);
      return OverwriteAnswer::kOverwrite;
    };
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QVERIFY(enabledWhileRunning);
    QVERIFY(!cancel->isEnabled());
    // The second argument prints the actual notice if the check fails.
    QVERIFY2(w.NoticeText().startsWith(QStringLiteral("Extraction cancelled after 0 of 3 entries")),
             qPrintable(w.NoticeText()));
    // The cancel is reported only in the status bar's notice; no message box was raised.
    QCOMPARE(w.messages, QStringList());
    // Overwrite was answered, but the cancel came first: the edit stays.
    QCOMPARE(test::ReadFile(dir_ / "@VOICE.AFS" / "b.adx"), test::Text("my edit"));
    QCOMPARE(w.WorkDoneText(), QString());

    // The next job starts without the old note; not cancelled, it leaves none.
    w.askOverwrite = [](const QString&) { return OverwriteAnswer::kSkip; };
    // This run answers Skip, so it finishes uncancelled and ends with the usual completion pane
    // text.
    FindAction(w.Menu(), "Commands", "Extract")->trigger();
    QTRY_VERIFY(!w.Logic().WorkerRunning());
    QCOMPARE(w.NoticeText(), QString());
    QCOMPARE(w.PaneText(2), QStringLiteral("Kavix Extracted"));
  }

  // Each row gives counts, totals and elapsed seconds, with the exact text expected from them.
  // Every estimate is the remaining work divided by the rate so far.
  void progressTextSaysHowFarAndHowLong_data() {
    QTest::addColumn<quint64>("entries");
    QTest::addColumn<quint64>("entriesTotal");
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<quint64>("bytesTotal");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    // Half a second in, the text gives counts only: no estimate is shown yet.
    QTest::newRow("first second: no time yet")
        << quint64(3) << quint64(40) << quint64(2500000) << quint64(10000000) << 0.5
        << QStringLiteral("3 of 40 entries, 2.5 MB of 10.0 MB");
    // 2.5 MB in 2 s is 1.25 MB/s; the 7.5 MB left take 6 s.
    QTest::newRow("seconds left, from the byte rate")
        << quint64(3) << quint64(40) << quint64(2500000) << quint64(10000000) << 2.0
        << QStringLiteral("3 of 40 entries, 2.5 MB of 10.0 MB, about 6 s left");
    // 1 MB in 60 s leaves 9 MB at 1 MB per minute: 540 s, shown as 9 min.
    QTest::newRow("minutes left") << quint64(1) << quint64(40) << quint64(1000000)
                                  << quint64(10000000) << 60.0
                                  << QStringLiteral(
                                         "1 of 40 entries, 1.0 MB of 10.0 MB, about 9 min left");
    // 1 MB in 1000 s leaves 9 MB at that rate: 9000 s, shown as 2 h 30 min.
    QTest::newRow("hours left") << quint64(1) << quint64(40) << quint64(1000000)
                                << quint64(10000000) << 1000.0
                                << QStringLiteral(
                                       "1 of 40 entries, 1.0 MB of 10.0 MB, about 2 h 30 min left");
    // With no byte totals the entry rate is used: 10 entries in 5 s is 2 per second, and the 30
    // left take 15 s.
    QTest::newRow("no bytes: the entry rate")
        << quint64(10) << quint64(40) << quint64(0) << quint64(0) << 5.0
        << QStringLiteral("10 of 40 entries, 0 bytes of 0 bytes, about 15 s left");
    // No bytes done gives no rate, so no time is estimated.
    QTest::newRow("nothing done: unknown")
        << quint64(0) << quint64(40) << quint64(0) << quint64(10000000) << 5.0
        << QStringLiteral("0 of 40 entries, 0 bytes of 10.0 MB");
  }

  void progressTextSaysHowFarAndHowLong() {
    QFETCH(quint64, entries);
    QFETCH(quint64, entriesTotal);
    QFETCH(quint64, bytes);
    QFETCH(quint64, bytesTotal);
    QFETCH(double, seconds);
    QFETCH(QString, text);
    // Builds the finished-job record straight from the row, with no worker involved.
    Window::WorkDone done{"Extracted", entries, entriesTotal, bytes, bytesTotal, false, seconds};
    RecentFiles recent;
    TestedWindow w(recent);
    // The bar's own text must match the window's work-done text exactly.
    w.ShowWorkDone(done);
    QCOMPARE(w.WorkDoneText(), text);
    QCOMPARE(w.Progress()->text(), text);
    // Once no job runs, the bar says nothing.
    w.EnableCommand(cmd::kCancel, false);
    // No job ran here: greying Cancel alone is enough to empty the text.
    QCOMPARE(w.WorkDoneText(), QString());
  }
};

}  // namespace kavix

QTEST_MAIN(kavix::CancelProgressTest)
#include "cancel_progress_test.moc"
