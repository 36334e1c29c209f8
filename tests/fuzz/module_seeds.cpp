/*
 * Assembles three small modules with the kasm builder and returns their bytes as fuzz seeds. Each
 * seed function adds types first, since variables are declared by type number, then chains
 * instructions onto procedures, names one as main and builds. Two seeds finish on a deliberate
 * runtime error, while the third raises its errors inside try blocks.
 */
#include "tests/fuzz/module_seeds.h"

#include "tests/support/kasm.h"

namespace kest {

using namespace kasm;

namespace {

// Arithmetic, comparisons, jumps and flags on globals of every numeric type.
std::string ArithmeticSeed() {
  Module M;
  uint32_t U8 = M.AddType(btU8), S16 = M.AddType(btS16), S32 = M.AddType(btS32), U32 = M.AddType(btU32);
  uint32_t S64 = M.AddType(btS64), Dbl = M.AddType(btDouble), Ext = M.AddType(btExtended);
  uint32_t A = M.AddVar(S32), B = M.AddVar(U8), C = M.AddVar(S64), D = M.AddVar(Dbl), E = M.AddVar(Ext);
  uint32_t F = M.AddVar(U32), G = M.AddVar(S16);
  Proc& P = M.AddProc();
  // A drops by one before it is tested against 0, so from 10 the loop body runs ten times. Compare
  // overwrites F, which means the xor and not before it serve only to execute those instructions.
  P.Assign(Var(A), ConstS32(S32, 10))
      .Label("loop")
      .Calc(coSub, Var(A), ConstS32(S32, 1))
      .Calc(coMul, Var(B), ConstU8(U8, 3))
      .Calc(coAdd, Var(C), ConstS64(S64, 1LL << 40))
      .Calc(coDiv, Var(D), ConstDouble(Dbl, 1.5))
      .Calc(coAdd, Var(E), ConstExtended(Ext, 2.25L))
      .Calc(coShl, Var(G), ConstS16(S16, 3))
      .Calc(coXor, Var(F), Var(A))
      .Not(Var(F))
      .Minus(Var(G))
      .Compare(cmGT, Var(F), Var(A), ConstS32(S32, 0))
      .SetFlag(Var(F), 0)
      .FlagGoto("loop")
      .Calc(coDiv, Var(A), ConstS32(S32, 0))  // raises: no handler
      .Ret();
  M.SetMain(P.No());
  return M.Build();
}

// Strings, records, arrays, pointers, variants and element operands.
std::string ContainerSeed() {
  Module M;
  uint32_t S32 = M.AddType(btS32), Str = M.AddType(btString), U8 = M.AddType(btU8);
  uint32_t Rec = M.AddRecord({S32, Str});
  uint32_t Arr = M.AddArray(S32);
  uint32_t Ptr = M.AddType(btPointer), Var_ = M.AddType(btVariant);
  uint32_t R = M.AddVar(Rec, "R"), A = M.AddVar(Arr), P = M.AddVar(Ptr), V = M.AddVar(Var_);
  uint32_t S = M.AddVar(Str), I = M.AddVar(S32);
  // RegisterFuzzRoutines binds a host routine under this same name, which lets the call resolve in
  // a fuzz run.
  uint32_t Writeln = M.AddExternal("WRITELN");
  Proc& Main = M.AddProc();
  // S becomes "abc" and is copied into field 1 of R; R then makes a round trip through the variant
  // V. P points at that same field, so the assignment through it replaces "abc" there but leaves S
  // alone. The string pushed afterwards is Writeln's argument.
  Main.Assign(Var(S), ConstStr(Str, "ab"))
      .Calc(coAdd, Var(S), ConstU8(U8, 'c'))
      .Assign(Elem(R, 1), Var(S))
      .Assign(Elem(R, 0), ConstS32(S32, 7))
      .Assign(Var(V), Var(R))
      .Assign(Var(R), Var(V))
      .SetPointer(Var(P), Elem(R, 1))
      .Assign(Var(P), ConstStr(Str, "via pointer"))
      .PushType(Str)
      .Assign(Local(1), Var(S))
      .Call(Writeln)
      .Pop()
      .Assign(Var(I), ConstS32(S32, 1))
      .Assign(ElemVar(A, I), ConstS32(S32, 5))  // array has no length: out of range
      .Ret();
  M.SetMain(Main.No());
  return M.Build();
}

// Script calls with parameters and results, CALLVAR, SETSTACKTYPE and the
// try forms, including an error inside a called procedure.
std::string CallAndTrySeed() {
  Module M;
  uint32_t S32 = M.AddType(btS32), Var_ = M.AddType(btVariant);
  uint32_t G = M.AddVar(S32), PV = M.AddVar(S32);
  // Main, Sq and Boom are references held while more procedures are added, so AddProc must not
  // move the earlier ones.
  Proc& Main = M.AddProc();
  Proc& Sq = M.AddProc();  // function Sq(x): result at j=1, x at j=2
  Proc& Boom = M.AddProc();
  // The caller pushes the argument first and the result variable G second, so Param(1) is G. The
  // local starts as a variant and is retyped to S32 before use; with x = 12 it holds 12, then 144,
  // which is copied to G.
  Sq.PushType(Var_)
      .SetStackType(S32, 1)
      .Assign(Local(1), Param(2))
      .Calc(coMul, Local(1), Param(2))
      .Assign(Param(1), Local(1))
      .Ret();
  Boom.Calc(coDiv, Var(G), ConstS32(S32, 0)).Ret();
  // PushTry takes the finally, except, second finally and end labels in that order, with an empty
  // string for a part that is absent. The four blocks cover finally alone, except alone around
  // Boom's error, except with a second finally, and finally with except. PV holds Boom's procedure
  // number for the indirect call, and the last body leaves through Ret instead of reaching its
  // EndTry.
  Main.PushTry("fin", "", "", "end1")
      .PushType(S32)
      .Assign(Local(1), ConstS32(S32, 12))
      .PushVar(Var(G))
      .Call(Sq.No())
      .Pop()
      .Pop()
      .EndTry(etBody)
      .Label("fin")
      .EndTry(etFinally)
      .Label("end1")
      .PushTry("", "exc", "", "end2")
      .Call(Boom.No())
      .EndTry(etBody)
      .Label("exc")
      .EndTry(etExcept)
      .Label("end2")
      .PushTry("", "exc3", "fin3", "end3")
      .Assign(Var(PV), ConstS32(S32, static_cast<int32_t>(Boom.No())))
      .CallVar(Var(PV))
      .EndTry(etBody)
      .Label("exc3")
      .EndTry(etExcept)
      .Label("fin3")
      .EndTry(etFinally2)
      .Label("end3")
      .PushTry("fin4", "exc4", "", "end4")
      .Ret()
      .EndTry(etBody)
      .Label("fin4")
      .EndTry(etFinally)
      .Label("exc4")
      .EndTry(etExcept)
      .Label("end4")
      .Ret();
  M.SetMain(Main.No());
  return M.Build();
}

}  // namespace

// The mutation test picks a seed by index modulo the size of this list, so it must not be empty.
std::vector<std::string> FuzzSeedModules() { return {ArithmeticSeed(), ContainerSeed(), CallAndTrySeed()}; }

}  // namespace kest
