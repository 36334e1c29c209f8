// Run-time class import: the importer and its bindings, the load-time
// handler, host object values and the per-executor state.
#include <algorithm>
#include <climits>
#include <cstring>

#include "classes/runtime_internal.h"
#include "dll/native.h"
#include "foundation/ketext.h"
#include "hostlib/kest_hostcomponent.h"

namespace kest {

// ---- Classes and bindings ----------------------------------------------------------

TKestRuntimeClass::TKestRuntimeClass(TKestRuntimeClassImporter* Owner, TClass HostClass)
    : FName(FastUpperCase(HostClass != nullptr ? HostClass->Name() : "")),
      FNameHash(MakeHash(FName)),
      FHostClass(HostClass),
      FOwner(Owner) {}

// Every Bind overload ends here. Names are stored upper-cased with their hash, the form FindItem
// compares against. Duplicates are accepted, and the later entry wins on lookup. Each item has its
// own allocation, so the returned pointer stays valid while FItems grows.
TKestRuntimeClass::TClassItem* TKestRuntimeClass::Append(std::string_view Name, uint8_t Kind, uintptr_t Target,
                                                         uintptr_t WriteTarget) {
  auto Item = std::make_unique<TClassItem>();
  Item->Name = FastUpperCase(Name);
  Item->NameHash = MakeHash(Item->Name);
  Item->Kind = Kind;
  Item->Target = Target;
  Item->WriteTarget = WriteTarget;
  FItems.push_back(std::move(Item));
  return FItems.back().get();
}

// For virtual kinds Target holds a slot number in the method table, not a code address. A null
// table or code that occupies no slot gives -1; then nothing is appended and the caller gets null.
TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindSlot(TClass Table, void* Code, std::string_view Name,
                                                           uint8_t Kind) {
  const int32_t Slot = Table != nullptr ? Table->SlotOf(Code) : -1;
  if (Slot < 0) return nullptr;
  return Append(Name, Kind, static_cast<uintptr_t>(Slot), 0);
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindMethod(void* Code, std::string_view Name) {
  return Append(Name, rkMethod, reinterpret_cast<uintptr_t>(Code), 0);
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindVirtualMethod(void* Code, std::string_view Name) {
  return BindSlot(FHostClass, Code, Name, rkVirtualMethod);
}

// The slot is searched for in a class that implements the method, since an abstract method has no
// code of its own to look up. The item is stored as an ordinary virtual method, so loading treats
// both alike.
TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindAbstractMethod(TClass ImplementingClass, void* Code,
                                                                     std::string_view Name) {
  return BindSlot(ImplementingClass, Code, Name, rkVirtualMethod);
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindConstructor(void* Code, std::string_view Name) {
  return Append(Name, rkConstructor, reinterpret_cast<uintptr_t>(Code), 0);
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindVirtualConstructor(void* Code, std::string_view Name) {
  return BindSlot(FHostClass, Code, Name, rkVirtualConstructor);
}

// Target keeps the read address and WriteTarget the write address; a null procedure is stored as
// 0.
TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindPropertyAccessors(void* ReadProc, void* WriteProc,
                                                                        std::string_view Name) {
  return Append(Name, rkPropertyAccessors, reinterpret_cast<uintptr_t>(ReadProc),
                reinterpret_cast<uintptr_t>(WriteProc));
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindEventAccessors(void* ReadProc, void* WriteProc,
                                                                     std::string_view Name,
                                                                     std::string_view EventType) {
  TClassItem* Item =
      Append(Name, rkEventAccessors, reinterpret_cast<uintptr_t>(ReadProc), reinterpret_cast<uintptr_t>(WriteProc));
  // Upper-cased to agree with the names AddEventType stores.
  Item->EventType = FastUpperCase(EventType);
  return Item;
}

namespace {

// Null passes straight through, so a slot lookup that failed in BindSlot still reaches the caller
// as null instead of being dereferenced here.
TKestRuntimeClassItem* Typed(TKestRuntimeClassItem* Item, const TKestHostEntry& Entry) {
  if (Item != nullptr) {
    Item->Signature = Entry.Signature;
    Item->ParamClasses = Entry.ParamClasses;
  }
  return Item;
}

// Accessor items carry two native signatures, one for each direction. This fills the write pair
// and leaves what Typed stored untouched.
TKestRuntimeClassItem* TypedWrite(TKestRuntimeClassItem* Item, const TKestHostEntry& Entry) {
  if (Item != nullptr) {
    Item->WriteSignature = Entry.Signature;
    Item->WriteParamClasses = Entry.ParamClasses;
  }
  return Item;
}

}  // namespace

// The overloads taking an entry bind by address first and then attach the native signature. That
// signature is what makes DeclFitsSignature compare script declarations with the item; items bound
// by bare address skip that comparison.
TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindMethod(const TKestHostEntry& Entry, std::string_view Name) {
  return Typed(BindMethod(Entry.Code, Name), Entry);
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindVirtualMethod(const TKestHostEntry& Entry,
                                                                    std::string_view Name) {
  return Typed(BindVirtualMethod(Entry.Code, Name), Entry);
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindAbstractMethod(TClass ImplementingClass,
                                                                     const TKestHostEntry& Entry,
                                                                     std::string_view Name) {
  return Typed(BindAbstractMethod(ImplementingClass, Entry.Code, Name), Entry);
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindConstructor(const TKestHostEntry& Entry, std::string_view Name) {
  return Typed(BindConstructor(Entry.Code, Name), Entry);
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindVirtualConstructor(const TKestHostEntry& Entry,
                                                                         std::string_view Name) {
  return Typed(BindVirtualConstructor(Entry.Code, Name), Entry);
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindPropertyAccessors(const TKestHostEntry& Read,
                                                                        const TKestHostEntry& Write,
                                                                        std::string_view Name) {
  // Works from the inside out: append the item, stamp the read signature, then the write
  // signature.
  return TypedWrite(Typed(BindPropertyAccessors(Read.Code, Write.Code, Name), Read), Write);
}

TKestRuntimeClass::TClassItem* TKestRuntimeClass::BindEventAccessors(const TKestHostEntry& Read,
                                                                     const TKestHostEntry& Write, std::string_view Name,
                                                                     std::string_view EventType) {
  return TypedWrite(Typed(BindEventAccessors(Read.Code, Write.Code, Name, EventType), Read), Write);
}

// Name is compared as given while stored names are upper-case, so the caller must pass it
// upper-cased: "FREE" can match, "Free" cannot. The search runs from the newest item back, which
// lets a later binding replace an earlier one of the same name.
const TKestRuntimeClass::TClassItem* TKestRuntimeClass::FindItem(std::string_view Name) const {
  const uint32_t H = MakeHash(Name);
  for (size_t I = FItems.size(); I-- > 0;) {
    if (FItems[I]->NameHash == H && FItems[I]->Name == Name) return FItems[I].get();
  }
  return nullptr;
}

// ---- The importer --------------------------------------------------------------------

TKestRuntimeClassImporter::TKestRuntimeClassImporter() {
  // These go through the same call a host uses, so adding one of these names again replaces its
  // signature.
  AddEventType("TNotifyEvent", "v:o");
  AddEventType("THelpEvent", "u:wiB");
  AddEventType("TGetStrProc", "v:s");
}

TKestRuntimeClassImporter::~TKestRuntimeClassImporter() { Clear(); }

// A second class of the same name is not rejected; it hides the first, because FindClass looks
// from the end. The importer owns the class, and its address does not change as more are added.
TKestRuntimeClass* TKestRuntimeClassImporter::AddClass(TClass HostClass) {
  FClasses.push_back(std::make_unique<TKestRuntimeClass>(this, HostClass));
  return FClasses.back().get();
}

// Like FindItem, this expects an upper-cased name and returns the class added last when names
// repeat.
TKestRuntimeClass* TKestRuntimeClassImporter::FindClass(std::string_view Name) const {
  const uint32_t H = MakeHash(Name);
  for (size_t I = FClasses.size(); I-- > 0;) {
    if (FClasses[I]->NameHash() == H && FClasses[I]->Name() == Name) return FClasses[I].get();
  }
  return nullptr;
}

// Drops the classes with their items but keeps the event types and protected objects. Loaded
// procedures hold pointers to both classes and items (Ext1 and the binding's Class), so they must
// not be called after this.
void TKestRuntimeClassImporter::Clear() { FClasses.clear(); }

// Names are unique regardless of case: a repeated name overwrites its signature in place rather
// than adding a second entry.
void TKestRuntimeClassImporter::AddEventType(std::string_view Name, std::string_view Signature) {
  const std::string U = FastUpperCase(Name);
  for (auto& E : FEventTypes) {
    if (E.first == U) {
      E.second = std::string(Signature);
      return;
    }
  }
  FEventTypes.emplace_back(U, std::string(Signature));
}

// The result points into FEventTypes. Use it before another event type is added, since growth of
// the vector may move the strings.
const std::string* TKestRuntimeClassImporter::EventSignature(std::string_view Name) const {
  const std::string U = FastUpperCase(Name);
  for (const auto& E : FEventTypes) {
    if (E.first == U) return &E.second;
  }
  return nullptr;
}

// ---- Loading ---------------------------------------------------------------------------

void RegisterClassImporter(TKestExec& Exec, TKestRuntimeClassImporter& Importer) {
  // The importer's address comes back to ClassImportHandler as Tag, so the importer has to outlive
  // the loads that use this registration.
  Exec.RegisterSpecialProcImport("class", ClassImportHandler, &Importer);
}

namespace {

// The text of S up to the first '|' (removed with the bar); false without one.
bool GrabField(std::string& S, std::string& Field) {
  // With S = "TFONT|NAME|x", Field becomes "TFONT" and S becomes "NAME|x". Without a bar neither
  // string is changed.
  const size_t Bar = S.find('|');
  if (Bar == std::string::npos) return false;
  Field = S.substr(0, Bar);
  S.erase(0, Bar + 1);
  return true;
}

// Returns true so that the import handler can finish with this call. Ext1 receives the item or
// property, or null for the three short forms; Ext2 receives the member binding, or the importer
// for those forms.
bool Bind(TKeProcRec* Proc, TKestProc Routine, const void* Ext1, const void* Ext2) {
  Proc->ProcPtr = Routine;
  Proc->Ext1 = const_cast<void*>(Ext1);
  Proc->Ext2 = const_cast<void*>(Ext2);
  return true;
}

// A member's binding for the declaration S (already checked); null when
// there is no executor to own it.
TKestMemberBinding* MemberBinding(TKestExec* Exec, const TKestRuntimeClass& Class, const TKestRuntimeClassItem* Item,
                                  const std::string& S, bool Accessor) {
  TKestMemberBinding* B = NewMemberBinding(Exec);
  if (B == nullptr) return nullptr;
  B->Class = &Class;
  // Only a method declaration starts with a convention byte. An accessor's first byte belongs to
  // its count, so accessors and published properties use the register convention.
  const uint8_t Convention = Accessor || Item == nullptr ? uint8_t{cvRegister} : static_cast<uint8_t>(S[0]);
  B->Convention = Convention;
  B->Registers = dll::FitsRegisters(Convention, nullptr, 0, dll::ntVoid);
  if (Item != nullptr) {
    // Item names are stored upper-case, so this matches however the host spelled the name when
    // binding. Other members can be marked as destroying their object through rfFreesSelf.
    B->IsFree = Item->Name == "FREE";
    B->FreesSelf = B->IsFree || (Item->Flags & rfFreesSelf) != 0;
  }
  // The caller has already run ValidCount on S, which guarantees the four bytes copied here. For
  // methods Count keeps its initial value.
  if (Accessor || Item == nullptr) std::memcpy(&B->Count, S.data(), 4);
  return B;
}

// Counts of an accessor declaration: exactly 4 bytes, at least 1.
bool ValidCount(const std::string& S) {
  // The count is read low byte first: bytes 0, 1, 0, 0 give 256 and pass, while 1, 1, 0, 0 give
  // 257 and fail. Going through uint8_t keeps bytes above 127 from being sign-extended.
  if (S.size() != 4) return false;
  const uint32_t K = static_cast<uint8_t>(S[0]) | static_cast<uint8_t>(S[1]) << 8 | static_cast<uint8_t>(S[2]) << 16 |
                     static_cast<uint32_t>(static_cast<uint8_t>(S[3])) << 24;
  return K >= 1 && K <= 256;
}

bool IsByRefCode(char C) { return C == 'I' || C == 'M'; }

// A member bound with its native signature accepts only a declaration of
// that shape: the parameter count, the result and every by-reference flag.
bool DeclFitsSignature(const TKestRuntimeClassItem& Item, const std::string& S, bool Write) {
  const bool Accessor = Item.Kind == rkPropertyAccessors || Item.Kind == rkEventAccessors;
  const std::string& Sig = Accessor && Write ? Item.WriteSignature : Item.Signature;
  // A signature is a result letter, a separator and one letter per parameter, so anything shorter
  // than two characters counts as absent.
  if (Sig.size() < 2) return true;  // bound without a signature
  const std::string_view Params = std::string_view(Sig).substr(2);
  if (Accessor) {
    uint32_t K = 0;
    std::memcpy(&K, S.data(), 4);
    // Read: the index arguments (events: after the handler); write: the
    // value (or handler) and the index arguments.
    const size_t Want = Item.Kind == rkEventAccessors || Write ? K : K - 1;
    // For a property with one index the count is 2: reading wants one parameter (the index),
    // writing wants two (value and index). A property read must also have a result; an event read
    // is exempt because it hands the handler back through a parameter.
    return Params.size() == Want && (Write || Item.Kind == rkEventAccessors || Sig[0] != 'v');
  }
  // The first two bytes of S are the convention and the result flag, so a method with three
  // parameters needs five bytes. The convention byte is not compared here.
  if (S.size() - 2 != Params.size() || (S[1] != 0) != (Sig[0] != 'v')) return false;
  for (size_t I = 0; I < Params.size(); ++I)
    if ((S[2 + I] != 0) != IsByRefCode(Params[I])) return false;
  return true;
}

}  // namespace

//   decl := "class:" ( "-" | "+" | "*" | CLASS "|" MEMBER ["@"] "|" rest )
// A declaration the handler cannot read, or that names an unknown class or
// member, is refused: the load fails with erCannotImport.
bool ClassImportHandler(TKestExec* Caller, TKeProcRec* Proc, void* Tag) {
  const auto* Importer = static_cast<const TKestRuntimeClassImporter*>(Tag);
  // The rfind call with position 0 tests for the prefix only, without searching the rest of the
  // string.
  if (Importer == nullptr || Proc->ExportDecl.rfind("class:", 0) != 0) return false;
  std::string S = Proc->ExportDecl.substr(6);
  // The three short forms name no class or member, so they get no item and no binding; the
  // importer itself travels in Ext2.
  if (S == "-") return Bind(Proc, ClassNilCall, nullptr, Importer);
  if (S == "+") return Bind(Proc, ClassCastCall, nullptr, Importer);
  if (S == "*") return Bind(Proc, ClassCompareCall, nullptr, Importer);
  std::string ClassName, Member;
  // Only the first two bars are treated as separators. The remainder is raw bytes, and one of them
  // may itself equal '|' (124), so it must not be split further.
  if (!GrabField(S, ClassName) || !GrabField(S, Member)) return false;
  const TKestRuntimeClass* Class = Importer->FindClass(ClassName);
  // The empty test has to come before Member.back(), which is undefined on an empty string.
  if (Class == nullptr || Member.empty()) return false;
  const bool Write = Member.back() == '@';
  if (Write) Member.pop_back();
  // Bound items are tried before published properties, so binding a member under a property's name
  // takes its place.
  const TKestRuntimeClassItem* Item = Class->FindItem(Member);
  if (Item != nullptr) {
    const bool Accessor = Item->Kind == rkPropertyAccessors || Item->Kind == rkEventAccessors;
    // Methods carry the convention byte, a result flag and one flag per
    // parameter; accessors a 4-byte word count.
    if (Accessor ? !ValidCount(S) : S.size() < 2) return false;
    // Relies on the size check just made: this function and MemberBinding read the leading bytes
    // of S without checking its length.
    if (!DeclFitsSignature(*Item, S, Write)) return false;
    TKestProc Routine = nullptr;
    switch (Item->Kind) {
      case rkMethod:
      case rkVirtualMethod: Routine = ClassMethodCall; break;
      case rkConstructor:
      case rkVirtualConstructor: Routine = ClassConstructorCall; break;
      case rkPropertyAccessors: Routine = Write ? ClassAccessorWriteCall : ClassAccessorReadCall; break;
      case rkEventAccessors: Routine = Write ? ClassEventWriteCall : ClassEventReadCall; break;
      default: return false;
    }
    // Made only after every check on the declaration has passed, so a refused import leaves no
    // binding behind in the executor.
    const TKestMemberBinding* B = MemberBinding(Caller, *Class, Item, S, Accessor);
    if (B == nullptr) return false;
    // From here on the declaration holds just the raw bytes; the class and member are reached
    // through the item and the binding.
    Proc->ExportDecl = S;
    return Bind(Proc, Routine, Item, B);
  }
  // Not bound: a published property of the host class. Its access takes no
  // index arguments, so an indexed one (count above 1) is refused.
  const TPropInfo* Prop = Class->HostClass() != nullptr ? Class->HostClass()->FindProp(Member) : nullptr;
  // ValidCount limits the count to 256, so a low byte of 1 can only mean exactly 1; 257 would
  // share that byte but is already out. A count of 256 has low byte 0 and fails here.
  if (Prop == nullptr || !ValidCount(S) || S[0] != 1) return false;
  const TKestMemberBinding* B = MemberBinding(Caller, *Class, nullptr, S, true);
  return B != nullptr && Bind(Proc, Write ? ClassPublishedWriteCall : ClassPublishedReadCall, Prop, B);
}

// ---- Host object values ------------------------------------------------------------------

bool HostObjectProc(uint8_t Mode, TKeValue* Value, TKeValue* Dest) {
  // Mode 1 copies the reference, not the object. Other modes succeed without doing anything, so a
  // script value does not own or destroy the host object it refers to. The address of this
  // function also marks a value as holding a host object.
  if (Mode == 1 && Value != nullptr && Dest != nullptr)
    return StoreObject(Dest, static_cast<TObject*>(Value->Res.Data));
  return true;
}

// The procedure is set first, and if that fails the data words are left alone. Nil is stored with
// no procedure, which is why readers test Res.Data for null before comparing the procedure.
bool StoreObject(TKeValue* V, TObject* Object) {
  if (!SetResourceProc(V, Object != nullptr ? &HostObjectProc : nullptr)) return false;
  V->Res.Data = Object;
  V->Res.Data2 = nullptr;
  return true;
}

bool SetHostObject(TKeValue* Value, TObject* Object) {
  return Value != nullptr && Value->Base == btResourcePointer && StoreObject(Value, Object);
}

// Null means nil, a wrong base type or a resource of another kind, without telling which. Liveness
// is not tested; CheckObject does that.
TObject* GetHostObject(const TKeValue* Value) {
  if (Value == nullptr || Value->Base != btResourcePointer || GetResourceProc(Value) != &HostObjectProc) return nullptr;
  return static_cast<TObject*>(Value->Res.Data);
}

// Null covers a missing type, a type that is not an object, and a name the importer does not know.
TClass ClassOfType(const TKestRuntimeClassImporter& Importer, const TKeTypeRec* Type) {
  if (Type == nullptr || Type->BaseType != btResourcePointer) return nullptr;
  const TKestRuntimeClass* C = Importer.FindClass(Type->ExportName);
  return C != nullptr ? C->HostClass() : nullptr;
}

// Success with AllowNil can still leave Object null, so callers that permit nil must test it. A
// non-nil value has to carry the host object mark before its pointer is handed to LiveInstance.
bool CheckObject(TKeValue* V, TClass Class, bool AllowNil, TObject*& Object) {
  Object = nullptr;
  if (V == nullptr || V->Base != btResourcePointer) return false;
  if (V->Res.Data == nullptr) return AllowNil;
  if (GetResourceProc(V) != &HostObjectProc) return false;
  Object = LiveInstance(V->Res.Data, Class);
  return Object != nullptr;
}

bool CheckObjectArgs(const TKestRuntimeClassImporter& Importer, TKeList* Stack, uint32_t From, uint32_t Count,
                     uint32_t NilParams) {
  for (uint32_t I = 0; I < Count; ++I) {
    // The test I <= From keeps the unsigned subtraction from wrapping; arguments that would lie
    // below index 0 make the check fail.
    auto* V = I <= From ? static_cast<TKeValue*>(Stack->GetItem(From - I)) : nullptr;
    if (V == nullptr) return false;
    if (V->Base != btResourcePointer) continue;
    TObject* O;
    // Shifting a 32-bit mask by 32 or more is undefined, so arguments past the 32nd are treated as
    // not accepting nil.
    const bool AllowNil = I < 32 && (NilParams >> I & 1) != 0;
    if (!CheckObject(V, ClassOfType(Importer, V->Type), AllowNil, O)) return false;
  }
  return true;
}

// ---- Marshalling records -------------------------------------------------------------------

namespace {

// Returns the number of bytes written, with 0 as the refusal for a resource that is not a host
// object. Nil is accepted and goes out as a null pointer.
uint32_t ObjectByValue(const TKestMarshal&, TKeValue* V, void* Out) {
  if (V->Res.Data != nullptr && GetResourceProc(V) != &HostObjectProc) return 0;
  std::memcpy(Out, &V->Res.Data, sizeof(void*));
  return sizeof(void*);
}

// Passes the address of the value's own data word, so whatever the callee stores there lands
// directly in the script variable.
bool ObjectByRef(const TKestMarshal&, TKeValue* V, void*& Word) {
  if (V->Res.Data != nullptr && GetResourceProc(V) != &HostObjectProc) return false;
  Word = &V->Res.Data;
  return true;
}

bool ObjectResult(const TKestMarshal&, TKeValue* V, void* Word) { return StoreObject(V, static_cast<TObject*>(Word)); }

// A method value is a code and data pair filling two adjacent words, so the copy starts at
// Res.Data and runs on into the word after it.
uint32_t MethodByValue(const TKestMarshal&, TKeValue* V, void* Out) {
  std::memcpy(Out, &V->Res.Data, 2 * sizeof(void*));
  return 2 * sizeof(void*);
}

bool MethodByRef(const TKestMarshal&, TKeValue* V, void*& Word) {
  Word = &V->Res.Data;
  return true;
}

}  // namespace

// Built once on first use and shared by all callers, so the returned reference stays valid.
const TKestMarshal& ObjectMarshal() {
  static const TKestMarshal M{&ObjectByValue, &ObjectByRef, &ObjectResult, true, nullptr};
  return M;
}

// The result function is null here: unlike objects, methods are converted only as parameters.
const TKestMarshal& MethodMarshal() {
  static const TKestMarshal M{&MethodByValue, &MethodByRef, nullptr, false, nullptr};
  return M;
}

// ---- Per-executor state ------------------------------------------------------------------------

namespace {

// Resets the events this executor set (unless a binding released before
// did), then frees the created objects that are still alive and have no
// owner, the last made first (a component dies with the components it owns).
void FreeClassState(TKestExec*, void* Data) {
  auto* S = static_cast<TKestClassState*>(Data);
  // Must come before the deletions, because resetting an event writes to the object that carries
  // it.
  ResetInstalledEvents(*S, nullptr);
  std::vector<std::pair<uint64_t, TObject*>> Order;
  Order.reserve(S->Created.size());
  // The order number goes first in the pair so that sorting follows creation; the loop below then
  // walks it from the back.
  for (const auto& [Object, C] : S->Created) Order.emplace_back(C.Order, Object);
  std::sort(Order.begin(), Order.end());
  for (size_t I = Order.size(); I-- > 0;) {
    TObject* O = Order[I].second;
    // Destroyed, or marked dead for a destruction the host has deferred.
    if (!S->Created.at(O).Guard->Alive() || !IsLiveObject(O)) continue;
    auto* C = dynamic_cast<TComponent*>(O);
    // An owned component is left to its owner. Liveness and ownership are looked at again for each
    // object, since deleting an earlier one may have taken others with it.
    if (C != nullptr && C->Owner() != nullptr) continue;
    // An exception from one destructor is swallowed so that the remaining objects are still freed.
    try {
      delete O;
    } catch (...) {}
  }
  delete S;
}

// The bindings of one executor's module.
struct TKestMemberBindings {
  std::deque<TKestMemberBinding> Items;  // never moved: procedure entries point at them
};

void FreeMemberBindings(TKestExec*, void* Data) { delete static_cast<TKestMemberBindings*>(Data); }

}  // namespace

TKestMemberBinding* NewMemberBinding(TKestExec* Exec) {
  if (Exec == nullptr) return nullptr;
  int32_t Index = INT32_MAX;
  // The address of the free function is the key under which the executor keeps this list, so each
  // executor gets one, made at the first binding.
  auto* L = static_cast<TKestMemberBindings*>(Exec->FindProcResource(&FreeMemberBindings, Index));
  if (L == nullptr) {
    L = new TKestMemberBindings;
    Exec->AddResource(&FreeMemberBindings, L);
  }
  return &L->Items.emplace_back();
}

TKestClassState* ClassState(TKestExec& Exec, bool Make) {
  int32_t Index = INT32_MAX;
  // An existing state is returned whatever the executor's status; the status matters only when a
  // new one would be made.
  if (void* Found = Exec.FindProcResource(&FreeClassState, Index)) return static_cast<TKestClassState*>(Found);
  if (!Make || Exec.Status() == isNotLoaded) return nullptr;
  auto* S = new TKestClassState;
  // ResetInstalledEvents needs the executor to recognise its own handlers.
  S->Exec = &Exec;
  Exec.AddResource(&FreeClassState, S);
  return S;
}

void RecordCreated(TKestExec& Exec, TObject* Object) {
  TKestClassState* S = Object != nullptr ? ClassState(Exec, true) : nullptr;
  if (S == nullptr) return;
  // Assigning through the index replaces a leftover record when an address is reused, giving the
  // new object its own guard and order number.
  S->Created[Object] = {S->NextOrder++, std::make_unique<TLifeGuard>(Object)};
}

void ForgetCreated(TKestExec& Exec, TObject* Object) {
  // Asks for the state without making one: with no state there is nothing to forget.
  if (TKestClassState* S = ClassState(Exec, false)) S->Created.erase(Object);
}

// On true the executor gives up the object and will not free it at the end; the caller has to.
// False means it was not recorded here or is already dead, and ownership has not moved.
bool AdoptHostObject(TKestExec& Exec, TObject* Object) {
  TKestClassState* S = ClassState(Exec, false);
  if (S == nullptr || Object == nullptr) return false;
  auto It = S->Created.find(Object);
  if (It == S->Created.end() || !It->second.Guard->Alive() || !IsLiveObject(Object)) return false;
  S->Created.erase(It);
  return true;
}

void ResetInstalledEvents(TKestClassState& S, const TKestEventBinding* Releasing) {
  for (const auto& Entry : S.Installed) {
    const TKestClassState::TInstalled& E = Entry.second;
    // The host may have destroyed the object since the handler was set, so it is checked before
    // any read or write.
    if (!IsLiveInstance(E.Object, E.Class)) continue;
    try {
      TMethod Current;
      if (E.Prop != nullptr) {
        Current = GetMethodProp(E.Object, *E.Prop);
        // The handler is cleared only if it is still one of this executor's; one the host has put
        // in its place stays.
        if (IsOwnBridgePair(*S.Exec, Current, Releasing)) SetMethodProp(E.Object, *E.Prop, TMethod{});
      } else if (E.Read != nullptr && E.Write != nullptr) {
        // Events without a property record go through their native accessors. The read procedure
        // fills a method passed by address, and the write procedure takes an empty one by value.
        reinterpret_cast<void (*)(TObject*, TMethod*)>(E.Read)(E.Object, &Current);
        if (IsOwnBridgePair(*S.Exec, Current, Releasing))
          reinterpret_cast<void (*)(TObject*, TMethod)>(E.Write)(E.Object, TMethod{});
      }
    } catch (...) {}
    TakeHostCallError();
  }
  // With the list emptied, a later call, such as the one in FreeClassState, does not visit these
  // events again.
  S.Installed.clear();
}

// The key is object, write procedure and property, and emplace keeps an existing entry, so
// assigning the same event repeatedly leaves one record to reset.
void RecordInstalled(TKestExec& Exec, const TKestClassState::TInstalled& Event) {
  if (TKestClassState* S = ClassState(Exec, true))
    S->Installed.emplace(std::make_tuple(Event.Object, Event.Write, Event.Prop), Event);
}

}  // namespace kest
