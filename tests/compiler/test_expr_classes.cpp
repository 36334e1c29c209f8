// Member access, constructors, nil and comparison of host classes through
// the class adapter, with a small adapter over host routines: objects are
// handles (U32) into a table of integers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/compiler/expr_fixture.h"

using namespace kest;

namespace {

// Names the adapter hands out, by member.
struct TMemberProcs {
  const char* Name;
  const char* Proc;
};

// Member access takes two steps: a Find method turns a name into a member token, and a Get method
// later turns the token into a procedure number. The token is the address of a string literal,
// which stays valid for the whole run and can be read back as the name.
class TTestClass : public TKestExternalClass {
 public:
  explicit TTestClass(TKestPascalCompiler* C) : TKestExternalClass(C) {}
  uint32_t GetValueType() override { return ptLongWord; }
  bool FindConstructor(const std::string& Name, TKestClassMember& M) override { return Find(Name, "CREATE", M); }
  bool GetConstructorProc(TKestClassMember M, uint32_t& P) override { return Entry(M, P); }
  bool FindMethod(const std::string& Name, TKestClassMember& M) override { return Find(Name, "SUM", M); }
  bool GetMethodProc(TKestClassMember M, uint32_t& P) override { return Entry(M, P); }
  bool FindProperty(const std::string& Name, TKestClassMember& M) override {
    return Find(Name, "X", M) || Find(Name, "ITEM", M);
  }
  bool GetPropertyTypes(TKestClassMember M, std::string& Types) override {
    // The property's own type comes first and its index types follow: X is a Longint (6), and ITEM
    // is a Longint with one Longint index.
    Types = std::string(static_cast<const char*>(M)) == "X" ? "6" : "6 6";
    return true;
  }
  bool GetPropertyReadProc(TKestClassMember M, uint32_t& P) override {
    return Named(std::string(static_cast<const char*>(M)) == "X" ? "TOBJ_GETX" : "TOBJ_GETITEM", P);
  }
  bool GetPropertyWriteProc(TKestClassMember M, uint32_t& P) override {
    // Nothing is offered for ITEM, which makes it read-only; assigning to it is the first case in
    // MemberErrors.
    return std::string(static_cast<const char*>(M)) == "X" && Named("TOBJ_SETX", P);
  }
  bool AcceptsClass(TKestExternalClass* Other) override { return Other == this; }
  bool GetNilProc(uint32_t, uint32_t& P) override { return Named("TOBJ_NIL", P); }
  bool GetCompareProc(uint32_t, uint32_t& P) override { return Named("TOBJ_EQ", P); }

 private:
  static bool Find(const std::string& Name, const char* Want, TKestClassMember& M) {
    if (Name != Want) return false;
    // The cast is there because the token type can't hold a pointer to const. Nothing writes
    // through it.
    M = const_cast<char*>(Want);
    return true;
  }
  bool Entry(TKestClassMember M, uint32_t& P) {
    const std::string N = static_cast<const char*>(M);
    // FindConstructor and FindMethod hand out just these two tokens, so anything other than CREATE
    // is SUM.
    return Named(N == "CREATE" ? "TOBJ_CREATE" : "TOBJ_SUM", P);
  }
  // The procedure entry of a registered routine, made on first request.
  bool Named(const std::string& Name, uint32_t& P) {
    // Looking the routine up at first use lets the adapter be attached before the routines are
    // registered, which DeclareClass depends on. The map makes later uses of a member share one
    // entry.
    auto It = FEntries.find(Name);
    if (It != FEntries.end()) {
      P = It->second;
      return true;
    }
    for (uint32_t I = 0; I < FCompiler->RegProcCount(); ++I) {
      TKestRegProc* R = FCompiler->RegProc(I);
      if (R->Name != Name) continue;
      TKestExternalEntry* E;
      const int32_t No = FCompiler->AddExternalEntry(E);
      E->RegProc = R;
      FCompiler->UseDeclTypes(R->Decl);
      P = FEntries[Name] = static_cast<uint32_t>(No);
      return true;
    }
    return false;
  }
  std::map<std::string, uint32_t> FEntries;
};

// The names have to match those the adapter asks for. Create receives a class number ahead of its
// written argument, and the methods receive the object first.
const char* const kClassRoutines[] = {
    "function TOBJ_CREATE(cls: Longword; start: Integer): TOBJ;",
    "function TOBJ_SUM(self: TOBJ; a, b: Integer): Integer;",
    "function TOBJ_GETX(self: TOBJ): Integer;",
    "procedure TOBJ_SETX(self: TOBJ; v: Integer);",
    "function TOBJ_GETITEM(self: TOBJ; i: Integer): Integer;",
    "procedure TOBJ_NIL(var o: TOBJ);",
    "function TOBJ_EQ(a, b: TOBJ): Boolean;",
};

void DeclareClass(TKestPascalCompiler& C) {
  C.FOnUses = [](TKestPascalCompiler* Sender, const std::string& Name) {
    if (Name != "SYSTEM" || !RegisterStandardDeclarations(*Sender)) return false;
    Sender->AddFunction("procedure Writeln(s: string);");
    // The type must exist before the loop below, since AddFunction refuses a header that names an
    // unknown type and these name TOBJ.
    Sender->AddType("TOBJ", btClass)->SetClassAdapter(new TTestClass(Sender));
    for (const char* R : kClassRoutines)
      if (Sender->AddFunction(R) == nullptr) return false;
    return true;
  };
}

std::vector<int32_t> GObjects;  // X of each object; handle = index + 1

// Host routines: the result reference is on top of a function's arguments.
bool Create(TKestExec*, TKeProcRec*, TKeList*, TKeList* S) {
  // The first argument lies nearest the top: the result is at Count - 1, cls at Count - 2 and
  // start at Count - 3. The handle is the table's size after the push, so the first object gets 1
  // and 0 stays free for nil.
  GObjects.push_back(GetInt(S, S->Count() - 3));
  SetInt(S, S->Count() - 1, static_cast<int32_t>(GObjects.size()));
  return true;
}
// FromTop is 2 for functions, where the result lies above the object, and 1 for procedures. Handle
// 0 wraps to a huge index, on which at() throws instead of reading outside the table.
int32_t& X(TKeList* S, uint32_t FromTop) { return GObjects.at(GetUInt(S, S->Count() - FromTop) - 1); }
bool Sum(TKestExec*, TKeProcRec*, TKeList*, TKeList* S) {
  // The weight of 10 on b exposes swapped arguments: with X = 7, Sum(1, 2) gives 7 + 1 + 20 = 28,
  // while the reverse order would give 19.
  SetInt(S, S->Count() - 1, X(S, 2) + GetInt(S, S->Count() - 3) + 10 * GetInt(S, S->Count() - 4));
  return true;
}
bool GetX(TKestExec*, TKeProcRec*, TKeList*, TKeList* S) {
  SetInt(S, S->Count() - 1, X(S, 2));
  return true;
}
bool SetX(TKestExec*, TKeProcRec*, TKeList*, TKeList* S) {
  X(S, 1) = GetInt(S, S->Count() - 2);
  return true;
}
bool GetItem(TKestExec*, TKeProcRec*, TKeList*, TKeList* S) {
  SetInt(S, S->Count() - 1, X(S, 2) * GetInt(S, S->Count() - 3));
  return true;
}
bool Nil(TKestExec*, TKeProcRec*, TKeList*, TKeList* S) {
  SetInt(S, S->Count() - 1, 0);
  return true;
}
bool Eq(TKestExec*, TKeProcRec*, TKeList*, TKeList* S) {
  // Compares the handles, not the integers behind them, so two objects with equal X still differ.
  SetInt(S, S->Count() - 1, GetUInt(S, S->Count() - 2) == GetUInt(S, S->Count() - 3));
  return true;
}

etest::TRun RunClassScript(const std::string& Text) {
  etest::TRun R;
  TKestPascalCompiler C;
  DeclareClass(C);
  R.Compiled = C.Compile(Text);
  // 255 stands for no error found yet. The loop below uses it to keep the first error and pass
  // over later ones.
  R.Error.Code = 255;
  for (uint32_t I = 0; I < C.MessageCount(); ++I)
    if (C.GetMessage(I)->MessageType == mtError && R.Error.Code == 255) R.Error = *C.GetMessage(I);
  if (!R.Compiled) return R;
  C.GetOutput(R.Module);
  // The table is global, so objects of an earlier script have to go, or handles would not start at
  // 1 again.
  GObjects.clear();
  TKestExec E;
  E.SetUserData(&R.Output);
  E.RegisterFunctionName("WRITELN", etest::HostWriteln);
  const std::pair<const char*, TKestProc> Host[] = {
      {"TOBJ_CREATE", Create},   {"TOBJ_SUM", Sum}, {"TOBJ_GETX", GetX}, {"TOBJ_SETX", SetX},
      {"TOBJ_GETITEM", GetItem}, {"TOBJ_NIL", Nil}, {"TOBJ_EQ", Eq}};
  // The host routines are registered under their script names before LoadData, so that the
  // module's imports can be found.
  for (const auto& H : Host) E.RegisterFunctionName(H.first, H.second);
  RegisterStandardLibrary(E);
  EXPECT_TRUE(E.LoadData(R.Module));
  E.RunScript();
  R.RunError = E.ExceptionCode();
  return R;
}

TEST(ExpressionClasses, ConstructorsMethodsPropertiesNilAndComparison) {
  const etest::TRun R = RunClassScript(
      "var o, p: TOBJ;\n"
      "begin\n"
      "  o := TOBJ.Create(5);\n"
      "  Writeln(IntToStr(o.X));\n"
      "  o.X := 7;\n"
      "  Writeln(IntToStr(o.Sum(1, 2)) + ' ' + IntToStr(o.Item[3]) + ' ' + IntToStr(o.X + 1));\n"
      "  p := o;\n"
      "  if p = o then Writeln('same');\n"
      "  p := nil;\n"
      "  if p <> o then Writeln('differ');\n"
      "  o.Sum(0, 0);\n"
      "  TOBJ.Create(9);\n"  // a constructor as a statement: the result is dropped
      "end.");
  ASSERT_TRUE(R.Compiled) << MessageToString(R.Error) << " at " << R.Error.Position;
  EXPECT_EQ(R.RunError, ErNoError);
  EXPECT_EQ(R.Output, "5\n28 21 8\nsame\ndiffer\n");
  // Two constructor calls make two objects: Create(5) and the dropped Create(9). Assigning o to p
  // copies the handle, and nil just clears p.
  EXPECT_EQ(GObjects.size(), 2u);
}

// These scripts must fail to compile, so none of them runs. The last case shows that a property
// can't be passed to a var parameter even though it is writable, because it is no variable; the
// error names the object O.
TEST(ExpressionClasses, MemberErrors) {
  const struct {
    const char* Text;
    uint8_t Code;
    const char* Param;
  } Cases[] = {
      {"var o: TOBJ; begin o.Item[1] := 5; end.", ceReadOnlyProperty, ""},
      {"var o: TOBJ; i: Integer; begin i := o.Item; end.", ceOpenBlockExpected, ""},
      {"var o: TOBJ; i: Integer; begin i := o.Item[1; end.", ceCloseBlockExpected, ""},
      {"var o: TOBJ; i: Integer; begin i := o.Nope; end.", ceUnknownIdentifier, "NOPE"},
      {"var o: TOBJ; begin o := TOBJ.Make; end.", ceUnknownIdentifier, "MAKE"},
      {"var o: TOBJ; begin o.; end.", ceIdentifierExpected, ""},
      {"var o: TOBJ; i: Integer; begin o := i; end.", ceTypeMismatch, ""},
      {"var o: TOBJ; procedure V(var X: Integer); begin end; begin V(o.X); end.", ceVariableExpected, "O"},
  };
  for (const auto& K : Cases) {
    const etest::TRun R = RunClassScript(K.Text);
    EXPECT_FALSE(R.Compiled) << K.Text;
    EXPECT_EQ(R.Error.Code, K.Code) << K.Text << ": " << MessageToString(R.Error);
    EXPECT_EQ(R.Error.Param, K.Param) << K.Text;
  }
}

}  // namespace
