#include <string>

#include "apps/compdemo/form1.h"
#include "foundation/codepage.h"
#include "hostlib/qt/kest_dialogs.h"

namespace kest {

namespace {

// Script strings are bytes: shown as UTF-8 when they are, as Windows-1251
// otherwise.
std::string Displayable(std::string_view S) { return IsValidUtf8(S) ? std::string(S) : Cp1251ToUtf8(S); }

}  // namespace

// procedure Writeln(s: string): a new line of the output pane.
void HostWriteln(const char* S) {
  if (Form1) Form1->Output(Displayable(S));
}

// function Readln(question: string): string — the input box with the
// question as its title; empty when cancelled.
void HostReadln(const char* Question, std::string* Result) { *Result = InputBox(Displayable(Question), "", ""); }

}  // namespace kest
