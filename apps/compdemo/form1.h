// The component demo's form: a script editor (Memo1) over an output pane
// (Memo2), a splitter between them, and the menu command Program > Compile
// (F9), which compiles the editor's script with the component and runs it.
//
// Scripts see three host routines (Writeln into Memo2, Readln through an
// input box, ImportTest), four host objects (Application, Self for the form,
// Memo1, Memo2), the standard library, DLL calls and the six standard class
// groups. Everything is reported as lines of Memo2.
#pragma once

#include "component/kest_component.h"
#include "hostlib/qt/kest_extctrls.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_menus.h"
#include "hostlib/qt/kest_stdctrls.h"

namespace kest {

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* AOwner = nullptr);
  // Frees the engine's parts before the controls: the script's handlers come
  // off the form's objects while they are whole.
  ~TForm1() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // Components, in declaration order (owned by the form). A field becomes
  // null when its component is destroyed before the form (a script may free
  // a memo).
  TMemo* Memo1 = nullptr;
  TMemo* Memo2 = nullptr;
  TSplitter* Splitter1 = nullptr;
  TKest3CompExec* Kest3CompExec1 = nullptr;
  TKest3DllPlugin* Kest3DllPlugin1 = nullptr;
  TKest3ClassesPlugin* Kest3ClassesPlugin1 = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* Program1 = nullptr;
  TMenuItem* Compile1 = nullptr;

  // Handlers, each with the signature of the event it is assigned to.
  void Kest3ClassesPlugin1CompImport(TObject* Sender, TKestCompileTimeClassesImporter* x);
  void Kest3ClassesPlugin1ExecImport(TObject* Sender, TKestRuntimeClassImporter* x);
  void Kest3CompExec1Compile(TKest3CompExec* Sender);
  void Compile1Click(TObject* Sender);
  void Kest3CompExec1Execute(TKest3CompExec* Sender);
  // Closing the window stops a running script.
  void FormCloseQuery(TObject* Sender, bool* CanClose);

  // Appends one line to the output pane.
  void Output(const std::string& Line);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void ListMessages();
  void PlaceCaret(uint32_t Position);
};

// The program's form (null before it is made and after it is freed); the
// host routines write into it.
extern TForm1* Form1;

// The host routines, in the native forms of the call marshaller.
void HostWriteln(const char* S);
void HostReadln(const char* Question, std::string* Result);

// The script the editor starts with.
extern const char* const kDefaultScript;

}  // namespace kest
