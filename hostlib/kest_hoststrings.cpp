// TStrings: everything built on the abstract core (Get, Put, Count, Insert,
// Delete, Clear and their object counterparts).
#include "hostlib/kest_hoststrings.h"

#include "hostlib/hostlib_internal.h"
#include "hostlib/kest_hoststreams.h"

namespace kest {
namespace {

// Builds the list operations, the name=value access and the text and comma forms on a few
// primitives that a descendant supplies. Operations of several steps run between BeginUpdate and
// EndUpdate, so nested ones count as one batch. Change handlers may free the list in between, so a
// TLifeGuard is asked before the object is touched again after a failure. Files and streams go
// through SetText when loading and Text when saving.
[[noreturn]] void Abstract() { throw EAbstractError("Abstract Error"); }

// Tests the same characters that SetCommaText splits at, plus the quote itself, so an unquoted
// line is read back whole.
bool NeedsQuotes(std::string_view S) {
  for (char C : S)
    if (static_cast<unsigned char>(C) <= ' ' || C == '"' || C == ',') return true;
  return false;
}

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= ' '; }

}  // namespace

TClass TStrings::StaticClass() {
  static const TClassRec Rec("TStrings", TPersistent::StaticClass(), &AllocateInstance<TStrings>, {},
                             StringsEntries(false));
  return &Rec;
}

int32_t TStrings::Count() const { Abstract(); }
std::string TStrings::Get(int32_t) const { Abstract(); }
TObject* TStrings::GetObject(int32_t) const { Abstract(); }
void TStrings::Put(int32_t Index, const std::string& S) {
  // The object is fetched first because Delete drops it along with the line.
  TObject* O = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, O);
}
void TStrings::PutObject(int32_t, TObject*) { Abstract(); }
void TStrings::Clear() { Abstract(); }
void TStrings::Delete(int32_t) { Abstract(); }
void TStrings::Insert(int32_t, const std::string&) { Abstract(); }

void TStrings::IndexError(int32_t Index) {
  throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// Limit is exclusive: Count for an existing line, Count + 1 for an insertion point.
void TStrings::CheckIndex(int32_t Index, int32_t Limit) const {
  if (Index < 0 || Index >= Limit) IndexError(Index);
}

int TStrings::CompareStrings(std::string_view A, std::string_view B) const {
  if (!FCaseSensitive) return CompareText(A, B);
  // Reduced to -1, 0 or 1, since compare promises only the sign.
  int R = A.compare(B);
  return R < 0 ? -1 : (R > 0 ? 1 : 0);
}

void TStrings::SetCaseSensitive(bool Value) { FCaseSensitive = Value; }

int32_t TStrings::Add(const std::string& S) {
  // Taken before the insertion, when the count is still the index of the new line.
  int32_t Index = Count();
  Insert(Index, S);
  return Index;
}

// The two steps below may each fire change events; a handler that frees the
// list ends the operation after the first.
int32_t TStrings::AddObject(const std::string& S, TObject* AObject) {
  TLifeGuard Guard(this);
  int32_t Index = Add(S);
  if (Guard.Alive()) PutObject(Index, AObject);
  return Index;
}

void TStrings::InsertObject(int32_t Index, const std::string& S, TObject* AObject) {
  TLifeGuard Guard(this);
  Insert(Index, S);
  // Insert may fire events that free the list, and PutObject would then run on a dead object.
  if (Guard.Alive()) PutObject(Index, AObject);
}

void TStrings::AddStrings(TStrings* Strings) {
  if (!Strings) return;
  BeginUpdate();
  TLifeGuard Guard(this);
  try {
    int32_t N = Strings->Count();  // once: Strings may be this list
    for (int32_t I = 0; I < N; ++I) AddObject(Strings->Get(I), Strings->GetObject(I));
  } catch (...) {
    // EndUpdate uses the count inside the object, so it is skipped once the list is gone. The
    // exception travels on either way.
    if (Guard.Alive()) EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(TPersistent* Source) {
  // A null Source also gives null here and is left to TPersistent::Assign.
  auto* From = dynamic_cast<TStrings*>(Source);
  if (!From) {
    TPersistent::Assign(Source);
    return;
  }
  // Without this test Clear would empty the source before it is copied.
  if (From == this) return;
  BeginUpdate();
  TLifeGuard Guard(this);
  try {
    Clear();
    AddStrings(From);
  } catch (...) {
    if (Guard.Alive()) EndUpdate();
    throw;
  }
  EndUpdate();
}

// Compares the text exactly, whatever the case setting, and ignores the objects.
bool TStrings::Equals(TStrings* Strings) const {
  if (!Strings) return false;
  int32_t N = Count();
  if (N != Strings->Count()) return false;
  for (int32_t I = 0; I < N; ++I)
    if (Get(I) != Strings->Get(I)) return false;
  return true;
}

void TStrings::Exchange(int32_t Index1, int32_t Index2) {
  int32_t N = Count();
  CheckIndex(Index1, N);
  CheckIndex(Index2, N);
  BeginUpdate();
  TLifeGuard Guard(this);
  try {
    // Line and object are saved because the first Put overwrites them.
    std::string S = Get(Index1);
    TObject* O = GetObject(Index1);
    Put(Index1, Get(Index2));
    PutObject(Index1, GetObject(Index2));
    Put(Index2, S);
    PutObject(Index2, O);
  } catch (...) {
    if (Guard.Alive()) EndUpdate();
    throw;
  }
  EndUpdate();
}

// NewIndex counts after the removal: in a, b, c, d, moving 0 to 2 leaves b, c, d and then gives b,
// c, a, d.
void TStrings::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  int32_t N = Count();
  CheckIndex(CurIndex, N);
  CheckIndex(NewIndex, N);
  BeginUpdate();
  TLifeGuard Guard(this);
  try {
    std::string S = Get(CurIndex);
    TObject* O = GetObject(CurIndex);
    Delete(CurIndex);
    InsertObject(NewIndex, S, O);
  } catch (...) {
    if (Guard.Alive()) EndUpdate();
    throw;
  }
  EndUpdate();
}

int32_t TStrings::IndexOf(std::string_view S) const {
  int32_t N = Count();
  for (int32_t I = 0; I < N; ++I)
    if (CompareStrings(Get(I), S) == 0) return I;
  return -1;
}

int32_t TStrings::IndexOfName(std::string_view Name) const {
  int32_t N = Count();
  for (int32_t I = 0; I < N; ++I) {
    std::string S = Get(I);
    size_t Eq = S.find('=');
    // Only the part before the first equals sign is the name. A line without one has no name and
    // is skipped, even when Name is empty.
    if (Eq != std::string::npos && CompareStrings(std::string_view(S).substr(0, Eq), Name) == 0) return I;
  }
  return -1;
}

// Compares addresses, so a null AObject finds the first line without an object.
int32_t TStrings::IndexOfObject(const TObject* AObject) const {
  int32_t N = Count();
  for (int32_t I = 0; I < N; ++I)
    if (GetObject(I) == AObject) return I;
  return -1;
}

std::string TStrings::Names(int32_t Index) const {
  std::string S = Get(Index);
  size_t Eq = S.find('=');
  return Eq == std::string::npos ? std::string() : S.substr(0, Eq);
}

std::string TStrings::Values(std::string_view Name) const {
  int32_t I = IndexOfName(Name);
  if (I < 0) return {};
  std::string S = Get(I);
  // IndexOfName has found an equals sign, so find succeeds. The value starts after the first one:
  // path=a=b gives a=b.
  return S.substr(S.find('=') + 1);
}

void TStrings::SetValue(std::string_view Name, std::string_view Value) {
  int32_t I = IndexOfName(Name);
  // An empty value removes the first line of that name, so a line ending in its equals sign cannot
  // be made here.
  if (Value.empty()) {
    if (I >= 0) Delete(I);
    return;
  }
  std::string Line = std::string(Name) + "=" + std::string(Value);
  if (I >= 0)
    Put(I, Line);
  else
    Add(Line);
}

std::string TStrings::Text() const {
  std::string Result;
  int32_t N = Count();
  for (int32_t I = 0; I < N; ++I) {
    Result += Get(I);
    // The last line gets a break too, which tells one empty line from an empty list.
    Result += '\n';
  }
  return Result;
}

// Accepts CR, LF and CR LF as one break each: a, CR LF, b, LF, LF, c gives a, b, an empty line and
// c. A final break adds no further line. Text must not point into this list's own lines, since
// Clear runs before it is read.
void TStrings::SetText(std::string_view Text) {
  BeginUpdate();
  TLifeGuard Guard(this);
  try {
    Clear();
    size_t P = 0;
    while (P < Text.size()) {
      size_t Start = P;
      while (P < Text.size() && Text[P] != '\n' && Text[P] != '\r') ++P;
      Add(std::string(Text.substr(Start, P - Start)));
      if (P < Text.size() && Text[P] == '\r') ++P;
      if (P < Text.size() && Text[P] == '\n') ++P;
    }
  } catch (...) {
    if (Guard.Alive()) EndUpdate();
    throw;
  }
  EndUpdate();
}

// The pointer lasts until the next GetText call or the end of the list; later changes to the lines
// do not show in it.
const char* TStrings::GetText() {
  FTextBuffer = Text();
  return FTextBuffer.c_str();
}

std::string TStrings::CommaText() const {
  int32_t N = Count();
  // One empty line would otherwise give the same empty text as no lines at all.
  if (N == 1 && Get(0).empty()) return "\"\"";
  std::string Result;
  for (int32_t I = 0; I < N; ++I) {
    if (I) Result += ',';
    std::string S = Get(I);
    if (!NeedsQuotes(S)) {
      Result += S;
      continue;
    }
    Result += '"';
    for (char C : S) {
      // A quote inside the line is doubled, so say "hi" becomes "say ""hi""".
      if (C == '"') Result += '"';
      Result += C;
    }
    Result += '"';
  }
  return Result;
}

// Items end at a comma or at blanks, and quotes protect both: a b, "c,d" gives the three lines a,
// b and c,d.
void TStrings::SetCommaText(std::string_view Text) {
  BeginUpdate();
  TLifeGuard Guard(this);
  try {
    Clear();
    size_t P = 0;
    const size_t End = Text.size();
    while (P < End && IsBlank(Text[P])) ++P;
    while (P < End) {
      std::string S;
      if (Text[P] == '"') {
        ++P;
        while (P < End) {
          if (Text[P] == '"') {
            // Two quotes stand for one and the item goes on; a single quote closes it. Without a
            // closing quote the item runs to the end of the text.
            if (P + 1 < End && Text[P + 1] == '"') {
              S += '"';
              P += 2;
              continue;
            }
            ++P;
            break;
          }
          S += Text[P++];
        }
      } else {
        size_t Start = P;
        while (P < End && !IsBlank(Text[P]) && Text[P] != ',') ++P;
        S.assign(Text.substr(Start, P - Start));
      }
      Add(S);
      while (P < End && IsBlank(Text[P])) ++P;
      if (P < End && Text[P] == ',') {
        // A comma as the very last character announces one more, empty item, which the outer loop
        // would not reach.
        if (P + 1 == End) Add(std::string());
        do ++P;
        while (P < End && IsBlank(Text[P]));
      }
    }
  } catch (...) {
    if (Guard.Alive()) EndUpdate();
    throw;
  }
  EndUpdate();
}

// SetUpdateState runs while the count is 0, so a list's change events fire
// once around the batch.
void TStrings::BeginUpdate() {
  // Called before the count rises, so when a handler throws here the count is unchanged and no
  // EndUpdate is owed.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // A surplus call is ignored, so the count cannot drop below 0.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

// Does nothing for a list without events; TStringList fires its own from here.
void TStrings::SetUpdateState(bool) {}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&Stream);
}

void TStrings::SaveToFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmCreate);
  SaveToStream(&Stream);
}

// Reads from the current position until Read moves nothing, without asking for the size. The list
// is replaced only after that, so a failing read leaves it as it was.
void TStrings::LoadFromStream(TStream* Stream) {
  StreamArg(Stream);
  std::string Data;
  char Chunk[65536];
  for (;;) {
    int32_t N = Stream->Read(Chunk, sizeof Chunk);
    if (N <= 0) break;
    Data.append(Chunk, static_cast<size_t>(N));
  }
  SetText(Data);
}

void TStrings::SaveToStream(TStream* Stream) {
  StreamArg(Stream);
  std::string S = Text();
  size_t Done = 0;
  while (Done < S.size()) {
    // Pieces of at most 2^30 bytes fit the int32_t count of WriteBuffer.
    size_t Part = std::min<size_t>(S.size() - Done, 1u << 30);
    Stream->WriteBuffer(S.data() + Done, static_cast<int32_t>(Part));
    Done += Part;
  }
}

}  // namespace kest
