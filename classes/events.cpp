// The event bridge: script procedures as host event handlers.
//
// A binding holds a libffi closure made for the event's native signature,
// so the host fires the event as a plain C call Code(Data, arguments...).
// The closure checks the binding again, converts the arguments into script
// values, runs the procedure with RunProc (last parameter pushed first, a
// function's result slot last), copies by-reference parameters back at the
// host's width and hands a function's result back.
#include <ffi.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "classes/runtime_internal.h"
#include "foundation/ketext.h"

namespace kest {

struct TKestEventBinding {
  TKestExec* Exec = nullptr;
  uint32_t ProcNo = 0;
  std::string Signature;
  ffi_closure* Closure = nullptr;
  void* Code = nullptr;
  ffi_cif Cif{};
  std::vector<ffi_type*> ArgTypes;
};

namespace {

// The native type of one signature code (upper case: a pointer).
ffi_type* NativeType(char Code) {
  switch (Code) {
    case 'i': return &ffi_type_sint32;
    case 'u': return &ffi_type_uint32;
    case 'w': return &ffi_type_uint16;
    case 'c':
    case 'b':
    case 'e': return &ffi_type_uint8;
    case 'd': return &ffi_type_double;
    case 'x': return &ffi_type_longdouble;
    case 'v': return &ffi_type_void;
    default: return &ffi_type_pointer;  // o, s, every upper-case code
  }
}

bool IsUpper(char C) { return C >= 'A' && C <= 'Z'; }
char Lower(char C) { return IsUpper(C) ? static_cast<char>(C - 'A' + 'a') : C; }

// Result code and parameter codes of a signature "r:params".
bool SplitSignature(std::string_view Sig, char& Result, std::string_view& Params) {
  if (Sig.size() < 2 || Sig[1] != ':') return false;
  Result = Sig[0];
  Params = Sig.substr(2);
  return Result == 'v' || Result == 'i' || Result == 'u' || Result == 'b';
}

// The script base types a native code may meet.
bool BaseFits(char Code, uint8_t Base) {
  switch (Lower(Code)) {
    case 'o': return Base == btResourcePointer;
    case 'i':
    case 'u': return Base == btU32 || Base == btS32;
    // One host byte: a script Boolean or enumeration (U32), or a Byte.
    case 'b':
    case 'e': return Base == btU32 || Base == btS32 || Base == btU8 || Base == btS8;
    case 'w': return Base == btU16 || Base == btS16;
    case 'c': return Base == btU8 || Base == btS8;
    case 's': return Base == btString || Base == btPChar;
    case 'd': return Base == btDouble;
    case 'x': return Base == btExtended;
    default: return false;
  }
}

// One parameter of a script procedure's exported declaration.
struct TScriptParam {
  bool ByRef;
  TKeTypeRec* Type;
};

// The exported declaration "R M T M T ..." (result word, then a mode and a
// type number per parameter) of a script procedure that may handle an event
// of Signature: false unless it is a script procedure of the module other
// than the main one, with a declaration whose shape and types match.
bool ScriptShape(TKestExec& Exec, uint32_t ProcNo, std::string_view Signature, std::vector<TScriptParam>& Params,
                 TKeTypeRec*& Result) {
  const TKeProcRec* P = Exec.GetProc(ProcNo);
  char ResultCode;
  std::string_view Codes;
  if (P == nullptr || P->External || ProcNo == Exec.MainProc() || !SplitSignature(Signature, ResultCode, Codes))
    return false;
  std::string Rest = P->ExportDecl;
  if (Rest.empty()) return false;
  const int32_t R = StrToIntDef(GrabWord(Rest), INT32_MIN);
  if (R == INT32_MIN) return false;
  Result = R < 0 ? nullptr : Exec.GetType(static_cast<uint32_t>(R));
  if ((ResultCode == 'v') != (R < 0) || (R >= 0 && (Result == nullptr || !BaseFits(ResultCode, Result->BaseType))))
    return false;
  Params.clear();
  while (!Rest.empty()) {
    const std::string W = GrabWord(Rest);
    if (W.size() < 2 || (W[0] != '!' && W[0] != '@')) return false;
    const int32_t T = StrToIntDef(std::string_view(W).substr(1), -1);
    TKeTypeRec* Type = T < 0 ? nullptr : Exec.GetType(static_cast<uint32_t>(T));
    if (Type == nullptr) return false;
    Params.push_back({W[0] == '!', Type});
  }
  if (Params.size() != Codes.size()) return false;
  for (size_t I = 0; I < Codes.size(); ++I) {
    // A var parameter where the host passes a pointer, and the other way round.
    if (Params[I].ByRef != IsUpper(Codes[I]) || !BaseFits(Codes[I], Params[I].Type->BaseType)) return false;
    // Strings arrive by value only.
    if (Lower(Codes[I]) == 's' && Params[I].ByRef) return false;
  }
  return true;
}

// Native argument (at Arg, of code C) into a fresh script value V.
bool FillValue(TKeValue* V, char C, void* Arg) {
  void* P = IsUpper(C) ? *static_cast<void**>(Arg) : Arg;
  if (P == nullptr) return false;
  switch (Lower(C)) {
    case 'o': return StoreObject(V, *static_cast<TObject**>(P));
    case 'i':
    case 'u': std::memcpy(&V->U32, P, 4); return true;
    case 'b': V->U32 = *static_cast<uint8_t*>(P) != 0 ? 1 : 0; return true;
    case 'e': V->U32 = *static_cast<uint8_t*>(P); return true;
    case 'w': std::memcpy(&V->U16, P, 2); return true;
    case 'c': V->U8 = *static_cast<uint8_t*>(P); return true;
    case 'd': std::memcpy(&V->F64, P, 8); return true;
    case 'x': SetExtended(V, *static_cast<long double*>(P)); return true;
    case 's': {
      const char* S = *static_cast<const char**>(P);
      return KeStrTryAssign(V->Str, S != nullptr ? std::string_view(S) : std::string_view());
    }
    default: return false;
  }
}

// A by-reference value back through the host's pointer, at the host's width.
void StoreBack(const TKeValue* V, char C, void* Arg) {
  void* P = *static_cast<void**>(Arg);
  if (P == nullptr) return;
  switch (Lower(C)) {
    case 'o': *static_cast<void**>(P) = V->Res.Data; return;
    case 'i':
    case 'u': std::memcpy(P, &V->U32, 4); return;
    case 'b': *static_cast<uint8_t*>(P) = V->U32 != 0 ? 1 : 0; return;
    case 'e': *static_cast<uint8_t*>(P) = static_cast<uint8_t>(V->U32); return;
    case 'w': std::memcpy(P, &V->U16, 2); return;
    case 'c': *static_cast<uint8_t*>(P) = V->U8; return;
    case 'd': std::memcpy(P, &V->F64, 8); return;
    case 'x': *static_cast<long double*>(P) = GetExtended(V); return;
    default: return;
  }
}

// The native result of an event function (0 when the handler failed).
void StoreResult(void* Ret, char C, const TKeValue* V) {
  if (C == 'v') return;
  const uint32_t X = V != nullptr ? (C == 'b' ? (V->U32 != 0 ? 1 : 0) : V->U32) : 0;
  if (C == 'i')
    *static_cast<ffi_sarg*>(Ret) = static_cast<int32_t>(X);
  else
    *static_cast<ffi_arg*>(Ret) = X;
}

void RunHandler(TKestEventBinding& B, void* Ret, void** Args) {
  char ResultCode = 'v';
  std::string_view Codes;
  SplitSignature(B.Signature, ResultCode, Codes);
  StoreResult(Ret, ResultCode, nullptr);
  TKestExec& Exec = *B.Exec;
  std::vector<TScriptParam> Shape;
  TKeTypeRec* ResultType = nullptr;
  // The module may have changed since the handler was set.
  if (Exec.Status() == isNotLoaded || !ScriptShape(Exec, B.ProcNo, B.Signature, Shape, ResultType)) return;
  std::vector<TKeValue*> Values(Shape.size() + 1, nullptr);
  bool Ok = true;
  for (size_t I = 0; I < Shape.size() && Ok; ++I) {
    Values[I] = Exec.CreateValue(Shape[I].Type);
    Ok = Values[I] != nullptr && FillValue(Values[I], Codes[I], Args[I + 1]);
  }
  if (Ok && ResultType != nullptr) Ok = (Values.back() = Exec.CreateValue(ResultType)) != nullptr;
  if (Ok) {
    TKeList Params;
    for (size_t I = Shape.size(); I-- > 0;) Params.Add(Values[I]);
    if (ResultType != nullptr) Params.Add(Values.back());
    const bool Returned = Exec.RunProc(&Params, B.ProcNo);
    if (Returned) {
      for (size_t I = 0; I < Shape.size(); ++I)
        if (Shape[I].ByRef) StoreBack(Values[I], Codes[I], Args[I + 1]);
      if (ResultType != nullptr) StoreResult(Ret, ResultCode, Values.back());
    } else if (Exec.Status() == isRunning) {
      // An error ended a handler nested in a run (Stop would have ended the
      // run): the class call that fired the event fails once the host
      // returns. Without a run the error state tells the host.
      if (TKestClassState* S = ClassState(Exec, true)) S->HandlerFailed = true;
    }
  }
  for (TKeValue* V : Values) Exec.DestroyValue(V);
}

void BridgeEntry(ffi_cif*, void* Ret, void** Args, void* User) {
  try {
    RunHandler(*static_cast<TKestEventBinding*>(User), Ret, Args);
  } catch (...) {
    // Nothing may unwind into the host that fired the event.
  }
}

bool MakeClosure(TKestEventBinding& B) {
  char ResultCode;
  std::string_view Codes;
  if (!SplitSignature(B.Signature, ResultCode, Codes)) return false;
  B.ArgTypes.push_back(&ffi_type_pointer);  // Data: the binding
  for (char C : Codes) B.ArgTypes.push_back(NativeType(C));
  if (ffi_prep_cif(&B.Cif, FFI_DEFAULT_ABI, static_cast<unsigned>(B.ArgTypes.size()), NativeType(ResultCode),
                   B.ArgTypes.data()) != FFI_OK)
    return false;
  B.Closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &B.Code));
  if (B.Closure == nullptr) return false;
  return ffi_prep_closure_loc(B.Closure, &B.Cif, &BridgeEntry, &B, B.Code) == FFI_OK;
}

void DeleteBinding(TKestEventBinding* B) {
  if (B->Closure != nullptr) ffi_closure_free(B->Closure);
  delete B;
}

}  // namespace

// The executor releases its resources last first, the bindings and the
// class state in the order they were made: whichever goes first resets
// every event that holds one of the executor's pairs, while all of them are
// still there.
void FreeEventBinding(TKestExec* Caller, void* Data) {
  auto* B = static_cast<TKestEventBinding*>(Data);
  if (TKestClassState* S = Caller != nullptr ? ClassState(*Caller, false) : nullptr) ResetInstalledEvents(*S, B);
  DeleteBinding(B);
}

TKestEventBinding* GetEventBinding(TKestExec& Exec, uint32_t ProcNo, std::string_view Signature) {
  int32_t Index = INT32_MAX;
  while (void* Found = Exec.FindProcResource(&FreeEventBinding, Index)) {
    auto* B = static_cast<TKestEventBinding*>(Found);
    if (B->ProcNo == ProcNo && B->Signature == Signature) return B;
    if (Index < 0) break;
  }
  auto* B = new TKestEventBinding;
  B->Exec = &Exec;
  B->ProcNo = ProcNo;
  B->Signature = std::string(Signature);
  if (!MakeClosure(*B)) {
    DeleteBinding(B);
    return nullptr;
  }
  Exec.AddResource(&FreeEventBinding, B);
  return B;
}

bool ProcNoToMethod(TKestExec& Exec, uint32_t ProcNo, std::string_view Signature, TMethod& Method) {
  Method = TMethod{};
  if (ProcNo == 0) return true;
  std::vector<TScriptParam> Shape;
  TKeTypeRec* Result;
  if (!ScriptShape(Exec, ProcNo, Signature, Shape, Result)) return false;
  TKestEventBinding* B = GetEventBinding(Exec, ProcNo, Signature);
  if (B == nullptr) return false;
  Method.Code = B->Code;
  Method.Data = B;
  return true;
}

bool IsOwnBridgePair(TKestExec& Exec, const TMethod& Method, const TKestEventBinding* Releasing) {
  if (Releasing != nullptr && Method.Data == Releasing) return Method.Code == Releasing->Code;
  return MethodToProcNo(Exec, Method) != 0;
}

// Only this executor's own bindings are looked at, by address: Data is never
// read unless it is one of them.
uint32_t MethodToProcNo(TKestExec& Exec, const TMethod& Method) {
  if (Method.Code == nullptr || Method.Data == nullptr) return 0;
  int32_t Index = INT32_MAX;
  while (void* Found = Exec.FindProcResource(&FreeEventBinding, Index)) {
    auto* B = static_cast<TKestEventBinding*>(Found);
    if (B == Method.Data) return B->Code == Method.Code ? B->ProcNo : 0;
    if (Index < 0) break;
  }
  return 0;
}

}  // namespace kest
