// String appends in place.
//
// The compiler turns `S := S + X` into
//   PUSHTYPE String; ASSIGN T, S; <X>; CALC T + X; POP ...; ASSIGN S, T; POP
// so the temporary T shares S's string when CALC appends to it, and the
// append copies the whole string: building a string by appends would be
// quadratic. At load time every CALC of that shape is recorded with the S it
// feeds; when it runs and T's string is held by exactly T and S, S lets go of
// its reference first and the append happens in T's own buffer, which grows
// geometrically. Nothing can observe S in between: only the POPs of plain
// temporaries run before the ASSIGN gives S the result, and the site is not
// used while something watches each instruction.
//
// A chain `S := S + X + Y ...` puts more CALCs T + Y between the first and
// the ASSIGN. The first is a site when those read only string or character
// constants and variables; when it runs, each such variable must be a string
// or character cell other than S (and still on the stack at its CALC), so
// letting S go cannot change what it reads. The first CALC then makes room
// for all their bytes, so the later appends cannot fail with S let go.
//
// When code of its own computes a later operand (a call: `S := S + ',' +
// IntToStr(I)`), S cannot be let go before it runs: that code may read S,
// or fail and leave S to an exception handler. Such a chain has a start
// site, its first CALC, and an end site, its last. The start moves the
// temporary's reference to S's string into a chain record and gives the
// temporary a string of its own with just the operand; the CALCs in between
// append to that small string as usual; the end appends it and the last
// operand to the string put aside, in that string's own buffer when S is
// its only other holder (S lets go of it for the POPs before the ASSIGN, as
// above), else into a new string. Nothing but the chain's own CALCs names
// the temporary, so only they could see that it holds the tail alone. A
// record whose chain an error cut short stays until a later start finds it
// dead (its temporary gone from the stack) or Clear drops it; an end only
// uses the record of its own temporary, and every start first drops the
// records of its temporary, so a temporary made at the address of a dead
// one never finds the dead one's string.

#include <algorithm>

#include "exec/codewalk.h"
#include "exec/exec_internal.h"
#include "exec/interp_ops.h"

namespace kest::detail {

namespace {

// Bytes of the string or character constant operand at P, or -1.
int64_t ConstTextLength(const std::vector<uint8_t>& Code, const std::vector<std::unique_ptr<TKeTypeRec>>& Types,
                        uint32_t P) {
  if (P + 5 > Code.size() || Code[P] != okConst) return -1;
  const uint32_t T = ReadU32LE(Code.data() + P + 1);
  if (T >= Types.size()) return -1;
  switch (Types[T]->BaseType) {
    case btString:
    case btPChar: return P + 9 <= Code.size() ? int64_t(ReadU32LE(Code.data() + P + 5)) : -1;
    case btU8:
    case btS8: return 1;
    default: return -1;
  }
}

// A head shorter than this is copied the plain way: putting it aside would
// cost as much.
constexpr uint32_t kChainAsideFrom = 64;

// Whether the bytes of Code [From, To) hold the four-byte encoding of the
// variable reference T anywhere: an operand naming T, or a constant that
// happens to look like one (the chain is then left to the plain way).
bool Mentions(const std::vector<uint8_t>& Code, uint32_t From, uint32_t To, uint32_t T) {
  for (uint32_t P = From; P + 4 <= To; ++P)
    if (ReadU32LE(Code.data() + P) == T) return true;
  return false;
}

// The chain of calls starting with the CALC Starts[I] on T (see above): its
// target and the POPs before its ASSIGN, when the code up to the ASSIGN S, T is straight-line code that
// names T only in the chain's own CALCs, each of which adds an operand not
// naming T; Last is then the index of the last CALC in Starts.
bool FindChain(const TWalker& W, const std::vector<uint8_t>& Code, const std::vector<uint32_t>& Starts, size_t I,
               uint32_t T, uint32_t& Target, uint32_t& Pops, size_t& Last) {
  const uint32_t Head = Starts[I];
  if (Mentions(Code, Head + 7, Head + W.Length(Head), T)) return false;
  Last = 0;
  for (size_t J = I + 1; J < Starts.size(); ++J) {
    const uint32_t Q = Starts[J];
    const uint32_t End_ = Q + W.Length(Q);
    uint32_t U, D, From;
    switch (Code[Q]) {
      case opCALC:
        if (Code[Q + 1] == coAdd && W.VarRef(Q + 2, U) && U == T) {
          if (Mentions(Code, Q + 7, End_, T)) return false;
          Last = J;
          continue;
        }
        break;
      case opASSIGN:
        if (W.VarRef(Q + 1, D) && W.VarRef(Q + 6, From) && From == T) {
          if (Last == 0 || D == T) return false;
          for (size_t K = Last + 1; K < J; ++K)
            if (Code[Starts[K]] != opPOP) return false;
          Target = D;
          Pops = static_cast<uint32_t>(J - Last - 1);
          return true;
        }
        break;
      case opPUSH:
      case opPUSHVAR:
      case opPUSHTYPE:
      case opPOP:
      case opCALL:
      case opCALLVAR:
      case opCOMPARE:
      case opSETPOINTER:
      case opNOT:
      case opMINUS: break;
      default: return false;  // jumps, try frames, returns, stack slots replaced
    }
    if (Mentions(Code, Q + 1, End_, T)) return false;
  }
  return false;
}

}  // namespace

void TKeInterp::FindAppendSites() {
  Exec.FForms->AppendSites.assign(Exec.FProcs.size(), {});
  Exec.FForms->AppendTemps.clear();
  for (const auto& P : Exec.FProcs) {
    if (P->External) continue;
    const TWalker W(P->Code, Exec.FTypes);
    std::vector<uint32_t> Starts;
    for (uint32_t At = 0, N; At < P->Code.size() && (N = W.Length(At)); At += N) Starts.push_back(At);
    auto& Sites = Exec.FForms->AppendSites[P->ProcNo];
    std::vector<bool> InChain(Starts.size());  // later CALCs of a chain of calls
    for (size_t I = 0; I < Starts.size(); ++I) {
      const uint32_t At = Starts[I];
      uint32_t T, D, From;
      if (InChain[I] || P->Code[At] != opCALC || P->Code[At + 1] != coAdd || !W.VarRef(At + 2, T) || T < kFirstStackRef)
        continue;
      TKeAppendSite Site{At, 0, 0};
      Site.TempsFrom = static_cast<uint32_t>(Exec.FForms->AppendTemps.size());
      size_t J = I + 1;
      for (; J < Starts.size(); ++J) {
        const uint32_t Q = Starts[J];
        if (P->Code[Q] == opPOP) {
          ++Site.Pops;
          continue;
        }
        uint32_t U, Y;
        if (P->Code[Q] != opCALC || P->Code[Q + 1] != coAdd || !W.VarRef(Q + 2, U) || U != T) break;
        const uint32_t Operand = Q + 7;
        if (W.VarRef(Operand, Y)) {
          Exec.FForms->AppendTemps.push_back(Y);
          Exec.FForms->AppendTemps.push_back(Site.Pops);
          ++Site.TempsCount;
          continue;
        }
        const int64_t N = ConstTextLength(P->Code, Exec.FTypes, Operand);
        if (N < 0 || Site.Extra + uint64_t(N) > kMaxStrLength) break;
        Site.Extra += static_cast<uint32_t>(N);
      }
      if (J == Starts.size() || P->Code[Starts[J]] != opASSIGN || !W.VarRef(Starts[J] + 1, D) ||
          !W.VarRef(Starts[J] + 6, From) || From != T || D == T) {
        Exec.FForms->AppendTemps.resize(Site.TempsFrom);
        uint32_t Target, Pops;
        size_t Last;
        if (!FindChain(W, P->Code, Starts, I, T, Target, Pops, Last)) continue;
        for (size_t K = I + 1; K <= Last; ++K) {
          uint32_t U;
          if (P->Code[Starts[K]] == opCALC && W.VarRef(Starts[K] + 2, U) && U == T) InChain[K] = true;
        }
        TKeAppendSite Start{At, T, 0};
        Start.Kind = akChainStart;
        TKeAppendSite End{Starts[Last], Target, Pops};
        End.Kind = akChainEnd;
        Sites.push_back(Start);
        Sites.push_back(End);
        continue;
      }
      Site.Target = D;
      Sites.push_back(Site);
    }
    // An end comes after the sites found inside its chain.
    std::sort(Sites.begin(), Sites.end(),
              [](const TKeAppendSite& A, const TKeAppendSite& B) { return A.Position < B.Position; });
  }
}

void TKeInterp::DropAppendChains() {
  if (!Exec.FForms) return;
  for (const TKeAppendChain& C : Exec.FForms->AppendChains) KeStrRelease(C.Head);
  Exec.FForms->AppendChains.clear();
}

bool TKeInterp::AppendChain(const TKeAppendSite& Site, TKeValue* D, TKeValue* Src) {
  auto& Chains = Exec.FForms->AppendChains;
  const uint32_t Count = Exec.FStack.Count();
  auto* const* Items = reinterpret_cast<TKeValue* const*>(Exec.FStack.Data());
  const auto Dead = [&](const TKeAppendChain& C) { return C.Index >= Count || Items[C.Index] != C.Temp; };
  const auto DropAbove = [&](size_t Keep) {
    while (Chains.size() > Keep) {
      KeStrRelease(Chains.back().Head);
      Chains.pop_back();
    }
  };
  const bool Watched = Exec.FRunLineAlways || Exec.FOnRunLine;
  bool Ok = true;
  char Scratch;
  if (Site.Kind == akChainStart) {
    // D's statement starts: records at or above its stack slot belong to
    // chains that ended without their end, as do records of D itself.
    const uint32_t Index = Exec.FCurrStackBase + (Site.Target - kStackRefBias);
    if (Index >= Count || Items[Index] != D) return false;
    size_t Keep = Chains.size();
    while (Keep > 0 && (Chains[Keep - 1].Index >= Index || Dead(Chains[Keep - 1]))) --Keep;
    for (size_t K = Keep; K-- > 0;)
      if (Chains[K].Temp == D) {
        KeStrRelease(Chains[K].Head);
        Chains.erase(Chains.begin() + static_cast<ptrdiff_t>(K));
        --Keep;
      }
    DropAbove(Keep);
    TKeStr* Head = D->Str;
    if (Watched || !Head || Head->Length < kChainAsideFrom) return false;
    const std::string_view Tail = ValueToStringView(Src, Scratch, Ok);
    if (!Ok) return false;
    TKeStr* Own = nullptr;
    if (!KeStrTryAssign(Own, Tail)) return false;
    try {
      Chains.push_back({D, Index, Head});
    } catch (...) {
      KeStrRelease(Own);
      return false;
    }
    D->Str = Own;  // D's reference to the head is the record's now
    return true;
  }

  // The end: the record of D, if its start put the head aside.
  size_t K = Chains.size();
  while (K > 0 && (Chains[K - 1].Temp != D || Dead(Chains[K - 1]))) --K;
  if (K == 0) return false;
  TKeStr* Head = Chains[K - 1].Head;
  Chains[K - 1].Head = nullptr;
  DropAbove(K - 1);
  TKeStr* Own = D->Str;
  const std::string_view Collected = KeStrView(Own);
  std::string_view Tail = ValueToStringView(Src, Scratch, Ok);
  if (Ok && Head->Length >= Collected.size()) {
    // The head is the larger part: what was collected and the operand go
    // into its buffer, when it is held by the record alone or S can let go
    // of it for the POPs before the ASSIGN unseen (no hook, and the POPs
    // remove numbers and strings only).
    TKeValue* S = nullptr;
    if (RefValue(Site.Target, S) != ErNoError) S = nullptr;
    if (S && S->Base == btPointer) S = S->Target;
    bool LetGo = S && S != D && S->Base == btString && S->Str == Head && Head->RefCount == 1 && !Watched &&
                 Count >= Site.Pops + 1;
    for (uint32_t P = Count - Site.Pops; LetGo && P < Count; ++P)
      LetGo = Items[P] != D && (IsNumberBase(Items[P]->Base) || Items[P]->Base == btString);
    if (LetGo) {
      S->Str = nullptr;
      --Head->RefCount;
    }
    if (Head->RefCount == 0) {
      // Tail may view the head's own bytes (the operand is S), which move
      // when the buffer grows.
      const auto Bytes = reinterpret_cast<uintptr_t>(Head->Data());
      const auto At = reinterpret_cast<uintptr_t>(Tail.data());
      const bool Inside = At >= Bytes && At < Bytes + Head->Length;
      const size_t Offset = Inside ? At - Bytes : 0;
      if (KeStrTryAppend(Head, Collected, Tail.size())) {
        if (Inside) Tail = std::string_view(Head->Data() + Offset, Tail.size());
        KeStrTryAppend(Head, Tail);  // the room was made
        KeStrRelease(Own);
        D->Str = Head;
        return true;
      }
    }
    if (LetGo) S->Str = KeStrAddRef(Head);  // as it was
  }
  // Otherwise the head goes in front of what was collected, in the
  // temporary's own buffer: the bytes a plain append would have copied, and
  // no more memory. The operand is then appended the plain way.
  const size_t Before = Collected.size();
  if (KeStrTryAppend(Own, KeStrView(Head), Ok ? Tail.size() : 0)) {
    if (Own) std::rotate(Own->Data(), Own->Data() + Before, Own->Data() + Own->Length);
    KeStrRelease(Head);
    D->Str = Own;
    return false;
  }
  // No memory for the result: the failure the plain append would raise.
  // The temporary goes with the statement.
  KeStrRelease(Head);
  Exec.FForms->AppendRaised = true;
  Fail(erOutOfMemory);
  return true;
}

}  // namespace kest::detail
