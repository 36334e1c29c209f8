// Plain-call entries of the string-list tables: each runs the member function
// under GuardHostCall (native argument forms in kest_hostobject.h).
#include "hostlib/hostlib_internal.h"

#include "hostlib/kest_hoststreams.h"
#include "hostlib/kest_hoststrings.h"

namespace kest {
namespace {

// A null pointer becomes an empty string, since building std::string from null is undefined. Text
// is copied up to its first zero byte.
std::string Str(const char* S) { return S ? std::string(S) : std::string(); }

int32_t Add(TStrings* Self, const char* S) {
  // Str runs inside the lambda, so an exception from copying the text is raised under the guard,
  // like one from the member function itself.
  return GuardHostCall([&] { return Self->Add(Str(S)); });
}
void AddStrings(TStrings* Self, TStrings* Strings) {
  GuardHostCall([&] { Self->AddStrings(Strings); });
}
void Clear(TStrings* Self) {
  GuardHostCall([&] { Self->Clear(); });
}
void Delete(TStrings* Self, int32_t Index) {
  GuardHostCall([&] { Self->Delete(Index); });
}
int32_t IndexOf(TStrings* Self, const char* S) {
  return GuardHostCall([&] { return Self->IndexOf(Str(S)); });
}
void Insert(TStrings* Self, int32_t Index, const char* S) {
  GuardHostCall([&] { Self->Insert(Index, Str(S)); });
}
void LoadFromFile(TStrings* Self, const char* FileName) {
  GuardHostCall([&] { Self->LoadFromFile(Str(FileName)); });
}
void SaveToFile(TStrings* Self, const char* FileName) {
  GuardHostCall([&] { Self->SaveToFile(Str(FileName)); });
}
void Exchange(TStrings* Self, int32_t Index1, int32_t Index2) {
  GuardHostCall([&] { Self->Exchange(Index1, Index2); });
}
void LoadFromStream(TStrings* Self, TStream* Stream) {
  GuardHostCall([&] { Self->LoadFromStream(Stream); });
}
void Move(TStrings* Self, int32_t CurIndex, int32_t NewIndex) {
  GuardHostCall([&] { Self->Move(CurIndex, NewIndex); });
}
void SaveToStream(TStrings* Self, TStream* Stream) {
  GuardHostCall([&] { Self->SaveToStream(Stream); });
}
void SetText(TStrings* Self, const char* Text) {
  GuardHostCall([&] { Self->SetText(Str(Text)); });
}
int32_t AddObject(TStrings* Self, const char* S, TObject* AObject) {
  return GuardHostCall([&] { return Self->AddObject(Str(S), AObject); });
}
const char* GetText(TStrings* Self) {
  return GuardHostCall([&] { return Self->GetText(); });
}
// The answer is a 32-bit 1 or 0 rather than a C++ bool, and Index may be null when the caller
// wants only that answer.
uint32_t Find(TStringList* Self, const char* S, int32_t* Index) {
  return GuardHostCall([&]() -> uint32_t {
    // The member function needs an int32_t to write to even when the caller passed no Index, hence
    // the local.
    int32_t I = 0;
    bool Found = Self->Find(Str(S), I);
    // Stored for a miss as well as a hit, so the caller's old value is lost either way; if Find
    // throws, this line is not reached and the value stays.
    if (Index) *Index = I;
    return Found ? 1 : 0;
  });
}
void Sort(TStringList* Self) {
  GuardHostCall([&] { Self->Sort(); });
}

}  // namespace

std::vector<TVmtEntry> StringsEntries(bool Concrete) {
  // With Concrete false, the vmtClear row holds the address of AbstractMethodStub, while the
  // vmtAdd row, which bypasses this lambda, still holds that of Add.
  auto Abstract = [&](void* Code) { return Concrete ? Code : CodeAddress(&AbstractMethodStub); };
  // Code addresses carry no signature, so the compiler cannot notice a function paired with the
  // wrong slot.
  return {
      {TStrings::vmtAdd, CodeAddress(&Add)},
      {TStrings::vmtAddStrings, CodeAddress(&AddStrings)},
      {TStrings::vmtClear, Abstract(CodeAddress(&Clear))},
      {TStrings::vmtDelete, Abstract(CodeAddress(&Delete))},
      {TStrings::vmtIndexOf, CodeAddress(&IndexOf)},
      {TStrings::vmtInsert, Abstract(CodeAddress(&Insert))},
      {TStrings::vmtLoadFromFile, CodeAddress(&LoadFromFile)},
      {TStrings::vmtSaveToFile, CodeAddress(&SaveToFile)},
      {TStrings::vmtExchange, CodeAddress(&Exchange)},
      {TStrings::vmtLoadFromStream, CodeAddress(&LoadFromStream)},
      {TStrings::vmtMove, CodeAddress(&Move)},
      {TStrings::vmtSaveToStream, CodeAddress(&SaveToStream)},
      {TStrings::vmtSetText, CodeAddress(&SetText)},
      {TStrings::vmtAddObject, CodeAddress(&AddObject)},
      {TStrings::vmtGetText, CodeAddress(&GetText)},
  };
}

std::vector<TVmtEntry> StringListEntries() {
  // Starts from the 15 shared rows with Clear, Delete and Insert implemented; the two below make
  // 17.
  std::vector<TVmtEntry> Entries = StringsEntries(true);
  // Find and Sort take a TStringList as Self, so their rows stay out of the shared table.
  Entries.push_back({TStringList::vmtFind, CodeAddress(&Find)});
  Entries.push_back({TStringList::vmtSort, CodeAddress(&Sort)});
  return Entries;
}

}  // namespace kest
