// Class records, the live registry, checked conversion and published
// property access.
#include "hostlib/kest_hostobject.h"

#include <unordered_set>

namespace kest {
namespace {

// Every constructed TObject not yet destroyed or marked dead. One registry per
// process: objects are shared by every executor and host of the thread. Never
// destroyed, so objects that outlive static destruction still unregister.
std::unordered_set<const void*>& LiveSet() {
  // Created on first use, so objects constructed during static initialisation already find the
  // set.
  static auto* Set = new std::unordered_set<const void*>;
  return *Set;
}

// Bytes outside A to Z pass unchanged and no locale is consulted, so names compare the same
// everywhere.
char AsciiLower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

[[noreturn]] void KindError(const TPropInfo& Prop) {
  throw EPropertyConvertError(std::string("Invalid property type: ") + (Prop.TypeName ? Prop.TypeName : "?"));
}

[[noreturn]] void ReadOnlyError(const TPropInfo& Prop) {
  throw EPropertyError(std::string("Property ") + Prop.Name + " is read-only");
}

}  // namespace

extern "C" uintptr_t AbstractMethodStub() {
  SetHostCallError(std::make_exception_ptr(EAbstractError("Abstract Error")));
  return 0;
}

bool TPropInfo::IsReadOnly() const {
  switch (Kind) {
    case pkOrdinal: return !SetOrd;
    case pkFloat: return !SetFloat;
    case pkString: return !SetStr;
    case pkObject: return !SetObj;
    case pkMethod: return !SetMethod;
  }
  // Reached only when Kind holds none of the listed values.
  return true;
}

// Props is kept as a span and Name as a pointer, so both must outlive the record. Entries is only
// read during construction.
TClassRec::TClassRec(const char* Name, TClass Parent, TObject* (*Factory)(), std::span<const TPropInfo> Props,
                     const std::vector<TVmtEntry>& Entries)
    : FName(Name), FParent(Parent), FAllocate(Factory), FProps(Props) {
  // A copy, not a link: the parent's record must be complete by now.
  if (Parent) FVmt = Parent->FVmt;
  for (const TVmtEntry& E : Entries) {
    // With 3 inherited slots, an entry for slot 5 grows the table to 6, and slots 3 and 4 get the
    // stub.
    if (E.Slot >= FVmt.size()) FVmt.resize(E.Slot + 1, CodeAddress(&AbstractMethodStub));
    // A null Code makes the slot abstract, even where the parent had an implementation.
    FVmt[E.Slot] = E.Code ? E.Code : CodeAddress(&AbstractMethodStub);
  }
}

bool TClassRec::InheritsFrom(TClass C) const {
  // Classes are compared by record address, which works because each class has a single record.
  for (TClass K = this; K; K = K->FParent)
    if (K == C) return true;
  return false;
}

TObject* TClassRec::NewInstance() const {
  if (!FAllocate) throw EInvalidOperation(std::string("Cannot create an instance of ") + FName);
  return FAllocate();
}

// Abstract slots share one address, so looking up the stub finds just the first of them.
int32_t TClassRec::SlotOf(const void* Code) const {
  for (size_t I = 0; I < FVmt.size(); ++I)
    if (FVmt[I] == Code) return static_cast<int32_t>(I);
  return -1;
}

// The nearest class wins, so a property declared again in a descendant hides the ancestor's.
const TPropInfo* TClassRec::FindProp(std::string_view Name) const {
  for (TClass K = this; K; K = K->FParent)
    for (const TPropInfo& P : K->FProps)
      if (SameText(P.Name, Name)) return &P;
  return nullptr;
}

// The chain is gathered from this class up to the root and then walked backwards. A property
// declared again in a descendant is listed once for each declaration, unlike in FindProp.
std::vector<const TPropInfo*> TClassRec::AllProps() const {
  std::vector<TClass> Chain;
  for (TClass K = this; K; K = K->FParent) Chain.push_back(K);
  std::vector<const TPropInfo*> Result;
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It)
    for (const TPropInfo& P : (*It)->FProps) Result.push_back(&P);
  return Result;
}

// --- objects and their guards ------------------------------------------------

TLifeGuard::TLifeGuard(const TObject* Object) : FObject(Object), FNext(Object ? Object->FGuards : nullptr) {
  // The new guard becomes the list head; FNext already holds the former head. A guard made for
  // null joins no list and is never Alive.
  if (Object) Object->FGuards = this;
}

TLifeGuard::~TLifeGuard() {
  // The object is gone, and the list head with it, so there is nothing to unlink from.
  if (!FObject) return;
  // Guards nest like the calls that made them: this one is the newest.
  for (TLifeGuard** G = &FObject->FGuards; *G; G = &(*G)->FNext)
    if (*G == this) {
      *G = FNext;
      break;
    }
}

// The key is the address of the TObject part, so pointers given to the registry must be TObject
// addresses.
TObject::TObject() { LiveSet().insert(this); }

// Runs after the descendants' destructors, so the object still counts as live during those unless
// MarkDead was called; erasing it twice is harmless. Clearing FObject tells guards still on the
// stack that the object is gone.
TObject::~TObject() {
  LiveSet().erase(this);
  for (TLifeGuard* G = FGuards; G; G = G->FNext) G->FObject = nullptr;
  FGuards = nullptr;
}

TClass TObject::StaticClass() {
  static const TClassRec Rec("TObject", nullptr, &AllocateInstance<TObject>, {});
  return &Rec;
}

// --- the live registry -----------------------------------------------------

bool IsLiveObject(const void* P) { return P && LiveSet().count(P) != 0; }

bool IsLiveInstance(const void* P, TClass C) {
  // The order matters: InheritsFrom makes a virtual call through P, which is valid only once the
  // registry has confirmed the address.
  return IsLiveObject(P) && static_cast<const TObject*>(P)->InheritsFrom(C);
}

TObject* LiveInstance(const void* P, TClass C) {
  return IsLiveInstance(P, C) ? const_cast<TObject*>(static_cast<const TObject*>(P)) : nullptr;
}

// Guards are not touched: they answer Alive until the destructor really runs.
void MarkDead(TObject* Object) { LiveSet().erase(Object); }

size_t LiveObjectCount() { return LiveSet().size(); }

TObject* CheckedCast(TObject* Object, TClass C) {
  if (!Object) return nullptr;
  if (!IsLiveInstance(Object, C)) throw EInvalidCast("Invalid class typecast");
  return Object;
}

// --- published properties ----------------------------------------------------

int64_t GetOrdProp(TObject* Object, const TPropInfo& Prop) {
  if (Prop.Kind == pkOrdinal) return Prop.GetOrd(Object);
  if (Prop.Kind == pkObject) return static_cast<int64_t>(reinterpret_cast<intptr_t>(Prop.GetObj(Object)));
  KindError(Prop);
}

void SetOrdProp(TObject* Object, const TPropInfo& Prop, int64_t Value) {
  if (Prop.Kind == pkObject) {
    // Going through SetObjectProp means an integer is checked as a live instance of the right
    // class before it is stored as a reference.
    SetObjectProp(Object, Prop, reinterpret_cast<TObject*>(static_cast<intptr_t>(Value)));
    return;
  }
  // The kind is tested before the setter. A property of another kind has no SetOrd either and
  // would otherwise be reported as read-only; the other setters keep this order too.
  if (Prop.Kind != pkOrdinal) KindError(Prop);
  if (!Prop.SetOrd) ReadOnlyError(Prop);
  Prop.SetOrd(Object, Value);
}

long double GetFloatProp(TObject* Object, const TPropInfo& Prop) {
  if (Prop.Kind != pkFloat) KindError(Prop);
  return Prop.GetFloat(Object);
}

void SetFloatProp(TObject* Object, const TPropInfo& Prop, long double Value) {
  if (Prop.Kind != pkFloat) KindError(Prop);
  if (!Prop.SetFloat) ReadOnlyError(Prop);
  Prop.SetFloat(Object, Value);
}

std::string GetStrProp(TObject* Object, const TPropInfo& Prop) {
  if (Prop.Kind != pkString) KindError(Prop);
  return Prop.GetStr(Object);
}

void SetStrProp(TObject* Object, const TPropInfo& Prop, const std::string& Value) {
  if (Prop.Kind != pkString) KindError(Prop);
  if (!Prop.SetStr) ReadOnlyError(Prop);
  Prop.SetStr(Object, Value);
}

TObject* GetObjectProp(TObject* Object, const TPropInfo& Prop) {
  if (Prop.Kind != pkObject) KindError(Prop);
  return Prop.GetObj(Object);
}

void SetObjectProp(TObject* Object, const TPropInfo& Prop, TObject* Value) {
  if (Prop.Kind != pkObject) KindError(Prop);
  if (!Prop.SetObj) ReadOnlyError(Prop);
  // Without an ObjectClass, any live object is accepted.
  TClass Want = Prop.ObjectClass ? Prop.ObjectClass() : TObject::StaticClass();
  // Null skips the check, so it clears the reference. The setter runs only after all checks pass,
  // so a refused value leaves the property as it was.
  if (Value && !IsLiveInstance(Value, Want)) throw EInvalidCast("Invalid class typecast");
  Prop.SetObj(Object, Value);
}

TMethod GetMethodProp(TObject* Object, const TPropInfo& Prop) {
  if (Prop.Kind != pkMethod) KindError(Prop);
  return Prop.GetMethod(Object);
}

void SetMethodProp(TObject* Object, const TPropInfo& Prop, const TMethod& Value) {
  if (Prop.Kind != pkMethod) KindError(Prop);
  if (!Prop.SetMethod) ReadOnlyError(Prop);
  Prop.SetMethod(Object, Value);
}

// Texts of different length cannot be equal, so most mismatches end without comparing characters.
bool SameText(std::string_view A, std::string_view B) { return A.size() == B.size() && CompareText(A, B) == 0; }

// Letters are folded to lower case first, so "_" (95) sorts before "Z", which counts as "z" (122).
// Bytes compare as unsigned, which puts those from 128 up after ASCII.
int CompareText(std::string_view A, std::string_view B) {
  size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    unsigned char X = static_cast<unsigned char>(AsciiLower(A[I]));
    unsigned char Y = static_cast<unsigned char>(AsciiLower(B[I]));
    if (X != Y) return X < Y ? -1 : 1;
  }
  // With the common part equal, the shorter text comes first: "ab" against "ABC" answers -1.
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

}  // namespace kest
