// TPersistent (assignable objects) and TComponent (named, owned objects).
//
// Ownership. A component with an owner is listed in the owner's Components
// and destroyed with it (last inserted first). Destroying a component takes it
// out of its owner's list. InsertComponent moves a component from its old
// owner to the new one; a component can never own itself or one of its owners.
//
// Notifications. When a component is inserted into or removed from an owner,
// the owner's Notification runs with opInsert / opRemove and passes the news
// on to every component it owns. FreeNotification(A) links this component and
// A both ways: whichever is destroyed first tells the other with
// Notification(Dying, opRemove), so neither keeps a pointer to a freed object.
// Descendants override Notification to drop their references to a component
// that goes away; they call the inherited one.
//
// Destruction. ~TComponent sets csDestroying (Destroying), tells its
// free-notification partners, destroys its components and leaves its owner.
// A descendant whose owned components need parts of the descendant while they
// die (widgets inside a parent widget) calls DestroyComponents in its own
// destructor first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/kest_hostobject.h"

namespace kest {

class TPersistent : public TObject {
 public:
  // Slot numbers of the virtual-method table.
  // Assign: void (TPersistent* Self, TPersistent* Source).
  enum : size_t { vmtAssign = 0, vmtPersistentEnd };

  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // Copies Source's contents into this object. The default asks Source to
  // AssignTo this one; when no class knows how, EConvertError
  // "Cannot assign a TStringList to a TComponent" ("a nil" for nil).
  virtual void Assign(TPersistent* Source);

 protected:
  virtual void AssignTo(TPersistent* Dest);
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

enum TOperation : uint8_t { opInsert, opRemove };

// Component-state bits (ComponentState).
enum : uint8_t {
  csLoading = 1,
  csReading = 2,
  csWriting = 4,
  csDestroying = 8,
  csDesigning = 16,
  csAncestor = 32,
  csUpdating = 64,
  csFixups = 128,
};

class TComponent : public TPersistent {
 public:
  // Create(AOwner), the virtual constructor:
  //   TObject* (TClass Class, uint32_t Allocate, TComponent* AOwner).
  // Every descendant puts ComponentCreateEntry<ItsClass> in this slot.
  enum : size_t { vmtCreate = vmtPersistentEnd, vmtComponentEnd };

  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;

  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  TComponent* Owner() const { return FOwner; }
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  // EListError "List index out of bounds (N)" outside 0 .. ComponentCount-1.
  TComponent* Components(int32_t Index) const;
  // The position in the owner's list, -1 without owner. Setting it moves the
  // component within that list (clamped to the list; nothing without owner).
  int32_t ComponentIndex() const;
  void SetComponentIndex(int32_t Value);
  uint8_t ComponentState() const { return FComponentState; }
  int32_t DesignInfo() const { return FDesignInfo; }
  void SetDesignInfo(int32_t Value) { FDesignInfo = Value; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }

  const std::string& Name() const { return FName; }
  // Empty, or an identifier (letter or '_', then letters, digits, '_') that no
  // other component of the same owner carries (ASCII case-insensitive).
  // EComponentError "'1x' is not a valid component name" /
  // "A component named Button1 already exists".
  void SetName(const std::string& NewName);

  // The owned component of that name (ASCII case-insensitive), or null; an
  // empty name finds nothing.
  TComponent* FindComponent(std::string_view AName) const;

  // Makes this component the owner of AComponent (taking it from its old
  // owner). EComponentError for a duplicate name or a cycle; nil does nothing.
  void InsertComponent(TComponent* AComponent);
  // Gives up ownership of AComponent (which then has no owner). A component
  // this one does not own is left alone.
  void RemoveComponent(TComponent* AComponent);
  // Destroys every owned component, the last first.
  void DestroyComponents();
  // Marks this component as being destroyed (csDestroying) and tells the
  // components it owns the same.
  virtual void Destroying();

  // Links this component and AComponent for mutual free notification (see
  // above). RemoveFreeNotification undoes it.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  void SetComponentState(uint8_t Bits) { FComponentState |= Bits; }
  void ClearComponentState(uint8_t Bits) { FComponentState &= static_cast<uint8_t>(~Bits); }

 private:
  void ValidateRename(TComponent* AComponent, std::string_view NewName) const;
  void Detach(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  std::string FName;
  int32_t FTag = 0;
  int32_t FDesignInfo = 0;
  uint8_t FComponentState = 0;
};

// The Create(AOwner) entry of class T's table: a new T owned by AOwner.
template <class T>
TObject* ComponentCreateEntry(TClass, uint32_t, TComponent* AOwner) {
  return GuardHostCall([&]() -> TObject* { return new T(AOwner); });
}

}  // namespace kest
