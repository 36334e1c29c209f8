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

// function ImportTest(S1: string; s2: Longint; s3: Byte; s4: word;
//   var s5: string): string — the result is S1, s2, s3 and s4 joined by
// blanks, then " - OK!"; s5 becomes s5, a blank, the result and " -   OK2!".
// The marshaller copies the text *S5 points to when the call returns, so it
// may live in a buffer of ours until the next call.
void HostImportTest(const char* S1, int32_t S2, uint8_t S3, uint16_t S4, char** S5, std::string* Result) {
  static std::string NewS5;
  *Result = std::string(S1) + " " + std::to_string(S2) + " " + std::to_string(S3) + " " + std::to_string(S4) +
            " - OK!";
  NewS5 = std::string(*S5) + " " + *Result + " -   OK2!";
  *S5 = NewS5.data();
}

}  // namespace kest
