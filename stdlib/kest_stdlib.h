// The standard library: the routines, types and the exception enumeration
// every script can use without declaring them.
//
// Two halves, installed separately and linked by the routines' names:
//   RegisterStandardDeclarations  declares them to a compiler (call it from
//                                 the uses callback for the unit "SYSTEM");
//   RegisterStandardLibrary       registers their implementations on an
//                                 executor (before LoadData).
// The compiler writes each routine a script calls as an external procedure
// whose import name is the upper-cased routine name ("INTTOSTR"); the loader
// binds it to the routine registered here under that name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kest {

class TKestExec;
class TKestPascalCompiler;
class TKestSpelledNames;

// Registers every run-time name of the library on Exec (RegisterFunctionName;
// a name already registered keeps its first routine). The routines keep no
// state of their own: one call serves the executor for its lifetime.
//
// How the routines fail:
//   - an argument of the wrong kind (a var string that is no String value,
//     a Variant without content, ...): the routine answers false and the call
//     fails with erCouldNotCallProc;
//   - an error of their own: erCustomError with "Out Of String Range",
//     "Invalid Type" or "Floating Point Exception", or erOutOfMemory when a
//     result cannot be allocated; the routine raises it and answers true.
void RegisterStandardLibrary(TKestExec& Exec);

// Adds the standard declarations to Compiler, in their fixed order: the
// routines, the enumerations TVarType and TKeException. Valid only inside
// the compiler's uses callback. Answers false when the compiler refused one
// of them (the rest are not added).
bool RegisterStandardDeclarations(TKestPascalCompiler& Compiler);

// The standard declarations a script's text can name, for hosts that declare
// only those: a declaration matters to a script only through the names it
// declares (a routine's name, a type's name and its enumeration values), so
// leaving out the ones the text cannot spell compiles it to the same module,
// debug information and messages. Every identifier the text's tokens can
// spell counts, in comments and strings too, and a '[' anywhere names the
// routines the compiler calls on its own (StrGet and StrSet for s[i],
// setarraylength for [a, b]). One scan of the text also answers for names of the
// host's own (HostNames, any case). Names are compared by a hash of their
// upper-case spelling: a collision only declares more.
class TKestNamedDeclarations {
 public:
  explicit TKestNamedDeclarations(std::string_view Script, std::initializer_list<std::string_view> HostNames = {});
  // The same with the names of Script scanned already (a host that asks
  // other parts about them too scans the text once).
  TKestNamedDeclarations(std::string_view Script, const TKestSpelledNames& Spelled,
                         std::initializer_list<std::string_view> HostNames = {});
  // Whether the text spells HostNames[I].
  bool HostNameNamed(size_t I) const;

 private:
  friend bool RegisterStandardDeclarations(TKestPascalCompiler& Compiler, const TKestNamedDeclarations& Named);
  // Marks the standard declarations that declare a name of that hash.
  void MarkNamed(uint64_t Hash);

  std::vector<bool> FNamed;  // the standard declarations in their order, then the host names
};

// Adds the standard declarations Named names, in their fixed order (as the
// form above, which adds them all).
bool RegisterStandardDeclarations(TKestPascalCompiler& Compiler, const TKestNamedDeclarations& Named);

}  // namespace kest
