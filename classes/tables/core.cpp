// The core group: TObject, TPersistent, TComponent.
#include "classes/kest_class_runtime.h"
#include "classes/tables/entries.h"
#include "classes/tables/kest_class_tables.h"
#include "classes/tables/tables_internal.h"
#include "hostlib/kest_hostcomponent.h"

namespace kest {

// The compile-time half of the core group; BindCoreClasses supplies the routines, and the two meet
// by member name, so a rename has to be made in both. The classes stand from ancestor to
// descendant because DeclareTable looks an ancestor up while adding the class. The constants are
// one-byte values that can be added together: a state of 9 is csLoading (1) plus csDestroying (8).
void DeclareCoreClasses(TKestCompileTimeClassesImporter* Importer) {
  // The component-state constants are bits of ComponentState, so each has
  // its own.
  DeclareTable(Importer,
               {
                   {"TRect", "record Left: Integer; Top: Integer; Right: Integer; Bottom: Integer; end;"},
               },
               {
                   {"csLoading", "Byte", 1},
                   {"csReading", "Byte", 2},
                   {"csWriting", "Byte", 4},
                   {"csDestroying", "Byte", 8},
                   {"csDesigning", "Byte", 16},
                   {"csAncestor", "Byte", 32},
                   {"csUpdating", "Byte", 64},
                   {"csFixups", "Byte", 128},
               },
               {
                   {"TObject", nullptr, {"constructor Create", "procedure Free"}, {}},
                   {"TPersistent", "TOBJECT", {"procedure Assign(Source: TPersistent)"}, {}},
                   {"TComponent",
                    "TPERSISTENT",
                    {
                        "function FindComponent(AName: string): TComponent;",
                        "constructor Create(AOwner: TComponent); virtual;",
                        "procedure DESTROYCOMPONENTS",
                        "procedure DESTROYING",
                        "procedure FREENOTIFICATION(ACOMPONENT:TCOMPONENT)",
                        "procedure INSERTCOMPONENT(ACOMPONENT:TCOMPONENT)",
                        "procedure REMOVECOMPONENT(ACOMPONENT:TCOMPONENT)",
                    },
                    {
                        {"Owner", "TComponent", paReadWrite},
                        {"COMPONENTS", "TCOMPONENT INTEGER", paReadOnly},
                        {"COMPONENTCOUNT", "INTEGER", paReadOnly},
                        {"COMPONENTINDEX", "INTEGER", paReadWrite},
                        {"COMPONENTSTATE", "Byte", paReadOnly},
                        {"DESIGNINFO", "LONGINT", paReadWrite},
                        {"NAME", "STRING", paReadWrite},
                        {"TAG", "LONGINT", paReadWrite},
                    }},
               });
}

namespace {

// TObject.Create makes an instance of the class the script named.
TObject* ObjectCreate(TClass Class, uint32_t) {
  // The instance comes from the class record passed in, so a descendant named by the script yields
  // a descendant and not a bare TObject. The second word of the constructor form is not used.
  return GuardHostCall([&] { return Class->NewInstance(); });
}
// Deleting a null pointer does nothing in C++, which fits the rule that Free may be called on nil.
void ObjectFree(TObject* Self) {
  GuardHostCall([&] { delete Self; });
}

// Str turns a null PChar into an empty string, so the lookup gets a valid std::string in either
// case. The lambda's return type converts the component found to the TObject pointer the entry
// returns.
TObject* FindComponent(TComponent* Self, const char* Name) {
  return GuardHostCall([&]() -> TObject* { return Self->FindComponent(Str(Name)); });
}
void DestroyComponents(TComponent* Self) {
  GuardHostCall([&] { Self->DestroyComponents(); });
}
void Destroying(TComponent* Self) {
  GuardHostCall([&] { Self->Destroying(); });
}
// Need raises EInvalidOperation for nil. It is called inside the guard, so the script sees a
// failed call and the host method is not entered; InsertComponent and RemoveComponent work the
// same way.
void FreeNotification(TComponent* Self, TComponent* A) {
  GuardHostCall([&] { Self->FreeNotification(Need(A)); });
}
void InsertComponent(TComponent* Self, TComponent* A) {
  GuardHostCall([&] { Self->InsertComponent(Need(A)); });
}
void RemoveComponent(TComponent* Self, TComponent* A) {
  GuardHostCall([&] { Self->RemoveComponent(Need(A)); });
}
TObject* GetOwner(TComponent* Self) { return Self->Owner(); }
// Owner := X moves the component into X's list (out of its old owner's);
// Owner := nil leaves it without an owner.
void SetOwner(TComponent* Self, TComponent* NewOwner) {
  GuardHostCall([&] {
    // Assigning the present owner changes nothing, and this also covers nil assigned to a
    // component without an owner. After this line a null NewOwner means that there is an old owner
    // to leave.
    if (Self->Owner() == NewOwner) return;
    if (NewOwner) {
      // One call is enough for a move: taking the component out of its old owner's list is left to
      // InsertComponent.
      NewOwner->InsertComponent(Self);
    } else if (TComponent* Old = Self->Owner()) {
      Old->RemoveComponent(Self);
    }
  });
}
// Index is passed on unchecked here; an exception the host raises for it becomes the failure of
// the script's call.
TObject* GetComponents(TComponent* Self, int32_t Index) {
  return GuardHostCall([&]() -> TObject* { return Self->Components(Index); });
}
int32_t GetComponentCount(TComponent* Self) { return Self->ComponentCount(); }
int32_t GetComponentIndex(TComponent* Self) { return Self->ComponentIndex(); }
void SetComponentIndex(TComponent* Self, int32_t V) {
  GuardHostCall([&] { Self->SetComponentIndex(V); });
}
// The uint8_t matches the Byte type of COMPONENTSTATE in the declaration. csFixups, 128, is the
// highest bit it can hold.
uint8_t GetComponentState(TComponent* Self) { return Self->ComponentState(); }
int32_t GetDesignInfo(TComponent* Self) { return Self->DesignInfo(); }
void SetDesignInfo(TComponent* Self, int32_t V) { Self->SetDesignInfo(V); }

}  // namespace

// The run-time half of DeclareCoreClasses. Most of the bindings go to the small wrappers above,
// which have the plain-function form HostEntry takes; Assign and TComponent's Create go through
// method table slots.
void BindCoreClasses(TKestRuntimeClassImporter* Importer) {
  TKestRuntimeClass* O = Importer->AddClass(TObject::StaticClass());
  // TObject's constructor is an ordinary function, whereas TComponent's below is bound by slot, in
  // line with its declaration as virtual.
  O->BindConstructor(ConstructorEntry(&ObjectCreate), "CREATE");
  O->BindMethod(HostEntry(&ObjectFree), "FREE");

  TKestRuntimeClass* P = Importer->AddClass(TPersistent::StaticClass());
  // Assign(nil) is the host's own clean failure.
  P->BindVirtualMethod(
       VirtualEntry<void(TPersistent*, TPersistent*)>(TPersistent::StaticClass(), TPersistent::vmtAssign), "ASSIGN")
      ->NilParams = 1;

  TKestRuntimeClass* C = Importer->AddClass(TComponent::StaticClass());
  C->BindMethod(HostEntry(&FindComponent), "FINDCOMPONENT");
  // Bit 0 of NilParams is AOwner, the only parameter in the declaration, so a component can be
  // created without an owner.
  C->BindVirtualConstructor(
       VirtualEntry<TObject*(TClass, uint32_t, TComponent*)>(TComponent::StaticClass(), TComponent::vmtCreate),
       "CREATE")
      ->NilParams = 1;
  // The item is kept in a variable because two of its fields are set. The nil bit lets Owner :=
  // nil reach the removing branch of SetOwner, and rfMovesOwned marks the write as a change of
  // ownership, just like InsertComponent and RemoveComponent.
  TKestRuntimeClassItem* Owner = C->BindPropertyAccessors(HostEntry(&GetOwner), HostEntry(&SetOwner), "OWNER");
  Owner->NilParams = 1;
  Owner->Flags = rfMovesOwned;
  // The flag marks a call that frees the components Self owns while Self stays alive.
  C->BindMethod(HostEntry(&DestroyComponents), "DESTROYCOMPONENTS")->Flags = rfFreesOwned;
  C->BindMethod(HostEntry(&Destroying), "DESTROYING");
  C->BindMethod(HostEntry(&FreeNotification), "FREENOTIFICATION");
  C->BindMethod(HostEntry(&InsertComponent), "INSERTCOMPONENT")->Flags = rfMovesOwned;
  C->BindMethod(HostEntry(&RemoveComponent), "REMOVECOMPONENT")->Flags = rfMovesOwned;
  // An indexed read: the INTEGER in the declared type list "TCOMPONENT INTEGER" is the Index of
  // GetComponents. The empty write entry agrees with paReadOnly there.
  C->BindPropertyAccessors(HostEntry(&GetComponents), TKestHostEntry{}, "COMPONENTS");
  C->BindPropertyAccessors(HostEntry(&GetComponentCount), TKestHostEntry{}, "COMPONENTCOUNT");
  C->BindPropertyAccessors(HostEntry(&GetComponentIndex), HostEntry(&SetComponentIndex), "COMPONENTINDEX");
  C->BindPropertyAccessors(HostEntry(&GetComponentState), TKestHostEntry{}, "COMPONENTSTATE");
  C->BindPropertyAccessors(HostEntry(&GetDesignInfo), HostEntry(&SetDesignInfo), "DESIGNINFO");
}

}  // namespace kest
