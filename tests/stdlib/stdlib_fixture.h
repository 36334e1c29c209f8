// Direct calls of the standard library's routines on a hand-built stack.
//
// The fixture registers the library on an executor and loads a module that
// imports every run-time name, so each routine is reached exactly as a
// script reaches it: through the procedure record the loader bound. A call
// lays out its stack as the interpreter does (a caller's entry below, then
// the arguments last first, then the result slot) and leaves the error state
// on the executor to inspect. The executor is loaded but not running, so a
// raised error is only recorded.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exec/kest_exec.h"

namespace kest {

class StdlibTest : public ::testing::Test {
 public:
  StdlibTest();
  ~StdlibTest() override;

  // Calls the routine imported as Name with Args (first argument first) and,
  // when Result is not null, that result slot. Answers the routine's answer.
  bool Call(const std::string& Name, std::initializer_list<TKeValue*> Args, TKeValue* Result = nullptr);
  // As Call, without clearing the error state first.
  bool Invoke(const std::string& Name, std::initializer_list<TKeValue*> Args, TKeValue* Result = nullptr);
  // The bound procedure record of Name (fails the test when absent).
  TKeProcRec* Proc(const std::string& Name);

  // Values owned by the fixture (destroyed with it).
  TKeValue* Make(TKeTypeRec& Type);
  TKeValue* Str(std::string_view S);
  TKeValue* PChar(std::string_view S);
  TKeValue* S32(int32_t V);
  TKeValue* U8(uint8_t V);
  TKeValue* S64(int64_t V);
  TKeValue* Ext(long double V);
  TKeValue* Dbl(double V);
  TKeValue* Var();                     // a Variant holding nothing
  TKeValue* VarOf(TKeValue* Content);  // a Variant holding a copy of Content
  TKeValue* ArrayOf(uint32_t Length);  // an array of S32 of that length
  TKeValue* Record();                  // a record of S32 and String

  // Reading results.
  static std::string Text(const TKeValue* V) { return std::string(KeStrView(V->Str)); }
  static long double Real(const TKeValue* V) { return GetExtended(V); }

  // Calls a function taking one string argument; answers its string result.
  std::string StrFn(const std::string& Name, std::initializer_list<TKeValue*> Args);
  // The same for an S32 result.
  int32_t IntFn(const std::string& Name, std::initializer_list<TKeValue*> Args);

  // The error state, cleared before every Call.
  TKeException Code() const { return E.ExceptionCode(); }
  const std::string& Param() const { return E.ExceptionParam(); }
  // True when the last call raised erCustomError with Text.
  bool RaisedCustom(std::string_view Text) const { return Code() == erCustomError && Param() == Text; }

  TKestExec E;
  TKeTypeRec TU8{btU8}, TS8{btS8}, TU16{btU16}, TS16{btS16}, TU32{btU32}, TS32{btS32}, TS64{btS64};
  TKeTypeRec TSingle{btSingle}, TDouble{btDouble}, TExtended{btExtended};
  TKeTypeRec TString{btString}, TPChar{btPChar}, TVariant{btVariant}, TPointer{btPointer};
  TKeTypeRec TResource{btResourcePointer}, TArray{btArray}, TRecord{btRecord};

 private:
  std::map<std::string, uint32_t> FProcNo;
  std::vector<TKeValue*> FValues;
  TKeValue* FCallerEntry = nullptr;
};

}  // namespace kest
