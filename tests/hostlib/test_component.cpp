// TPersistent and TComponent: ownership, freeing, names, notifications.
#include "hostlib_test_util.h"

namespace kest {
namespace {

using test::ErrorOf;

// Records the notifications it receives and forgets a watched component that
// goes away, as descendants holding references do.
class TWatcher : public TComponent {
 public:
  using TComponent::TComponent;
  // A plain pointer that the test sets and this class does not own. Notification clears it, so
  // that it does not outlive the component it points to.
  TComponent* Watched = nullptr;
  // Names are kept as string copies, because the component an entry speaks of may be gone by the
  // time a test compares the list.
  std::vector<std::pair<std::string, TOperation>> Seen;

 protected:
  // Reads the name from AComponent itself, so the sender must still be intact when the notice goes
  // out. For opRemove that means the notice has to come before the name is destroyed, which the
  // tests with "A" and "Target" check.
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    Seen.emplace_back(AComponent->Name(), Operation);
    if (Operation == opRemove && AComponent == Watched) Watched = nullptr;
  }
};

// The component joins Owner in its constructor and gets its name afterwards, so SetName checks the
// name against siblings already there. With a null Owner the caller must insert or delete the
// result.
TComponent* Named(TComponent* Owner, const std::string& Name) {
  auto* C = new TComponent(Owner);
  C->SetName(Name);
  return C;
}

TEST(Ownership, ComponentsAreListedAndFreedWithTheirOwner) {
  // Taken before anything is built, so the last comparison holds whatever other objects the
  // process keeps alive.
  size_t Before = LiveObjectCount();
  auto* Owner = new TComponent;
  TComponent* A = Named(Owner, "A");
  TComponent* B = Named(Owner, "B");
  // Belongs to B and not to Owner, so Owner still counts 2, and deleting Owner has to work down
  // two levels to free it.
  TComponent* Grandchild = Named(B, "C");
  EXPECT_EQ(Owner->ComponentCount(), 2);
  EXPECT_EQ(Owner->Components(0), A);
  EXPECT_EQ(Owner->Components(1), B);
  EXPECT_EQ(B->Components(0), Grandchild);
  EXPECT_EQ(A->Owner(), Owner);
  EXPECT_EQ(B->ComponentIndex(), 1);
  // Without an owner there is no list to have a place in, and the index is -1.
  EXPECT_EQ(Owner->ComponentIndex(), -1);
  EXPECT_EQ(ErrorOf([&] { Owner->Components(2); }), "EListError: List index out of bounds (2)");
  EXPECT_EQ(ErrorOf([&] { Owner->Components(-1); }), "EListError: List index out of bounds (-1)");
  delete Owner;
  // A and Grandchild are dangling from here on. They may be passed to the registry query as
  // addresses but not dereferenced.
  EXPECT_FALSE(IsLiveObject(A));
  EXPECT_FALSE(IsLiveObject(Grandchild));
  EXPECT_EQ(LiveObjectCount(), Before);
}

TEST(Ownership, FreeingAComponentTakesItOutOfItsOwner) {
  TComponent Owner;
  TComponent* A = Named(&Owner, "A");
  Named(&Owner, "B");
  delete A;
  // Stops the test if the list is empty, since Components(0) would then raise an error.
  ASSERT_EQ(Owner.ComponentCount(), 1);
  EXPECT_EQ(Owner.Components(0)->Name(), "B");
  EXPECT_EQ(Owner.FindComponent("A"), nullptr);
}

TEST(Ownership, InsertMovesFromTheOldOwnerAndRemoveLetsGo) {
  TComponent First, Second;
  TComponent* A = Named(&First, "A");
  // Taking A from First is part of the insertion, and no RemoveComponent comes before it. A
  // component is thus never in two lists.
  Second.InsertComponent(A);
  EXPECT_EQ(First.ComponentCount(), 0);
  EXPECT_EQ(Second.ComponentCount(), 1);
  EXPECT_EQ(A->Owner(), &Second);
  First.RemoveComponent(A);  // not First's: nothing happens
  EXPECT_EQ(A->Owner(), &Second);
  // Removing ends the ownership but does not free A, which is why the test deletes it at the end.
  Second.RemoveComponent(A);
  EXPECT_EQ(A->Owner(), nullptr);
  EXPECT_EQ(Second.ComponentCount(), 0);
  // Both calls have to accept null quietly; an exception here would fail the test.
  Second.InsertComponent(nullptr);
  Second.RemoveComponent(nullptr);
  delete A;
}

TEST(Ownership, NoComponentOwnsItselfOrItsOwners) {
  TComponent Root;
  TComponent* Child = Named(&Root, "Child");
  TComponent* Leaf = Named(Child, "Leaf");
  const std::string Refusal = "EComponentError: A component cannot own itself or one of its owners";
  // The three calls try the component itself, the owner two levels up and the direct owner.
  // Accepting one of them would close a ring, in which freeing an owner leads back to itself.
  EXPECT_EQ(ErrorOf([&] { Child->InsertComponent(Child); }), Refusal);
  EXPECT_EQ(ErrorOf([&] { Leaf->InsertComponent(&Root); }), Refusal);
  EXPECT_EQ(ErrorOf([&] { Leaf->InsertComponent(Child); }), Refusal);
  // A refused insertion must leave the tree as it was, because Root still has to free Child, and
  // Child has to free Leaf.
  EXPECT_EQ(Child->Owner(), &Root);
  EXPECT_EQ(Leaf->Owner(), Child);
}

TEST(Ownership, DestroyComponentsFreesTheLastFirst) {
  TWatcher Owner;
  // Declared after Owner and therefore destroyed before it. The children write to this list from
  // their destructors, so they must be gone before the test ends; DestroyComponents sees to that.
  std::vector<std::string> Order;
  struct TNoisy : TComponent {
    std::vector<std::string>* Order;
    TNoisy(TComponent* O, std::vector<std::string>* Log, const char* N) : TComponent(O), Order(Log) { SetName(N); }
    // Runs before the TComponent part is destroyed, so the name can still be read.
    ~TNoisy() override { Order->push_back(Name()); }
  };
  new TNoisy(&Owner, &Order, "One");
  new TNoisy(&Owner, &Order, "Two");
  new TNoisy(&Owner, &Order, "Three");
  Owner.DestroyComponents();
  EXPECT_EQ(Order, (std::vector<std::string>{"Three", "Two", "One"}));
  EXPECT_EQ(Owner.ComponentCount(), 0);
}

TEST(Names, ValidUniqueAndFoundCaseInsensitively) {
  TComponent Owner;
  TComponent* A = Named(&Owner, "Button1");
  TComponent* B = Named(&Owner, "_edit_2");
  EXPECT_EQ(Owner.FindComponent("BUTTON1"), A);
  EXPECT_EQ(Owner.FindComponent("_Edit_2"), B);
  // The beginning of a name is not a match; the whole name is compared.
  EXPECT_EQ(Owner.FindComponent("Button"), nullptr);
  EXPECT_EQ(Owner.FindComponent(""), nullptr);
  struct Case {
    std::string Name, Error;
  };
  // All cases are applied to B in this order. The errors repeat the spelling that was asked for,
  // so "button1" is reported and not A's "Button1". An empty name is accepted, and "Edit_3" comes
  // last because B's name is checked after the loop.
  const Case Cases[] = {
      {"button1", "EComponentError: A component named button1 already exists"},
      {"1x", "EComponentError: '1x' is not a valid component name"},
      {"a b", "EComponentError: 'a b' is not a valid component name"},
      {"a.b", "EComponentError: 'a.b' is not a valid component name"},
      {"", ""},
      {"Edit_3", ""},
  };
  for (const Case& K : Cases) EXPECT_EQ(ErrorOf([&] { B->SetName(K.Name); }), K.Error) << K.Name;
  EXPECT_EQ(B->Name(), "Edit_3");
  A->SetName("BUTTON1");  // renaming itself in another case is no clash
  EXPECT_EQ(A->Name(), "BUTTON1");

  // Inserting a component whose name the new owner already has is refused.
  TComponent Other;
  // A is called "BUTTON1" by now, so this clash also shows that insertion compares names without
  // regard to case.
  TComponent* Clash = Named(&Other, "Button1");
  EXPECT_EQ(ErrorOf([&] { Owner.InsertComponent(Clash); }),
            "EComponentError: A component named Button1 already exists");
  // The name is checked before the component leaves its old owner, so a refusal does not leave it
  // ownerless.
  EXPECT_EQ(Clash->Owner(), &Other);
}

TEST(Properties, TagDesignInfoStateAndIndex) {
  TComponent Owner;
  TComponent* A = Named(&Owner, "A");
  TComponent* B = Named(&Owner, "B");
  TComponent* C = Named(&Owner, "C");
  A->SetTag(-7);
  A->SetDesignInfo(99);
  EXPECT_EQ(A->Tag(), -7);
  EXPECT_EQ(A->DesignInfo(), 99);
  EXPECT_EQ(A->ComponentState(), 0);
  // Moves C from place 2 to place 0 and shifts the others up: A, B, C becomes C, A, B.
  C->SetComponentIndex(0);
  EXPECT_EQ(Owner.Components(0), C);
  EXPECT_EQ(Owner.Components(1), A);
  A->SetComponentIndex(100);  // clamped to the end
  EXPECT_EQ(Owner.Components(2), A);
  // The list was C, B, A after the previous move and becomes B, C, A.
  B->SetComponentIndex(-5);  // clamped to the start
  EXPECT_EQ(Owner.Components(0), B);
  TComponent Lonely;
  // With no owner there is no list to move in, so the call is ignored and the index stays -1.
  Lonely.SetComponentIndex(3);
  EXPECT_EQ(Lonely.ComponentIndex(), -1);
}

TEST(Properties, NameAndTagArePublished) {
  TComponent Owner;
  TComponent* A = Named(&Owner, "A");
  TComponent* B = Named(&Owner, "B");
  // The descriptor belongs to the class and not to an object, so the same one serves for both A
  // and B below.
  const TPropInfo& Name = *TComponent::StaticClass()->FindProp("NAME");
  const TPropInfo& Tag = *TComponent::StaticClass()->FindProp("tag");
  SetStrProp(B, Name, "Renamed");
  EXPECT_EQ(B->Name(), "Renamed");
  EXPECT_EQ(GetStrProp(A, Name), "A");
  // Writing the property applies the same uniqueness check as SetName: "a" clashes with the
  // sibling "A".
  EXPECT_EQ(ErrorOf([&] { SetStrProp(B, Name, "a"); }), "EComponentError: A component named a already exists");
  SetOrdProp(A, Tag, -3);
  EXPECT_EQ(GetOrdProp(A, Tag), -3);
  FreeObject(nullptr);  // Free on nil does nothing
}

TEST(Properties, DestroyingMarksTheComponentAndItsChildren) {
  TComponent Owner;
  TComponent* A = Named(&Owner, "A");
  // Only marks the components, the owned ones included. Both still exist afterwards and are freed
  // at the end of the scope.
  Owner.Destroying();
  EXPECT_TRUE(Owner.ComponentState() & csDestroying);
  EXPECT_TRUE(A->ComponentState() & csDestroying);
}

TEST(Notifications, InsertAndRemoveReachTheOwnerAndItsComponents) {
  TWatcher Owner;
  auto* Sibling = new TWatcher(&Owner);
  Sibling->SetName("Sibling");
  // Drops what Sibling's own arrival left behind, because the whole list is compared after the
  // insertion of A.
  Owner.Seen.clear();
  // Created without an owner, so that it already has its name when InsertComponent announces it.
  TComponent* A = Named(nullptr, "A");
  Owner.InsertComponent(A);
  EXPECT_EQ(Owner.Seen, (std::vector<std::pair<std::string, TOperation>>{{"A", opInsert}}));
  EXPECT_EQ(Sibling->Seen.back(), std::make_pair(std::string("A"), opInsert));
  // Deleting without RemoveComponent must send the opRemove notices too, or the owner and siblings
  // would keep stale pointers.
  delete A;
  EXPECT_EQ(Owner.Seen.back(), std::make_pair(std::string("A"), opRemove));
  EXPECT_EQ(Sibling->Seen.back(), std::make_pair(std::string("A"), opRemove));
}

TEST(Notifications, FreeNotificationWorksBothWays) {
  // The watched component dies first.
  auto* Watcher = new TWatcher;
  auto* Target = new TComponent;
  Target->SetName("Target");
  Watcher->Watched = Target;
  // Neither component owns the other, so the watcher hears of the target's end only because of
  // this request.
  Target->FreeNotification(Watcher);
  delete Target;
  EXPECT_EQ(Watcher->Watched, nullptr);
  ASSERT_FALSE(Watcher->Seen.empty());
  EXPECT_EQ(Watcher->Seen.back(), std::make_pair(std::string("Target"), opRemove));

  // The watcher dies first: the target must not notify a freed watcher.
  auto* Target2 = new TWatcher;
  Target2->FreeNotification(Watcher);
  // The reverse order of the case above. Nothing is compared here; what matters is that deleting
  // Target2 no longer reaches for the freed Watcher.
  delete Watcher;
  delete Target2;

  // RemoveFreeNotification undoes the link.
  TWatcher W;
  auto* T = new TComponent;
  T->SetName("T");
  T->FreeNotification(&W);
  T->RemoveFreeNotification(&W);
  // Only notices sent by the deletion itself should count.
  W.Seen.clear();
  delete T;
  EXPECT_TRUE(W.Seen.empty());
}

TEST(Notifications, FreeingAnOwnedComponentFromANotificationIsSafe) {
  // A component that frees a sibling while the owner passes news around.
  struct TReaper : TComponent {
    TComponent* Victim = nullptr;
    using TComponent::TComponent;
    void Notification(TComponent* AComponent, TOperation Operation) override {
      TComponent::Notification(AComponent, Operation);
      if (Operation == opInsert && Victim) {
        TComponent* V = Victim;
        // Cleared before the delete, because freeing V sends notices to its siblings and so enters
        // this method again while V is being destroyed.
        Victim = nullptr;
        delete V;
      }
    }
  };
  TComponent Owner;
  Named(&Owner, "First");
  auto* Reaper = new TReaper(&Owner);
  // Named finishes before the assignment, so the insertion of "Second" still finds Victim null and
  // does not set the reaper off.
  Reaper->Victim = Named(&Owner, "Second");
  // The owner is telling its components about "Third" when Reaper frees "Second", so the list
  // shrinks during the walk. First, Reaper and Third remain, which makes 3.
  Owner.InsertComponent(Named(nullptr, "Third"));
  EXPECT_EQ(Owner.ComponentCount(), 3);
  EXPECT_EQ(Owner.FindComponent("Second"), nullptr);
}

TEST(Assign, UnrelatedClassesRaiseConvertError) {
  TComponent A, B;
  TStringList L;
  // Being of the same class is not enough: plain components have no way to copy each other either.
  EXPECT_EQ(ErrorOf([&] { A.Assign(&B); }), "EConvertError: Cannot assign a TComponent to a TComponent");
  EXPECT_EQ(ErrorOf([&] { A.Assign(&L); }), "EConvertError: Cannot assign a TStringList to a TComponent");
  EXPECT_EQ(ErrorOf([&] { L.Assign(&A); }), "EConvertError: Cannot assign a TComponent to a TStringList");
  EXPECT_EQ(ErrorOf([&] { A.Assign(nullptr); }), "EConvertError: Cannot assign a nil to a TComponent");
  // The table entry is a plain function. Unlike the direct calls above it does not throw, but
  // keeps the error until TakeError fetches it.
  auto Entry = reinterpret_cast<void (*)(TPersistent*, TPersistent*)>(
      TComponent::StaticClass()->VirtualEntry(TPersistent::vmtAssign));
  Entry(&A, &L);
  EXPECT_EQ(test::TakeError(), "EConvertError: Cannot assign a TStringList to a TComponent");
}

TEST(VirtualConstructor, CreatesTheClassOfTheTableItComesFrom) {
  struct TButtonish : TComponent {
    using TComponent::TComponent;
    static TClass StaticClass() {
      // Only the vmtCreate slot is given; the other slots come from TComponent's table. The record
      // is a static local, so its address stays the same and can serve as the identity of the
      // class.
      static const TClassRec Rec("TButtonish", TComponent::StaticClass(), &AllocateInstance<TButtonish>, {},
                                 {{vmtCreate, CodeAddress(&ComponentCreateEntry<TButtonish>)}});
      return &Rec;
    }
    // Without this override the object would report TComponent as its class.
    TClass ClassType() const override { return StaticClass(); }
  };
  TComponent Owner;
  TClass C = TButtonish::StaticClass();
  size_t Slot = TComponent::vmtCreate;
  // The table holds untyped addresses, so this cast must repeat the parameter list of the entry
  // exactly; the compiler cannot check it.
  auto Create = reinterpret_cast<TObject* (*)(TClass, uint32_t, TComponent*)>(C->VirtualEntry(Slot));
  TObject* O = Create(C, 1, &Owner);
  ASSERT_TRUE(IsLiveInstance(O, C));
  EXPECT_EQ(static_cast<TComponent*>(O)->Owner(), &Owner);
  // Unlike O, which Owner frees, this instance has no owner, so the test deletes it.
  TObject* Plain = C->NewInstance();
  EXPECT_TRUE(IsLiveInstance(Plain, C));
  EXPECT_EQ(static_cast<TComponent*>(Plain)->Owner(), nullptr);
  delete Plain;
}

}  // namespace
}  // namespace kest
