/*
 * Builds the demo window in code and drives one cycle from it: the editor's text is compiled,
 * loaded and executed, and each stage reports into the output pane. The constructor makes the
 * components, ties both plug-ins to the compiler component and assigns the handlers; Compile1Click
 * starts the cycle, and the handlers supply the script with classes, routines and variables. Those
 * variables are declared in one handler and bound to live objects in another, so the two must
 * agree. Component fields can turn null while the form lives, so Output and PlaceCaret test theirs
 * first.
 */
#include "apps/compdemo/form1.h"

#include <string>

#include "apps/shared/kest_importtest.h"
#include "classes/kest_class_import.h"
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_class_tables.h"
#include "classes/tables/kest_visual_tables.h"
#include "foundation/codepage.h"

namespace kest {

TForm1* Form1 = nullptr;

// Compiles only while Kest3CompExec1Compile declares Writeln, ImportTest and Memo1, which it uses
// without declaring them.
const char* const kDefaultScript =
    "program Demo;\n"
    "var\n"
    "  S: string;\n"
    "begin\n"
    "  Writeln('Hello from the script');\n"
    "  S := 'var';\n"
    "  Writeln(ImportTest('text', 1, 2, 3, S));\n"
    "  Writeln(S);\n"
    "  Writeln('The editor holds ' + IntToStr(Memo1.Lines.Count) + ' lines');\n"
    "end.\n";

namespace {

// OnCloseQuery's handler: TCloseQueryEvent (Sender, var CanClose).
void CloseQueryThunk(void* Data, TObject* Sender, bool* CanClose) {
  // The cast holds because the constructor stores a TForm1 pointer beside this function in the
  // TMethod.
  static_cast<TForm1*>(Data)->FormCloseQuery(Sender, CanClose);
}

}  // namespace

TClass TForm1::StaticClass() {
  // No default construction: the program makes its one form itself.
  static const TClassRec Rec("TForm1", TForm::StaticClass(), nullptr, {});
  // The record is a function-local static, so each call answers the same address.
  return &Rec;
}

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  Memo1 = new TMemo(this);
  Memo2 = new TMemo(this);
  Splitter1 = new TSplitter(this);
  Kest3CompExec1 = new TKest3CompExec(this);
  Kest3DllPlugin1 = new TKest3DllPlugin(this);
  Kest3ClassesPlugin1 = new TKest3ClassesPlugin(this);
  MainMenu1 = new TMainMenu(this);
  Program1 = new TMenuItem(this);
  Compile1 = new TMenuItem(this);
  // The names repeat the field names; the memos' are also the variable names that scripts use.
  Memo1->SetName("Memo1");
  Memo2->SetName("Memo2");
  Splitter1->SetName("Splitter1");
  Kest3CompExec1->SetName("Kest3CompExec1");
  Kest3DllPlugin1->SetName("Kest3DllPlugin1");
  Kest3ClassesPlugin1->SetName("Kest3ClassesPlugin1");
  MainMenu1->SetName("MainMenu1");
  Program1->SetName("Program1");
  Compile1->SetName("Compile1");

  SetName("Form1");
  SetText("kest3 component demo");
  SetBounds(200, 120, 640, 520);

  // The output pane at the bottom, the splitter above it, the editor in the
  // rest.
  Memo2->SetParent(this);
  Memo2->SetAlign(alBottom);
  Memo2->SetHeight(160);
  Memo2->SetReadOnly(true);
  Memo2->SetScrollBars(ssBoth);
  Memo2->SetWordWrap(false);
  Splitter1->SetParent(this);
  Splitter1->SetAlign(alBottom);
  Splitter1->SetHeight(4);
  Memo1->SetParent(this);
  Memo1->SetAlign(alClient);
  Memo1->SetScrollBars(ssBoth);
  Memo1->SetWordWrap(false);
  for (TMemo* M : {Memo1, Memo2}) M->Font()->SetName("Monospace");
  Memo1->Lines()->SetText(kDefaultScript);
  Memo2->Lines()->Clear();

  Program1->SetCaption("&Program");
  Compile1->SetCaption("&Compile");
  Compile1->SetShortCut("F9");
  MainMenu1->Items()->Add(Program1);
  Program1->Add(Compile1);
  SetMenu(MainMenu1);

  Kest3DllPlugin1->SetCompExec(Kest3CompExec1);
  Kest3ClassesPlugin1->SetCompExec(Kest3CompExec1);
  // The handlers must be in place before the first Compile, since they give the script its classes
  // and host names.
  Kest3ClassesPlugin1->SetOnCompImport(MethodOf<&TForm1::Kest3ClassesPlugin1CompImport>(this));
  Kest3ClassesPlugin1->SetOnExecImport(MethodOf<&TForm1::Kest3ClassesPlugin1ExecImport>(this));
  Kest3CompExec1->SetOnCompile(MethodOf<&TForm1::Kest3CompExec1Compile>(this));
  Kest3CompExec1->SetOnExecute(MethodOf<&TForm1::Kest3CompExec1Execute>(this));
  Compile1->SetOnClick(MethodOf<&TForm1::Compile1Click>(this));
  // The reinterpret_cast switches off type checking here: CloseQueryThunk's parameters must be
  // kept equal to the event's by hand.
  SetEvent<evCloseQuery>(TMethod{reinterpret_cast<void*>(&CloseQueryThunk), this});
}

TForm1::~TForm1() {
  // The class plug-in first (it unloads the module: events the script set on
  // the form, the memos or its own components go back to none), then the
  // rest of the engine, then the controls.
  delete Kest3ClassesPlugin1;
  delete Kest3DllPlugin1;
  delete Kest3CompExec1;
  // HostWriteln tests Form1, so clearing it turns later script output into a no-op instead of a
  // write to a dead form.
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Compares addresses only, so a removed component that is none of these fields changes nothing.
  const auto Forget = [AComponent](auto*& Field) {
    if (Field == AComponent) Field = nullptr;
  };
  Forget(Memo1);
  Forget(Memo2);
  Forget(Splitter1);
  Forget(Kest3CompExec1);
  Forget(Kest3DllPlugin1);
  Forget(Kest3ClassesPlugin1);
  Forget(MainMenu1);
  Forget(Program1);
  Forget(Compile1);
}

void TForm1::Output(const std::string& Line) {
  if (Memo2) Memo2->Lines()->Add(Line);
}

void TForm1::PlaceCaret(uint32_t Position) {
  // A byte offset into the editor's text: the memo counts characters.
  if (Memo1) Memo1->SetSelStart(static_cast<int32_t>(Position));
}

// ---- The engine's events -------------------------------------------------------

void TForm1::Kest3ClassesPlugin1CompImport(TObject*, TKestCompileTimeClassesImporter* x) {
  // Keep these groups in step with Kest3ClassesPlugin1ExecImport: this list serves the compiler,
  // that one the run.
  DeclareCoreClasses(x);
  DeclareUtilityClasses(x);
  DeclareGraphicsClasses(x);
  DeclareControlClasses(x);
  DeclareStandardControls(x);
  DeclareFormClasses(x);
}

void TForm1::Kest3ClassesPlugin1ExecImport(TObject*, TKestRuntimeClassImporter* x) {
  BindCoreClasses(x);
  BindUtilityClasses(x);
  BindGraphicsClasses(x);
  BindControlClasses(x);
  BindStandardControls(x);
  BindFormClasses(x);
}

void TForm1::Kest3CompExec1Compile(TKest3CompExec* Sender) {
  // Each heading must describe the native function beside it: Writeln's string arrives as const
  // char*, and Readln's result is written through a trailing std::string pointer.
  Sender->AddHostFunction(&HostWriteln, "procedure Writeln(s: string);");
  Sender->AddHostFunction(&HostReadln, "function Readln(question: string): string;");
  Sender->AddHostFunction(&ImportTest, kImportTestHeader);
  Sender->AddHostVariable("Application", "TApplication");
  // Declared as TForm, so the compiler does not learn of the members that TForm1 adds.
  Sender->AddHostVariable("Self", "TForm");
  Sender->AddHostVariable("Memo1", "TMemo");
  Sender->AddHostVariable("Memo2", "TMemo");
}

void TForm1::Kest3CompExec1Execute(TKest3CompExec*) {
  if (!Kest3ClassesPlugin1) return;
  // All four stay the program's: a script that frees one of them (or the
  // form, which owns the engine) fails with a run-time error.
  Kest3ClassesPlugin1->StoreObject("APPLICATION", ApplicationObject());
  // The stored names are the upper-case forms of those declared in Kest3CompExec1Compile; renaming
  // a variable means changing both places.
  Kest3ClassesPlugin1->StoreObject("SELF", this);
  Kest3ClassesPlugin1->StoreObject("MEMO1", Memo1);
  Kest3ClassesPlugin1->StoreObject("MEMO2", Memo2);
}

// ---- The menu command ----------------------------------------------------------

void TForm1::ListMessages() {
  bool CaretPlaced = false;
  for (uint32_t I = 0; I < Kest3CompExec1->MessageCount(); ++I) {
    Output("Compiler: " + Cp1251ToUtf8(Kest3CompExec1->MessageText(I)));
    const TKestPascalCompilerMessage* M = Kest3CompExec1->GetMessage(I);
    // Only the first error moves the caret. With a hint at 10 and errors at 40 and 90, all three
    // are listed and the caret lands on 40.
    if (!CaretPlaced && M->MessageType == mtError) {
      PlaceCaret(M->Position);
      CaretPlaced = true;
    }
  }
}

void TForm1::Compile1Click(TObject*) {
  // A script that lets events through (Application.ProcessMessages) may see
  // the command again: the run in progress goes on undisturbed.
  if (!Kest3CompExec1 || !Memo1 || Kest3CompExec1->Running() || Kest3CompExec1->Compiling()) return;
  if (Memo2) Memo2->Lines()->Clear();
  // The script is taken from the editor on every command, so edits made since the last run count.
  Kest3CompExec1->SetScript(Memo1->Lines());
  Output("Compiling");
  if (!Kest3CompExec1->Compile()) {
    ListMessages();
    Output("Compiling failed");
    return;
  }
  // A successful compile can leave messages too, so they are listed on this path as well.
  ListMessages();
  Output("Compiled succesfully");
  // Compiling and loading fail separately: a module can be produced and still be refused, and then
  // there is nothing to execute.
  if (!Kest3CompExec1->Loaded()) {
    Output(Cp1251ToUtf8(Kest3CompExec1->LoadErrorText()));
    return;
  }
  if (Kest3CompExec1->Execute()) {
    Output("Succesfully executed");
    return;
  }
  // The caret goes to the failing statement, while the line gives the engine's own position:
  // procedure 3, code position 17 ends in " at 3.17".
  PlaceCaret(Kest3CompExec1->ErrorSourcePos());
  Output(Cp1251ToUtf8(Kest3CompExec1->ErrorText()) + " at " + std::to_string(Kest3CompExec1->ErrorProcNo()) + "." +
         std::to_string(Kest3CompExec1->ErrorCodePos()));
}

void TForm1::FormCloseQuery(TObject*, bool* CanClose) {
  // A run in progress is only told to stop; the close itself is never refused.
  if (Kest3CompExec1 && Kest3CompExec1->Running()) Kest3CompExec1->Exec()->Stop();
  *CanClose = true;
}

}  // namespace kest
