// TPersistent and TComponent.
#include "hostlib/kest_hostcomponent.h"

#include <algorithm>

#include "hostlib/kest_hostprops.h"

namespace kest {
namespace {

// Implements assignment between objects and a tree of owned, named components. Ownership is held
// twice, in the owner's FComponents and the child's FOwner, and InsertComponent and Detach change
// both together. Free-notification links are likewise symmetric: each partner lists the other in
// FFreeNotifies. Inserts and removals run the owner's Notification, which passes the news down the
// tree, while destruction tells linked partners first, then deletes the children, then leaves the
// owner.
void AssignEntry(TPersistent* Self, TPersistent* Source) {
  GuardHostCall([&] { Self->Assign(Source); });
}

bool IsIdent(std::string_view S) {
  auto Alpha = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; };
  if (S.empty() || !Alpha(S[0])) return false;
  return std::all_of(S.begin() + 1, S.end(), [&](char C) { return Alpha(C) || (C >= '0' && C <= '9'); });
}

constexpr TPropInfo kComponentProps[] = {
    StrProp<TComponent, &TComponent::Name, &TComponent::SetName>("Name", "string"),
    OrdProp<TComponent, &TComponent::Tag, &TComponent::SetTag>("Tag", "Longint"),
};

}  // namespace

// --- TPersistent ---------------------------------------------------------------

TClass TPersistent::StaticClass() {
  static const TClassRec Rec("TPersistent", TObject::StaticClass(), &AllocateInstance<TPersistent>, {},
                             {{vmtAssign, CodeAddress(&AssignEntry)}});
  return &Rec;
}

void TPersistent::Assign(TPersistent* Source) {
  // The target asks the source, whose class may override AssignTo. The base AssignTo ends in the
  // target's AssignError, so a pair that no class handles throws instead of silently copying
  // nothing.
  if (Source) {
    Source->AssignTo(this);
    return;
  }
  AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
  throw EConvertError(std::string("Cannot assign a ") + (Source ? Source->ClassName() : "nil") + " to a " +
                      ClassName());
}

// --- TComponent ------------------------------------------------------------------

TClass TComponent::StaticClass() {
  static const TClassRec Rec("TComponent", TPersistent::StaticClass(), &AllocateInstance<TComponent>, kComponentProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TComponent>)}});
  return &Rec;
}

TComponent::TComponent(TComponent* AOwner) {
  // FName is still empty here, so no name clash can arise, and virtual calls back to this object
  // reach only TComponent's Notification, as descendants are not constructed yet.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Each partner is unlinked on both sides before it is told, so a call back into
  // RemoveFreeNotification finds nothing left to erase. Reading back() afresh each round tolerates
  // partners that drop further links.
  while (!FFreeNotifies.empty()) {
    TComponent* Partner = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    auto& Theirs = Partner->FFreeNotifies;
    Theirs.erase(std::remove(Theirs.begin(), Theirs.end(), this), Theirs.end());
    Partner->Notification(this, opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int32_t Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FComponents[static_cast<size_t>(Index)];
}

int32_t TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  const auto& List = FOwner->FComponents;
  return static_cast<int32_t>(std::find(List.begin(), List.end(), this) - List.begin());
}

void TComponent::SetComponentIndex(int32_t Value) {
  if (!FOwner) return;
  auto& List = FOwner->FComponents;
  int32_t Current = ComponentIndex();
  // Value is the final position: with A, B, C, moving A to 9 clamps to 2, erasing leaves B, C, and
  // inserting at 2 gives B, C, A.
  Value = std::clamp(Value, 0, static_cast<int32_t>(List.size()) - 1);
  if (Value == Current) return;
  List.erase(List.begin() + Current);
  List.insert(List.begin() + Value, this);
}

void TComponent::SetName(const std::string& NewName) {
  if (NewName == FName) return;
  if (!NewName.empty() && !IsIdent(NewName)) throw EComponentError("'" + NewName + "' is not a valid component name");
  if (FOwner) FOwner->ValidateRename(this, NewName);
  FName = NewName;
}

void TComponent::ValidateRename(TComponent* AComponent, std::string_view NewName) const {
  if (NewName.empty()) return;
  // Skipping AComponent lets a component change just the letter case of its own name, button1 to
  // Button1.
  for (TComponent* C : FComponents)
    if (C != AComponent && SameText(C->FName, NewName))
      throw EComponentError("A component named " + std::string(NewName) + " already exists");
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* C : FComponents)
    if (SameText(C->FName, AName)) return C;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  // The walk starts at this component, so self-ownership is caught too. This and the name check
  // run before any list changes, so a throw from them leaves the old ownership intact.
  for (const TComponent* O = this; O; O = O->FOwner)
    if (O == AComponent) throw EComponentError("A component cannot own itself or one of its owners");
  ValidateRename(AComponent, AComponent->FName);
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  // Runs while AComponent is still listed, so it also hears of its own removal.
  Notification(AComponent, opRemove);
  Detach(AComponent);
}

void TComponent::Detach(TComponent* AComponent) {
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), AComponent), FComponents.end());
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* Last = FComponents.back();
    // Detaching first clears FOwner, so the child's destructor skips RemoveComponent and its
    // opRemove round. It also shortens the list, which is what ends the loop.
    Detach(Last);
    delete Last;
  }
}

void TComponent::Destroying() {
  if (FComponentState & csDestroying) return;
  SetComponentState(csDestroying);
  for (TComponent* C : FComponents) C->Destroying();
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) != FFreeNotifies.end()) return;
  FFreeNotifies.push_back(AComponent);
  AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
  auto& Theirs = AComponent->FFreeNotifies;
  Theirs.erase(std::remove(Theirs.begin(), Theirs.end(), this), Theirs.end());
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // A component may leave the list while it is told: walk down from the end
  // and re-clamp after each call.
  size_t I = FComponents.size();
  while (I > 0) {
    --I;
    if (I < FComponents.size()) FComponents[I]->Notification(AComponent, Operation);
    if (I > FComponents.size()) I = FComponents.size();
  }
}

}  // namespace kest
