// The DLL bridge: scripts call native routines.
//
// Compile time. DllExternalProc is the compiler's OnExternalProc: it turns
//   function CCos(X: Double): Double; external 'cos@libm.so.6 cdecl';
// into an import declaration
//   "dll:" library 0 routine 0 convention result-flag flag-per-parameter
// (flags: 1 var parameter / function, 0 otherwise). DeclareHostFunction
// declares a host routine by its header and gives it the same flags text
// (result flag, parameter flags) without the library part.
//
// Run time. RegisterDllRuntime installs the "dll" import handler: at load
// time it opens each library once per executor (dlopen, the name exactly as
// the script wrote it: "libm.so.6", or a path) and resolves the routine;
// calls go through MarshalCall. RegisterHostFunction binds a host routine,
// a plain C or C++ function, by address; scripts call it through MarshalCall
// too. Both keep a call plan: how the arguments and the result travel is
// fixed at the first call, and later calls with values of the same types
// skip the conversion records (the answers and write-back are MarshalCall's). Host-class calls (constructors, methods, accessors) use MarshalCall
// with a TKestMarshal record that converts host objects.
//
// Not supported: variadic routines (printf and the like). The C ABI passes
// variadic arguments differently from fixed ones, and a declaration cannot
// say where the fixed ones end; call a fixed-argument wrapper instead.
//
// ---- Native forms (x86-64, System V) -------------------------------------------
// Every argument is passed in declaration order; libffi and the C ABI decide
// registers and stack. The engine's base types reach native code as:
//
//   base type         by value                        by reference (var)
//   U8 / S8           uint8_t / int8_t                uint8_t* / int8_t*
//   U16 / S16         uint16_t / int16_t              uint16_t* / int16_t*
//   U32 / S32         uint32_t / int32_t              uint32_t* / int32_t*
//   Single            float                           float*
//   Double            double                          double*
//   Extended          long double                     long double*
//   S64               int64_t                         int64_t*
//   String            const char* (never null)        char**            (1)
//   PChar             const char* (never null)        fails
//   Record            const void* to the image  (2)   void* to the image, written back
//   Array             (const void* elements, int32_t high)   (3)
//                                                     the same, numeric elements written back
//   Variant           const THostVariant*        (4)  THostVariant*, read back
//   ResourcePointer   TKestMarshal::ByValue bytes (5) TKestMarshal::ByRef word
//   Pointer, others   fail                            fail
//
// Script Booleans, enumerations and procedural values are U32 (0 / 1 for
// Booleans), Char and Byte are U8. A var Boolean may be received as bool*
// (only its low byte is read and written), but a Boolean result must be
// returned as uint32_t or int32_t: a C bool result leaves the upper bits of
// the register undefined.
//
//   result type       native form
//   none              void
//   U8 … S32          the integer of that width and signedness, returned
//   Single / Double / Extended   float / double / long double, returned
//   S64               int64_t, returned
//   PChar             const char*, returned; the text is copied (null: empty)
//   String            hidden reference std::string*: the callee assigns it
//   Variant           hidden reference THostVariant* (empty on entry): the
//                     callee fills it, the engine converts it back and clears it
//   ResourcePointer   with a TKestMarshal whose ResultByValue is set: void*,
//                     returned and handed to Marshal->Result; with one
//                     without: the hidden reference, made by Marshal->ByRef;
//                     without a record: fails
//   Record, Array, Pointer   fail
//
// Order of the native arguments, by convention:
//   cvCdecl, cvStdcall     [Self] [hidden result reference] arguments…
//   cvRegister, cvPascal   [Self] arguments… [hidden result reference]
//
// (1) A var String passes the address of a temporary char* that points to the
//     string's characters ("" for the empty string). The callee may store
//     another pointer there; after the call the text it points to is copied
//     into the script's string (null: the empty string). The engine never
//     frees or adopts that pointer: it must stay valid until the routine has
//     returned (a static or thread-local buffer will do). The characters
//     passed (by value and by reference) belong to the script: never write
//     through them.
// (2) A record image lays the record's fields out one after the other without
//     padding: U8/S8 1 byte, U16/S16 2, U32/S32/Single 4, Double/S64 8,
//     Extended 10, String/PChar a character pointer (8, as for by-value
//     strings), nested records and array fields their elements' images, a
//     Pointer field the image of its target (a nil pointer: 8 zero bytes), a
//     ResourcePointer field Marshal->ByValue's bytes; Variant fields take no
//     room. A C struct must be declared packed to match, e.g.
//       struct __attribute__((packed)) TPoint { uint8_t Tag; int32_t X; };
//     Written back (var records only): numbers with the same widths, string
//     fields from the character pointer found there (copied; null: empty).
// (3) Two arguments: the elements (never null; unusable when high is -1) and
//     the highest index, count - 1. Element layouts: U8/S8 1 byte, U16/S16 2,
//     U32/S32/Single 4, Double 8, Extended sizeof(long double) (16), String
//     and PChar a character pointer, Variant a TOpenArrayConst (16 bytes,
//     hostlib/kest_hostvariant.h). Other element types fail. Elements of a var
//     open array of numbers are copied back after the call; String, PChar and
//     Variant elements are not.
// (4) Made from the value (of a Variant: its content): U8 … S32 and U32 an
//     hvInteger, the float types an hvDouble, String/PChar an hvString,
//     arrays a one-dimensional variant array (bounds 0 .. count - 1), an
//     empty variant hvNull. Read back by the type code: empty/null empty, 2
//     S16, 3 S32, 4 Single, 5 and 7 Double, 6 (currency) Double of the scaled
//     integer / 10000, 11 Byte 0/1, 256 String, one-dimensional arrays an
//     array of Variant; other codes leave the variant unchanged.
// (5) 1 … 8 bytes travel as one pointer-sized integer, 9 … 16 bytes as two
//     (the C form of a 16-byte struct of two pointers or integers, such as a
//     method pointer).
//
// Failures are answered, never thrown: an argument or result that cannot be
// converted fails the call before anything is called (the script gets
// erCouldNotCallProc); a C++ exception thrown by the routine is caught, the
// write-back still runs and the call fails. A routine that corrupts memory
// (a wrong convention or parameter list in the script) is beyond any check.
//
// Single-threaded like the executor. The only global state is
// DefaultCallConvention.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exec/kest_exec.h"

namespace kest {

class TKestPascalCompiler;
struct TKestRegProc;

// ---- Calling conventions ----------------------------------------------------------

enum TCallConvention : uint8_t {
  cvRegister = 0,
  cvPascal = 1,
  cvCdecl = 2,
  cvStdcall = 3,
};
constexpr uint8_t kLastCallConvention = cvStdcall;

// The convention of an EXTERNAL clause that names none; cvRegister until a
// host changes it.
TCallConvention DefaultCallConvention();
void SetDefaultCallConvention(TCallConvention Convention);

// ---- Compile time -----------------------------------------------------------------

// The compiler's OnExternalProc. External is "Routine@Library" optionally
// followed by one blank and REGISTER, PASCAL, CDECL or STDCALL (any case).
// Answers the routine record (Name, its hash, Decl, the import declaration;
// no import name), or null after a ceCustomError "Invalid External" (no "@")
// or "Invalid Calling Convention". Empty names are refused only at load time.
std::unique_ptr<TKestRegProc> DllExternalProc(TKestPascalCompiler* Sender, const std::string& Name,
                                              const std::string& Decl, const std::string& External);

// Declares a host routine by its header, as AddFunction does, and gives it
// the flags text (result flag, one flag per parameter) as import declaration;
// the module carries its name, so RegisterHostFunction's binding finds it.
// Null when AddFunction fails. Only inside the compiler's OnUses.
TKestRegProc* DeclareHostFunction(TKestPascalCompiler& Compiler, std::string_view Header);
// The same, answering only whether the declaration succeeded.
bool DeclareHostFunctionOk(TKestPascalCompiler& Compiler, std::string_view Header);

// ---- Run time ---------------------------------------------------------------------

// One library opened by an executor, held as its resource (FreeDll).
struct TLoadedDll {
  uint32_t NameHash = 0;
  std::string Name;  // as the import declaration wrote it (compared byte for byte)
  void* Handle = nullptr;
};

// Registers the "dll" special import handler on Exec (before LoadData).
void RegisterDllRuntime(TKestExec& Exec);
// Binds one "dll:" import: opens the library unless this executor already
// holds it (same name, byte for byte), resolves the routine, sets ProcPtr to
// DllCall, Ext1 to the address and Ext2 to the call's binding (a resource of
// the executor, like the library; enumerate the libraries with
// FindProcResource(FreeDll, ...)). False (the load fails with
// erCannotImport, whose text names the library and the routine) for an empty
// or unloadable library, an empty or missing routine, or a declaration cut
// short. A library that loaded stays loaded until Clear either way.
bool DllImportHandler(TKestExec* Caller, TKeProcRec* Proc, void* Tag);
// Resource release routine: closes the library of the TLoadedDll Data and
// frees the record.
void FreeDll(TKestExec* Caller, void* Data);
// The TKestProc of a routine bound by DllImportHandler (it reads the binding
// the handler left in Ext2).
bool DllCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);

// Binds the module's import Name to the native routine Code, called with
// Convention through the marshaller (no object marshalling: ResourcePointer
// arguments and results fail). The first registration of a name wins (null
// answer for a later one).
TRegisteredProc* RegisterHostFunction(TKestExec& Exec, void* Code, std::string_view Name, uint8_t Convention);
template <class R, class... A>
TRegisteredProc* RegisterHostFunction(TKestExec& Exec, R (*Code)(A...), std::string_view Name, uint8_t Convention) {
  return RegisterHostFunction(Exec, reinterpret_cast<void*>(Code), Name, Convention);
}
// The TKestProc bound by RegisterHostFunction (Ext1 the code, Ext2 the
// registration's binding: the convention and the call plan; the import
// declaration is the flags text).
bool HostFunctionCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);

// ---- The call marshaller ----------------------------------------------------------

// One argument: the script value and whether it is passed by reference.
struct TKestArg {
  TKeValue* Value;
  bool ByRef;
};

// Most bytes a ByValue conversion may produce.
constexpr uint32_t kMaxMarshalBytes = 16;

// Conversions of ResourcePointer values (host objects) for callers that pass
// them; class import supplies one. Every routine may be null (the conversion
// then fails). Each gets the record itself, so Tag can carry its context.
struct TKestMarshal {
  // V by value (an argument, a record field, a Variant open-array element):
  // writes the native bytes to Out (room for kMaxMarshalBytes) and answers
  // their count; 0 fails. Open-array elements need exactly sizeof(void*).
  uint32_t (*ByValue)(const TKestMarshal& M, TKeValue* V, void* Out) = nullptr;
  // V by reference (a var argument, or the hidden result reference): sets
  // Word to the pointer-sized word passed, typically &V->Res.Data after
  // marking V as holding an object. False fails.
  bool (*ByRef)(const TKestMarshal& M, TKeValue* V, void*& Word) = nullptr;
  // A native pointer-sized word for V: the returned result when
  // ResultByValue is set, or a ResourcePointer field of a var record's image.
  // False fails the call (after the routine ran).
  bool (*Result)(const TKestMarshal& M, TKeValue* V, void* Word) = nullptr;
  // ResourcePointer results are returned as void* (Result) instead of
  // through the hidden reference.
  bool ResultByValue = false;
  void* Tag = nullptr;
};

// Calls the native routine at Address with Convention (a TCallConvention
// code). Self, when given, is an implicit first pointer-sized argument. Args
// are in declaration order; ByRef arguments are passed by reference and
// written back (the values' RefCount is never touched). Result is the
// result value (its base type selects the native result form) or null for
// none. Marshal converts ResourcePointer values, or is null.
//
// True when the routine was called and every value was written back. False,
// calling nothing, for a null Address, an unknown convention or an argument
// or result that cannot be converted; false after the call when the routine
// threw a C++ exception or a written-back value could not be stored. Every
// temporary (images, host variants, buffers, string references) is released
// on every path. No error is raised: the caller decides (a TKestProc answers
// false, which the executor reports as erCouldNotCallProc).
bool MarshalCall(TKestExec* Caller, std::optional<void*> Self, void* Address, uint8_t Convention,
                 std::span<const TKestArg> Args, TKeValue* Result, const TKestMarshal* Marshal);

// A call whose arguments lie on a host routine's stack list, as TKestProc
// routines receive them. Flags is the flags text: the result flag, then one
// by-reference flag per parameter (non-zero: by reference). With n entries
// on Stack the result is at n-1 when the result flag is set; then Skip
// entries belong to the caller (an object argument, a type number); the
// first parameter lies below them, the last deepest. False, calling nothing,
// for an empty Flags or a stack lower than the flags require; otherwise
// MarshalCall's answer.
bool MarshalStackCall(TKestExec* Caller, TKeList* Stack, std::optional<void*> Self, void* Address, uint8_t Convention,
                      std::string_view Flags, uint32_t Skip, const TKestMarshal* Marshal);

}  // namespace kest
