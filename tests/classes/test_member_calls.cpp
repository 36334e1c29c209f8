// Member calls with values of every form a host entry takes: narrow and
// signed integers, doubles, strings, var integers, objects, hidden string
// and PChar results, more words than the registers hold, Extended values,
// host exceptions. Each form reaches the host as its C++ type says and
// comes back unchanged, whether the call is made straight from the values
// or through the marshaller.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "classes/kest_class_entry.h"
#include "classes/kest_class_runtime.h"
#include "hostlib/kest_hostlib.h"
#include "tests/classes/runtime_fixture.h"

namespace kest {

namespace {

using ctest::TClassHost;

int32_t Mix(TComponent*, int16_t W, uint8_t C, double D, const char* S, int32_t* N) {
  *N = *N * 10 + 7;
  return W * 1000 + C + static_cast<int32_t>(D * 4) + static_cast<int32_t>(std::strlen(S));
}
void Pair(TComponent* Self, int32_t A, const char* S, std::string* R) {
  *R = Self->Name() + ":" + S + std::to_string(A);
}
// Self and five integers and the hidden result: one word more than the
// integer registers.
void Join(TComponent*, int32_t A, int32_t B, int32_t C, int32_t D, int32_t E, std::string* R) {
  *R = std::to_string(A) + "," + std::to_string(B) + "," + std::to_string(C) + "," + std::to_string(D) + "," +
       std::to_string(E);
}
int32_t Sum6(TComponent*, int32_t A, int32_t B, int32_t C, int32_t D, int32_t E, int32_t F) {
  return A + B + C + D + E + F;
}
// More arguments than a call keeps inline.
int32_t Sum10(TComponent*, int32_t A, int32_t B, int32_t C, int32_t D, int32_t E, int32_t F, int32_t G, int32_t H,
              int32_t I, int32_t J) {
  return A + 2 * B + 3 * C + 4 * D + 5 * E + 6 * F + 7 * G + 8 * H + 9 * I + 10 * J;
}
long double Half(TComponent*, long double X) { return X / 2; }
double Scale(TComponent*, double A, int32_t K, double B) { return A * K + B; }
const char* TagLine(TComponent*) { return "label"; }
TComponent* Pick(TComponent* Self, TComponent* Other, int32_t Which) { return Which != 0 ? Other : Self; }
uint16_t Wide(TComponent*, uint16_t W) { return static_cast<uint16_t>(W + 1); }
// Bound by bare address, so the declaration's SmallInt and ShortInt reach
// whole 64-bit words, which show how they were extended.
int64_t Widened(TComponent*, int64_t W, int64_t B, uint64_t U) { return W * 1000 + B + static_cast<int64_t>(U >> 16); }
int32_t Throws(TComponent*, int32_t A) {
  if (A != 0) throw std::runtime_error("refused");
  return 1;
}

void DeclareProbes(TKestCompileTimeClassesImporter* Imp) {
  TKestCompileTimeClass* C = Imp->LookupClass("TCOMPONENT");
  ASSERT_NE(C, nullptr);
  for (const char* H : {
           "function MIX(W: SmallInt; C: Byte; D: Double; S: string; var N: Integer): Integer",
           "function PAIR(A: Integer; S: string): string",
           "function JOIN(A, B, C, D, E: Integer): string",
           "function SUM6(A, B, C, D, E, F: Integer): Integer",
           "function SUM10(A, B, C, D, E, F, G, H, I, J: Integer): Integer",
           "function HALF(X: Extended): Extended",
           "function SCALE(A: Double; K: Integer; B: Double): Double",
           "function TAGLINE: PChar",
           "function PICK(Other: TComponent; Which: Integer): TComponent",
           "function WIDE(W: Word): Word",
           "function THROWS(A: Integer): Integer",
           "function WIDENED(W: SmallInt; B: ShortInt; U: Word): Integer",
       })
    EXPECT_TRUE(C->AddMethod(H)) << H;
}

void BindProbes(TKestRuntimeClassImporter& Importer) {
  TKestRuntimeClass* C = Importer.FindClass("TCOMPONENT");
  ASSERT_NE(C, nullptr);
  C->BindMethod(HostEntry(&Mix), "MIX");
  C->BindMethod(HostEntry(&Pair), "PAIR");
  C->BindMethod(HostEntry(&Join), "JOIN");
  C->BindMethod(HostEntry(&Sum6), "SUM6");
  C->BindMethod(HostEntry(&Sum10), "SUM10");
  C->BindMethod(HostEntry(&Half), "HALF");
  C->BindMethod(HostEntry(&Scale), "SCALE");
  C->BindMethod(HostEntry(&TagLine), "TAGLINE");
  C->BindMethod(HostEntry(&Pick), "PICK");
  C->BindMethod(HostEntry(&Wide), "WIDE");
  C->BindMethod(HostEntry(&Throws), "THROWS");
  C->BindMethod(reinterpret_cast<void*>(&Widened), "WIDENED");
}

// Each line is called twice, so a call after the first one (made from what
// the first left) answers the same.
TEST(MemberCalls, EveryValueFormReachesTheHostAndComesBack) {
  TClassHost H;
  BindProbes(H.Importer);
  ASSERT_TRUE(H.Load(R"(
var
  C, Other: TComponent;
  N, I: Integer;
  X: Extended;
begin
  C := TComponent.Create(nil);
  C.Name := 'Probe';
  Other := TComponent.Create(nil);
  Other.Name := 'Other';
  for I := 1 to 2 do
  begin
    N := 4;
    Writeln(IntToStr(C.Mix(-300, 200, 2.5, 'abc', N)) + ' ' + IntToStr(N));
    Writeln(C.Pair(-12, 'xy'));
    Writeln(C.Join(1, -2, 3, -4, 5));
    Writeln(IntToStr(C.Sum6(1, 2, 3, 4, 5, -6)));
    Writeln(IntToStr(C.Sum10(1, 1, 1, 1, 1, 1, 1, 1, 1, -1)));
    X := C.Half(7);
    Writeln(FloatToStr(X));
    Writeln(FloatToStr(C.Scale(1.5, -3, 0.25)));
    Writeln(C.TagLine);
    Writeln(C.Pick(Other, 1).Name + ' ' + C.Pick(Other, 0).Name);
    Writeln(IntToStr(C.Wide(65535)) + ' ' + IntToStr(C.Wide(41)));
    Writeln(IntToStr(C.Throws(0)));
    Writeln(IntToStr(C.Widened(-300, -5, 65535)));
  end;
  Other.Free;
  C.Free;
end.
)",
                     nullptr, DeclareProbes));
  ASSERT_EQ(H.Run(), ErNoError) << H.Exec.ExceptionParam();
  const std::string Round =
      "-299787 47\n"
      "Probe:xy-12\n"
      "1,-2,3,-4,5\n"
      "9\n"
      "35\n"
      "3.500000000000\n"
      "-4.250000000000\n"
      "label\n"
      "Other Probe\n"
      "0 42\n"
      "1\n"
      "-300005\n";
  EXPECT_EQ(H.Output, Round + Round);
}

// A host exception and a freed or nil object fail the call with
// erCouldNotCallProc, which the script can catch; a call refused before
// the host runs leaves the destination alone.
TEST(MemberCalls, FailuresOfDirectCallsAreCatchable) {
  TClassHost H;
  BindProbes(H.Importer);
  ASSERT_TRUE(H.Load(R"(
var
  C, D: TComponent;
  R: Integer;
  S: string;
begin
  C := TComponent.Create(nil);
  try
    R := C.Throws(1);
    Writeln('not thrown ' + IntToStr(R));
  except
    Writeln('thrown');
  end;
  D := TComponent.Create(nil);
  D.Free;
  S := 'kept';
  try
    S := D.Pair(1, 'x');
  except
    Writeln('freed ' + S);
  end;
  D := nil;
  try
    Writeln(IntToStr(C.Pick(D, 1).Tag));
  except
    Writeln('nil result refused');
  end;
  C.Free;
end.
)",
                     nullptr, DeclareProbes));
  ASSERT_EQ(H.Run(), ErNoError) << H.Exec.ExceptionParam();
  EXPECT_EQ(H.Output, "thrown\nfreed kept\nnil result refused\n");
}

// One importer serves two executors: each module's entries are bound for
// its own executor, so clearing or reloading one leaves the other's calls
// working.
TEST(MemberCalls, ExecutorsSharingAnImporterKeepTheirOwnBindings) {
  TClassHost A;
  BindProbes(A.Importer);
  TClassHost B(A.Importer);
  const std::string Source = R"(
var C: TComponent; S: TStringList;
begin
  C := TComponent.Create(nil);
  C.Name := 'Shared';
  S := TStringList.Create;
  S.Add(C.Pair(S.Count, 'n'));
  Writeln(S.Strings[0] + ' ' + IntToStr(C.Tag));
  S.Free;
  C.Free;
end.
)";
  ASSERT_TRUE(A.Load(Source, nullptr, DeclareProbes));
  ASSERT_TRUE(B.Load(Source, nullptr, DeclareProbes));
  EXPECT_EQ(A.Run(), ErNoError);
  A.Exec.Clear();
  EXPECT_EQ(B.Run(), ErNoError);
  ASSERT_TRUE(A.Load("var C: TComponent; begin C := TComponent.Create(nil); C.Tag := 3; Writeln(IntToStr(C.Tag)); end.",
                     nullptr, DeclareProbes));
  EXPECT_EQ(A.Run(), ErNoError);
  EXPECT_EQ(B.Run(), ErNoError);
  EXPECT_EQ(A.Output, "Shared:n0 0\n3\n");
  EXPECT_EQ(B.Output, "Shared:n0 0\nShared:n0 0\n");
}

}  // namespace

}  // namespace kest
