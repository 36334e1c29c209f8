// Running out of memory while building a result: the routine raises
// erOutOfMemory and the script goes on, instead of an exception leaving
// the executor.
//
// This file replaces the global operator new of the test program with one
// that can be told to refuse large requests; it behaves as the standard one
// until a test arms it.
#include <cstdlib>
#include <new>

#include "tests/stdlib/stdlib_fixture.h"

using namespace kest;

namespace {

// Requests above this many bytes fail while non-zero.
size_t GRefuseAbove = 0;

void* Allocate(size_t N) {
  if (GRefuseAbove && N > GRefuseAbove) throw std::bad_alloc();
  if (void* P = std::malloc(N ? N : 1)) return P;
  throw std::bad_alloc();
}

// Arms the refusal for one scope.
struct TRefuseLargeAllocations {
  explicit TRefuseLargeAllocations(size_t Limit) { GRefuseAbove = Limit; }
  ~TRefuseLargeAllocations() { GRefuseAbove = 0; }
};

}  // namespace

void* operator new(size_t N) { return Allocate(N); }
void* operator new[](size_t N) { return Allocate(N); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, size_t) noexcept { std::free(P); }
void operator delete[](void* P, size_t) noexcept { std::free(P); }

namespace {

using StdAllocation = StdlibTest;

TEST_F(StdAllocation, AResultThatCannotBeBuiltRaisesOutOfMemory) {
  const std::string Long(4096, 'a');
  TKeValue* Arg = Str(Long);
  auto Check = [this](const char* Name, std::initializer_list<TKeValue*> Args) {
    TKeValue* R = Str("kept");
    {
      TRefuseLargeAllocations Refuse(1024);
      EXPECT_TRUE(Call(Name, Args, R)) << Name;
    }
    EXPECT_EQ(Code(), erOutOfMemory) << Name;
    EXPECT_EQ(Text(R), "kept") << Name;
  };
  Check("REPLICATE", {U8('x'), S32(1 << 20)});
  Check("PADL", {Arg, S32(1 << 20)});
  Check("PADZ", {Arg, S32(1 << 20)});
  Check("UPPERCASE", {Arg});
}

TEST_F(StdAllocation, AVarStringThatCannotGrowIsLeftAsItWas) {
  TKeValue* S = Str("abc");
  {
    TRefuseLargeAllocations Refuse(1024);
    EXPECT_TRUE(Call("SETLENGTH", {S, S32(1 << 20)}));
  }
  EXPECT_EQ(Code(), erOutOfMemory);
  EXPECT_EQ(Text(S), "abc");
}

}  // namespace
