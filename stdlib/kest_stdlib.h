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

namespace kest {

class TKestExec;
class TKestPascalCompiler;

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

}  // namespace kest
