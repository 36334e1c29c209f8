// The platform layer of the DLL bridge: opening libraries and calling a
// native routine by address with a list of typed argument words. Only
// native.cpp includes the platform headers (dlfcn, libffi).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kest::dll {

// Native forms of arguments and results.
enum TNativeType : uint8_t {
  ntVoid,
  ntU8,
  ntS8,
  ntU16,
  ntS16,
  ntU32,
  ntS32,
  ntU64,
  ntS64,
  ntFloat,
  ntDouble,
  ntLongDouble,
  ntPointer,
  ntWords2,  // two 64-bit integer words: a 16-byte struct of two pointers or integers
};

// Storage of one argument or result word, aligned for every native form.
// libffi writes a whole register's width for small integer results, so a
// result is always read from here by its type.
union alignas(16) TNativeSlot {
  uint8_t U8;
  int8_t S8;
  uint16_t U16;
  int16_t S16;
  uint32_t U32;
  int32_t S32;
  uint64_t U64;
  int64_t S64;
  float F32;
  double F64;
  long double Ext;
  void* Ptr;
  uint64_t Words[2];
  unsigned char Bytes[16];
};

// The calling conventions the engine knows, by code; false for an unknown
// code.
bool IsKnownConvention(uint8_t Convention);
// Where a convention puts the hidden result reference: before the declared
// arguments (C's position: cdecl, stdcall) or after them (register, pascal).
bool HiddenResultFirst(uint8_t Convention);

// Calls Address with the convention's ABI. Types[I] is the form of
// Args[I]; Result receives a result of ResultType. False when the platform
// refuses the signature (nothing was called). C++ exceptions thrown by the
// routine pass through.
bool CallNative(uint8_t Convention, void* Address, const TNativeType* Types, TNativeSlot* Args, uint32_t Count,
                TNativeType ResultType, TNativeSlot& Result);

// A call signature prepared once and kept while the argument forms stay the
// same: a routine called again and again from one place pays the platform's
// signature analysis once.
class TNativeSignature {
 public:
  TNativeSignature();
  ~TNativeSignature();
  TNativeSignature(const TNativeSignature&) = delete;
  TNativeSignature& operator=(const TNativeSignature&) = delete;

  // Makes the signature the one of these forms (nothing to do when it is
  // already). False when the platform refuses it; the signature is then
  // unprepared.
  bool Prepare(uint8_t Convention, const TNativeType* Types, uint32_t Count, TNativeType ResultType);
  // Calls Address with the prepared signature; Args hold one slot per
  // argument form. C++ exceptions thrown by the routine pass through.
  void Call(void* Address, TNativeSlot* Args, TNativeSlot& Result) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// ---- Register calls ---------------------------------------------------------------
// Where the platform passes every argument of a call in registers (x86-64
// System V: six integer words, eight vector words), a routine whose
// arguments fit is called with the words set directly, without libffi.
// Unused words are ignored by the routine.
struct TRegisterWords {
  static constexpr uint32_t kInts = 6;
  static constexpr uint32_t kSses = 8;
  uint64_t Ints[kInts] = {};
  double Sses[kSses] = {};  // a float in the low half of its word
};
// Whether this platform makes register calls at all.
bool RegisterCallsAvailable();
// Whether a call of these forms is made as a register call: every argument
// is an integer, pointer, float or double and fits the registers, and the
// result is none, an integer, a pointer, a float or a double. The ABI of
// every convention is the platform's C convention here.
bool FitsRegisters(uint8_t Convention, const TNativeType* Types, uint32_t Count, TNativeType ResultType);
// Calls Address; answers the integer (or pointer) result register, or the
// vector result register for CallForSse. C++ exceptions pass through.
uint64_t CallForInt(void* Address, const TRegisterWords& W);
double CallForSse(void* Address, const TRegisterWords& W);
// The register word of a float argument.
inline double FloatWord(float X) { return std::bit_cast<double>(uint64_t{std::bit_cast<uint32_t>(X)}); }

// Library loading: a handle, or null (Error then describes why).
void* OpenLibrary(const char* Name, const char*& Error);
void* FindSymbol(void* Library, const char* Name);
void CloseLibrary(void* Library);

}  // namespace kest::dll
