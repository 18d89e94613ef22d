// The desktop window under test: its dialogs answered by the test, and helpers that read its
// menus and table as a user sees them.
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStringList>
#include <filesystem>

#include "ui/qt/explorer_window.h"
#include "ui/qt/recent_files.h"

namespace kavix {

// The window with its dialogs answered by the test.
class TestedWindow : public ExplorerWindow {
 public:
  explicit TestedWindow(RecentFiles& recent) : ExplorerWindow(recent) {
    chooseFile = [this](const QString&, const QStringList& filters) {
      offeredFilters = filters;
      return answer;
    };
    showMessage = [this](const QString& text, MessageIcon) { messages << text; };
    askQuit = [this] {
      ++quitQuestions;
      return quitAnswer;
    };
    askYesNo = [this](const QString& text) {
      questions << text;
      return yesNoAnswer;
    };
    askOverwrite = [this](const QString& text) {
      overwriteQuestions << text;
      return overwriteAnswer;
    };
  }
  void ShowContextMenu(const QPoint&) override { ++contextMenus; }

  QString answer;
  QStringList offeredFilters;
  QStringList messages;
  QStringList questions;
  bool yesNoAnswer = false;
  QStringList overwriteQuestions;
  OverwriteAnswer overwriteAnswer = OverwriteAnswer::kCancel;
  int contextMenus = 0;
  int quitQuestions = 0;
  bool quitAnswer = false;
};

// A menu text as the user reads it: the mnemonic marks gone, "&&" shown as "&".
inline QString Plain(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  return text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
}

inline QAction* FindAction(QMenuBar* bar, const QString& menu, const QString& item) {
  for (QAction* top : bar->actions())
    if (Plain(top->text()) == menu)
      for (QAction* action : top->menu()->actions())
        if (Plain(action->text()) == item) return action;
  return nullptr;
}

inline QStringList MenuItems(QMenuBar* bar, const QString& menu) {
  QStringList items;
  for (QAction* top : bar->actions())
    if (Plain(top->text()) == menu)
      for (QAction* action : top->menu()->actions())
        if (action->isVisible())
          items << (action->isSeparator() ? QStringLiteral("-") : Plain(action->text()));
  return items;
}

inline QStringList ColumnOf(ExplorerWindow& w, int column) {
  QStringList texts;
  for (int r = 0; r < w.Logic().Table().RowCount(); ++r)
    texts << QString::fromStdString(w.Logic().Table().Text(r, column));
  return texts;
}

// Opens `path` through File > Open New File, its dialog answered with it.
inline void Open(TestedWindow& w, const QString& path) {
  w.answer = path;
  FindAction(w.Menu(), "File", "Open New File")->trigger();
}

// Keeps the window's settings (size, choices, recent files) in the test's own folder, never the
// user's.
inline void KeepSettingsIn(const std::filesystem::path& folder) {
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(folder.string()));
}

}  // namespace kavix
