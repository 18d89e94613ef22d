#include <QApplication>

#include "ui/qt/explorer_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return kavix::CExplorerApp().InitInstance();
}
