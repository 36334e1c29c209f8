// MarshalCall driven directly, as host-class import drives it: Self, the
// object marshalling record's conversions, the hidden result's position by
// convention, and the calls it refuses.

#include <gtest/gtest.h>

#include <string>

#include "dll/kest_dll.h"
#include "exec/kest_exec.h"
#include "hostlib/kest_hostvariant.h"

using namespace kest;

namespace {

using kest::TKestArg;
using kest::TKestMarshal;

// Only mode 1 does work: it copies the resource words and the proc to Dest. Other modes answer
// true and release nothing, which fits pointers to static chars that must not be freed.
bool ObjectProc(uint8_t Mode, TKeValue* Value, TKeValue* Dest) {
  if (Mode == 1) {
    Dest->Res = Value->Res;
    SetResourceProc(Dest, GetResourceProc(Value));
  }
  return true;
}

// Host objects: a pointer in Data, passed as one word.
uint32_t ObjectByValue(const TKestMarshal&, TKeValue* V, void* Out) {
  std::memcpy(Out, &V->Res.Data, sizeof(void*));
  return sizeof(void*);
}
// Word gets the address of V's own Data field, so what the routine stores through it lands in the
// value without copying back. The proc is set here because a slot may have been created without
// one.
bool ObjectByRef(const TKestMarshal&, TKeValue* V, void*& Word) {
  SetResourceProc(V, ObjectProc);
  Word = &V->Res.Data;
  return true;
}
// Word is the object pointer itself, both when the routine returned it and when it stored it
// through a hidden pointer.
bool ObjectResult(const TKestMarshal&, TKeValue* V, void* Word) {
  V->Res.Data = Word;
  SetResourceProc(V, ObjectProc);
  return true;
}
// The two records differ only in the fourth field. With true the object comes back as the
// function's value, as Identity gives it; with false the routine takes a hidden void** instead, as
// ResultLast and ResultFirst do.
const TKestMarshal kObjects{ObjectByValue, ObjectByRef, ObjectResult, true, nullptr};
const TKestMarshal kObjectsByRef{ObjectByValue, ObjectByRef, ObjectResult, false, nullptr};

// Method pointers: Data and Data2 as a 16-byte pair.
uint32_t MethodByValue(const TKestMarshal&, TKeValue* V, void* Out) {
  std::memcpy(Out, &V->Res.Data, sizeof(void*));
  // The second word must follow the first directly, since MethodSum reads the pair as a TMethod:
  // Code at offset 0, Data at offset 8.
  std::memcpy(static_cast<char*>(Out) + sizeof(void*), &V->Res.Data2, sizeof(void*));
  return 2 * sizeof(void*);
}
// The null entries mean no var arguments and no results; the refusal test relies on the missing
// result conversion.
const TKestMarshal kMethods{MethodByValue, nullptr, nullptr, false, nullptr};

// Writes nothing to Out: the reported length alone, one byte over the limit, has to make the call
// fail.
uint32_t TooLongByValue(const TKestMarshal&, TKeValue*, void*) { return kest::kMaxMarshalBytes + 1; }
const TKestMarshal kTooLong{TooLongByValue, nullptr, nullptr, false, nullptr};

struct TMethod {
  void* Code;
  void* Data;
};

// Only the addresses of these objects matter. Offsets added to GOther must stay within the eight
// chars of GObjects.
char GSelf;
char GObjects[8];
char* const GOther = GObjects;
// Never reset, so the tests share it: those that expect 0 must run before the stack-call test,
// which raises it to 1.
int32_t GUntouchedCalls = 0;

// Answers null unless Self arrived as the first argument, so swapped arguments show up in the
// result.
void* Identity(void* Self, void* P) { return Self == &GSelf ? P : nullptr; }
void StoreSelf(void* Self, void** P) { *P = Self; }
void ResultLast(int32_t X, void** Result) { *Result = GOther + X; }
void ResultFirst(void** Result, int32_t X) { *Result = GOther + X; }
// Self, then the hidden result, then the declared parameters. The Register twin below puts the
// result after the parameters; the "self " prefix proves that Self arrived in first place.
void SelfStringCdecl(void* Self, std::string* Result, int32_t X) {
  *Result = (Self == &GSelf ? "self " : "? ") + std::to_string(X);
}
void SelfStringRegister(void* Self, int32_t X, std::string* Result) {
  *Result = (Self == &GSelf ? "self " : "? ") + std::to_string(X);
}
uintptr_t MethodSum(TMethod M) { return reinterpret_cast<uintptr_t>(M.Code) + reinterpret_cast<uintptr_t>(M.Data); }

// Packed, so Object sits at offset 1 right behind Tag, as in the record image the bridge builds.
struct __attribute__((packed)) TObjectRecord {
  uint8_t Tag;
  void* Object;
};
void MoveObject(TObjectRecord* R) {
  R->Tag = static_cast<uint8_t>(R->Tag + 1);
  R->Object = static_cast<char*>(R->Object) + 1;
}
// High is the last index, not the count: one element gives 0 and an empty array gives -1. The
// bound is tested before A[0] is read.
intptr_t FirstObject(const kest::TOpenArrayConst* A, int32_t High) {
  return High >= 0 && A[0].Kind == kest::oakObject ? A[0].Value : -1;
}
int32_t Untouched() { return ++GUntouchedCalls; }

// The image of record Tag: Byte; P: a pointer to a Longint; Nil: a pointer
// to nothing; end.
struct __attribute__((packed)) TPointerRecord {
  uint8_t Tag;
  // The Longint itself lies here, at offset 1, in place of the pointer the script record holds.
  int32_t Target;
  void* Nil;
};
void ChangePointed(TPointerRecord* R) {
  // Reads Tag before the next line overwrites it: with Target 4 and Tag 7 this gives 4 * 10 + 7 =
  // 47.
  R->Target = R->Target * 10 + R->Tag;
  R->Tag = R->Nil == nullptr ? 1 : 2;
}

class Marshal : public ::testing::Test {
 protected:
  // The destructor body runs while E still exists, which DestroyValue needs; members are destroyed
  // only afterwards.
  ~Marshal() override {
    for (TKeValue* V : FValues) E.DestroyValue(V);
  }
  // The fixture owns every value made here, so tests must not destroy them. For records and
  // arrays, set RecordType or ElementType on T before calling.
  TKeValue* Make(TKeTypeRec& T) {
    FValues.push_back(E.CreateValue(&T));
    return FValues.back();
  }
  TKeValue* Object(void* P) {
    TKeValue* V = Make(TResource);
    V->Res.Data = P;
    SetResourceProc(V, ObjectProc);
    return V;
  }
  TKeValue* S32(int32_t X) {
    TKeValue* V = Make(TS32);
    V->S32 = X;
    return V;
  }
  bool Call(std::optional<void*> Self, void* Code, uint8_t Convention, std::initializer_list<TKestArg> Args,
            TKeValue* Result, const TKestMarshal* M) {
    // The span only views the braced list, which lives until the call's full expression ends.
    return kest::MarshalCall(&E, Self, Code, Convention, std::span<const TKestArg>(Args.begin(), Args.size()), Result,
                             M);
  }
  template <class F>
  static void* Code(F* Fn) {
    return reinterpret_cast<void*>(Fn);
  }

  TKestExec E;
  TKeTypeRec TU8{btU8}, TS32{btS32}, TString{btString}, TPChar{btPChar}, TPointer{btPointer};
  TKeTypeRec TResource{btResourcePointer}, TVariant{btVariant}, TRecord{btRecord}, TVariants{btArray};
  TKeTypeRec TReturn{btReturnInfo};

 private:
  std::vector<TKeValue*> FValues;
};

TEST_F(Marshal, SelfComesFirstAndObjectsTravelAsWords) {
  TKeValue* Result = Make(TResource);
  ASSERT_TRUE(Call(&GSelf, Code(Identity), kest::cvRegister, {{Object(GOther), false}}, Result, &kObjects));
  EXPECT_EQ(Result->Res.Data, GOther);
  EXPECT_EQ(GetResourceProc(Result), ObjectProc);

  // Slot starts with neither pointer nor proc, so both checks below depend on the by-reference
  // conversion.
  TKeValue* Slot = Make(TResource);
  ASSERT_TRUE(Call(&GSelf, Code(StoreSelf), kest::cvRegister, {{Slot, true}}, nullptr, &kObjects));
  EXPECT_EQ(Slot->Res.Data, &GSelf);
  EXPECT_EQ(GetResourceProc(Slot), ObjectProc);
}

// The hidden result goes last under register and Pascal, and first under cdecl and stdcall, though
// still behind Self when there is one. A wrong place would make the routine take the integer for
// the result pointer.
TEST_F(Marshal, HiddenResultTakesEachConventionsPlace) {
  struct {
    void* Code;
    uint8_t Convention;
  } const Objects[] = {{Code(ResultLast), kest::cvRegister},
                       {Code(ResultLast), kest::cvPascal},
                       {Code(ResultFirst), kest::cvCdecl},
                       {Code(ResultFirst), kest::cvStdcall}};
  for (const auto& C : Objects) {
    TKeValue* Result = Make(TResource);
    ASSERT_TRUE(Call(std::nullopt, C.Code, C.Convention, {{S32(3), false}}, Result, &kObjectsByRef));
    EXPECT_EQ(Result->Res.Data, GOther + 3) << int(C.Convention);
  }
  const struct {
    void* Code;
    uint8_t Convention;
  } Strings[] = {{Code(SelfStringRegister), kest::cvRegister},
                 {Code(SelfStringRegister), kest::cvPascal},
                 {Code(SelfStringCdecl), kest::cvCdecl},
                 {Code(SelfStringCdecl), kest::cvStdcall}};
  for (const auto& C : Strings) {
    TKeValue* Result = Make(TString);
    // Strings need no marshalling record, hence the null one.
    ASSERT_TRUE(Call(&GSelf, C.Code, C.Convention, {{S32(-4), false}}, Result, nullptr));
    EXPECT_EQ(KeStrView(Result->Str), "self -4") << int(C.Convention);
  }
}

TEST_F(Marshal, ConversionsOfSixteenBytesTravelAsTwoWords) {
  TKeValue* M = Make(TResource);
  // The words share no set bits, so 0x1000 + 0x0234 = 0x1234 comes out only if both arrive; losing
  // the second would leave 0x1000.
  M->Res.Data = reinterpret_cast<void*>(uintptr_t{0x1000});
  M->Res.Data2 = reinterpret_cast<void*>(uintptr_t{0x0234});
  TKeValue* Result = Make(TS32);
  ASSERT_TRUE(Call(std::nullopt, Code(MethodSum), kest::cvRegister, {{M, false}}, Result, &kMethods));
  EXPECT_EQ(Result->S32, 0x1234);
}

TEST_F(Marshal, ObjectFieldsOfRecordsAndVariantArraysUseTheRecord) {
  TRecord.RecordType = new TKeRecordType{{&TU8, &TResource}};
  TKeValue* R = Make(TRecord);
  R->Block->Items()[0]->U8 = 9;
  R->Block->Items()[1]->Res.Data = GOther;
  ASSERT_TRUE(Call(std::nullopt, Code(MoveObject), kest::cvCdecl, {{R, true}}, nullptr, &kObjects));
  EXPECT_EQ(R->Block->Items()[0]->U8, 10);
  EXPECT_EQ(R->Block->Items()[1]->Res.Data, GOther + 1);
  // The test filled in only Data, so the proc must have come from the record's conversions.
  EXPECT_EQ(GetResourceProc(R->Block->Items()[1]), ObjectProc);

  TVariants.ElementType = &TVariant;
  TKeValue* A = Make(TVariants);
  ASSERT_TRUE(SetArrayLength(E.MemoryManager(), A, 1));
  TKeValue* Content = A->Block->Items()[0]->Content;
  // The variant's content must become a resource before Res is written.
  ASSERT_TRUE(ChangeValueType(E.MemoryManager(), Content, &TResource));
  Content->Res.Data = &GSelf;
  TKeValue* Result = Make(TS32);
  TKeTypeRec TIntPtr{btS64};
  // A 64-bit result holds the whole address that FirstObject returns; the 32-bit Result is enough
  // for the -1 below.
  TKeValue* Wide = Make(TIntPtr);
  ASSERT_TRUE(Call(std::nullopt, Code(FirstObject), kest::cvCdecl, {{A, false}}, Wide, &kObjects));
  EXPECT_EQ(Wide->S64, reinterpret_cast<intptr_t>(&GSelf));
  ASSERT_TRUE(Call(std::nullopt, Code(FirstObject), kest::cvCdecl, {{A, false}}, Result, nullptr));
  EXPECT_EQ(Result->S32, -1);  // without the record an object has no form: a zero entry
}

// Each row breaks one rule and must answer false. Every row but the one without an address points
// at Untouched, so the counter shows whether a refusal came too late, after the routine had run.
TEST_F(Marshal, RefusesWhatItCannotConvertWithoutCalling) {
  TKeValue* Int = Make(TS32);
  TKeValue* Obj = Object(&GSelf);
  TKeValue* Ptr = Make(TPointer);
  TKeValue* PChr = Make(TPChar);
  TKeValue* Ret = Make(TReturn);
  TRecord.RecordType = new TKeRecordType{{&TU8}};
  TKeValue* Rec = Make(TRecord);
  // A second record type, because the plain one holds just a byte and needs no object conversion.
  TKeTypeRec TObjRec{btRecord};
  TObjRec.RecordType = new TKeRecordType{{&TU8, &TResource}};
  TKeValue* RecWithObject = Make(TObjRec);
  TKeValue* ObjResult = Make(TResource);
  void* const Fn = Code(Untouched);
  struct {
    const char* What;
    void* Code;
    uint8_t Convention;
    std::vector<TKestArg> Args;
    TKeValue* Result;
    const TKestMarshal* M;
  } const Cases[] = {
      {"no address", nullptr, kest::cvCdecl, {}, Int, nullptr},
      {"unknown convention", Fn, 4, {}, Int, nullptr},
      {"object argument without record", Fn, kest::cvCdecl, {{Obj, false}}, Int, nullptr},
      {"var object without record", Fn, kest::cvCdecl, {{Obj, true}}, Int, nullptr},
      {"object field without record", Fn, kest::cvCdecl, {{RecWithObject, false}}, Int, nullptr},
      {"object result without record", Fn, kest::cvCdecl, {}, ObjResult, nullptr},
      {"object result, record without result conversion", Fn, kest::cvCdecl, {}, ObjResult, &kMethods},
      {"object, conversion of 17 bytes", Fn, kest::cvCdecl, {{Obj, false}}, Int, &kTooLong},
      {"pointer argument", Fn, kest::cvCdecl, {{Ptr, false}}, Int, nullptr},
      {"var PChar", Fn, kest::cvCdecl, {{PChr, true}}, Int, nullptr},
      {"var pointer", Fn, kest::cvCdecl, {{Ptr, true}}, Int, nullptr},
      {"return info", Fn, kest::cvCdecl, {{Ret, false}}, Int, nullptr},
      {"missing value", Fn, kest::cvCdecl, {{nullptr, false}}, Int, nullptr},
      {"record result", Fn, kest::cvCdecl, {}, Rec, nullptr},
      {"pointer result", Fn, kest::cvCdecl, {}, Ptr, nullptr},
  };
  for (const auto& C : Cases) {
    EXPECT_FALSE(kest::MarshalCall(&E, std::nullopt, C.Code, C.Convention, C.Args, C.Result, C.M)) << C.What;
    EXPECT_EQ(GUntouchedCalls, 0) << C.What << ": called";
  }
}

TEST_F(Marshal, PointerFieldsContributeTheirTargets) {
  // The third field is left unset, so its word in the image must be null; ChangePointed confirms
  // that by setting Tag to 1 rather than 2.
  TRecord.RecordType = new TKeRecordType{{&TU8, &TPointer, &TPointer}};
  TKeValue* R = Make(TRecord);
  TKeValue* Target = S32(4);
  R->Block->Items()[0]->U8 = 7;
  R->Block->Items()[1]->Target = Target;
  ++Target->RefCount;  // the pointer's hold, dropped when the record goes
  ASSERT_TRUE(Call(std::nullopt, Code(ChangePointed), kest::cvCdecl, {{R, true}}, nullptr, nullptr));
  // The new value is read from the Longint the field points to, which shows that the image was
  // copied back through the pointer.
  EXPECT_EQ(Target->S32, 47);
  EXPECT_EQ(R->Block->Items()[0]->U8, 1);
}

TEST_F(Marshal, RecordsPointingAtThemselvesFailInsteadOfGrowingForever) {
  TRecord.RecordType = new TKeRecordType{{&TU8, &TPointer}};
  TKeValue* R = Make(TRecord);
  TKeValue* Field = R->Block->Items()[1];
  // R's second field now points at R, so replacing pointers by their targets would never end. The
  // call has to fail before Untouched runs.
  Field->Target = R;
  // Counts the field's hold on R by hand; the two lines at the end undo link and count together.
  ++R->RefCount;
  EXPECT_FALSE(Call(std::nullopt, Code(Untouched), kest::cvCdecl, {{R, false}}, nullptr, nullptr));
  EXPECT_EQ(GUntouchedCalls, 0);
  Field->Target = nullptr;  // break the cycle before the fixture destroys R
  --R->RefCount;
}

TEST_F(Marshal, StackCallsCheckTheStackHeight) {
  TKeList Stack;
  Stack.Add(S32(1));  // the only entry: a parameter
  EXPECT_FALSE(kest::MarshalStackCall(&E, &Stack, std::nullopt, Code(Untouched), kest::cvCdecl, "", 0, nullptr));
  // The explicit lengths keep the zero bytes, at which a string_view built from the literal alone
  // would stop.
  EXPECT_FALSE(kest::MarshalStackCall(&E, &Stack, std::nullopt, Code(Untouched), kest::cvCdecl,
                                      std::string_view("\0\0", 2), 1, nullptr));
  EXPECT_FALSE(kest::MarshalStackCall(&E, &Stack, std::nullopt, Code(Untouched), kest::cvCdecl,
                                      std::string_view("\1\0", 2), 0, nullptr));
  // Starts at 0, so the final 1 can only come from the call. It also shows that the refused calls
  // above never reached Untouched.
  TKeValue* Result = S32(0);
  Stack.Add(Result);
  EXPECT_TRUE(kest::MarshalStackCall(&E, &Stack, std::nullopt, Code(Untouched), kest::cvCdecl,
                                     std::string_view("\1", 1), 0, nullptr));
  EXPECT_EQ(Result->S32, 1);
}

}  // namespace
