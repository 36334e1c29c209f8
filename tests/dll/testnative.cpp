// The native library the DLL bridge tests call: one routine per argument and
// result form, written as a C library would be (C names, C types), plus a
// few C++ routines for the forms only C++ code can take (std::string
// results, exceptions).
//
// Texts returned through pointers live in static buffers until the next
// call, which is all the bridge needs: it copies them before it returns.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "hostlib/kest_hostvariant.h"

using namespace kest;

using kest::THostVarArray;
using kest::THostVarBound;
using kest::THostVariant;
using kest::TOpenArrayConst;

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int32_t GCalls = 0;
std::string GText;  // backs every returned or stored text

const char* Keep(std::string S) {
  GText = std::move(S);
  return GText.c_str();
}

std::string Num(long double X) {
  char B[64];
  std::snprintf(B, sizeof B, "%.21Lg", X);
  return B;
}

}  // namespace

// ---- Calls and counting -----------------------------------------------------------

EXPORT int32_t tn_calls() { return GCalls; }
EXPORT void tn_reset() { GCalls = 0; }
// Counts its calls; declared by scripts with argument or result types the
// bridge refuses, so a call that reached it shows up in tn_calls.
EXPORT int32_t tn_counted() { return ++GCalls; }
EXPORT void tn_nothing() {}

// ---- Integers -------------------------------------------------------------------------

// Each answers its argument widened, so signed arguments show their sign.
EXPORT int32_t tn_s8(int8_t X) { return X; }
EXPORT int32_t tn_u8(uint8_t X) { return X; }
EXPORT int32_t tn_s16(int16_t X) { return X; }
EXPORT int32_t tn_u16(uint16_t X) { return X; }
EXPORT int64_t tn_u32(uint32_t X) { return X; }
EXPORT int64_t tn_s32(int32_t X) { return X; }
EXPORT int64_t tn_s64(int64_t X) { return X; }
// Results of each width.
EXPORT int8_t tn_neg_s8(int8_t X) { return static_cast<int8_t>(-X); }
EXPORT uint8_t tn_inc_u8(uint8_t X) { return static_cast<uint8_t>(X + 1); }
EXPORT int16_t tn_neg_s16(int16_t X) { return static_cast<int16_t>(-X); }
EXPORT uint16_t tn_inc_u16(uint16_t X) { return static_cast<uint16_t>(X + 1); }
EXPORT uint32_t tn_inc_u32(uint32_t X) { return X + 1; }
EXPORT int32_t tn_neg_s32(int32_t X) { return -X; }
EXPORT int64_t tn_mul_s64(int64_t A, int64_t B) { return A * B; }
// By reference: every width incremented, in place.
EXPORT void tn_inc_refs(uint8_t* A, int8_t* B, uint16_t* C, int16_t* D, uint32_t* E, int32_t* F, int64_t* G) {
  ++*A;
  ++*B;
  ++*C;
  ++*D;
  ++*E;
  ++*F;
  ++*G;
}
EXPORT void tn_swap(int32_t* A, int32_t* B) {
  const int32_t T = *A;
  *A = *B;
  *B = T;
}
EXPORT void tn_set_bool(bool* B, uint32_t To) { *B = To != 0; }
EXPORT uint32_t tn_is_odd(int32_t X) { return (X & 1) != 0; }

// More integer arguments than the six integer registers, with mixed widths.
EXPORT int64_t tn_many_ints(int8_t A, uint8_t B, int16_t C, uint16_t D, int32_t E, uint32_t F, int64_t G, int8_t H,
                            int16_t I, int32_t J) {
  return A + B + C + D + E + int64_t{F} + G + H + I + J;
}
// Every argument is weighted by its position, so an argument out of place
// changes the sum.
EXPORT double tn_many_doubles(double A, double B, double C, double D, double E, double F, double G, double H, double I,
                              double J) {
  return A * 1 + B * 2 + C * 3 + D * 4 + E * 5 + F * 6 + G * 7 + H * 8 + I * 9 + J * 10;
}
EXPORT long double tn_mixed(int8_t A, double B, int16_t C, float D, int32_t E, long double F, int64_t G, double H,
                            uint8_t I, long double J, float K, double L, int32_t M, double N, double O, double P,
                            double Q) {
  return A + B * 2 + C * 3 + D * 4 + E * 5 + F * 6 + G * 7 + H * 8 + I * 9 + J * 10 + K * 11 + L * 12 + M * 13 +
         N * 14 + O * 15 + P * 16 + Q * 17;
}

// Register boundaries: six integer-class and eight vector-class arguments
// interleaved fill every argument register; one more integer or one more
// vector argument goes on the stack. Each argument is weighted by its
// position.
EXPORT double tn_regs_full(int8_t A, float B, uint16_t C, double D, int32_t E, float F, int64_t G, double H,
                           const char* I, double J, uint8_t K, float L, double M, double N) {
  return A * 1.0 + B * 2 + C * 3.0 + D * 4 + E * 5.0 + F * 6 + static_cast<double>(G) * 7 + H * 8 +
         static_cast<double>(std::strlen(I)) * 9 + J * 10 + K * 11.0 + L * 12 + M * 13 + N * 14;
}
EXPORT int64_t tn_ints7(int16_t A, int32_t B, int8_t C, int64_t D, uint32_t E, uint8_t F, int16_t G) {
  return A * 1 + int64_t{B} * 2 + C * 3 + D * 4 + int64_t{E} * 5 + F * 6 + G * 7;
}
EXPORT float tn_floats9(float A, double B, float C, double D, float E, double F, float G, double H, float I) {
  return static_cast<float>(A * 1 + B * 2 + C * 3 + D * 4 + E * 5 + F * 6 + G * 7 + H * 8 + I * 9);
}

// ---- Floats -----------------------------------------------------------------------------

EXPORT float tn_half_f(float X) { return X / 2; }
EXPORT double tn_half_d(double X) { return X / 2; }
EXPORT long double tn_half_ld(long double X) { return X / 2; }
// 1 + 2^-60 is exact in a long double and 1 in a double.
EXPORT long double tn_ld_tiny(long double X) { return X + std::ldexp(1.0L, -60); }
EXPORT long double tn_ld_minus_one(long double X) { return X - 1; }
EXPORT void tn_scale_refs(float* F, double* D, long double* E) {
  *F *= 3;
  *D *= 3;
  *E = *E * 3 + std::ldexp(1.0L, -60);
}

// ---- Strings -----------------------------------------------------------------------------

// -1 for a null pointer, which the bridge never passes.
EXPORT int32_t tn_strlen(const char* S) { return S ? static_cast<int32_t>(std::strlen(S)) : -1; }
EXPORT const char* tn_greet(const char* Name) { return Keep(std::string("Hello, ") + Name); }
EXPORT const char* tn_null_text() { return nullptr; }
EXPORT void tn_upper_ref(char** S) {
  std::string U(*S);
  for (char& C : U) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  *S = const_cast<char*>(Keep(U));
}
EXPORT void tn_null_ref(char** S) { *S = nullptr; }
EXPORT int32_t tn_peek_ref(char** S) { return *S ? static_cast<int32_t>(std::strlen(*S)) : -1; }
// A String result: the hidden std::string* first (cdecl) or last (register).
EXPORT void tn_join_c(std::string* Result, const char* A, const char* B) { *Result = std::string(A) + "+" + B; }
EXPORT void tn_join_reg(const char* A, const char* B, std::string* Result) { *Result = std::string(A) + "+" + B; }

// ---- Records ------------------------------------------------------------------------------

// The image of record B: Byte; L: Longint; end.
struct __attribute__((packed)) TRec5 {
  uint8_t B;
  int32_t L;
};
static_assert(sizeof(TRec5) == 5);

// The image of a record of every field width.
struct __attribute__((packed)) TMixed {
  uint8_t B;
  int16_t I;
  uint32_t W;
  float F;
  double D;
  int64_t Q;
  unsigned char E[10];  // Extended: the first 10 bytes of a long double
  const char* S;
  int8_t T;
};
static_assert(sizeof(TMixed) == 46);

long double ReadExt(const unsigned char* P) {
  long double X = 0;
  std::memcpy(&X, P, 10);
  return X;
}
void WriteExt(unsigned char* P, long double X) { std::memcpy(P, &X, 10); }

EXPORT int32_t tn_rec5_sum(const TRec5* R) { return R->B + R->L; }
EXPORT void tn_rec5_set(TRec5* R) {
  R->B = static_cast<uint8_t>(R->B + 1);
  R->L = R->L * 2;
}
EXPORT const char* tn_mixed_text(const TMixed* R) {
  return Keep(std::to_string(R->B) + " " + std::to_string(R->I) + " " + std::to_string(R->W) + " " + Num(R->F) + " " +
              Num(R->D) + " " + std::to_string(R->Q) + " " + Num(ReadExt(R->E)) + " [" + (R->S ? R->S : "(null)") +
              "] " + std::to_string(R->T));
}
EXPORT void tn_mixed_change(TMixed* R) {
  R->B = static_cast<uint8_t>(R->B + 1);
  R->I = static_cast<int16_t>(-R->I);
  R->W = R->W * 2;
  R->F = R->F + 0.5f;
  R->D = R->D * 4;
  R->Q = R->Q * 1000;
  WriteExt(R->E, ReadExt(R->E) + std::ldexp(1.0L, -60));
  R->S = Keep(std::string(R->S) + "!");
  R->T = static_cast<int8_t>(-R->T);
}
// A record whose second field is an array of three Longints and whose last
// is a string: the array's elements take its place in the image.
struct __attribute__((packed)) TWithArray {
  int32_t N;
  int32_t A[3];
  const char* S;
};
EXPORT int32_t tn_witharray_sum(const TWithArray* R) { return R->N + R->A[0] + R->A[1] + R->A[2] + tn_strlen(R->S); }

// ---- Open arrays ------------------------------------------------------------------------

#define SUM_ARRAY(NAME, T)                                   \
  EXPORT long double NAME(const T* A, int32_t High) {        \
    long double S = 0;                                       \
    for (int32_t I = 0; I <= High; ++I) S += A[I] * (I + 1); \
    return S;                                                \
  }
SUM_ARRAY(tn_sum_u8, uint8_t)
SUM_ARRAY(tn_sum_s8, int8_t)
SUM_ARRAY(tn_sum_u16, uint16_t)
SUM_ARRAY(tn_sum_s16, int16_t)
SUM_ARRAY(tn_sum_u32, uint32_t)
SUM_ARRAY(tn_sum_s32, int32_t)
SUM_ARRAY(tn_sum_f, float)
SUM_ARRAY(tn_sum_d, double)
SUM_ARRAY(tn_sum_ld, long double)
#undef SUM_ARRAY

#define FILL_ARRAY(NAME, T, EXPR)                      \
  EXPORT void NAME(T* A, int32_t High) {               \
    for (int32_t I = 0; I <= High; ++I) A[I] = (EXPR); \
  }
FILL_ARRAY(tn_fill_u8, uint8_t, static_cast<uint8_t>(250 + I))
FILL_ARRAY(tn_fill_s8, int8_t, static_cast<int8_t>(-I - 1))
FILL_ARRAY(tn_fill_u16, uint16_t, static_cast<uint16_t>(65530 + I))
FILL_ARRAY(tn_fill_s16, int16_t, static_cast<int16_t>(-1000 * (I + 1)))
FILL_ARRAY(tn_fill_u32, uint32_t, 4000000000u + static_cast<uint32_t>(I))
FILL_ARRAY(tn_fill_s32, int32_t, I* I - 5)
FILL_ARRAY(tn_fill_f, float, static_cast<float>(I) + 0.25f)
FILL_ARRAY(tn_fill_d, double, I / 8.0)
FILL_ARRAY(tn_fill_ld, long double, 1 + std::ldexp(1.0L, -60) * (I + 1))
#undef FILL_ARRAY

// Strings (and PChars) of an open array, joined with ','.
EXPORT const char* tn_join_strings(const char* const* A, int32_t High) {
  std::string S;
  for (int32_t I = 0; I <= High; ++I) S += std::string(I ? "," : "") + (A[I] ? A[I] : "(null)");
  return Keep(S);
}
// Strings stored into a var open array are not read back; this tries.
EXPORT void tn_overwrite_strings(const char** A, int32_t High) {
  for (int32_t I = 0; I <= High; ++I) A[I] = "overwritten";
}
// High and whether the element pointer was null.
EXPORT int32_t tn_high(const void* A, int32_t High) { return A ? High : -1000; }

// Variants of an open array: kind:value for each, ',' between.
EXPORT const char* tn_describe_consts(const TOpenArrayConst* A, int32_t High) {
  std::string S;
  for (int32_t I = 0; I <= High; ++I) {
    if (I) S += ",";
    const TOpenArrayConst& C = A[I];
    S += std::to_string(C.Kind) + ":";
    switch (C.Kind) {
      case kest::oakInteger: S += std::to_string(C.Value); break;
      case kest::oakString:
      case kest::oakPChar: S += reinterpret_cast<const char*>(C.Value); break;
      case kest::oakVariant: S += std::to_string(reinterpret_cast<const THostVariant*>(C.Value)->VType); break;
      default: S += "?";
    }
  }
  return Keep(S);
}

// ---- Variants --------------------------------------------------------------------------------

namespace {

std::string Describe(const THostVariant& V);

std::string DescribeElement(uint16_t Type, const void* E) {
  THostVariant T{};
  if (Type == kest::hvVariant) return Describe(*static_cast<const THostVariant*>(E));
  T.VType = Type;
  std::memcpy(&T.VRaw, E, kest::HostVarElementSize(Type));
  return Describe(T);
}

std::string Describe(const THostVariant& V) {
  switch (V.VType) {
    case kest::hvEmpty: return "empty";
    case kest::hvNull: return "null";
    case kest::hvSmallint: return "smallint " + std::to_string(V.VSmallint);
    case kest::hvInteger: return "integer " + std::to_string(V.VInteger);
    case kest::hvSingle: return "single " + Num(V.VSingle);
    case kest::hvDouble: return "double " + Num(V.VDouble);
    case kest::hvString:
      return "string " + std::to_string(kest::HostStringLength(V.VString)) + " [" +
             std::string(V.VString, kest::HostStringLength(V.VString)) + "]";
    default: break;
  }
  if (V.VType & kest::hvArray) {
    const THostVarArray* A = V.VArray;
    std::string S = "array " + std::to_string(A->ElementType) + " " + std::to_string(A->Bounds[0].Low) + ".." +
                    std::to_string(A->Bounds[0].Low + static_cast<int32_t>(A->Bounds[0].Count) - 1) + " (";
    for (uint32_t I = 0; I < A->Count; ++I)
      S += (I ? "; " : "") +
           DescribeElement(A->ElementType, kest::HostVarArrayElement(const_cast<THostVarArray*>(A), I));
    return S + ")";
  }
  return "type " + std::to_string(V.VType);
}

// Fills V by Kind: the forms native code may hand back.
void SetVariant(THostVariant* V, int32_t Kind) {
  kest::HostVariantClear(V);
  switch (Kind) {
    case 0: break;
    case 1: V->VType = kest::hvNull; break;
    case 2:
      V->VType = kest::hvSmallint;
      V->VSmallint = -7;
      break;
    case 3: kest::HostVariantSetInteger(V, 123456); break;
    case 4:
      V->VType = kest::hvSingle;
      V->VSingle = 1.5f;
      break;
    case 5: kest::HostVariantSetDouble(V, 2.25); break;
    case 6:
      V->VType = kest::hvCurrency;
      V->VCurrency = 12345678;
      break;  // 1234.5678
    case 7:
      V->VType = kest::hvDate;
      V->VDate = 3.5;
      break;
    case 11:
      V->VType = kest::hvBoolean;
      V->VBoolean = -1;
      break;
    case 256: kest::HostVariantSetString(V, "from C\0!", 8); break;
    case 300: {  // an array of integers, bounds 5..7
      const THostVarBound B{5, 3};
      THostVarArray* A = kest::HostVarArrayCreate(kest::hvInteger, 1, &B);
      for (int32_t I = 0; I < 3; ++I) static_cast<int32_t*>(A->Data)[I] = (I + 1) * 10;
      V->VType = kest::hvArray | kest::hvInteger;
      V->VArray = A;
      break;
    }
    case 301: {  // an array of variants: 1, 'two', 3.5, null
      const THostVarBound B{0, 4};
      THostVarArray* A = kest::HostVarArrayCreate(kest::hvVariant, 1, &B);
      auto* E = static_cast<THostVariant*>(A->Data);
      kest::HostVariantSetInteger(&E[0], 1);
      kest::HostVariantSetString(&E[1], "two", 3);
      kest::HostVariantSetDouble(&E[2], 3.5);
      E[3].VType = kest::hvNull;
      V->VType = kest::hvArray | kest::hvVariant;
      V->VArray = A;
      break;
    }
    case 302: {  // two dimensions: left as it was
      const THostVarBound B[2] = {{0, 2}, {0, 2}};
      V->VType = kest::hvArray | kest::hvInteger;
      V->VArray = kest::HostVarArrayCreate(kest::hvInteger, 2, B);
      break;
    }
    case 303: {  // an array of strings
      const THostVarBound B{0, 2};
      THostVarArray* A = kest::HostVarArrayCreate(kest::hvString, 1, &B);
      static_cast<char**>(A->Data)[0] = kest::HostStringNew("a", 1);
      static_cast<char**>(A->Data)[1] = kest::HostStringNew("bc", 2);
      V->VType = kest::hvArray | kest::hvString;
      V->VArray = A;
      break;
    }
    default: V->VType = 99; break;  // no script form: left as it was
  }
}

}  // namespace

EXPORT const char* tn_describe(const THostVariant* V) { return Keep(Describe(*V)); }
EXPORT void tn_set_variant(THostVariant* V, int32_t Kind) { SetVariant(V, Kind); }
EXPORT void tn_variant_result(THostVariant* Result, int32_t Kind) { SetVariant(Result, Kind); }
// Describes the variant it was given, then changes it: a var Variant in and out.
EXPORT const char* tn_describe_and_set(THostVariant* V, int32_t Kind) {
  const char* D = Keep(Describe(*V));
  SetVariant(V, Kind);
  return D;
}

// ---- C++ exceptions ------------------------------------------------------------------------

// Stores into its var arguments, then throws: the bridge catches the
// exception, still copies the String back, and fails the call.
EXPORT void tn_throw(int32_t* N, char** S) {
  *N = 42;
  *S = const_cast<char*>(Keep("partial"));
  throw std::runtime_error("thrown by native code");
}
