// The disassembler: the plain-text listing of a compiled module.
//
// The listing is three sections, "[TYPES]", "[VARS]" and "[PROCS]", with one
// line per type, global variable and procedure, and after each script
// procedure's line one line per instruction of its code. Every line ends in
// CR LF, the last one included; there is nothing else in the text.
//
// The module is loaded into a TMyKestExec, an executor that accepts every
// import, so a module lists whatever host routines it names. Nothing of it is
// ever run. The instruction bytes are decoded here, leniently: an opcode the
// listing does not decode prints " Disasm Error" and ends that procedure's
// listing; code cut short ends it silently; an operand that cannot be decoded
// prints as empty text.
#pragma once

#include <string>
#include <string_view>

#include "exec/kest_exec.h"

namespace kest {

// An executor that binds every external procedure to a routine that does
// nothing (and answers false), whatever the host registered. Constructing one
// also registers a special import handler under the empty name that does the
// same.
class TMyKestExec : public TKestExec {
 public:
  TMyKestExec();

  // Binds Proc to the do-nothing routine and answers true; Name is ignored.
  bool ImportProc(const std::string& Name, TKeProcRec* Proc) override;

  // Loads Module and, when it loads, sets Text to its listing and answers
  // true. When it does not load, Text is left exactly as it was, the answer
  // is false and ExceptionCode / ExceptionParam tell why (the loader's error).
  bool ListModule(std::string_view Module, std::string& Text);

  // Appends the listing of the loaded module to Text (the three sections;
  // only the headers when nothing is loaded).
  void AppendListing(std::string& Text) const;
};

// The listing of Module in Text, through a TMyKestExec of its own that lives
// for this call only. A module that does not load leaves Text exactly as the
// caller passed it (not even cleared) and answers false; otherwise Text holds
// the listing alone and the answer is true.
bool ModuleToText(std::string_view Module, std::string& Text);

}  // namespace kest
