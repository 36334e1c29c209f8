// Scripts that build windows: the test clicks and types (QTest) and the
// script's handlers run and change its state.
#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstring>

#include "hostlib/qt/kest_stdctrls.h"
#include "tests/hostlib_qt/qt_fixture.h"
#include "tests/hostlib_qt/script_host.h"

namespace kest {
namespace {

// Runs scripts in a TScriptHost, then acts on the widgets they leave behind and reads their
// variables or printed output. A script's main block has ended by the time a test clicks, so its
// handlers are called back into the same host, which has to stay alive meanwhile. Variables that a
// test needs are named with their types in the second argument of Run and fetched by upper-case
// name or with As; scripts checked by output alone declare their own. Events usually arrive
// through Qt, but the by-reference test calls the stored methods directly.
class Scripts : public QtTest {
 protected:
  void TearDown() override {
    // Scripts bring the application object into being, and it holds a title and an idle handler;
    // releasing it here keeps them from reaching the next test.
    ReleaseApplicationObject();
    QtTest::TearDown();
  }
};

// The script declares none of its globals; Run supplies them, which lets the test read them back.
// EditKeyPress stores the key before changing it, so LastKey holds what was typed, not what the
// edit received. Setting Key to #0 or 0 swallows the key.
constexpr const char* kFormScript = R"(
procedure AddClick(Sender: TObject);
begin
  Clicks := Clicks + 1;
  L.Items.Add(E.Text);
end;

procedure EditKeyPress(Sender: TObject; var Key: Char);
begin
  LastKey := Key;
  if Key = 'a' then Key := 'A';
  if Key = 'x' then Key := #0;
end;

procedure EditKeyDown(Sender: TObject; var Key: Word; Shift: Byte);
begin
  Downs := Downs + 1;
  if Key = 46 then Key := 0;
end;

begin
  F := TForm.CreateNew(nil, 0);
  F.Caption := 'Script form';
  E := TEdit.Create(F);
  E.Parent := F;
  E.OnKeyPress := @EditKeyPress;
  E.OnKeyDown := @EditKeyDown;
  B := TButton.Create(F);
  B.Parent := F;
  B.Top := 40;
  B.Caption := 'Add';
  B.OnClick := @AddClick;
  L := TListBox.Create(F);
  L.Parent := F;
  L.Top := 80;
  F.Show;
end.
)";

TEST_F(Scripts, ClicksAndKeysRunTheScriptsHandlers) {
  TScriptHost H;
  ASSERT_TRUE(H.Run(kFormScript, {{"F", "TForm"},
                                  {"E", "TEdit"},
                                  {"B", "TButton"},
                                  {"L", "TListBox"},
                                  {"Clicks", "Integer"},
                                  {"Downs", "Integer"},
                                  {"LastKey", "string"}}))
      << H.Error;
  auto* F = H.As<TForm>("F");
  auto* E = H.As<TEdit>("E");
  ASSERT_TRUE(IsLiveInstance(F, TForm::StaticClass()));
  EXPECT_EQ(F->Text(), "Script form");
  // Lets Qt handle the pending show events before the edit is given the focus.
  QCoreApplication::processEvents();
  E->SetFocus();
  // 'a' becomes 'A', 'x' is swallowed and 'b' passes unchanged, which gives "Ab". OnKeyDown runs
  // for the swallowed 'x' as well, so Downs is 3.
  QTest::keyClicks(E->Widget(), "axb");
  EXPECT_EQ(E->Text(), "Ab");
  EXPECT_EQ(H.Str("LASTKEY"), "b");
  EXPECT_EQ(H.Int("DOWNS"), 3);
  // Home puts the caret before the 'A'. At the end of the text Delete would have nothing to
  // remove, and the check would pass without the handler.
  QTest::keyClick(E->Widget(), Qt::Key_Home);
  QTest::keyClick(E->Widget(), Qt::Key_Delete);  // the script swallows it
  EXPECT_EQ(E->Text(), "Ab");
  // Each click appends the edit's current text, so two clicks give two items reading "Ab".
  QTest::mouseClick(H.As<TButton>("B")->Widget(), Qt::LeftButton);
  QTest::mouseClick(H.As<TButton>("B")->Widget(), Qt::LeftButton);
  EXPECT_EQ(H.Int("CLICKS"), 2);
  auto* L = H.As<TListBox>("L");
  ASSERT_EQ(L->Items()->Count(), 2);
  EXPECT_EQ(L->Items()->Get(1), "Ab");
}

TEST_F(Scripts, PropertiesOfEveryKindRoundTrip) {
  TScriptHost H;
  ASSERT_TRUE(H.Run(R"(
var F: TForm; Lb: TLabel; C: TCheckBox; M: TMemo; Cb: TComboBox; S: TScrollBar;
begin
  F := TForm.CreateNew(nil, 0);
  F.ClientWidth := 300;
  Lb := TLabel.Create(F);
  Lb.Parent := F;
  if Lb.HasParent then Writeln('label has a parent');
  if Lb.Parent = F then Writeln('parent is the form');
  Lb.Caption := 'Name:';
  Lb.Font.Size := 14;
  Lb.Font.Name := 'Serif';
  Writeln(Lb.Caption + ' ' + IntToStr(Lb.Font.Size) + ' ' + Lb.Font.Name);
  Lb.Left := 7;
  Lb.Color := clRed;
  Writeln(IntToStr(Lb.Left) + ' ' + IntToStr(Lb.Color));
  C := TCheckBox.Create(F);
  C.Parent := F;
  C.Checked := True;
  C.Visible := False;
  if C.Checked and not C.Visible then Writeln('checked, hidden');
  C.Align := alBottom;
  if C.Align = alBottom then Writeln('aligned');
  M := TMemo.Create(F);
  M.Parent := F;
  M.Lines.Add('first');
  M.Lines.Add('second');
  Writeln(IntToStr(M.Lines.Count) + ' ' + M.Lines.Strings[1]);
  M.SelStart := 2;
  M.SelLength := 3;
  Writeln(M.SelText);
  Cb := TComboBox.Create(F);
  Cb.Parent := F;
  Cb.Items.Add('x');
  Cb.Items.Add('y');
  Cb.ItemIndex := 1;
  Writeln(Cb.Text);
  S := TScrollBar.Create(F);
  S.Parent := F;
  S.SetParams(30, 0, 50);
  Writeln(IntToStr(S.Position) + '/' + IntToStr(S.Max));
  Writeln(IntToStr(F.ControlCount) + ' ' + IntToStr(F.ClientWidth));
  if F.Controls[0] = Lb then Writeln('controls in order');
  F.Free;
end.
)")) << H.Error;
  // The less obvious values: clRed is 255 because red is the low byte; a selection of 3 characters
  // from offset 2 of "first" is "rst"; SetParams(30, 0, 50) sets position and maximum to 30 and
  // 50; the form has 5 controls, the hidden check box included.
  EXPECT_EQ(H.Out,
            "label has a parent\nparent is the form\nName: 14 Serif\n7 255\nchecked, hidden\naligned\n"
            "2 second\nrst\ny\n30/50\n5 300\ncontrols in order\n");
}

// Allow and FreeIt start out false, so the first query refuses. While FreeIt is false, Closing
// leaves Action as it came in and the form hides.
constexpr const char* kCloseScript = R"(
procedure Query(Sender: TObject; var CanClose: Boolean);
begin
  Queries := Queries + 1;
  CanClose := Allow;
end;

procedure Closing(Sender: TObject; var Action: TCloseAction);
begin
  if FreeIt then Action := caFree;
end;

begin
  F := TForm.CreateNew(nil, 0);
  F.OnCloseQuery := @Query;
  F.OnClose := @Closing;
  F.Show;
end.
)";

TEST_F(Scripts, CloseQueryAnswersFromTheScriptDecideWhetherTheFormCloses) {
  TScriptHost H;
  ASSERT_TRUE(
      H.Run(kCloseScript, {{"F", "TForm"}, {"Allow", "Boolean"}, {"Queries", "Integer"}, {"FreeIt", "Boolean"}}))
      << H.Error;
  auto* F = H.As<TForm>("F");
  QCoreApplication::processEvents();
  EXPECT_FALSE(F->Widget()->close());  // Allow is false
  EXPECT_TRUE(F->Visible());
  // Writes straight into the script's variable; the handler reads it at the next query, with no
  // need to run the script again.
  H.Exec.GetVarByName("ALLOW")->U32 = 1;
  EXPECT_TRUE(F->Widget()->close());
  EXPECT_FALSE(F->Visible());
  EXPECT_EQ(H.Int("QUERIES"), 2);
  H.Exec.GetVarByName("FREEIT")->U32 = 1;
  // The form is hidden by now, so it is shown again for a third close. Allow is still true, and
  // FreeIt turns this close into a release.
  F->Show();
  F->Close();
  // F may be used just as an address from here on; the check looks it up without relying on the
  // object.
  EXPECT_FALSE(IsLiveObject(F));  // caFree: released
}

TEST_F(Scripts, AControlFreedInsideItsOwnHandlerDoesNotCrash) {
  TScriptHost H;
  ASSERT_TRUE(H.Run(R"(
procedure Gone(Sender: TObject);
begin
  Sender.Free;
  Done := 1;
end;
begin
  F := TForm.CreateNew(nil, 0);
  B := TButton.Create(F);
  B.Parent := F;
  B.OnClick := @Gone;
  F.Show;
end.
)",
                    {{"F", "TForm"}, {"B", "TButton"}, {"Done", "Integer"}}))
      << H.Error;
  auto* B = H.As<TButton>("B");
  // A QPointer becomes null when its widget is destroyed, so the last check can tell that the
  // widget is gone without touching freed memory.
  QPointer<QWidget> W = B->Widget();
  QCoreApplication::processEvents();
  QTest::mouseClick(W, Qt::LeftButton);
  // Done is set after Sender.Free, so 1 means that the handler ran to its end although its button
  // had been freed.
  EXPECT_EQ(H.Int("DONE"), 1);
  EXPECT_FALSE(IsLiveObject(B));
  EXPECT_EQ(H.As<TForm>("F")->ControlCount(), 0);
  // Qt is still inside the widget's mouse event while the handler runs, so the widget can't be
  // destroyed there. The library object dies at once and leaves the form's control list; the
  // widget's deletion is carried out here.
  FlushDeferredDeletes();
  EXPECT_TRUE(W.isNull());
}

TEST_F(Scripts, ScriptsDrawOnTheCanvasAndReadPixels) {
  TScriptHost H;
  ASSERT_TRUE(H.Run(R"(
procedure Paint(Sender: TObject);
begin
  Painted := Painted + 1;
  F.Canvas.Pen.Color := clBlue;
  F.Canvas.MoveTo(0, 40);
  F.Canvas.LineTo(80, 40);
end;
begin
  F := TForm.CreateNew(nil, 0);
  F.Color := clWhite;
  F.Canvas.Brush.Color := clRed;
  F.Canvas.Rectangle(10, 10, 20, 20);
  F.Canvas.Pixels[50, 50] := clLime;
  if F.Canvas.Pixels[15, 15] = clRed then Writeln('red inside');
  if F.Canvas.Pixels[50, 50] = clLime then Writeln('lime pixel');
  if F.Canvas.Pixels[30, 30] = clWhite then Writeln('white elsewhere');
  F.OnPaint := @Paint;
  F.Show;
end.
)",
                    {{"F", "TForm"}, {"Painted", "Integer"}}))
      << H.Error;
  EXPECT_EQ(H.Out, "red inside\nlime pixel\nwhite elsewhere\n");
  auto* F = H.As<TForm>("F");
  // The picture combines both sources: the rectangle and the pixel drawn before the form was
  // shown, and the line that OnPaint draws.
  const QImage I = Picture(F->ClientWidget());
  // A lower bound, because showing the form and taking the picture may each cause a paint.
  EXPECT_GE(H.Int("PAINTED"), 1);
  EXPECT_EQ(I.pixelColor(15, 15), QColor(255, 0, 0));
  EXPECT_EQ(I.pixelColor(50, 50), QColor(0, 255, 0));
  // This point lies on the line OnPaint draws from (0, 40) to (80, 40).
  EXPECT_EQ(I.pixelColor(60, 40), QColor(0, 0, 255));
}

TEST_F(Scripts, ApplicationIdleAndProcessMessages) {
  TScriptHost H;
  ASSERT_TRUE(H.Run(R"(
procedure Idle(Sender: TObject; var Done: Boolean);
begin
  Idles := Idles + 1;
  Done := Idles >= 3;
end;
begin
  Application.OnIdle := @Idle;
  Application.Title := 'kest3 test';
  Application.ProcessMessages;
  Writeln(Application.Title);
  if Application.MainForm = nil then Writeln('no main form');
end.
)",
                    {{"Idles", "Integer"}}))
      << H.Error;
  EXPECT_EQ(H.Out, "kest3 test\nno main form\n");
  TApplication* App = ExistingApplicationObject();
  ASSERT_NE(App, nullptr);
  // Idle returns what the handler put in Done: the calls raise Idles to 1, 2 and 3, and only 3
  // satisfies Idles >= 3. The exact total also shows that ProcessMessages in the script ran no
  // idle handler.
  EXPECT_FALSE(App->Idle());
  EXPECT_FALSE(App->Idle());
  EXPECT_TRUE(App->Idle());
  EXPECT_EQ(H.Int("IDLES"), 3);
}

// Every by-reference parameter of the visual events is written at the
// host's own width: the bytes after it stay as they were.
TEST_F(Scripts, ByReferenceEventParametersKeepTheHostsWidth) {
  TScriptHost H;
  ASSERT_TRUE(H.Run(R"(
procedure Q(Sender: TObject; var CanClose: Boolean); begin CanClose := True; end;
procedure C(Sender: TObject; var Action: TCloseAction); begin Action := caMinimize; end;
procedure I(Sender: TObject; var Done: Boolean); begin Done := True; end;
procedure O(Sender, Source: TObject; X, Y: Integer; State: TDragState; var Accept: Boolean); begin Accept := True; end;
procedure K(Sender: TObject; var Key: Char); begin Key := 'z'; end;
procedure D(Sender: TObject; var Key: Word; Shift: Byte); begin Key := 513; end;
procedure Sc(Sender: TObject; ScrollCode: TScrollCode; var ScrollPos: Integer); begin ScrollPos := 66051; end;
procedure M(Control: TWinControl; Index: Integer; var Height: Integer); begin Height := 66051; end;
begin
  F := TForm.CreateNew(nil, 0);
  F.OnCloseQuery := @Q;
  F.OnClose := @C;
  F.OnDragOver := @O;
  Application.OnIdle := @I;
  E := TEdit.Create(F);
  E.OnKeyPress := @K;
  E.OnKeyDown := @D;
  S := TScrollBar.Create(F);
  S.OnScroll := @Sc;
  L := TListBox.Create(F);
  L.OnMeasureItem := @M;
end.
)",
                    {{"F", "TForm"}, {"L", "TListBox"}, {"S", "TScrollBar"}, {"E", "TEdit"}}))
      << H.Error;
  auto* F = H.As<TForm>("F");
  auto* E = H.As<TEdit>("E");
  struct TGuarded {
    unsigned char Bytes[8];
  };
  // The first Width bytes stand for the host's variable and start at zero; the rest are guards
  // holding 0xAA. Fire passes the buffer's address to a handler, after which the leading bytes
  // must equal Want and the guards must be untouched. A four-byte write to a one-byte Boolean
  // would change bytes 1 to 3. Want has to list Width values, or the remaining ones would be
  // compared as guards.
  auto Check = [](const char* What, size_t Width, auto Fire, std::initializer_list<unsigned char> Want) {
    TGuarded G;
    std::memset(G.Bytes, 0xAA, sizeof G.Bytes);
    std::memset(G.Bytes, 0, Width);
    Fire(G.Bytes);
    size_t I = 0;
    for (unsigned char B : Want) EXPECT_EQ(G.Bytes[I++], B) << What << " byte " << I - 1;
    for (; I < sizeof G.Bytes; ++I) EXPECT_EQ(G.Bytes[I], 0xAA) << What << " guard byte " << I;
  };
  // Calls a stored method as the library would, data pointer first. The function type is built
  // from the argument types, so these must match the event's signature exactly: hence int32_t{1}
  // rather than 1, and uint8_t for enumerations.
  auto Call = [](const TMethod& M, auto... Args) {
    // A fatal assertion returns from the lambda, so an event without a handler is reported and not
    // called.
    ASSERT_NE(M.Code, nullptr);
    reinterpret_cast<void (*)(void*, decltype(Args)...)>(M.Code)(M.Data, Args...);
  };
  // Typed as TObject* because Call deduces its signature from the argument; passing F itself would
  // give a TForm* parameter.
  TObject* Self = F;
  Check("CanClose", 1, [&](unsigned char* P) { Call(F->EventAt(evCloseQuery), Self, reinterpret_cast<bool*>(P)); },
        {1});
  Check("Action", 1, [&](unsigned char* P) { Call(F->EventAt(evClose), Self, P); }, {caMinimize});
  Check("Accept", 1,
        [&](unsigned char* P) {
          // The form stands in for both Sender and Source, since the handler looks at neither.
          Call(F->EventAt(evDragOver), Self, Self, int32_t{1}, int32_t{2}, uint8_t{dsDragMove},
               reinterpret_cast<bool*>(P));
        },
        {1});
  Check("Done", 1,
        [&](unsigned char* P) {
          Call(ExistingApplicationObject()->Event<TApplication::aeIdle>(),
               static_cast<TObject*>(ExistingApplicationObject()), reinterpret_cast<bool*>(P));
        },
        {1});
  TObject* Edit = E;
  Check("Char", 1, [&](unsigned char* P) { Call(E->EventAt(evKeyPress), Edit, reinterpret_cast<char*>(P)); }, {'z'});
  // 513 is 2 * 256 + 1, so the low byte 1 comes first in memory. Two different non-zero bytes show
  // that the full word was written.
  Check("Word", 2,
        [&](unsigned char* P) { Call(E->EventAt(evKeyDown), Edit, reinterpret_cast<uint16_t*>(P), uint8_t{0}); },
        {1, 2});
  TObject* Bar = H.As<TScrollBar>("S");
  // 66051 is 1 * 65536 + 2 * 256 + 3, stored as 3, 2, 1, 0. The distinct bytes would reveal a
  // write that is too short or in the wrong order.
  Check("ScrollPos", 4,
        [&](unsigned char* P) {
          Call(H.As<TScrollBar>("S")->EventAt(evScroll), Bar, uint8_t{scTrack}, reinterpret_cast<int32_t*>(P));
        },
        {3, 2, 1, 0});
  TObject* List = H.As<TListBox>("L");
  Check("Height", 4,
        [&](unsigned char* P) {
          Call(H.As<TListBox>("L")->EventAt(evMeasureItem), List, int32_t{0}, reinterpret_cast<int32_t*>(P));
        },
        {3, 2, 1, 0});
}

TEST_F(Scripts, MessageBoxFlagsAndAnswersReachTheScript) {
  // Queued before the script runs, because Run doesn't return while the message box is open; the
  // timer fires in the box's own event loop.
  QTimer::singleShot(0, [] {
    for (QWidget* W : QApplication::topLevelWidgets())
      if (auto* Box = qobject_cast<QMessageBox*>(W))
        for (QAbstractButton* B : Box->buttons())
          if (B->text().remove(u'&') == "No") B->click();
  });
  TScriptHost H;
  ASSERT_TRUE(H.Run(R"(
begin
  Writeln(IntToStr(Application.MessageBox('Save the file?', 'Question', 4 + $20)));
end.
)")) << H.Error;
  EXPECT_EQ(H.Out, "7\n");  // IDNO
}

TEST_F(Scripts, OwnerDrawHandlersAreRefusedWhenAssigned) {
  TScriptHost H;
  // The script compiles and fails while running, at the assignment to OnDrawItem, so no list item
  // has to be drawn for the error to appear.
  EXPECT_FALSE(H.Run(R"(
var F: TForm; L: TListBox;
procedure Draw(Control: TWinControl; Index: Integer; Rect: TRect; State: Byte); begin end;
begin
  F := TForm.CreateNew(nil, 0);
  L := TListBox.Create(F);
  L.OnDrawItem := @Draw;
end.
)"));
  EXPECT_EQ(H.Exec.ExceptionCode(), erCouldNotCallProc) << H.Error;
}

// The objects a host object holds as its own parts (a memo's Lines, a
// control's Font, a canvas's Pen) stay its to destroy: a script's Free fails
// with a catchable erCouldNotCallProc and the holder works on and frees them
// itself. What a script creates stays its to free.
TEST_F(Scripts, PartsOfHostObjectsAreNotTheScriptsToFree) {
  struct TCase {
    const char* Object;  // the expression whose Free is tried
    const char* Use;     // the holder at work afterwards: writes 'kept'
    bool Refused;
  };
  // The last three cases are objects the script created itself, so Free succeeds and there is no
  // holder left to test, hence the empty Use. K.Pen is refused although the script owns K: the pen
  // belongs to the canvas, whoever created that.
  const TCase Cases[] = {
      {"M.Lines", "M.Lines.Add('kept'); Writeln(M.Lines.Strings[0]);", true},
      {"L.Items", "L.Items.Add('kept'); Writeln(L.Items.Strings[0]);", true},
      {"C.Items", "C.Items.Add('kept'); Writeln(C.Items.Strings[0]);", true},
      {"B.Font", "B.Font.Size := 12; if B.Font.Size = 12 then Writeln('kept');", true},
      {"F.Font", "F.Font.Size := 12; if F.Font.Size = 12 then Writeln('kept');", true},
      {"F.Brush", "F.Brush.Color := clRed; if F.Brush.Color = clRed then Writeln('kept');", true},
      {"F.HorzScrollBar", "F.HorzScrollBar.Range := 50; if F.HorzScrollBar.Range = 50 then Writeln('kept');", true},
      {"F.Canvas", "F.Canvas.Pixels[5, 5] := clRed; if F.Canvas.Pixels[5, 5] = clRed then Writeln('kept');", true},
      {"F.Canvas.Pen", "F.Canvas.Pen.Color := clBlue; if F.Canvas.Pen.Color = clBlue then Writeln('kept');", true},
      {"F.Canvas.Brush",
       "F.Canvas.Brush.Color := clLime; F.Canvas.Rectangle(0, 0, 9, 9);"
       " if F.Canvas.Pixels[4, 4] = clLime then Writeln('kept');",
       true},
      {"F.Canvas.Font", "F.Canvas.Font.Size := 14; if F.Canvas.Font.Size = 14 then Writeln('kept');", true},
      {"K.Pen", "K.Pen.Color := clBlue; if K.Pen.Color = clBlue then Writeln('kept');", true},
      {"S", "", false},
      {"K", "", false},
      {"N", "", false},
  };
  // The first form brings in the application object, which then stays. Creating it before the
  // count below keeps it from looking like a leak in the first case.
  ASSERT_TRUE(TScriptHost().Run("begin TForm.CreateNew(nil, 0).Free; end."));  // the application object
  const size_t Live = LiveObjectCount();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Object);
    TScriptHost H;
    // The case's expression goes in as code for the Free under test and as quoted text in the
    // three clean-up lines. For "K" the test 'K' <> 'K' is false, so K isn't freed twice; for
    // "K.Pen" it is true, and K is freed with its pen. Freeing F releases the controls it owns.
    const std::string Source = std::string(R"(
var F: TForm; M: TMemo; L: TListBox; C: TComboBox; B: TButton;
  S: TStringList; K: TCanvas; N: TFont;
begin
  F := TForm.CreateNew(nil, 0);
  M := TMemo.Create(F); M.Parent := F;
  L := TListBox.Create(F); L.Parent := F;
  C := TComboBox.Create(F); C.Parent := F;
  B := TButton.Create(F); B.Parent := F;
  S := TStringList.Create;
  K := TCanvas.Create;
  N := TFont.Create;
  try
    )") + Case.Object + R"(.Free;
    Writeln('freed');
  except
    if ExceptionType = erCouldNotCallProc then Writeln('refused');
  end;
  )" + Case.Use + R"(
  if ')" + Case.Object + R"(' <> 'S' then S.Free;
  if ')" + Case.Object + R"(' <> 'K' then K.Free;
  if ')" + Case.Object + R"(' <> 'N' then N.Free;
  F.Free;
end.
)";
    ASSERT_TRUE(H.Run(Source)) << H.Error;
    // A refused Free raises an exception, so 'freed' is skipped, the except block prints
    // 'refused', and Use then prints 'kept'. A successful Free prints 'freed' alone.
    EXPECT_EQ(H.Out, Case.Refused ? "refused\nkept\n" : "freed\n");
    // A part that was left behind would raise the count above the starting value.
    EXPECT_EQ(LiveObjectCount(), Live);  // the holders freed their parts, once
  }
}

}  // namespace
}  // namespace kest
