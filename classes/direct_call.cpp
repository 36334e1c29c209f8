// Member calls made without the marshaller: the argument registers set
// straight from the script values.
#include <optional>
#include <span>
#include <string>

#include "classes/runtime_internal.h"
#include "dll/native.h"

namespace kest {

namespace {

// A call whose words all travel in registers, set straight from the values:
// the forms are the marshaller's (chosen by each value's base type), for the
// values class members mostly take: numbers other than Extended (by value or
// by reference), String and PChar by value, host objects by value; results
// of none, a number, a PChar, a String (the hidden reference) or an object.
class TDirectCall {
 public:
  std::optional<bool> Run(void* Self, void* Code, uint8_t Convention, std::span<const TKestArg> Args,
                          TKeValue* Result) {
    Int(reinterpret_cast<uintptr_t>(Self));
    std::string Text;
    bool Sse = false;
    const bool Hidden = Result != nullptr && Result->Base == btString;
    if (Result != nullptr && !Hidden && !ResultForm(Result->Base, Sse)) return std::nullopt;
    const bool HiddenFirst = Hidden && dll::HiddenResultFirst(Convention);
    if (HiddenFirst) Int(reinterpret_cast<uintptr_t>(&Text));
    for (const TKestArg& A : Args)
      if (A.Value == nullptr || !Place(*A.Value, A.ByRef)) return std::nullopt;
    if (Hidden && !HiddenFirst) Int(reinterpret_cast<uintptr_t>(&Text));
    if (FInts > dll::TRegisterWords::kInts || FSses > dll::TRegisterWords::kSses) return std::nullopt;
    dll::TNativeSlot Returned{};
    try {
      if (Sse)
        Returned.F64 = dll::CallForSse(Code, FWords);
      else
        Returned.U64 = dll::CallForInt(Code, FWords);
    } catch (...) {
      // As the marshaller does: the result takes what the routine left.
      if (Result != nullptr) Store(Result, Returned, Text);
      throw;
    }
    return Result == nullptr || Store(Result, Returned, Text);
  }

 private:
  void Int(uint64_t W) {
    if (FInts < dll::TRegisterWords::kInts) FWords.Ints[FInts] = W;
    ++FInts;
  }
  void Sse(double W) {
    if (FSses < dll::TRegisterWords::kSses) FWords.Sses[FSses] = W;
    ++FSses;
  }
  // The numbers that travel as one register word: every number but
  // Extended (Single and Double in a vector register).
  static bool IsWordNumber(uint8_t Base) { return (Base >= btU8 && Base <= btDouble) || Base == btS64; }
  static bool ResultForm(uint8_t Base, bool& Sse) {
    Sse = Base == btSingle || Base == btDouble;
    return IsWordNumber(Base) || Base == btPChar || Base == btResourcePointer;
  }
  // Signed bytes and words sign-extended, unsigned ones zero-extended; a
  // var number passes the address of its payload.
  bool Place(TKeValue& V, bool ByRef) {
    if (ByRef) {
      if (!IsWordNumber(V.Base)) return false;
      Int(reinterpret_cast<uintptr_t>(V.Raw));
      return true;
    }
    switch (V.Base) {
      case btU8: Int(V.U8); return true;
      case btS8: Int(static_cast<uint64_t>(int64_t{V.S8})); return true;
      case btU16: Int(V.U16); return true;
      case btS16: Int(static_cast<uint64_t>(int64_t{V.S16})); return true;
      case btU32: Int(V.U32); return true;
      case btS32: Int(static_cast<uint64_t>(int64_t{V.S32})); return true;
      case btS64: Int(static_cast<uint64_t>(V.S64)); return true;
      case btSingle: Sse(dll::FloatWord(V.F32)); return true;
      case btDouble: Sse(V.F64); return true;
      case btString:
      case btPChar: Int(reinterpret_cast<uintptr_t>(V.Str != nullptr ? V.Str->Data() : "")); return true;
      case btResourcePointer:
        if (V.Res.Data != nullptr && GetResourceProc(&V) != &HostObjectProc) return false;
        Int(reinterpret_cast<uintptr_t>(V.Res.Data));
        return true;
      default: return false;
    }
  }
  static bool Store(TKeValue* R, const dll::TNativeSlot& Returned, const std::string& Text) {
    switch (R->Base) {
      case btU8: R->U8 = Returned.U8; return true;
      case btS8: R->S8 = Returned.S8; return true;
      case btU16: R->U16 = Returned.U16; return true;
      case btS16: R->S16 = Returned.S16; return true;
      case btU32: R->U32 = Returned.U32; return true;
      case btS32: R->S32 = Returned.S32; return true;
      case btS64: R->S64 = Returned.S64; return true;
      case btSingle: R->F32 = Returned.F32; return true;
      case btDouble: R->F64 = Returned.F64; return true;
      case btPChar: {
        const char* P = static_cast<const char*>(Returned.Ptr);
        return KeStrTryAssign(R->Str, P != nullptr ? std::string_view(P) : std::string_view());
      }
      case btString: return KeStrTryAssign(R->Str, Text);
      case btResourcePointer: return StoreObject(R, static_cast<TObject*>(Returned.Ptr));
      default: return false;
    }
  }

  dll::TRegisterWords FWords;
  uint32_t FInts = 0;
  uint32_t FSses = 0;
};

}  // namespace

std::optional<bool> DirectMemberCall(void* Self, void* Code, uint8_t Convention, std::span<const TKestArg> Args,
                                     TKeValue* Result) {
  return TDirectCall().Run(Self, Code, Convention, Args, Result);
}

}  // namespace kest
