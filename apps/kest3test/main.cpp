// kest3test: the script workbench.
#include <QApplication>

#include "apps/kest3test/mainform.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("kest3"));
  QCoreApplication::setApplicationName(QStringLiteral("kest3test"));
  kest::TMainForm MainForm;
  MainForm.show();
  const QStringList Args = QCoreApplication::arguments();
  if (Args.size() > 1) MainForm.LoadFile(Args[1]);
  return App.exec();
}
