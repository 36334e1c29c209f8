/*
 * Joins scripts to the workbench at both stages. During compilation WorkbenchUses declares the
 * routines, constants, classes and variables, and DescribeSymbols copies out what is later needed
 * to show values. For a run, BindWorkbenchClasses fills the class importer and
 * RegisterWorkbenchRoutines attaches it and the host routines to an executor. The two sides meet
 * by name, so a routine or class group added to one needs its counterpart in the other.
 */
#include "apps/kest3test/scripthost.h"

#include "apps/shared/kest_importtest.h"
#include "classes/kest_class_import.h"
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_class_tables.h"
#include "classes/tables/kest_visual_tables.h"
#include "compiler/kest_compiler.h"
#include "dll/kest_dll.h"
#include "exec/kest_exec.h"
#include "stdlib/kest_stdlib.h"

namespace kest {

namespace {

// The cast is unchecked: UserData must hold a TScriptHostSink pointer or null, and the host
// routines test for null.
TScriptHostSink* SinkOf(TKestExec* Caller) { return static_cast<TScriptHostSink*>(Caller->UserData()); }

// The single argument is the top stack item. Returning false reports the call as failed.
bool HostWriteln(TKestExec* Caller, TKeProcRec*, TKeList* Global, TKeList* Stack) {
  TScriptHostSink* Sink = SinkOf(Caller);
  const uint32_t N = Stack->Count();
  if (!Global || !Sink || N < 1) return false;
  Sink->ScriptWriteln(GetString(Stack, N - 1));
  return true;
}

// The result slot lies on top with the question beneath it: with 5 items on the stack, the
// question is item 3 and the answer goes into item 4.
bool HostReadln(TKestExec* Caller, TKeProcRec*, TKeList* Global, TKeList* Stack) {
  TScriptHostSink* Sink = SinkOf(Caller);
  const uint32_t N = Stack->Count();
  if (!Global || !Sink || N < 2) return false;
  std::string Answer = Sink->ScriptReadln(GetString(Stack, N - 2));
  SetString(Stack, N - 1, Answer);
  return true;
}

void DeclareFloatConstants(TKestPascalCompiler& C) {
  // The parts of an 80-bit extended value: a 64-bit significand in two halves, then the sign and
  // exponent. An exponent of all ones with only the top significand bit set is an infinity, and
  // 0xFFFF differs from 0x7FFF by the sign bit.
  struct {
    const char* Name;
    uint32_t Low, High;
    uint16_t SignExponent;
  } const Floats[] = {
      {"NaN", 0, 0xC0000000u, 0xFFFF},  // negative quiet NaN
      {"Infinity", 0, 0x80000000u, 0x7FFF},
      {"NegInfinity", 0, 0x80000000u, 0xFFFF},
  };
  for (const auto& F : Floats)
    if (TKestConstant* K = C.AddConstantByTypeName(F.Name, "EXTENDED"))
      K->Value.Data = TKestPascalCompiler::ExtendedBytes(F.Low, F.High, F.SignExponent);
}

}  // namespace

// The comparison is exact, so the name must arrive in upper case. State must be new for each
// compilation; a reused one would skip every declaration.
bool WorkbenchUses(TKestPascalCompiler& C, const std::string& Name, TUsesState& State) {
  if (Name != "SYSTEM") {
    C.MakeError("", ceUnknownIdentifier, "");
    return false;
  }
  if (State.SystemDeclared) return true;
  State.SystemDeclared = true;
  C.AddFunction("procedure Writeln(s: string);");
  C.AddFunction("function Readln(question: string): string;");
  DeclareImportTest(C);
  DeclareFloatConstants(C);
  auto* Classes = new TKestCompileTimeClassesImporter(&C, true);  // the compiler frees it
  DeclareCoreClasses(Classes);
  DeclareUtilityClasses(Classes);
  DeclareGraphicsClasses(Classes);
  DeclareControlClasses(Classes);
  DeclareStandardControls(Classes);
  DeclareFormClasses(Classes);
  // These come after the class groups because they name classes declared there, such as TMemo and
  // TForm.
  for (const THostObjectVar& V : kHostObjectVars) AddHostObjectVar(&C, V.Name, V.ClassName);
  return RegisterStandardDeclarations(C);
}

TScriptSymbols DescribeSymbols(const TKestPascalCompiler& C) {
  TScriptSymbols Symbols;
  const TKestUsedTypeList& Used = C.UsedTypes();
  TScriptTypes& Types = Symbols.Types;
  // Sized once up front, so a type's used number is its index here and the references taken below
  // stay valid.
  Types.resize(Used.size());
  for (size_t I = 0; I < Used.size(); ++I) {
    const TKestType* T = Used[I];
    TScriptTypeInfo& D = Types[I];
    D.Name = T->Name;
    D.DeclaredBase = T->BaseType;
    D.SlotCount = T->SlotCount;
    if (T->BaseType == btRecord)
      for (const TKestRecordType& F : T->RecordFields) D.Fields.push_back({F.Name, F.FirstSlot, F.FieldType});
    if (T->BaseType == btArray) D.ElementType = static_cast<uint32_t>(T->Ext);
    // For an enumeration Ext is the highest ordinal, so 2 makes room for three names; for an array
    // it is the element type.
    if (T->BaseType == btEnum) D.EnumNames.resize(static_cast<size_t>(T->Ext) + 1);
  }
  // Enumeration members are the constants of the enumeration's type.
  for (uint32_t K = 0; K < C.ConstantCount(); ++K) {
    const TKestConstant* Const = C.Constant(K);
    const TKestType* T = C.AvailableType(Const->Value.TypeNo);
    // Types the module does not use have no entry to fill, and a value under 4 bytes cannot be
    // read as an ordinal.
    if (!T || T->BaseType != btEnum || !T->Used || T->UsedNo >= Types.size() || Const->Value.Data.size() < 4) continue;
    uint32_t Ordinal = ReadU32LE(reinterpret_cast<const uint8_t*>(Const->Value.Data.data()));
    std::vector<std::string>& Names = Types[T->UsedNo].EnumNames;
    // The first constant with an ordinal names it; a later constant of the same type and value
    // does not replace that name.
    if (Ordinal < Names.size() && Names[Ordinal].empty()) Names[Ordinal] = Const->Name;
  }
  // A declaration string is the result word, then a mode-and-name word and a
  // type word per parameter ('!' marks a var parameter).
  Symbols.VarParams.resize(C.ProcCount());
  for (uint32_t P = 0; P < C.ProcCount(); ++P) {
    const TKestProcEntry* E = C.ProcEntry(P);
    // Skipped entries keep an empty list, so the index still equals the procedure number. The test
    // also has to precede the cast below.
    if (!E || E->Internal != 1) continue;
    const std::string& Decl = static_cast<const TKestProcedure*>(E)->Decl;
    size_t At = Decl.find(' ');
    // At stands on the space before a mode-and-name word. For a string shaped like "R !A T B T" it
    // stops at 1 and then 6, giving true, false.
    while (At != std::string::npos && At + 1 < Decl.size()) {
      Symbols.VarParams[P].push_back(Decl[At + 1] == '!');
      At = Decl.find(' ', At + 1);  // the type word
      if (At != std::string::npos) At = Decl.find(' ', At + 1);
    }
  }
  return Symbols;
}

void BindWorkbenchClasses(TKestRuntimeClassImporter& Importer) {
  BindCoreClasses(&Importer);
  BindUtilityClasses(&Importer);
  BindGraphicsClasses(&Importer);
  BindControlClasses(&Importer);
  BindStandardControls(&Importer);
  BindFormClasses(&Importer);
}

void RegisterWorkbenchRoutines(TKestExec& Exec, TKestRuntimeClassImporter& Classes) {
  RegisterDllRuntime(Exec);
  RegisterClassImporter(Exec, Classes);
  Exec.RegisterFunctionName("WRITELN", HostWriteln);
  Exec.RegisterFunctionName("READLN", HostReadln);
  RegisterImportTest(Exec);
  RegisterStandardLibrary(Exec);
}

}  // namespace kest
