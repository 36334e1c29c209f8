#include "dll/native.h"

#include <dlfcn.h>
#include <ffi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kest::dll {

namespace {

// The engine's four conventions and the platform's ABIs. On x86-64 libffi
// offers only the platform's C convention, so all four map to it; an x86-32
// build would map them to FFI_REGISTER, FFI_PASCAL, FFI_SYSV and FFI_STDCALL
// here and nowhere else. The hidden result reference keeps each convention's
// position: after the arguments for register and pascal, before them (C's
// place) for cdecl and stdcall.
struct TConventionInfo {
  ffi_abi Abi;
  bool HiddenResultFirst;
};
constexpr TConventionInfo kConventions[] = {
    {FFI_DEFAULT_ABI, false},  // cvRegister
    {FFI_DEFAULT_ABI, false},  // cvPascal
    {FFI_DEFAULT_ABI, true},   // cvCdecl
    {FFI_DEFAULT_ABI, true},   // cvStdcall
};
constexpr uint8_t kConventionCount = sizeof(kConventions) / sizeof(kConventions[0]);

// Two 64-bit integer words, classified by the C ABI as a struct of two
// pointers. Size and alignment are set here, so libffi never writes to it.
ffi_type* kWords2Elements[] = {&ffi_type_uint64, &ffi_type_uint64, nullptr};
ffi_type kWords2Type = {16, 8, FFI_TYPE_STRUCT, kWords2Elements};

ffi_type* FfiType(TNativeType T) {
  switch (T) {
    case ntVoid: return &ffi_type_void;
    case ntU8: return &ffi_type_uint8;
    case ntS8: return &ffi_type_sint8;
    case ntU16: return &ffi_type_uint16;
    case ntS16: return &ffi_type_sint16;
    case ntU32: return &ffi_type_uint32;
    case ntS32: return &ffi_type_sint32;
    case ntU64: return &ffi_type_uint64;
    case ntS64: return &ffi_type_sint64;
    case ntFloat: return &ffi_type_float;
    case ntDouble: return &ffi_type_double;
    case ntLongDouble: return &ffi_type_longdouble;
    case ntPointer: return &ffi_type_pointer;
    case ntWords2: return &kWords2Type;
  }
  return nullptr;
}

// Argument arrays live on the native stack up to this many arguments.
constexpr uint32_t kInlineArgs = 24;

// ---- Calls without libffi ---------------------------------------------------------
// On x86-64 System V a call whose arguments all fit the argument registers
// (six for integers and pointers, eight for floats and doubles, each class
// counted on its own) needs no marshalling code: the routine is called
// through a function pointer that takes all fourteen registers. The
// routine reads the registers its own parameters occupy and ignores the
// others. The pointer type is variadic, so the caller also sets AL (the
// count of vector registers) as a variadic callee expects. Long doubles and
// two-word structs, arguments on the stack and long double results take
// libffi's path.
#if defined(__x86_64__) && !defined(_WIN32)
constexpr bool kRegisterCalls = true;
#else
constexpr bool kRegisterCalls = false;
#endif

bool IsIntClass(TNativeType T) { return (T != ntVoid && T <= ntS64) || T == ntPointer; }
bool IsSseClass(TNativeType T) { return T == ntFloat || T == ntDouble; }

using TIntRoutine = uint64_t (*)(...);
using TSseRoutine = double (*)(...);

// The register words of Args. Small integers are sign- or zero-extended to
// the whole register as libffi does; a float travels in the low half of its
// vector register.
void SetWords(const TNativeType* Types, const TNativeSlot* Args, uint32_t Count, TRegisterWords& W) {
  uint32_t NI = 0, ND = 0;
  for (uint32_t K = 0; K < Count; ++K) {
    const TNativeSlot& A = Args[K];
    switch (Types[K]) {
      case ntU8: W.Ints[NI++] = A.U8; break;
      case ntS8: W.Ints[NI++] = static_cast<uint64_t>(int64_t{A.S8}); break;
      case ntU16: W.Ints[NI++] = A.U16; break;
      case ntS16: W.Ints[NI++] = static_cast<uint64_t>(int64_t{A.S16}); break;
      case ntU32: W.Ints[NI++] = A.U32; break;
      case ntS32: W.Ints[NI++] = static_cast<uint64_t>(int64_t{A.S32}); break;
      case ntFloat: W.Sses[ND++] = FloatWord(A.F32); break;
      case ntDouble: W.Sses[ND++] = A.F64; break;
      default: W.Ints[NI++] = A.U64; break;  // U64, S64, pointers
    }
  }
}

void CallDirect(void* Address, const TNativeType* Types, const TNativeSlot* Args, uint32_t Count,
                TNativeType ResultType, TNativeSlot& Result) {
  TRegisterWords W;
  SetWords(Types, Args, Count, W);
  Result = TNativeSlot{};
  if (IsSseClass(ResultType))
    Result.F64 = CallForSse(Address, W);
  else
    Result.U64 = CallForInt(Address, W);
}

}  // namespace

bool IsKnownConvention(uint8_t Convention) { return Convention < kConventionCount; }

bool RegisterCallsAvailable() { return kRegisterCalls; }

bool FitsRegisters(uint8_t Convention, const TNativeType* Types, uint32_t Count, TNativeType ResultType) {
  if (!kRegisterCalls || Convention >= kConventionCount || kConventions[Convention].Abi != FFI_DEFAULT_ABI)
    return false;
  if (!(ResultType == ntVoid || IsIntClass(ResultType) || IsSseClass(ResultType))) return false;
  uint32_t Ints = 0, Sses = 0;
  for (uint32_t I = 0; I < Count; ++I) {
    if (IsIntClass(Types[I]))
      ++Ints;
    else if (IsSseClass(Types[I]))
      ++Sses;
    else
      return false;
  }
  return Ints <= TRegisterWords::kInts && Sses <= TRegisterWords::kSses;
}

// A routine of any parameter list called through a pointer of another type
// is what this layer is for; the function sanitizer of clang would report it.
#if defined(__clang__)
#define KEST_NO_SANITIZE_FUNCTION __attribute__((no_sanitize("function")))
#else
#define KEST_NO_SANITIZE_FUNCTION
#endif

KEST_NO_SANITIZE_FUNCTION uint64_t CallForInt(void* Address, const TRegisterWords& W) {
  const uint64_t* I = W.Ints;
  const double* D = W.Sses;
  return reinterpret_cast<TIntRoutine>(Address)(I[0], I[1], I[2], I[3], I[4], I[5], D[0], D[1], D[2], D[3], D[4], D[5],
                                                D[6], D[7]);
}

KEST_NO_SANITIZE_FUNCTION double CallForSse(void* Address, const TRegisterWords& W) {
  const uint64_t* I = W.Ints;
  const double* D = W.Sses;
  return reinterpret_cast<TSseRoutine>(Address)(I[0], I[1], I[2], I[3], I[4], I[5], D[0], D[1], D[2], D[3], D[4], D[5],
                                                D[6], D[7]);
}

bool HiddenResultFirst(uint8_t Convention) {
  return Convention < kConventionCount && kConventions[Convention].HiddenResultFirst;
}

bool CallNative(uint8_t Convention, void* Address, const TNativeType* Types, TNativeSlot* Args, uint32_t Count,
                TNativeType ResultType, TNativeSlot& Result) {
  if (Convention >= kConventionCount || !Address) return false;
  if (FitsRegisters(Convention, Types, Count, ResultType)) {
    CallDirect(Address, Types, Args, Count, ResultType, Result);
    return true;
  }
  ffi_type* InlineTypes[kInlineArgs];
  void* InlineValues[kInlineArgs];
  std::unique_ptr<ffi_type*[]> HeapTypes;
  std::unique_ptr<void*[]> HeapValues;
  ffi_type** ArgTypes = InlineTypes;
  void** Values = InlineValues;
  if (Count > kInlineArgs) {
    HeapTypes.reset(new ffi_type*[Count]);
    HeapValues.reset(new void*[Count]);
    ArgTypes = HeapTypes.get();
    Values = HeapValues.get();
  }
  for (uint32_t I = 0; I < Count; ++I) {
    ArgTypes[I] = FfiType(Types[I]);
    Values[I] = &Args[I];
  }
  ffi_cif Cif;
  if (ffi_prep_cif(&Cif, kConventions[Convention].Abi, Count, FfiType(ResultType), ArgTypes) != FFI_OK) return false;
  Result = TNativeSlot{};
  ffi_call(&Cif, reinterpret_cast<void (*)()>(Address), &Result, Values);
  return true;
}

struct TNativeSignature::TImpl {
  ffi_cif Cif;
  std::vector<ffi_type*> ArgTypes;
  std::vector<TNativeType> Types;
  TNativeType ResultType = ntVoid;
  uint8_t Convention = 0;
  bool Ready = false;
  bool Direct = false;  // called without libffi
};

TNativeSignature::TNativeSignature() : F(std::make_unique<TImpl>()) {}
TNativeSignature::~TNativeSignature() = default;

bool TNativeSignature::Prepare(uint8_t Convention, const TNativeType* Types, uint32_t Count, TNativeType ResultType) {
  TImpl& S = *F;
  if (S.Ready && S.Convention == Convention && S.ResultType == ResultType && S.Types.size() == Count &&
      std::equal(S.Types.begin(), S.Types.end(), Types))
    return true;
  S.Ready = false;
  if (Convention >= kConventionCount) return false;
  S.Types.assign(Types, Types + Count);
  S.ArgTypes.resize(Count);
  for (uint32_t I = 0; I < Count; ++I) S.ArgTypes[I] = FfiType(Types[I]);
  S.Convention = Convention;
  S.ResultType = ResultType;
  S.Direct = FitsRegisters(Convention, Types, Count, ResultType);
  if (ffi_prep_cif(&S.Cif, kConventions[Convention].Abi, Count, FfiType(ResultType), S.ArgTypes.data()) != FFI_OK)
    return false;
  S.Ready = true;
  return true;
}

void TNativeSignature::Call(void* Address, TNativeSlot* Args, TNativeSlot& Result) const {
  const uint32_t Count = static_cast<uint32_t>(F->Types.size());
  if (F->Direct) {
    CallDirect(Address, F->Types.data(), Args, Count, F->ResultType, Result);
    return;
  }
  void* InlineValues[kInlineArgs];
  std::unique_ptr<void*[]> HeapValues;
  void** Values = InlineValues;
  if (Count > kInlineArgs) {
    HeapValues.reset(new void*[Count]);
    Values = HeapValues.get();
  }
  for (uint32_t I = 0; I < Count; ++I) Values[I] = &Args[I];
  Result = TNativeSlot{};
  ffi_call(&F->Cif, reinterpret_cast<void (*)()>(Address), &Result, Values);
}

void* OpenLibrary(const char* Name, const char*& Error) {
  void* H = dlopen(Name, RTLD_NOW | RTLD_LOCAL);
  Error = H ? nullptr : dlerror();
  return H;
}

void* FindSymbol(void* Library, const char* Name) { return dlsym(Library, Name); }

void CloseLibrary(void* Library) {
  if (Library) dlclose(Library);
}

}  // namespace kest::dll
