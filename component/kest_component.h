// TKest3CompExec: the engine as one component of the host class library.
//
// The component owns a compiler and a debug executor and holds the script
// text. Compile compiles the script and loads the module into the executor;
// Execute runs it. Hosts extend what scripts see in two ways:
//   - events: OnCompile (declare host routines and variables with
//     AddHostFunction / AddHostVariable; the only place they work), OnExecute
//     (store objects into the script's variables before the run), OnLine
//     (after every instruction);
//   - plug-ins (TKest3Plugin descendants) attached by setting their CompExec:
//     TKest3DllPlugin lets scripts call shared libraries (EXTERNAL clauses),
//     TKest3ClassesPlugin lets them use host classes.
//
// A minimal host:
//
//   TKest3CompExec Engine;
//   Engine.SetOnCompile(CompExecEvent(+[](void*, TKest3CompExec* C) {
//     C->AddHostFunction(&Log, "procedure Log(s: string);");
//   }));
//   Engine.Script()->SetText("begin Log('hi'); end.");
//   if (Engine.Compile() && Engine.Execute()) { ... }
//
// Events are method pointers (TMethod, kest_hostobject.h) called as plain C
// functions, Data first:
//   OnCompile, OnExecute   void (*)(void* Data, TKest3CompExec* Sender)
//   OnLine                 void (*)(void* Data, TObject* Sender)      (TNotifyEvent)
//   OnCompImport           void (*)(void* Data, TObject* Sender, TKestCompileTimeClassesImporter* Importer)
//   OnExecImport           void (*)(void* Data, TObject* Sender, TKestRuntimeClassImporter* Importer)
// MethodOf<&C::Member>(Object) makes one from a member function.
//
// Lifecycle. Every Compile starts the executor afresh: it unloads the last
// module, forgets every host routine and import handler the last compilation
// registered, and rebuilds all plug-in imports. Execute may be repeated on one
// compiled module; each run starts the main procedure from its beginning.
// While Compile or Execute is in progress (a script that lets the host's
// events through, a handler that calls back), both refuse at once (false) and
// change nothing. Detaching or destroying a plug-in unloads the module (its
// bindings may point into the plug-in), so Execute answers false until the
// next Compile. Destroying the component detaches its plug-ins; destroying a
// plug-in detaches it. The component itself must not be destroyed while it
// compiles or runs (from inside one of its own callbacks); scripts cannot
// free it or its owners (see StoreObject).
//
// Texts. Messages and error texts are the engine's own (Windows-1251 bytes):
// convert them with Cp1251ToUtf8 (foundation/codepage.h) for a person.
// Positions are byte offsets into Script()->Text(), the text compiled.
//
// Single-threaded, like the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/kest_compiler.h"
#include "debug/kest_debug_exec.h"
#include "exec/kest_errors.h"
#include "hostlib/kest_hostcomponent.h"
#include "hostlib/kest_hoststrings.h"

namespace kest {

class TKest3Plugin;
class TKest3CompExec;
class TKestCompileTimeClassesImporter;
class TKestRuntimeClassImporter;

// ---- Compiler options ----------------------------------------------------------

enum TKest3CompOption : uint8_t {
  icAllowNoBegin = 1,  // "END." without a main BEGIN
  icAllowUnit = 2,     // a UNIT header instead of PROGRAM
  icAllowNoEnd = 4,    // the text may end without a main block
};
using TKest3CompOptions = uint8_t;  // a set of TKest3CompOption bits

// ---- Method pointers -----------------------------------------------------------

namespace methoddetail {
template <auto Member>
struct Thunk;
template <class C, class... A, void (C::*Member)(A...)>
struct Thunk<Member> {
  static void Call(void* Data, A... Args) { (static_cast<C*>(Data)->*Member)(Args...); }
};
}  // namespace methoddetail

// A method pointer that calls Member on Object: Code is a plain function of
// (void* Data, parameters...), Data is Object.
template <auto Member, class C>
TMethod MethodOf(C* Object) {
  return TMethod{reinterpret_cast<void*>(&methoddetail::Thunk<Member>::Call), static_cast<void*>(Object)};
}

using TKest3CompExecProc = void (*)(void* Data, TKest3CompExec* Sender);
using TKest3ClOnCompImportProc = void (*)(void* Data, TObject* Sender, TKestCompileTimeClassesImporter* Importer);
using TKest3ClOnExecImportProc = void (*)(void* Data, TObject* Sender, TKestRuntimeClassImporter* Importer);

// Method pointers from plain functions (a captureless lambda with a leading
// '+' will do).
inline TMethod CompExecEvent(TKest3CompExecProc Code, void* Data = nullptr) {
  return TMethod{reinterpret_cast<void*>(Code), Data};
}
inline TMethod CompImportEvent(TKest3ClOnCompImportProc Code, void* Data = nullptr) {
  return TMethod{reinterpret_cast<void*>(Code), Data};
}
inline TMethod ExecImportEvent(TKest3ClOnExecImportProc Code, void* Data = nullptr) {
  return TMethod{reinterpret_cast<void*>(Code), Data};
}

// ---- The component ----------------------------------------------------------------

class TKest3CompExec : public TComponent {
 public:
  explicit TKest3CompExec(TComponent* AOwner = nullptr);
  // Detaches every plug-in (the last attached first), then frees the script,
  // the executor and the compiler.
  ~TKest3CompExec() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // ---- Published properties ----
  // One line naming the engine and its version.
  std::string About() const;
  // The script; owned by the component. SetScript copies the lines of Value.
  TStrings* Script() const { return FScript.get(); }
  void SetScript(TStrings* Value);
  TKest3CompOptions CompilerOptions() const { return FCompilerOptions; }
  void SetCompilerOptions(TKest3CompOptions Value) { FCompilerOptions = Value; }
  TMethod OnLine() const { return FOnLine; }
  void SetOnLine(const TMethod& Value);
  TMethod OnCompile() const { return FOnCompile; }
  void SetOnCompile(const TMethod& Value) { FOnCompile = Value; }
  TMethod OnExecute() const { return FOnExecute; }
  void SetOnExecute(const TMethod& Value) { FOnExecute = Value; }
  // Load the debug information with each module (true by default); without
  // it ErrorSourcePos is 0.
  bool UseDebugInfo() const { return FUseDebugInfo; }
  void SetUseDebugInfo(bool Value) { FUseDebugInfo = Value; }

  // ---- Compiling ----
  // 1. unloads the executor and forgets every host routine and import handler
  //    registered on it, then registers the standard library;
  // 2. ExecImport of every plug-in, in attachment order;
  // 3. compiles Script()->Text() with CompilerOptions; the unit SYSTEM
  //    declares the standard library, then CompileImport of every plug-in,
  //    then OnCompile; any other unit name is refused
  //    ("Неизвестный идентификатор 'NAME'");
  // 4. on success loads the module (and, with UseDebugInfo, its debug
  //    information) and answers true.
  // True also when the module then fails to load: Loaded() says whether it
  // did, LoadErrorText() why not. False after a compile error (read the
  // messages), or at once while the component compiles or runs.
  bool Compile();
  // OnExecute, then a run of the main procedure from its beginning. True when
  // the run ended without an uncaught error. False when nothing is loaded
  // (the error state is then the load error, if any), after a run-time error
  // (read ErrorText ...), or at once while the component compiles or runs.
  bool Execute();
  // True from the start of a compilation until it ends; AddHostFunction and
  // AddHostVariable work only then.
  bool Compiling() const { return FCompiling; }
  // True during Execute.
  bool Running() const { return FRunning; }

  // ---- Results of the last Compile ----
  uint32_t MessageCount() const { return FCompiler->MessageCount(); }
  // The message record (owned by the compiler, valid until the next
  // Compile), or null out of range.
  TKestPascalCompilerMessage* GetMessage(uint32_t Index) const { return FCompiler->GetMessage(Index); }
  // MessageToString of that message; empty out of range.
  std::string MessageText(uint32_t Index) const;
  // A module is loaded (after a successful Compile whose module loaded).
  bool Loaded() const;
  // Why the last compiled module did not load: ErNoError when it loaded (or
  // nothing compiled), else the code and its text (ErrorToString).
  TKeException LoadErrorCode() const { return FLoadError; }
  std::string LoadErrorText() const;

  // ---- Results of the last Execute ----
  TKeException ErrorCode() const { return FExec->ExceptionCode(); }
  // ErrorToString of the error code and its parameter.
  std::string ErrorText() const;
  uint32_t ErrorProcNo() const { return FExec->ExceptionProcNo(); }
  // Byte offset in the procedure's code.
  uint32_t ErrorCodePos() const { return FExec->ExceptionPos(); }
  // Source offset of the statement that failed; 0 when unknown (no debug
  // information).
  uint32_t ErrorSourcePos() const;

  // The exported global variable of that (upper-case) name in the loaded
  // module, or null.
  TKeValue* FindVariable(std::string_view Name) const;

  // ---- Inside OnCompile ----
  // Declares the routine of the Pascal header and binds it to Code, a plain
  // function in the native forms of dll/kest_dll.h, called with the calling
  // convention (0 register, 1 pascal, 2 cdecl, 3 stdcall). False when not
  // compiling, for an unknown convention or a header that does not parse, or
  // when a routine of that name is already bound.
  bool AddHostFunctionCC(void* Code, std::string_view Header, uint8_t CallingConvention);
  bool AddHostFunction(void* Code, std::string_view Header) { return AddHostFunctionCC(Code, Header, 0); }
  template <class R, class... A>
  bool AddHostFunction(R (*Code)(A...), std::string_view Header) {
    return AddHostFunctionCC(reinterpret_cast<void*>(Code), Header, 0);
  }
  template <class R, class... A>
  bool AddHostFunctionCC(R (*Code)(A...), std::string_view Header, uint8_t CallingConvention) {
    return AddHostFunctionCC(reinterpret_cast<void*>(Code), Header, CallingConvention);
  }
  // Declares the global variable Name of the named type, exported under its
  // upper-case name (FindVariable finds it after loading). It is not marked
  // used: a script that ignores it gets a hint. False when not compiling or
  // the type is unknown.
  bool AddHostVariable(std::string_view Name, std::string_view TypeName);

  // ---- Parts, for hosts that need more ----
  // Owned by the component; never null. Hosts may read results, set
  // breakpoints or Stop a run; compiling or loading through them bypasses the
  // component's bookkeeping.
  TKestPascalCompiler* Compiler() const { return FCompiler.get(); }
  TKestDebugExec* Exec() const { return FExec.get(); }
  int32_t PluginCount() const { return static_cast<int32_t>(FPlugins.size()); }
  TKest3Plugin* Plugins(int32_t Index) const;

 private:
  friend class TKest3Plugin;
  friend class TKest3ClassesPlugin;
  void AttachPlugin(TKest3Plugin* Plugin);
  void DetachPlugin(TKest3Plugin* Plugin);
  // Compiling, in Execute, or running a script procedure for a host event.
  bool Busy() const { return FCompiling || FRunning || FExec->Status() == isRunning; }
  // Keeps an importer a detached plug-in gave up until the run in progress
  // has returned (frees it at once when none is).
  void RetireImporter(std::unique_ptr<TKestRuntimeClassImporter> Importer);
  // Unloads the module after a plug-in was detached; true when it did.
  bool UnloadIfPending();
  // Tells the plug-ins, then unloads the module and forgets every
  // registration.
  void UnloadModule();
  // The compiler's OnUses.
  bool CompExecUses(TKestPascalCompiler* Sender, const std::string& Name);

  bool FCompiling = false;
  std::unique_ptr<TKestPascalCompiler> FCompiler;
  TKest3CompOptions FCompilerOptions = 0;
  std::unique_ptr<TKestDebugExec> FExec;
  std::unique_ptr<TStringList> FScript;
  std::vector<TKest3Plugin*> FPlugins;  // attachment order; not owned
  TMethod FOnLine;
  bool FUseDebugInfo = true;
  TMethod FOnCompile;
  TMethod FOnExecute;
  // Bookkeeping of the component itself.
  bool FRunning = false;
  bool FSystemDeclared = false;  // this compilation has declared SYSTEM
  TKeException FLoadError = ErNoError;
  std::string FLoadErrorParam;
  bool FUnloadPending = false;  // a plug-in was detached since the module was loaded
  std::vector<std::unique_ptr<TKestRuntimeClassImporter>> FRetired;
};

// ---- Plug-ins -----------------------------------------------------------------------

class TKest3Plugin : public TComponent {
 public:
  explicit TKest3Plugin(TComponent* AOwner = nullptr);
  // Detaches the plug-in first.
  ~TKest3Plugin() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  TKest3CompExec* CompExec() const { return FCompExec; }
  // Attaches the plug-in to Value (null: to none), taking it from its old
  // component; nothing when Value is the current one. Detaching unloads the
  // old component's module.
  virtual void SetCompExec(TKest3CompExec* Value);
  // Called by the component while the compiler declares the unit SYSTEM.
  virtual void CompileImport() = 0;
  // Called by the component at the start of every Compile, before compiling.
  virtual void ExecImport() = 0;
  // Called by the component just before it unloads a module (the next
  // Compile, a plug-in detached, its destruction); the module is still
  // loaded. Nothing here.
  virtual void ModuleUnloading() {}

 protected:
  TKest3CompExec* FCompExec = nullptr;
};

// Scripts may call routines of shared libraries:
//   function CCos(X: Double): Double; external 'cos@libm.so.6 cdecl';
class TKest3DllPlugin : public TKest3Plugin {
 public:
  explicit TKest3DllPlugin(TComponent* AOwner = nullptr) : TKest3Plugin(AOwner) {}
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  void CompileImport() override;
  void ExecImport() override;
};

// Scripts may use host classes: the host registers them in OnCompImport (the
// compile-time descriptions) and OnExecImport (the run-time bindings), and
// hands objects to the script with StoreObject in the component's OnExecute.
class TKest3ClassesPlugin : public TKest3Plugin {
 public:
  explicit TKest3ClassesPlugin(TComponent* AOwner = nullptr);
  // Detaches, then frees the run-time importer.
  ~TKest3ClassesPlugin() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  TMethod OnCompImport() const { return FOnCompImport; }
  void SetOnCompImport(const TMethod& Value) { FOnCompImport = Value; }
  TMethod OnExecImport() const { return FOnExecImport; }
  void SetOnExecImport(const TMethod& Value) { FOnExecImport = Value; }

  // A new compile-time importer on the component's compiler (freed with the
  // compilation), handed to OnCompImport.
  void CompileImport() override;
  // Frees the last run-time importer, makes a new one, hands it to
  // OnExecImport and registers it on the component's executor.
  void ExecImport() override;
  // Stores Object into the exported variable Name (upper case: "SELF") of the
  // loaded module. False without a component or when there is no such
  // variable of a class type.
  //
  // An object stored as HostOwned (the default) stays the host's: until the
  // next Compile, a script's Free or Release of it, or of an object that owns
  // it, and DestroyComponents of such an owner fail with erCouldNotCallProc
  // (catchable), as do InsertComponent, RemoveComponent and Owner := of it
  // or of an owner. Stored with HostOwned false, scripts may free it. The
  // component itself, and so every owner it has, is always protected so.
  bool StoreObject(std::string_view Name, TObject* Object, bool HostOwned = true);
  // Before the module goes: every published event of the objects stored with
  // StoreObject, and of the components they own (all the way down), that
  // runs a script procedure of this module is set back to none, so no host
  // object keeps a handler into an unloaded module.
  void ModuleUnloading() override;
  // The importer of the last Compile, or null.
  TKestRuntimeClassImporter* RuntimeImporter() const { return FRuntimeImporter.get(); }

 private:
  TMethod FOnCompImport;
  TMethod FOnExecImport;
  std::unique_ptr<TKestRuntimeClassImporter> FRuntimeImporter;
  std::vector<TObject*> FStored;  // objects handed to the loaded module (not owned)
};

}  // namespace kest
