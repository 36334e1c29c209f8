// Panels and splitters.
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_extctrls.h"
#include "hostlib/qt/qt_text.h"
#include "hostlib/qt/qt_widget.h"

namespace kest {
namespace {

constexpr TPropInfo kPanelProps[] = {
    OrdProp<TPanel, &TPanel::BevelOuter, &TPanel::SetBevelOuter>("BevelOuter", "TPanelBevel"),
    OrdProp<TPanel, &TPanel::Alignment, &TPanel::SetAlignment>("Alignment", "TAlignment"),
};
constexpr TPropInfo kSplitterProps[] = {
    OrdProp<TSplitter, &TSplitter::MinSize, &TSplitter::SetMinSize>("MinSize", "NaturalNumber"),
    MethodProp<TSplitter, &TSplitter::OnMoved, &TSplitter::SetOnMoved>("OnMoved", "TNotifyEvent"),
};

// True when the aligned control's width is what a splitter changes. Every other alignment counts
// as vertical.
bool Horizontal(TAlign A) { return A == alLeft || A == alRight; }

}  // namespace

TClass TPanel::StaticClass() {
  static const TClassRec Rec("TPanel", TCustomControl::StaticClass(), &AllocateInstance<TPanel>, kPanelProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TPanel>)}});
  return &Rec;
}

// The widget must be a QFrame, because SetBevelOuter casts it to one without a check.
TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner, &MakeWidget<QFrame>) {
  SetBevelOuter(bvRaised);
  SetBounds(0, 0, 185, 41);
}

// QFrame has no text of its own, so this stores the string and asks for a repaint, and
// WidgetPainted draws it.
void TPanel::SetText(const std::string& Value) {
  FText = Value;
  Widget()->update();
}

void TPanel::SetBevelOuter(TPanelBevel Value) {
  FBevelOuter = Value;
  auto* F = static_cast<QFrame*>(Widget());
  F->setFrameShape(Value == bvNone ? QFrame::NoFrame : QFrame::Panel);
  F->setFrameShadow(Value == bvLowered ? QFrame::Sunken : QFrame::Raised);
}

void TPanel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Widget()->update();
}

void TPanel::WidgetPainted(QWidget* W, QPaintEvent* Event) {
  // The block ends the painter's life before the base method runs, as Qt allows one active painter
  // per widget at a time.
  if (W == Widget() && !FText.empty()) {
    QPainter P(W);
    P.setFont(Font()->ToQFont());
    P.setPen(ColorToQColor(Font()->Color(), W->palette().color(QPalette::WindowText)));
    // Leaves 4 pixels free on either side, so a panel 185 wide has 177 for its text.
    P.drawText(W->rect().adjusted(4, 0, -4, 0), static_cast<int>(HorizontalOf(FAlignment) | Qt::AlignVCenter),
               FromBytes(FText));
  }
  TCustomControl::WidgetPainted(W, Event);
}

TClass TSplitter::StaticClass() {
  static const TClassRec Rec("TSplitter", TGraphicControl::StaticClass(), &AllocateInstance<TSplitter>, kSplitterProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TSplitter>)}});
  return &Rec;
}

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 3, 100);
  // The alignment has to be set before ApplyCursor, which reads it.
  SetAlign(alLeft);
  ApplyCursor();
}

void TSplitter::ApplyCursor() {
  const Qt::CursorShape Want = Horizontal(Align()) ? Qt::SplitHCursor : Qt::SplitVCursor;
  // Skips the call when the shape is already right, as this runs each time the pointer enters.
  if (Widget()->cursor().shape() != Want) Widget()->setCursor(Want);
}

// Finds the control that the splitter resizes. The edges must meet exactly: for alLeft, a control
// at 0 with width 100 matches a splitter at 100. Hidden controls are passed over, and other
// alignments give null.
TControl* TSplitter::Neighbour() const {
  if (Parent() == nullptr) return nullptr;
  // The control of the same alignment whose edge touches the splitter's.
  for (int32_t I = 0; I < Parent()->ControlCount(); ++I) {
    TControl* C = Parent()->Controls(I);
    if (C == this || C->Align() != Align() || !C->Visible()) continue;
    switch (Align()) {
      case alLeft:
        if (C->Left() + C->Width() == Left()) return C;
        break;
      case alRight:
        if (C->Left() == Left() + Width()) return C;
        break;
      case alTop:
        if (C->Top() + C->Height() == Top()) return C;
        break;
      case alBottom:
        if (C->Top() == Top() + Height()) return C;
        break;
      default: break;
    }
  }
  return nullptr;
}

// Delta is positive to the right or downwards. Left and top neighbours grow with it, right and
// bottom ones shrink: a right-aligned neighbour of 100 becomes 90 for a Delta of 10. Returns true
// only if the size changed.
bool TSplitter::MoveBy(int32_t Delta) {
  TControl* N = Neighbour();
  if (N == nullptr || Delta == 0) return false;
  const bool Grows = Align() == alLeft || Align() == alTop;
  const int32_t Old = Horizontal(Align()) ? N->Width() : N->Height();
  // The size stops at FMinSize: 100 with a Delta of -90 and a minimum of 30 gives 30, not 10.
  int32_t New = std::max(Old + (Grows ? Delta : -Delta), FMinSize);
  if (New == Old) return false;
  Horizontal(Align()) ? N->SetWidth(New) : N->SetHeight(New);
  // The handler may destroy the splitter, so no member is touched after this call.
  CallNotifyEvent(FOnMoved, this);
  return true;
}

bool TSplitter::WidgetEvent(QWidget* W, QEvent* Event) {
  if (Event->type() == QEvent::Enter) ApplyCursor();  // the alignment may have changed
  const QEvent::Type T = Event->type();
  if (W == Widget() && (T == QEvent::MouseButtonPress || T == QEvent::MouseMove || T == QEvent::MouseButtonRelease)) {
    auto* M = static_cast<QMouseEvent*>(Event);
    // Global coordinates are needed because the splitter itself can move during the drag, which
    // would shift local ones.
    const QPoint G = M->globalPosition().toPoint();
    const int32_t Along = Horizontal(Align()) ? G.x() : G.y();
    if (T == QEvent::MouseButtonPress && M->button() == Qt::LeftButton) {
      FDragging = true;
      FDragFrom = Along;
    } else if (T == QEvent::MouseMove && FDragging) {
      TLifeGuard Guard(this);
      // The start point advances only after a real change. Once the neighbour is at its minimum
      // the point stays put, and the pointer must come back past it before the size changes again.
      if (MoveBy(Along - FDragFrom) && Guard.Alive()) FDragFrom = Along;
      // The OnMoved handler destroyed the splitter, so the base method must not run on it.
      if (!Guard.Alive()) return true;
    } else if (T == QEvent::MouseButtonRelease) {
      // Releasing any button ends the drag, although only the left one starts it.
      FDragging = false;
    }
  }
  return TGraphicControl::WidgetEvent(W, Event);
}

}  // namespace kest
