// kest3test: the script workbench.
//
//   kest3test [FILE.kest3]
//   kest3test --screenshot OUT.png [--break LINE] FILE.kest3
//
// The second form opens FILE, sets a breakpoint on LINE (1-based), runs the
// script and writes a picture of the window to OUT.png when the run holds
// there (or when it ends), then quits; with QT_QPA_PLATFORM=offscreen it
// needs no display.
#include <QApplication>
#include <QCommandLineParser>
#include <QDockWidget>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "apps/kest3test/mainform.h"
#include "apps/kest3test/scripteditor.h"
#include "apps/kest3test/variablesview.h"
#include "hostlib/qt/kest_forms.h"

using namespace kest;

namespace {

int Screenshot(kest::TMainForm& Form, const QString& Out, int BreakLine) {
  Form.Window()->resize(1040, 640);
  if (BreakLine > 0) Form.Editor()->SetBreakpoint(BreakLine - 1, true);
  bool Saved = false;
  auto Grab = [&] {
    if (Saved) return;
    Saved = Form.grab().save(Out);
  };
  QObject::connect(&Form, &kest::TMainForm::Held, &Form, [&] {
    Form.Variables()->expandAll();
    if (auto* Dock = Form.findChild<QDockWidget*>(QStringLiteral("VariablesDock")))
      Form.resizeDocks({Dock}, {380}, Qt::Horizontal);
    QTimer::singleShot(50, &Form, [&] {
      Grab();
      Form.Stop1Click();
    });
  });
  QTimer::singleShot(100, &Form, [&] {
    Form.Compile1Click();
    Grab();
    QCoreApplication::quit();
  });
  QApplication::exec();
  if (!Saved) std::fprintf(stderr, "kest3test: cannot write %s\n", qPrintable(Out));
  return Saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("kest3"));
  QCoreApplication::setApplicationName(QStringLiteral("kest3test"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KEST3_VERSION));

  QCommandLineParser Args;
  Args.setApplicationDescription(
      QStringLiteral("The kest3 script workbench: edit, run, debug and disassemble scripts."));
  Args.addHelpOption();
  Args.addVersionOption();
  Args.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A script to open (.kest3)."));
  QCommandLineOption ShotOption(QStringLiteral("screenshot"),
                                QStringLiteral("Run the script and save a picture of the window."),
                                QStringLiteral("png"));
  QCommandLineOption BreakOption(QStringLiteral("break"), QStringLiteral("With --screenshot: hold at this line."),
                                 QStringLiteral("line"));
  Args.addOption(ShotOption);
  Args.addOption(BreakOption);
  Args.process(App);

  int Code = 0;
  {
    kest::TMainForm MainForm;
    MainForm.show();
    const QStringList Files = Args.positionalArguments();
    if (!Files.isEmpty() && !MainForm.LoadFile(Files.first()) && Args.isSet(ShotOption))
      Code = 66;
    else if (Args.isSet(ShotOption))
      Code = Screenshot(MainForm, Args.value(ShotOption), Args.value(BreakOption).toInt());
    else
      Code = App.exec();
  }
  kest::ReleaseApplicationObject();  // the script-visible Application, before Qt goes
  return Code;
}
