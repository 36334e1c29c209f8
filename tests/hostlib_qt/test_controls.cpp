// Controls backed by Qt widgets: properties, clicks and keys reaching the
// handlers, alignment, freeing a control inside its own event.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_extctrls.h"
#include "hostlib/qt/kest_stdctrls.h"
#include "tests/hostlib_qt/qt_fixture.h"

namespace kest {
namespace {

// A control made with new and owned by a form goes when the form goes, which keeps the object
// count that TearDown compares even.
class Controls : public QtTest {};

TEST_F(Controls, PublishedPropertiesOfEveryKindReadBackWhatWasWritten) {
  TForm F;
  auto* B = new TButton(&F);
  // The owner given to the constructor frees the button, while the parent decides where it
  // appears, so both have to be set.
  B->SetParent(&F);
  const TClass C = B->ClassType();
  struct TOrd {
    const char* Name;
    int64_t Value;
  };
  // Numbers, colours, booleans and enumeration values all pass through the same ordinal call as an
  // int64_t, with 0 standing for false.
  for (const TOrd& P : std::initializer_list<TOrd>{{"Left", 12},
                                                   {"Top", 34},
                                                   {"Width", 90},
                                                   {"Height", 30},
                                                   {"Color", 0x0000FF},
                                                   {"Visible", 0},
                                                   {"Enabled", 0},
                                                   {"TabOrder", 0},
                                                   {"ModalResult", mrOk},
                                                   {"Align", alNone}}) {
    const TPropInfo* I = C->FindProp(P.Name);
    ASSERT_NE(I, nullptr) << P.Name;
    SetOrdProp(B, *I, P.Value);
    EXPECT_EQ(GetOrdProp(B, *I), P.Value) << P.Name;
  }
  SetStrProp(B, *C->FindProp("Caption"), "Go");
  EXPECT_EQ(B->Text(), "Go");
  // The widget is checked as well as the control, since a caption that was only stored would pass
  // the line above.
  EXPECT_EQ(static_cast<QPushButton*>(B->Widget())->text(), "Go");
  SetStrProp(B, *C->FindProp("Hint"), "press me");
  EXPECT_EQ(B->Widget()->toolTip(), "press me");

  // An object property copies the font it is given.
  TFont Big;
  // Big is destroyed before the form, so a control that kept its address would be left with a dead
  // font. That is why the addresses are compared below.
  Big.SetSize(20);
  Big.SetName("Serif");
  SetObjectProp(B, *C->FindProp("Font"), &Big);
  EXPECT_EQ(B->Font()->Size(), 20);
  EXPECT_NE(B->Font(), &Big);
  EXPECT_EQ(B->Widget()->font().pointSize(), 20);

  TLog Log;
  SetMethodProp(B, *C->FindProp("OnClick"), Handler(&LogNotify, Log));
  EXPECT_EQ(GetMethodProp(B, *C->FindProp("OnClick")).Data, &Log);
}

TEST_F(Controls, ClickingAButtonRunsItsHandlerAndSetsTheFormsModalResult) {
  TForm F;
  auto* B = new TButton(&F);
  B->SetParent(&F);
  B->SetModalResult(mrYes);
  TLog Log;
  B->SetEvent<evClick>(Handler(&LogNotify, Log));
  ShowAndWait(&F);
  // QTest delivers press and release before it returns, so the log can be checked straight away.
  QTest::mouseClick(B->Widget(), Qt::LeftButton);
  EXPECT_EQ(Log.Count, 1);
  // The button passes its result to the form even though the form was not shown modally.
  EXPECT_EQ(F.ModalResult(), mrYes);
  // Disabled buttons do not click.
  B->SetEnabled(false);
  QTest::mouseClick(B->Widget(), Qt::LeftButton);
  EXPECT_EQ(Log.Count, 1);
}

struct TMouseLog {
  std::vector<std::string> Seen;
};
// Writes an event as button/shift@x,y, so one string comparison covers all four values.
void LogMouse(void* Data, TObject*, uint8_t Button, uint8_t Shift, int32_t X, int32_t Y) {
  static_cast<TMouseLog*>(Data)->Seen.push_back(std::to_string(Button) + "/" + std::to_string(Shift) + "@" +
                                                std::to_string(X) + "," + std::to_string(Y));
}

TEST_F(Controls, MouseEventsOfAFormCarryButtonShiftAndClientPosition) {
  TForm F;
  TMouseLog Log;
  F.SetEvent<evMouseDown>(TMethod{reinterpret_cast<void*>(&LogMouse), &Log});
  TLog Clicks;
  F.SetEvent<evClick>(Handler(&LogNotify, Clicks));
  ShowAndWait(&F);
  QTest::mouseClick(F.ClientWidget(), Qt::RightButton, Qt::ShiftModifier, QPoint(20, 30));
  QTest::mouseClick(F.ClientWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
  ASSERT_EQ(Log.Seen.size(), 2u);
  // The shift state is a set packed into bits: ssShift is 1 and ssRight is 16, together 17, while
  // ssLeft alone is 8.
  EXPECT_EQ(Log.Seen[0], "1/17@20,30");  // mbRight, ssShift + ssRight
  EXPECT_EQ(Log.Seen[1], "0/8@5,6");     // mbLeft, ssLeft
  EXPECT_EQ(Clicks.Count, 1);            // only the left button clicks
}

// OnKeyPress: 'a' becomes 'A', 'x' is swallowed.
void KeyPressFilter(void* Data, TObject*, char* Key) {
  ++static_cast<TLog*>(Data)->Count;
  if (*Key == 'a') *Key = 'A';
  if (*Key == 'x') *Key = 0;
}
// OnKeyDown: swallows the Delete key (46).
void KeyDownFilter(void* Data, TObject*, uint16_t* Key, uint8_t Shift) {
  static_cast<TLog*>(Data)->Events.push_back(std::to_string(*Key) + "/" + std::to_string(Shift));
  if (*Key == 46) *Key = 0;
}

TEST_F(Controls, TypedKeysPassTheKeyHandlersWhichMayReplaceOrSwallowThem) {
  TForm F;
  auto* E = new TEdit(&F);
  E->SetParent(&F);
  TLog Press, Down, Change;
  E->SetEvent<evKeyPress>(TMethod{reinterpret_cast<void*>(&KeyPressFilter), &Press});
  E->SetEvent<evKeyDown>(TMethod{reinterpret_cast<void*>(&KeyDownFilter), &Down});
  E->SetEvent<evChange>(Handler(&LogNotify, Change));
  ShowAndWait(&F);
  E->SetFocus();
  QTest::keyClicks(E->Widget(), "axb");
  // All three keys reach OnKeyPress, but a is replaced, x is dropped and b passes, so the text
  // changes only twice.
  EXPECT_EQ(E->Text(), "Ab");
  EXPECT_EQ(Press.Count, 3);
  EXPECT_EQ(Change.Count, 2);
  ASSERT_GE(Down.Events.size(), 3u);
  // OnKeyDown gets the code of the key and not the character: a small a arrives as 65, with no
  // shift bit.
  EXPECT_EQ(Down.Events[0], "65/0");
  // Home puts the cursor in front of A. At the end of the text Delete would have nothing to
  // remove, and the check below would pass even if the key got through.
  QTest::keyClick(E->Widget(), Qt::Key_Home);
  QTest::keyClick(E->Widget(), Qt::Key_Delete);  // swallowed by OnKeyDown
  EXPECT_EQ(E->Text(), "Ab");
  QTest::keyClick(E->Widget(), Qt::Key_B, Qt::ShiftModifier);
  EXPECT_EQ(Down.Events.back(), "66/1");
}

// A form's OnKeyDown that swallows 'Q'.
void SwallowQ(void* Data, TObject*, uint16_t* Key, uint8_t) {
  ++static_cast<TLog*>(Data)->Count;
  // The code of a letter key is that of its capital, so this also catches a small q.
  if (*Key == 'Q') *Key = 0;
}

TEST_F(Controls, AFormWithKeyPreviewSeesKeysBeforeItsControls) {
  TForm F;
  auto* E = new TEdit(&F);
  E->SetParent(&F);
  TLog Form;
  F.SetEvent<evKeyDown>(TMethod{reinterpret_cast<void*>(&SwallowQ), &Form});
  ShowAndWait(&F);
  E->SetFocus();
  QTest::keyClicks(E->Widget(), "aq");
  EXPECT_EQ(Form.Count, 0);  // without KeyPreview the form hears nothing
  EXPECT_EQ(E->Text(), "aq");
  F.SetKeyPreview(true);
  QTest::keyClicks(E->Widget(), "bq");
  // The form counts both keys but swallows only q, so the edit adds b to the aq it already had.
  EXPECT_EQ(Form.Count, 2);
  EXPECT_EQ(E->Text(), "aqb");
}

TEST_F(Controls, ReturnClicksTheDefaultButtonAndEscapeTheCancelButton) {
  TForm F;
  auto* E = new TEdit(&F);
  E->SetParent(&F);
  auto* Ok = new TButton(&F);
  Ok->SetParent(&F);
  Ok->SetDefault(true);
  auto* Cancel = new TButton(&F);
  Cancel->SetParent(&F);
  Cancel->SetCancel(true);
  TLog OkLog, CancelLog;
  Ok->SetEvent<evClick>(Handler(&LogNotify, OkLog));
  Cancel->SetEvent<evClick>(Handler(&LogNotify, CancelLog));
  ShowAndWait(&F);
  E->SetFocus();
  // Both keys are sent to the edit, which has the focus, and have to get from there to the
  // buttons. One click in each log shows that neither key sets off both.
  QTest::keyClick(E->Widget(), Qt::Key_Return);
  QTest::keyClick(E->Widget(), Qt::Key_Escape);
  EXPECT_EQ(OkLog.Count, 1);
  EXPECT_EQ(CancelLog.Count, 1);
}

void FreeSender(void* Data, TObject* Sender) {
  // The log belongs to the test and not to the sender, so freeing the sender leaves it usable.
  ++static_cast<TLog*>(Data)->Count;
  FreeObject(Sender);
}

TEST_F(Controls, AControlFreedInsideItsOwnClickIsDeadAtOnceAndItsWidgetGoesLater) {
  TForm F;
  auto* B = new TButton(&F);
  B->SetParent(&F);
  TLog Log;
  B->SetEvent<evClick>(Handler(&FreeSender, Log));
  ShowAndWait(&F);
  // A QPointer turns null when its widget is destroyed, so the widget can still be followed once B
  // is gone and can no longer be asked for it.
  QPointer<QWidget> W = B->Widget();
  QTest::mouseClick(W, Qt::LeftButton);
  EXPECT_EQ(Log.Count, 1);
  EXPECT_FALSE(IsLiveObject(B));
  // The form drops the control at once and does not wait for the widget.
  EXPECT_EQ(F.ControlCount(), 0);
  EXPECT_FALSE(W.isNull());  // Qt was still delivering its event
  EXPECT_FALSE(W->isVisible());
  // TearDown would flush too, but the widget's end has to be seen inside the test.
  FlushDeferredDeletes();
  EXPECT_TRUE(W.isNull());
}

TEST_F(Controls, AFormFreedFromTheClickOfOneOfItsButtonsTakesItsControlsAlong) {
  // The form is on the heap because the handler frees it; one on the stack would be destroyed a
  // second time at the end of the test.
  auto* F = new TForm();
  auto* B = new TButton(F);
  B->SetParent(F);
  TLog Log;
  // The plus sign turns the lambda into a plain function pointer, which reinterpret_cast needs.
  // This works only without captures, so the log comes in through Data.
  B->SetEvent<evClick>(TMethod{reinterpret_cast<void*>(+[](void* D, TObject* S) {
                                 ++static_cast<TLog*>(D)->Count;
                                 FreeObject(static_cast<TControl*>(S)->ParentForm());
                               }),
                               &Log});
  ShowAndWait(F);
  QTest::mouseClick(B->Widget(), Qt::LeftButton);
  EXPECT_EQ(Log.Count, 1);
  // Both pointers are dangling by now and may only be passed to IsLiveObject, not dereferenced.
  EXPECT_FALSE(IsLiveObject(F));
  EXPECT_FALSE(IsLiveObject(B));
}

struct TDragLog {
  std::vector<std::string> Seen;
  // Starts at an address no object has, so a handler that never ran differs from one that was told
  // there was no target.
  TObject* EndTarget = reinterpret_cast<TObject*>(1);
};
// Accepts at every position, which is what lets the release end in a drop.
void DragOver(void* Data, TObject*, TObject*, int32_t, int32_t, uint8_t State, bool* Accept) {
  static_cast<TDragLog*>(Data)->Seen.push_back("over " + std::to_string(State));
  *Accept = true;
}
void DragDrop(void* Data, TObject*, TObject* Source, int32_t X, int32_t Y) {
  static_cast<TDragLog*>(Data)->Seen.push_back(std::string("drop ") + Source->ClassName() + " " + std::to_string(X) +
                                               "," + std::to_string(Y));
}
void EndDrag(void* Data, TObject*, TObject* Target, int32_t, int32_t) {
  static_cast<TDragLog*>(Data)->EndTarget = Target;
}

TEST_F(Controls, DraggingAControlOntoAnotherDropsItThere) {
  TForm F;
  F.SetBounds(0, 0, 300, 200);
  auto* Source = new TEdit(&F);
  Source->SetParent(&F);
  Source->SetBounds(10, 10, 80, 25);
  Source->SetDragMode(dmAutomatic);
  auto* Target = new TPanel(&F);
  Target->SetParent(&F);
  Target->SetBounds(150, 10, 100, 100);
  TDragLog Log;
  Target->SetEvent<evDragOver>(TMethod{reinterpret_cast<void*>(&DragOver), &Log});
  Target->SetEvent<evDragDrop>(TMethod{reinterpret_cast<void*>(&DragDrop), &Log});
  Source->SetEvent<evEndDrag>(TMethod{reinterpret_cast<void*>(&EndDrag), &Log});
  ShowAndWait(&F);
  // In automatic mode the press alone starts the drag, so Dragging is true before the mouse has
  // moved.
  QTest::mousePress(Source->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(Source->Dragging());
  // The pressed widget keeps the mouse: Qt sends it the moves and the
  // release, wherever the mouse is.
  auto Over = [&](int X, int Y) {
    // Goes from the target to the screen and back into the source. The point 20,30 in the target
    // is 170,40 on the form and so 160,30 in the source, well outside its 80 by 25 area.
    return Source->Widget()->mapFromGlobal(Target->Widget()->mapToGlobal(QPoint(X, Y)));
  };
  QTest::mouseMove(Source->Widget(), Over(20, 30));
  QTest::mouseMove(Source->Widget(), Over(22, 30));
  QTest::mouseRelease(Source->Widget(), Qt::LeftButton, Qt::NoModifier, Over(22, 30));
  EXPECT_FALSE(Source->Dragging());
  // How many drag-over calls the moves cause is left open, so only the first and the last entry
  // are compared.
  ASSERT_GE(Log.Seen.size(), 2u);
  EXPECT_EQ(Log.Seen.front(), "over 0");  // dsDragEnter
  EXPECT_EQ(Log.Seen.back(), "drop TEdit 22,30");
  EXPECT_EQ(Log.EndTarget, Target);
  // A drag ended without a drop tells the source there was no target.
  Source->BeginDrag(true);
  Source->EndDrag(false);
  // EndTarget still held the panel from the first drag, so null can only come from this second
  // one.
  EXPECT_EQ(Log.EndTarget, nullptr);
}

TEST_F(Controls, AMemosLinesAreTheWidgetsTextBothWays) {
  TForm F;
  auto* M = new TMemo(&F);
  M->SetParent(&F);
  M->Lines()->Add("one");
  M->Lines()->Add("two");
  M->Lines()->Insert(1, "between");
  EXPECT_EQ(static_cast<QPlainTextEdit*>(M->Widget())->toPlainText(), "one\nbetween\ntwo");
  EXPECT_EQ(M->Lines()->Count(), 3);
  M->Lines()->Delete(0);
  // Text ends each line with a line feed, while the widget's own text has line feeds only between
  // lines.
  EXPECT_EQ(M->Lines()->Text(), "between\ntwo\n");
  // This goes past Lines and straight to the widget, so Get has to answer from the widget's
  // current text.
  static_cast<QPlainTextEdit*>(M->Widget())->setPlainText("typed\nby hand");
  EXPECT_EQ(M->Lines()->Get(1), "by hand");
  M->Lines()->Clear();
  // An empty Qt document still has one empty block, which must not be counted as a line.
  EXPECT_EQ(M->Lines()->Count(), 0);
  EXPECT_THROW(M->Lines()->Get(0), EStringListError);
  // A memo's Lines are a TStrings the script library knows.
  EXPECT_TRUE(M->Lines()->InheritsFrom(TStrings::StaticClass()));
}

TEST_F(Controls, AListBoxClicksOnlyWhenTheUserSelects) {
  TForm F;
  auto* L = new TListBox(&F);
  L->SetParent(&F);
  for (const char* S : {"pear", "apple", "fig"}) L->Items()->Add(S);
  TLog Log;
  L->SetEvent<evClick>(Handler(&LogNotify, Log));
  L->SetItemIndex(1);
  // A selection made by code stays silent, although the handler is already attached.
  EXPECT_EQ(Log.Count, 0);
  EXPECT_EQ(L->ItemIndex(), 1);
  ShowAndWait(&F);
  auto* W = static_cast<QListWidget*>(L->Widget());
  // The list widget scrolls, so its viewport takes the mouse events, and visualItemRect gives its
  // rectangle in viewport coordinates.
  QTest::mouseClick(W->viewport(), Qt::LeftButton, Qt::NoModifier, W->visualItemRect(W->item(2)).center());
  EXPECT_EQ(Log.Count, 1);
  EXPECT_EQ(L->ItemIndex(), 2);
  L->SetSorted(true);
  EXPECT_EQ(L->Items()->CommaText(), "apple,fig,pear");
  // Sorting stays in force for later lines: banana goes between apple and fig, at index 1.
  L->Items()->Add("banana");
  EXPECT_EQ(L->Items()->Get(1), "banana");
  EXPECT_THROW(L->Selected(9), EListError);
}

TEST_F(Controls, AComboBoxHasItemsTextAndIndex) {
  TForm F;
  auto* C = new TComboBox(&F);
  C->SetParent(&F);
  C->Items()->Add("red");
  C->Items()->Add("green");
  C->SetItemIndex(1);
  EXPECT_EQ(C->Text(), "green");
  C->SetText("blue");
  // No item reads blue, so the free text is kept and no index is selected.
  EXPECT_EQ(C->ItemIndex(), -1);
  C->SetStyle(csDropDownList);
  // In this style the text has to be one of the items, so setting it selects the matching one, red
  // at 0.
  C->SetText("red");
  EXPECT_EQ(C->ItemIndex(), 0);
}

TEST_F(Controls, ACheckBoxClicksWhenItsStateChanges) {
  TForm F;
  auto* C = new TCheckBox(&F);
  C->SetParent(&F);
  TLog Log;
  C->SetEvent<evClick>(Handler(&LogNotify, Log));
  // Unlike the selection of a list box, a change of state made by code does fire OnClick.
  C->SetChecked(true);
  EXPECT_EQ(Log.Count, 1);
  ShowAndWait(&F);
  // Six pixels from the left and halfway down is on the box itself, so the click does not depend
  // on the width of a caption.
  QTest::mouseClick(C->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(6, C->Height() / 2));
  EXPECT_FALSE(C->Checked());
  EXPECT_EQ(Log.Count, 2);
  C->SetState(cbGrayed);
  EXPECT_EQ(C->State(), cbGrayed);
}

TEST_F(Controls, AlignedControlsShareTheParentsClientArea) {
  TForm F;
  F.SetBounds(0, 0, 300, 200);
  auto* Top = new TPanel(&F);
  Top->SetParent(&F);
  Top->SetHeight(40);
  Top->SetAlign(alTop);
  auto* Left = new TPanel(&F);
  Left->SetParent(&F);
  Left->SetWidth(50);
  Left->SetAlign(alLeft);
  auto* Rest = new TMemo(&F);
  Rest->SetParent(&F);
  Rest->SetAlign(alClient);
  // The top panel takes 40 of the 200 in height over the full width. The left one gets the
  // remaining 160 and takes 50 of the 300 in width, which leaves 250 for the memo.
  EXPECT_EQ(Top->BoundsRect().Right, 300);
  EXPECT_EQ(Left->Top(), 40);
  EXPECT_EQ(Left->Height(), 160);
  EXPECT_EQ(Rest->Left(), 50);
  EXPECT_EQ(Rest->Width(), 250);
  // Resizing the form aligns its controls again without a further call: 400 less 50 is 350, and
  // 300 less 40 is 260.
  F.SetBounds(0, 0, 400, 300);
  EXPECT_EQ(Rest->Width(), 350);
  EXPECT_EQ(Rest->Height(), 260);
}

TEST_F(Controls, ASplitterResizesTheControlBeforeIt) {
  TForm F;
  F.SetBounds(0, 0, 300, 200);
  auto* Left = new TPanel(&F);
  Left->SetParent(&F);
  Left->SetWidth(100);
  Left->SetAlign(alLeft);
  auto* S = new TSplitter(&F);
  S->SetParent(&F);
  // Left-aligned controls are ordered by their position, so the splitter goes to the right edge of
  // the panel to come after it and have it as its neighbour.
  S->SetLeft(100);
  auto* Rest = new TMemo(&F);
  Rest->SetParent(&F);
  Rest->SetAlign(alClient);
  ASSERT_EQ(S->Neighbour(), Left);
  EXPECT_TRUE(S->MoveBy(30));
  EXPECT_EQ(Left->Width(), 130);
  // The memo starts after the 130 of the panel and the 3 of the splitter.
  EXPECT_EQ(Rest->Left(), 133);
  // Without a limit this would give 130 - 500 = -370, so the width has to stop at MinSize.
  S->MoveBy(-500);
  EXPECT_EQ(Left->Width(), S->MinSize());
}

TEST_F(Controls, ParentCannotBeTheControlItselfOrOneOfItsChildren) {
  TForm F;
  auto* P = new TPanel(&F);
  P->SetParent(&F);
  auto* Inner = new TPanel(&F);
  Inner->SetParent(P);
  // Inner already sits in P, so this would close a circle in which neither has a way up to the
  // form.
  EXPECT_THROW(P->SetParent(Inner), EInvalidOperation);
  EXPECT_THROW(P->SetParent(P), EInvalidOperation);
  // The refused calls must leave the tree as it was, with Inner still reached through P.
  EXPECT_TRUE(F.ContainsControl(Inner));
  EXPECT_EQ(Inner->ParentForm(), &F);
}

TEST_F(Controls, HandlesAreStableDistinctNumbers) {
  TForm F;
  // The panels are declared after the form and so destroyed before it, which takes them off their
  // owner before it frees what it still owns.
  TPanel A(&F), B(&F);
  EXPECT_NE(A.Handle(), B.Handle());
  const int32_t H = A.Handle();
  // Setting a handle is accepted without an error but changes nothing.
  A.SetHandle(12345);
  EXPECT_EQ(A.Handle(), H);
}

}  // namespace
}  // namespace kest
