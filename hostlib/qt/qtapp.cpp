// Making the QApplication on first need.
#include "hostlib/qt/kest_qtapp.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <cstdlib>

#include "hostlib/kest_hosterror.h"
#include "hostlib/qt/qt_widget.h"

namespace kest {
namespace {

// The platforms to try, in order: the user's choice, else the display's own
// with offscreen behind it, else offscreen alone.
QString PlatformList() {
  if (const char* Env = std::getenv("QT_QPA_PLATFORM"); Env != nullptr && *Env != '\0')
    return QString::fromLocal8Bit(Env);
  const char* X = std::getenv("DISPLAY");
  const char* W = std::getenv("WAYLAND_DISPLAY");
  if (X != nullptr && *X != '\0') return QStringLiteral("xcb;offscreen");
  if (W != nullptr && *W != '\0') return QStringLiteral("wayland;xcb;offscreen");
  return QStringLiteral("offscreen");
}

// True when the plugin of at least one platform of the list is installed
// (a name may carry arguments after ':').
bool AnyPlatformInstalled(const QString& List) {
  QStringList Dirs = QCoreApplication::libraryPaths();
  Dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath);
  if (const char* Env = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); Env != nullptr && *Env != '\0')
    Dirs << QString::fromLocal8Bit(Env);
  for (const QString& Entry : List.split(u';', Qt::SkipEmptyParts)) {
    const QString Name = Entry.section(u':', 0, 0);
    for (const QString& D : Dirs) {
      const QString Base = D.endsWith(QStringLiteral("/platforms")) ? D : D + QStringLiteral("/platforms");
      if (QDir(Base).exists(QStringLiteral("libq") + Name + QStringLiteral(".so"))) return true;
    }
  }
  return false;
}

// The application made here. It is deleted by ShutdownQtApplication only:
// at exit, Qt's own globals may already be gone.
struct TOwnedApplication {
  int Argc = 3;
  char Arg0[8] = "kest3";
  char Arg1[16] = "-platform";
  QByteArray Platforms;
  char* Argv[4] = {Arg0, Arg1, nullptr, nullptr};
  QApplication* App = nullptr;
};

TOwnedApplication& Owned() {
  static TOwnedApplication O;
  return O;
}

}  // namespace

bool HasQtApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool EnsureQtApplication() {
  if (QCoreApplication::instance() != nullptr) return HasQtApplication();
  const QString List = PlatformList();
  if (!AnyPlatformInstalled(List)) return false;
  TOwnedApplication& O = Owned();
  O.Platforms = List.toLocal8Bit();
  O.Argv[2] = O.Platforms.data();  // Qt tries the list in order
  O.App = new QApplication(O.Argc, O.Argv);
  QApplication::setQuitOnLastWindowClosed(false);  // scripts decide when they end
  return true;
}

void RequireQtApplication(const char* ClassName) {
  if (!EnsureQtApplication())
    throw EInvalidOperation(std::string("Cannot create ") + ClassName + ": no display is available");
}

void FlushDeferredDeletes() {
  // Never inside an event: the widget of a control freed by its own handler
  // is still in use until its event is over.
  if (QCoreApplication::instance() != nullptr && TWidgetLink::DispatchDepth() == 0)
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ShutdownQtApplication() {
  TOwnedApplication& O = Owned();
  if (O.App == nullptr) return;
  FlushDeferredDeletes();
  delete O.App;
  O.App = nullptr;
}

}  // namespace kest
