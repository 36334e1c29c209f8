// Forms, canvases, the application, menus and dialogs.
#include <QInputDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "hostlib/qt/kest_dialogs.h"
#include "hostlib/qt/kest_menus.h"
#include "hostlib/qt/kest_stdctrls.h"
#include "tests/hostlib_qt/qt_fixture.h"

namespace kest {
namespace {

// Drives forms, canvases, the application object, menus and dialogs from C++ and checks both the
// library's state and the Qt widgets behind it. Handlers are plain functions installed as a
// TMethod, a code pointer plus a data pointer that arrives as the first argument; the close
// handlers get a local record that way, which steers their answers and counts the calls. A call
// that blocks in its own event loop, such as ShowModal, Run or MessageDlg, needs its user input
// queued with a QTimer beforehand, because the test's next line waits until that loop ends.
class Forms : public QtTest {};

// Both close handlers share one record. The test changes the answers between attempts, while the
// counters run on, so the expected counts are totals for the test so far.
struct TCloseRules {
  bool CanClose = true;
  uint8_t Action = caHide;
  int Queries = 0;
  int Closes = 0;
};
void OnCloseQuery(void* Data, TObject*, bool* CanClose) {
  auto* R = static_cast<TCloseRules*>(Data);
  ++R->Queries;
  *CanClose = R->CanClose;
}
void OnClose(void* Data, TObject*, uint8_t* Action) {
  auto* R = static_cast<TCloseRules*>(Data);
  ++R->Closes;
  EXPECT_EQ(*Action, caHide);  // what a form does by default
  *Action = R->Action;
}

TEST_F(Forms, ClosingAsksOnCloseQueryThenOnClose) {
  TForm F;
  TCloseRules R;
  F.SetEvent<evCloseQuery>(TMethod{reinterpret_cast<void*>(&OnCloseQuery), &R});
  F.SetEvent<evClose>(TMethod{reinterpret_cast<void*>(&OnClose), &R});
  ShowAndWait(&F);
  R.CanClose = false;
  EXPECT_FALSE(F.Widget()->close());  // the window's close button
  EXPECT_TRUE(F.Visible());
  EXPECT_EQ(R.Closes, 0);
  R.CanClose = true;
  // The query now agrees, so the refusal comes one stage later: caNone from OnClose keeps the form
  // on screen.
  R.Action = caNone;
  F.Close();
  EXPECT_TRUE(F.Visible());
  R.Action = caHide;
  EXPECT_TRUE(F.Widget()->close());
  EXPECT_FALSE(F.Visible());
  // Three attempts asked once each: refused, caNone and caHide. The refused one stopped before
  // OnClose, which leaves two closes.
  EXPECT_EQ(R.Queries, 3);
  EXPECT_EQ(R.Closes, 2);
}

TEST_F(Forms, CloseWithCaFreeReleasesTheForm) {
  // On the heap because caFree has the library delete the form; a local one would be destroyed a
  // second time at the end of the scope.
  auto* F = new TForm();
  TCloseRules R;
  R.Action = caFree;
  F->SetEvent<evClose>(TMethod{reinterpret_cast<void*>(&OnClose), &R});
  ShowAndWait(F);
  F->Close();
  EXPECT_FALSE(IsLiveObject(F));  // dead at once, deleted when Qt gets to it
  FlushDeferredDeletes();
}

TEST_F(Forms, ShowModalAnswersTheModalResultOfTheButtonPressed) {
  TForm F;
  auto* Ok = new TButton(&F);
  Ok->SetParent(&F);
  Ok->SetModalResult(mrOk);
  // Queued first, so the click happens inside ShowModal's event loop; a click placed after the
  // call would wait forever.
  QTimer::singleShot(0, [Ok] { QTest::mouseClick(Ok->Widget(), Qt::LeftButton); });
  EXPECT_EQ(F.ShowModal(), mrOk);
  EXPECT_FALSE(F.Visible());
  // Refused by OnCloseQuery, the form stays until a later answer.
  TCloseRules R;
  R.CanClose = false;
  F.SetEvent<evCloseQuery>(TMethod{reinterpret_cast<void*>(&OnCloseQuery), &R});
  // The second timer is started after the click, so the refusal comes first. The click sets mrOk
  // and is refused (query 1); then CanClose turns true and mrAbort is accepted (query 2). The
  // refused mrOk must not leak into the answer.
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(Ok->Widget(), Qt::LeftButton);
    QTimer::singleShot(0, [&] {
      R.CanClose = true;
      F.SetModalResult(mrAbort);
    });
  });
  EXPECT_EQ(F.ShowModal(), mrAbort);
  EXPECT_EQ(R.Queries, 2);
  // Closing the window sets no result of its own, and the modal loop reports that as mrCancel.
  // CanClose is still true from the run before.
  QTimer::singleShot(0, [&] { F.Widget()->close(); });
  EXPECT_EQ(F.ShowModal(), mrCancel);
  // A form that is already visible can't be made modal, so ShowModal throws rather than waits.
  F.Show();
  EXPECT_THROW(F.ShowModal(), EInvalidOperation);
}

void PaintCross(void*, TObject* Sender) {
  TCanvas* C = static_cast<TForm*>(Sender)->Canvas();
  C->Pen()->SetColor(0x00FF00);  // lime
  // The test left this pen at psClear for its rectangle; without a solid style the line would not
  // show.
  C->Pen()->SetStyle(psSolid);
  C->MoveTo(0, 50);
  C->LineTo(99, 50);
}

TEST_F(Forms, CanvasDrawingShowsOnTheFormAndPixelsReadBack) {
  TForm F;
  F.SetBounds(0, 0, 120, 120);
  F.SetColor(clWhite);
  TCanvas* C = F.Canvas();
  C->Brush()->SetColor(0x0000FF);  // red
  // With no outline the brush colour reaches the edge, so pixel (29, 29) reads red instead of the
  // pen's colour.
  C->Pen()->SetStyle(psClear);
  C->Rectangle(10, 10, 30, 30);
  // Colours hold blue in the high byte, so 0xFF0000 is blue and shows up as QColor(0, 0, 255) in
  // the picture below.
  C->SetPixel(60, 60, 0xFF0000);
  EXPECT_EQ(C->Pixel(15, 15), 0x0000FF);
  EXPECT_EQ(C->Pixel(29, 29), 0x0000FF);
  EXPECT_EQ(C->Pixel(30, 30), 0xFFFFFF);  // the far corner is outside
  EXPECT_EQ(C->Pixel(60, 60), 0xFF0000);
  EXPECT_EQ(C->Pixel(-1, 0), clNone);
  F.SetEvent<evPaint>(TMethod{reinterpret_cast<void*>(&PaintCross), nullptr});
  ShowAndWait(&F);
  const QImage I = Picture(F.ClientWidget());
  EXPECT_EQ(I.pixelColor(15, 15), QColor(255, 0, 0));  // the backing image
  EXPECT_EQ(I.pixelColor(60, 60), QColor(0, 0, 255));
  EXPECT_EQ(I.pixelColor(40, 50), QColor(0, 255, 0));  // OnPaint's line
  EXPECT_EQ(I.pixelColor(40, 80), QColor(255, 255, 255));
  EXPECT_EQ(C->Pixel(40, 50), 0xFFFFFF);  // painting leaves the image alone
}

TEST_F(Forms, CanvasShapesTextAndFloodFill) {
  TCanvas C;  // a canvas of its own grows with what is drawn
  C.Brush()->SetColor(clWhite);
  C.Rectangle(0, 0, 50, 50);
  C.Pen()->SetColor(0x000000);
  // A clear brush draws the ellipse as an outline and leaves its inside white for the fill.
  C.Brush()->SetStyle(bsClear);
  C.Ellipse(10, 10, 40, 40);
  C.Brush()->SetColor(0x00FFFF);  // yellow; a colour makes the brush solid again
  // The fill spreads from the centre up to the black outline: (25, 25) turns yellow, while (2, 2),
  // outside the ellipse, stays white.
  C.FloodFill(25, 25, 0x000000, 1);
  EXPECT_EQ(C.Pixel(25, 25), 0x00FFFF);
  EXPECT_EQ(C.Pixel(2, 2), 0xFFFFFF);
  EXPECT_GT(C.TextWidth("Hello"), C.TextWidth("Hi"));
  EXPECT_GT(C.TextHeight("Hi"), 0);
  C.TextOut(0, 60, "Hi");
  EXPECT_EQ(C.PenPosX(), C.TextWidth("Hi"));
}

TEST_F(Forms, ColoursMapTheSystemPaletteAndBgrOrder) {
  EXPECT_EQ(ColorToQColor(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(ColorToQColor(0xFF0000), QColor(0, 0, 255));
  EXPECT_EQ(ColorToQColor(clBtnFace), QApplication::palette().color(QPalette::Active, QPalette::Button));
  EXPECT_EQ(ColorToQColor(clNone).alpha(), 0);
  // Red goes to the low byte: 1 + 2 * 256 + 3 * 65536 is 0x030201.
  EXPECT_EQ(QColorToColor(QColor(1, 2, 3)), 0x030201);
}

TEST_F(Forms, AScrollBoxScrollsItsControlsIntoView) {
  TForm F;
  auto* S = new TScrollBox(&F);
  S->SetParent(&F);
  S->SetBounds(0, 0, 150, 100);
  auto* B = new TButton(&F);
  B->SetParent(S);
  B->SetTop(400);
  ShowAndWait(&F);
  EXPECT_EQ(B->Widget()->parentWidget(), S->ClientWidget());
  EXPECT_GE(S->ClientWidget()->height(), B->Top() + B->Height());  // the content holds every control
  // Moving a control after the form is shown must enlarge the content too, yet leave the scroll
  // position at 0.
  B->SetTop(700);
  EXPECT_GE(S->ClientWidget()->height(), 700 + B->Height());
  EXPECT_EQ(S->VertScrollBar()->ScrollPos(), 0);
  S->ScrollInView(B);
  EXPECT_GT(S->VertScrollBar()->ScrollPos(), 0);
  S->VertScrollBar()->SetPosition(0);
  EXPECT_EQ(S->VertScrollBar()->Position(), 0);
  // The range widens the content to 600 although the box is 150 wide and no control reaches that
  // far.
  S->HorzScrollBar()->SetRange(600);
  EXPECT_GE(S->ClientWidget()->width(), 600);
}

bool GIdleDone = true;
int GIdleRuns = 0;
// Installed with a null data pointer, so its answer and its count are kept in globals.
void OnIdle(void*, TObject*, bool* Done) {
  ++GIdleRuns;
  *Done = GIdleDone;
}

TEST_F(Forms, TheApplicationRunsWhileItsMainFormIsOpen) {
  TApplication* App = ApplicationObject();
  {
    TForm F;
    EXPECT_EQ(App->MainForm(), &F);
    App->SetEvent<TApplication::aeIdle>(TMethod{reinterpret_cast<void*>(&OnIdle), nullptr});
    // Ten milliseconds give the idle handler time to run at least once before closing the form
    // ends Run.
    QTimer::singleShot(10, [&] { F.Close(); });
    App->Run();
    EXPECT_GE(GIdleRuns, 1);
    EXPECT_FALSE(F.Visible());
    // The application object outlives this block, so the handler is taken off by assigning an
    // empty TMethod.
    App->SetEvent<TApplication::aeIdle>(TMethod{});
  }
  EXPECT_EQ(App->MainForm(), nullptr);  // the main form was freed
  App->Run();                           // returns at once without one
  App->Terminate();
  EXPECT_TRUE(App->Terminated());
  ReleaseApplicationObject();
}

// Presses the button with that text in the next modal dialog.
void PressLater(const QString& Text) {
  // Call this before opening the box. The text is captured by value because the timer fires after
  // this function has returned. The box is found among the top-level widgets, and "&Yes" matches
  // "Yes" once the mnemonic mark is removed. If no button matches, nothing is clicked and the box
  // stays open.
  QTimer::singleShot(0, [Text] {
    for (QWidget* W : QApplication::topLevelWidgets())
      if (auto* Box = qobject_cast<QMessageBox*>(W))
        for (QAbstractButton* B : Box->buttons())
          if (B->text().remove(u'&') == Text) B->click();
  });
}

TEST_F(Forms, MessageBoxFlagsMapToButtonsAndAnswers) {
  struct TCase {
    uint16_t Flags;
    const char* Press;
    int32_t Answer;
  };
  // The low four bits choose the buttons and higher bits the icon: 0x35 is set 5 (Retry, Cancel)
  // plus 0x30, and its Cancel answers 2 just as in set 1.
  for (const TCase& C :
       {TCase{0, "OK", 1}, {1, "Cancel", 2}, {2, "Retry", 4}, {3, "No", 7}, {4, "Yes", 6}, {0x35, "Cancel", 2}}) {
    PressLater(C.Press);
    EXPECT_EQ(FlagsMessageBox("text", "caption", C.Flags), C.Answer) << C.Flags;
  }
  PressLater("Yes");
  EXPECT_EQ(MessageDlg("Sure?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
}

TEST_F(Forms, InputBoxAnswersTheTextOrTheDefault) {
  auto Answer = [](bool Accept) {
    QTimer::singleShot(0, [Accept] {
      for (QWidget* W : QApplication::topLevelWidgets())
        if (auto* D = qobject_cast<QInputDialog*>(W)) {
          // Set before rejecting as well, which proves that a cancelled box drops the typed text
          // and gives the default.
          D->setTextValue("typed");
          Accept ? D->accept() : D->reject();
        }
    });
  };
  Answer(true);
  EXPECT_EQ(InputBox("Name", "Your name:", "nobody"), "typed");
  Answer(false);
  EXPECT_EQ(InputBox("Name", "Your name:", "nobody"), "nobody");
}

TEST_F(Forms, FileDialogFiltersBecomeQtNameFilters) {
  struct TCase {
    const char* Filter;
    const char* Qt;
  };
  // Descriptions and masks alternate between bars. A mask is appended even if the description
  // already shows one, its semicolons become spaces, pairs are joined by ";;", and a description
  // without a mask gets "*".
  for (const TCase& C : {TCase{"Scripts (*.kest3)|*.kest3|All files|*", "Scripts (*.kest3) (*.kest3);;All files (*)"},
                         {"Text|*.txt;*.log", "Text (*.txt *.log)"},
                         {"Anything", "Anything (*)"}})
    EXPECT_EQ(QtNameFilters(C.Filter), C.Qt);
}

TEST_F(Forms, AMainMenuShowsOnItsFormAndItemsClickByShortcut) {
  TForm F;
  auto* Menu = new TMainMenu(&F);
  auto* File = new TMenuItem(&F);
  File->SetCaption("&File");
  auto* Open = new TMenuItem(&F);
  Open->SetCaption("&Open");
  Open->SetShortCut("Ctrl+O");
  TLog Log;
  Open->SetOnClick(Handler(&LogNotify, Log));
  Menu->Items()->Add(File);
  File->Add(Open);
  F.SetMenu(Menu);
  ShowAndWait(&F);
  EXPECT_GT(F.ClientWidget()->y(), 0);  // the client area starts below the bar
  EXPECT_EQ(Open->ShortCut(), "Ctrl+O");
  Open->Action()->trigger();
  EXPECT_EQ(Log.Count, 1);
  Open->SetEnabled(false);
  Open->Click();
  EXPECT_EQ(Log.Count, 1);
  EXPECT_THROW(Open->SetShortCut("Ctrl+Nonsense+Key"), EConvertError);
  // File already contains Open, so adding it below Open would close a loop.
  EXPECT_THROW(Open->Add(File), EInvalidOperation);
  delete File;  // its sub-items go with it
  EXPECT_FALSE(IsLiveObject(Open));
  EXPECT_EQ(Menu->Items()->Count(), 0);
}

}  // namespace
}  // namespace kest
