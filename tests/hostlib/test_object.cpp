// The object model: class records, virtual-method tables, the live registry,
// checked conversion, published properties and the plain-call error guard.
#include <functional>
#include <new>

#include "hostlib/kest_hostprops.h"
#include "hostlib_test_util.h"

namespace kest {
namespace {

using test::ErrorOf;
using test::TakeError;

// One byte wide, so that the property "Kind" covers an enumeration smaller than an int. As an
// ordinal skRound is 0 and skAngular is 1.
enum TShapeKind : uint8_t { skRound, skAngular };

// A small hierarchy with every property kind and an abstract slot.
class TShape : public TPersistent {
 public:
  // Numbering goes on where the ancestor's slots end, and vmtShapeEnd is the first number free for
  // descendants. A new slot belongs before vmtShapeEnd, so that TSquare's numbers move along with
  // it.
  enum : size_t { vmtArea = vmtPersistentEnd, vmtScale, vmtShapeEnd };
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  // Throws instead of being pure virtual, because TShape itself must be constructible for
  // AllocateInstance and for the test of the abstract call.
  virtual int32_t Area() const { throw EAbstractError("Abstract Error"); }
  void Scale(int32_t By) { FSide *= By; }

  double Width() const { return FWidth; }
  void SetWidth(double W) { FWidth = W; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& C) { FCaption = C; }
  TComponent* Link() const { return FLink; }
  void SetLink(TComponent* L) { FLink = L; }
  TMethod OnResize() const { return FOnResize; }
  void SetOnResize(const TMethod& M) { FOnResize = M; }
  TShapeKind Kind() const { return FKind; }
  void SetKind(TShapeKind K) { FKind = K; }
  // Has no setter, which makes "Serial" the read-only property of the set.
  int32_t Serial() const { return 42; }

  // The starting value of 3 gives a new TSquare the area 3 * 3 = 9 that the table test expects.
  int32_t FSide = 3;

 private:
  double FWidth = 0;
  std::string FCaption;
  // A plain pointer that is not owned: the shape neither frees the component nor hears when it
  // goes away.
  TComponent* FLink = nullptr;
  TMethod FOnResize;
  TShapeKind FKind = skRound;
};

class TSquare : public TShape {
 public:
  enum : size_t { vmtCorners = vmtShapeEnd };
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  int32_t Area() const override { return FSide * FSide; }
};

// The form that goes into the table. It calls Area virtually, so it serves TShape and its
// descendants alike, and the guard turns an exception into the result 0 plus a kept error.
int32_t AreaEntry(TShape* Self) {
  return GuardHostCall([&] { return Self->Area(); });
}
void ScaleEntry(TShape* Self, int32_t By) { Self->Scale(By); }
// Takes the object only because entries receive it as their first argument; the answer does not
// depend on it.
int32_t CornersEntry(TSquare*) { return 4; }

// The accessors are template arguments, so each row fits its getter and setter at compile time.
// AllProps returns the rows in this order, and one test compares it.
constexpr TPropInfo kShapeProps[] = {
    FloatProp<TShape, &TShape::Width, &TShape::SetWidth>("Width", "Double"),
    StrProp<TShape, &TShape::Caption, &TShape::SetCaption>("Caption", "string"),
    ObjProp<TShape, &TShape::Link, &TShape::SetLink>("Link", "TComponent"),
    MethodProp<TShape, &TShape::OnResize, &TShape::SetOnResize>("OnResize", "TNotifyEvent"),
    OrdProp<TShape, &TShape::Kind, &TShape::SetKind>("Kind", "TShapeKind"),
    OrdProp<TShape, &TShape::Serial>("Serial", "Integer"),
};

TClass TShape::StaticClass() {
  // The null entry marks vmtArea as abstract, and the finished table holds AbstractMethodStub
  // there. Asking for the parent's class in the initialiser makes sure the parent's record is
  // built first.
  static const TClassRec Rec("TShape", TPersistent::StaticClass(), &AllocateInstance<TShape>, kShapeProps,
                             {{vmtArea, nullptr}, {vmtScale, CodeAddress(&ScaleEntry)}});
  return &Rec;
}

TClass TSquare::StaticClass() {
  // The property list is empty because TShape's properties are inherited. Of the slots, vmtArea is
  // replaced and vmtCorners is added, while vmtScale keeps TShape's entry.
  static const TClassRec Rec("TSquare", TShape::StaticClass(), &AllocateInstance<TSquare>, {},
                             {{vmtArea, CodeAddress(&AreaEntry)}, {vmtCorners, CodeAddress(&CornersEntry)}});
  return &Rec;
}

// Filled during static initialisation, so each StaticClass named here must already work before
// main starts. A class added here takes part in the instance and slot checks below.
TClass LibraryClasses[] = {
    TObject::StaticClass(),       TPersistent::StaticClass(),     TComponent::StaticClass(),
    TStrings::StaticClass(),      TStringList::StaticClass(),     TStream::StaticClass(),
    THandleStream::StaticClass(), TFileStream::StaticClass(),     TCustomMemoryStream::StaticClass(),
    TMemoryStream::StaticClass(), TResourceStream::StaticClass(), TBits::StaticClass(),
    TParser::StaticClass(),
};

TEST(ClassRecords, NamesAncestorsAndInheritance) {
  EXPECT_STREQ(TStringList::StaticClass()->Name(), "TStringList");
  EXPECT_EQ(TStringList::StaticClass()->Parent(), TStrings::StaticClass());
  EXPECT_EQ(TObject::StaticClass()->Parent(), nullptr);
  struct Case {
    TClass C, Ancestor;
    bool Inherits;
  };
  // Covers a class with itself, near and distant ancestors, the wrong direction, two branches of
  // one family and a null ancestor, which answers false.
  const Case Cases[] = {
      {TStringList::StaticClass(), TStrings::StaticClass(), true},
      {TStringList::StaticClass(), TPersistent::StaticClass(), true},
      {TStringList::StaticClass(), TObject::StaticClass(), true},
      {TStringList::StaticClass(), TStringList::StaticClass(), true},
      {TStringList::StaticClass(), TComponent::StaticClass(), false},
      {TStrings::StaticClass(), TStringList::StaticClass(), false},
      {TFileStream::StaticClass(), THandleStream::StaticClass(), true},
      {TMemoryStream::StaticClass(), TCustomMemoryStream::StaticClass(), true},
      {TResourceStream::StaticClass(), TMemoryStream::StaticClass(), false},
      {TBits::StaticClass(), nullptr, false},
  };
  for (const Case& K : Cases) EXPECT_EQ(K.C->InheritsFrom(K.Ancestor), K.Inherits) << K.C->Name();
}

TEST(ClassRecords, EveryInstanceKnowsItsClass) {
  for (TClass C : LibraryClasses) {
    // Classes without a factory, such as TFileStream, cannot be built this way and are left out.
    if (!C->Allocate()) continue;
    TObject* O = C->NewInstance();
    EXPECT_EQ(O->ClassType(), C);
    EXPECT_STREQ(O->ClassName(), C->Name());
    delete O;
  }
}

TEST(ClassRecords, ClassWithoutFactoryCannotBeAllocated) {
  // The missing factory has to show as an error that names the class, not as a null object.
  EXPECT_EQ(ErrorOf([] { TFileStream::StaticClass()->NewInstance(); }),
            "EInvalidOperation: Cannot create an instance of TFileStream");
}

TEST(VirtualMethodTables, DescendantsKeepTheirAncestorsSlots) {
  for (TClass C : LibraryClasses) {
    // TObject has no ancestor to compare its table with.
    if (!C->Parent()) continue;
    ASSERT_GE(C->VirtualCount(), C->Parent()->VirtualCount()) << C->Name();
    // Abstract slots hold a stub instead of null, so this must hold for abstract classes as well.
    for (size_t Slot = 0; Slot < C->VirtualCount(); ++Slot) EXPECT_NE(C->VirtualEntry(Slot), nullptr) << C->Name();
  }
  // Inherited entries stay at the same slot unless overridden.
  EXPECT_EQ(TSquare::StaticClass()->VirtualEntry(TShape::vmtScale), CodeAddress(&ScaleEntry));
  // TShape did not touch this slot either, so the address has come down two levels unchanged.
  EXPECT_EQ(TSquare::StaticClass()->VirtualEntry(TPersistent::vmtAssign),
            TPersistent::StaticClass()->VirtualEntry(TPersistent::vmtAssign));
  // Slots count from 0, so the table is one longer than its highest slot number.
  EXPECT_EQ(TSquare::StaticClass()->VirtualCount(), size_t{TSquare::vmtCorners + 1});
  EXPECT_EQ(TSquare::StaticClass()->SlotOf(CodeAddress(&CornersEntry)), int32_t{TSquare::vmtCorners});
  // The search covers the class's own table only; an entry added by a descendant is not found and
  // gives -1.
  EXPECT_EQ(TShape::StaticClass()->SlotOf(CodeAddress(&CornersEntry)), -1);
  // A slot beyond the table answers null instead of reading past its end.
  EXPECT_EQ(TSquare::StaticClass()->VirtualEntry(99), nullptr);
}

TEST(VirtualMethodTables, AbstractSlotFailsCleanlyAndImplementingClassWorks) {
  TSquare Square;
  void* Abstract = TShape::StaticClass()->VirtualEntry(TShape::vmtArea);
  // Must hold before the next step, which calls the address as a function of the stub's type.
  ASSERT_EQ(Abstract, CodeAddress(&AbstractMethodStub));
  // Called through its own type (the marshaller ignores the arguments' types).
  EXPECT_EQ(reinterpret_cast<uintptr_t (*)()>(Abstract)(), 0u);
  // The stub has no way to throw to its caller, so it returns 0 and leaves the error to be taken
  // here. Taking it also clears the way for the check after the next call.
  EXPECT_EQ(TakeError(), "EAbstractError: Abstract Error");

  auto Area = reinterpret_cast<int32_t (*)(TShape*)>(TSquare::StaticClass()->VirtualEntry(TShape::vmtArea));
  EXPECT_EQ(Area(&Square), 9);
  EXPECT_EQ(TakeHostCallError(), nullptr);

  // A C++ call of the abstract method on the abstract class throws.
  TShape Shape;
  // TShape's own table holds the stub in this slot, so AreaEntry is called directly to reach the
  // throwing C++ method. The guard then makes it 0.
  EXPECT_EQ(reinterpret_cast<int32_t (*)(TShape*)>(CodeAddress(&AreaEntry))(&Shape), 0);
  EXPECT_EQ(TakeError(), "EAbstractError: Abstract Error");
}

TEST(VirtualMethodTables, LibraryAbstractSlots) {
  struct Case {
    TClass Abstract, Concrete;
    size_t Slot;
  };
  // Each row pairs a class that leaves the slot abstract with a descendant that fills it. The last
  // row shows that TCustomMemoryStream, although it is below TStream, still has no Write.
  const Case Cases[] = {
      {TStrings::StaticClass(), TStringList::StaticClass(), TStrings::vmtClear},
      {TStrings::StaticClass(), TStringList::StaticClass(), TStrings::vmtDelete},
      {TStrings::StaticClass(), TStringList::StaticClass(), TStrings::vmtInsert},
      {TStream::StaticClass(), TMemoryStream::StaticClass(), TStream::vmtRead},
      {TStream::StaticClass(), TMemoryStream::StaticClass(), TStream::vmtWrite},
      {TStream::StaticClass(), TMemoryStream::StaticClass(), TStream::vmtSeek},
      {TCustomMemoryStream::StaticClass(), TMemoryStream::StaticClass(), TStream::vmtWrite},
  };
  for (const Case& K : Cases) {
    EXPECT_EQ(K.Abstract->VirtualEntry(K.Slot), CodeAddress(&AbstractMethodStub)) << K.Abstract->Name() << K.Slot;
    EXPECT_NE(K.Concrete->VirtualEntry(K.Slot), CodeAddress(&AbstractMethodStub)) << K.Concrete->Name() << K.Slot;
  }
}

TEST(VirtualMethodTables, EntriesCallTheMembers) {
  TStringList L;
  // The signatures in these casts have to match the entries by hand, as the table stores plain
  // addresses.
  auto Add =
      reinterpret_cast<int32_t (*)(TStrings*, const char*)>(TStringList::StaticClass()->VirtualEntry(TStrings::vmtAdd));
  EXPECT_EQ(Add(&L, "one"), 0);
  EXPECT_EQ(Add(&L, nullptr), 1);  // a null string is the empty string
  EXPECT_EQ(L.Text(), "one\n\n");
  auto Delete =
      reinterpret_cast<void (*)(TStrings*, int32_t)>(TStringList::StaticClass()->VirtualEntry(TStrings::vmtDelete));
  // The list has two lines, so 0 and 1 are valid. The call returns normally and the error waits
  // for TakeError.
  Delete(&L, 7);
  EXPECT_EQ(TakeError(), "EStringListError: List index out of bounds (7)");
  auto Find = reinterpret_cast<uint32_t (*)(TStringList*, const char*, int32_t*)>(
      TStringList::StaticClass()->VirtualEntry(TStringList::vmtFind));
  // Sorting puts the empty string first and moves "one" from 0 to 1, so the index 1 found below is
  // the sorted place.
  L.SetSorted(true);
  int32_t Index = -1;
  EXPECT_EQ(Find(&L, "ONE", &Index), 1u);
  EXPECT_EQ(Index, 1);

  auto Create = reinterpret_cast<TObject* (*)(TClass, uint32_t, TComponent*)>(
      TComponent::StaticClass()->VirtualEntry(TComponent::vmtCreate));
  TComponent Owner;
  // Owner takes the new component and frees it at the end of the test, so there is no delete here.
  TObject* C = Create(TComponent::StaticClass(), 1, &Owner);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(static_cast<TComponent*>(C)->Owner(), &Owner);
}

TEST(LiveRegistry, ObjectsAreLiveFromConstructionToDestruction) {
  size_t Before = LiveObjectCount();
  auto* L = new TStringList;
  EXPECT_TRUE(IsLiveObject(L));
  // An object counts as an instance of its ancestors too, but not of a class on another branch.
  EXPECT_TRUE(IsLiveInstance(L, TStrings::StaticClass()));
  EXPECT_FALSE(IsLiveInstance(L, TComponent::StaticClass()));
  // The same check as IsLiveInstance, answered with the object or null, so a caller can test and
  // use the result in one step.
  EXPECT_EQ(LiveInstance(L, TStringList::StaticClass()), L);
  EXPECT_EQ(LiveInstance(L, TStream::StaticClass()), nullptr);
  EXPECT_EQ(LiveObjectCount(), Before + 1);
  delete L;
  // L is dangling now and serves only as an address to look up.
  EXPECT_FALSE(IsLiveObject(L));
  EXPECT_EQ(LiveObjectCount(), Before);

  int NotAnObject = 0;
  // The address of something that is no object must get a plain false, without the memory being
  // read as if it were one.
  EXPECT_FALSE(IsLiveObject(&NotAnObject));
  EXPECT_FALSE(IsLiveObject(nullptr));
  EXPECT_EQ(LiveInstance(nullptr, TObject::StaticClass()), nullptr);
}

TEST(LiveRegistry, MarkDeadEndsLifeBeforeDestruction) {
  size_t Before = LiveObjectCount();
  auto* C = new TComponent;
  // Only the registry forgets C; its memory and members remain, and it still has to be deleted.
  MarkDead(C);
  EXPECT_FALSE(IsLiveObject(C));
  // The count drops here already. It must not drop a second time on delete, or it would end one
  // below Before.
  EXPECT_EQ(LiveObjectCount(), Before);
  delete C;  // unregistering twice is harmless
  EXPECT_EQ(LiveObjectCount(), Before);
}

TEST(LiveRegistry, FailedConstructionLeavesNothingLive) {
  size_t Before = LiveObjectCount();
  // When a constructor throws, C++ destroys the base parts built so far, and that must leave no
  // entry in the registry. The exact message is checked with the resource streams.
  EXPECT_NE(ErrorOf([] { TResourceStream S(0, "ICON", "RT_ICON"); }), "");
  EXPECT_EQ(LiveObjectCount(), Before);
}

TEST(CheckedConversion, AlongTheAncestorChain) {
  TStringList L;
  TComponent C;
  EXPECT_EQ(CheckedCast(&L, TStrings::StaticClass()), &L);
  // This form takes the target class from the type argument instead of a class record.
  EXPECT_EQ(CheckedCast<TPersistent>(&C), &C);
  // Null converts to null and is not an error, unlike an object of the wrong class.
  EXPECT_EQ(CheckedCast(nullptr, TComponent::StaticClass()), nullptr);
  EXPECT_EQ(ErrorOf([&] { CheckedCast(&L, TComponent::StaticClass()); }), "EInvalidCast: Invalid class typecast");
  auto* Gone = new TStringList;
  delete Gone;
  // A freed object gets the same error as a wrong class. Gone is dangling, so this has to be
  // settled from the address, before asking the object for its class.
  EXPECT_EQ(ErrorOf([&] { CheckedCast(Gone, TStringList::StaticClass()); }), "EInvalidCast: Invalid class typecast");
}

TEST(PublishedProperties, FoundByNameCaseInsensitivelyThroughAncestors) {
  TClass Square = TSquare::StaticClass();
  ASSERT_NE(Square->FindProp("WIDTH"), nullptr);
  EXPECT_STREQ(Square->FindProp("caption")->Name, "Caption");
  EXPECT_EQ(Square->FindProp("Missing"), nullptr);
  EXPECT_TRUE(Square->FindProp("OnResize")->IsMethod());
  EXPECT_TRUE(Square->FindProp("Serial")->IsReadOnly());
  EXPECT_FALSE(Square->FindProp("Kind")->IsReadOnly());
  EXPECT_STREQ(TComponent::StaticClass()->FindProp("tag")->TypeName, "Longint");
  // Name is published by TComponent, which is not an ancestor of TStringList.
  EXPECT_EQ(TStringList::StaticClass()->FindProp("Name"), nullptr);
  std::vector<std::string> Names;
  for (const TPropInfo* P : Square->AllProps()) Names.push_back(P->Name);
  // TSquare declares no properties, so the whole list comes from TShape, in the order of its
  // table.
  EXPECT_EQ(Names, (std::vector<std::string>{"Width", "Caption", "Link", "OnResize", "Kind", "Serial"}));
}

TEST(PublishedProperties, TypedAccessOfEveryKind) {
  TSquare S;
  TClass C = TSquare::StaticClass();
  // 2.5 is exact in binary, so the trip through long double and back to double can be compared for
  // equality.
  SetFloatProp(&S, *C->FindProp("Width"), 2.5L);
  EXPECT_EQ(S.Width(), 2.5);
  EXPECT_EQ(GetFloatProp(&S, *C->FindProp("Width")), 2.5L);
  // The length is given explicitly because of the zero byte inside. Treating the value as a C
  // string would cut it to "a".
  SetStrProp(&S, *C->FindProp("Caption"), std::string("a\0b", 3));
  EXPECT_EQ(GetStrProp(&S, *C->FindProp("Caption")), std::string("a\0b", 3));
  SetOrdProp(&S, *C->FindProp("Kind"), skAngular);
  EXPECT_EQ(S.Kind(), skAngular);
  EXPECT_EQ(GetOrdProp(&S, *C->FindProp("Kind")), 1);
  EXPECT_EQ(GetOrdProp(&S, *C->FindProp("Serial")), 42);
  // Serves only to provide a distinct address: the method value is stored and compared but not
  // called.
  int Token = 0;
  TMethod M{&Token, &S};
  SetMethodProp(&S, *C->FindProp("OnResize"), M);
  EXPECT_EQ(GetMethodProp(&S, *C->FindProp("OnResize")), M);

  TComponent Link;
  const TPropInfo& LinkProp = *C->FindProp("Link");
  SetObjectProp(&S, LinkProp, &Link);
  EXPECT_EQ(GetObjectProp(&S, LinkProp), &Link);
  // An object property can also be reached as an ordinal, which is then the address of the object;
  // setting 0 clears the link.
  EXPECT_EQ(GetOrdProp(&S, LinkProp), reinterpret_cast<intptr_t>(&Link));
  SetOrdProp(&S, LinkProp, 0);
  EXPECT_EQ(S.Link(), nullptr);
}

TEST(PublishedProperties, WrongKindReadOnlyAndWrongObjectAreRefused) {
  TSquare S;
  TClass C = TSquare::StaticClass();
  TStringList NotAComponent;
  auto* Gone = new TComponent;
  delete Gone;
  struct Case {
    std::function<void()> Body;
    std::string Error;
  };
  // The first four rows use an accessor of the wrong kind, the fifth writes a read-only property,
  // and the last three offer something that is no live TComponent. The number 12345 must be
  // refused without being followed as an address.
  const Case Cases[] = {
      {[&] { GetStrProp(&S, *C->FindProp("Width")); }, "EPropertyConvertError: Invalid property type: Double"},
      {[&] { SetFloatProp(&S, *C->FindProp("Caption"), 1); }, "EPropertyConvertError: Invalid property type: string"},
      {[&] { GetMethodProp(&S, *C->FindProp("Kind")); }, "EPropertyConvertError: Invalid property type: TShapeKind"},
      {[&] { GetOrdProp(&S, *C->FindProp("OnResize")); }, "EPropertyConvertError: Invalid property type: TNotifyEvent"},
      {[&] { SetOrdProp(&S, *C->FindProp("Serial"), 1); }, "EPropertyError: Property Serial is read-only"},
      {[&] { SetObjectProp(&S, *C->FindProp("Link"), &NotAComponent); }, "EInvalidCast: Invalid class typecast"},
      {[&] { SetObjectProp(&S, *C->FindProp("Link"), Gone); }, "EInvalidCast: Invalid class typecast"},
      {[&] { SetOrdProp(&S, *C->FindProp("Link"), 12345); }, "EInvalidCast: Invalid class typecast"},
  };
  for (const Case& K : Cases) EXPECT_EQ(ErrorOf(K.Body), K.Error);
  // The refused values must not have reached the field before the error was raised.
  EXPECT_EQ(S.Link(), nullptr);
}

TEST(HostCallGuard, KeepsTheExceptionAndAnswersZero) {
  EXPECT_EQ(GuardHostCall([] { return 7; }), 7);
  EXPECT_EQ(TakeHostCallError(), nullptr);
  // The zero is that of the return type: 0 for int here, and a null pointer for the TObject*
  // below.
  EXPECT_EQ(GuardHostCall([]() -> int { throw EStreamError("Stream read error"); }), 0);
  EXPECT_EQ(TakeError(), "EStreamError: Stream read error");
  EXPECT_EQ(TakeHostCallError(), nullptr);  // taken once
  EXPECT_EQ(GuardHostCall([]() -> TObject* { throw std::bad_alloc(); }), nullptr);
  EXPECT_EQ(TakeError(), "EOutOfMemory: Out of memory");
  // An int is no exception class and carries no message, so a general text stands in. The guard
  // must stop it all the same.
  GuardHostCall([] { throw 5; });
  EXPECT_EQ(TakeError(), "Exception: unknown exception");
}

TEST(LifeGuards, NestedGuardsAllSeeTheDestruction) {
  auto* L = new TStringList;
  TLifeGuard Outer(L);
  {
    // Ends before the object does, so its end has to unhook this guard alone and leave Outer
    // watching.
    TLifeGuard Inner(L);
    EXPECT_TRUE(Inner.Alive());
  }
  TLifeGuard Second(L);
  // Both remaining guards outlive L. Each must learn of its end now, as their destructors run
  // later, when L can no longer be touched.
  delete L;
  EXPECT_FALSE(Outer.Alive());
  EXPECT_FALSE(Second.Alive());
}

}  // namespace
}  // namespace kest
