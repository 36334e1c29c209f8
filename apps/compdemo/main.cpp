// compdemo: the engine used as a component. One window: a script editor, an
// output pane and Program > Compile (F9).
#include <cstdio>
#include <cstring>

#include "apps/compdemo/form1.h"
#include "hostlib/qt/kest_qtapp.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so the help also works without a display.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts(
        "usage: compdemo\n"
        "A script editor over an output pane. Program > Compile (F9) compiles the\n"
        "editor's script and runs it; messages, script output and errors appear below.");
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "compdemo: unknown argument %s (try --help)\n", argv[1]);
    return 64;
  }
  // Must succeed before the form is made, because its controls need a running Qt application.
  if (!kest::EnsureQtApplication()) {
    std::fputs("compdemo: no display is available\n", stderr);
    return 1;
  }
  kest::TApplication* App = kest::ApplicationObject();
  kest::Form1 = new kest::TForm1(App);
  App->SetMainForm(kest::Form1);
  App->Run();
  // The form goes first, while the application object and Qt still exist; deferred deletes follow,
  // then the application, then Qt. If the form is already gone, Form1 is null and the delete does
  // nothing.
  delete kest::Form1;
  kest::FlushDeferredDeletes();
  kest::ReleaseApplicationObject();
  kest::ShutdownQtApplication();
  return 0;
}
