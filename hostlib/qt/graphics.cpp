// Colours, fonts, pens and brushes.
#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPen>

#include <cmath>
#include <unordered_map>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_graphics.h"
#include "hostlib/qt/kest_qtapp.h"

namespace kest {
namespace {

// The palette entry behind each system colour, by index.
struct TSystemColor {
  // Separates colours that share a role: clWindowText and clGrayText both read Text, the first
  // from the Active group and the second from Disabled.
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};
// ColorToQColor uses the low byte of a system colour as the index here, so the order is fixed: an
// entry added or removed in the middle shifts all the later colours. For example, 0x80000005 picks
// entry 5, the Base role.
constexpr TSystemColor kSystemColors[] = {
    {QPalette::Active, QPalette::Button},             // clScrollBar
    {QPalette::Active, QPalette::Window},             // clBackground
    {QPalette::Active, QPalette::Highlight},          // clActiveCaption
    {QPalette::Inactive, QPalette::Mid},              // clInactiveCaption
    {QPalette::Active, QPalette::Window},             // clMenu
    {QPalette::Active, QPalette::Base},               // clWindow
    {QPalette::Active, QPalette::Shadow},             // clWindowFrame
    {QPalette::Active, QPalette::WindowText},         // clMenuText
    {QPalette::Active, QPalette::Text},               // clWindowText
    {QPalette::Active, QPalette::HighlightedText},    // clCaptionText
    {QPalette::Active, QPalette::Window},             // clActiveBorder
    {QPalette::Inactive, QPalette::Window},           // clInactiveBorder
    {QPalette::Active, QPalette::Dark},               // clAppWorkSpace
    {QPalette::Active, QPalette::Highlight},          // clHighlight
    {QPalette::Active, QPalette::HighlightedText},    // clHighlightText
    {QPalette::Active, QPalette::Button},             // clBtnFace
    {QPalette::Active, QPalette::Dark},               // clBtnShadow
    {QPalette::Disabled, QPalette::Text},             // clGrayText
    {QPalette::Active, QPalette::ButtonText},         // clBtnText
    {QPalette::Inactive, QPalette::HighlightedText},  // clInactiveCaptionText
    {QPalette::Active, QPalette::Light},              // clBtnHighlight
    {QPalette::Active, QPalette::Shadow},             // cl3DDkShadow
    {QPalette::Active, QPalette::Midlight},           // cl3DLight
    {QPalette::Active, QPalette::ToolTipText},        // clInfoText
    {QPalette::Active, QPalette::ToolTipBase},        // clInfoBk
};

constexpr TPropInfo kGraphicsObjectProps[] = {
    MethodProp<TGraphicsObject, &TGraphicsObject::OnChange, &TGraphicsObject::SetOnChange>("OnChange", "TNotifyEvent"),
};
// Height and Size are two views of the same stored FSize, so whichever is written last decides
// both. The pixels per inch that Height depends on are not in the table.
constexpr TPropInfo kFontProps[] = {
    OrdProp<TFont, &TFont::Color, &TFont::SetColor>("Color", "TColor"),
    OrdProp<TFont, &TFont::Height, &TFont::SetHeight>("Height", "Integer"),
    StrProp<TFont, &TFont::Name, &TFont::SetName>("Name", "string"),
    OrdProp<TFont, &TFont::Pitch, &TFont::SetPitch>("Pitch", "TFontPitch"),
    OrdProp<TFont, &TFont::Size, &TFont::SetSize>("Size", "Integer"),
    OrdProp<TFont, &TFont::Style, &TFont::SetStyle>("Style", "TFontStyles"),
};
constexpr TPropInfo kPenProps[] = {
    OrdProp<TPen, &TPen::Color, &TPen::SetColor>("Color", "TColor"),
    OrdProp<TPen, &TPen::Mode, &TPen::SetMode>("Mode", "TPenMode"),
    OrdProp<TPen, &TPen::Style, &TPen::SetStyle>("Style", "TPenStyle"),
    OrdProp<TPen, &TPen::Width, &TPen::SetWidth>("Width", "Integer"),
};
constexpr TPropInfo kBrushProps[] = {
    OrdProp<TBrush, &TBrush::Color, &TBrush::SetColor>("Color", "TColor"),
    OrdProp<TBrush, &TBrush::Style, &TBrush::SetStyle>("Style", "TBrushStyle"),
};

}  // namespace

// The two special values are tested before any bits are looked at. Fallback answers for clDefault
// and for system colours that cannot be resolved, while clNone becomes a fully transparent colour.
QColor ColorToQColor(TColor Color, const QColor& Fallback) {
  if (Color == clDefault) return Fallback;
  if (Color == clNone) return QColor(0, 0, 0, 0);
  const auto U = static_cast<uint32_t>(Color);
  // Only a high byte of exactly 0x80 marks a system colour. Any other high byte is ignored further
  // down, where just the low three bytes count.
  if ((U & 0xFF000000u) == 0x80000000u) {
    const uint32_t Index = U & 0xFFu;
    // The palette belongs to the QApplication, so without one the caller gets Fallback, as with an
    // index past the end of the table.
    if (Index >= std::size(kSystemColors) || !HasQtApplication()) return Fallback;
    const TSystemColor& S = kSystemColors[Index];
    return QApplication::palette().color(S.Group, S.Role);
  }
  // Red sits in the lowest byte and blue in the third: 0x00FF8000 gives red 0, green 128, blue
  // 255.
  return QColor(static_cast<int>(U & 0xFF), static_cast<int>((U >> 8) & 0xFF), static_cast<int>((U >> 16) & 0xFF));
}

QColor ColorToQColor(TColor Color) { return ColorToQColor(Color, QColor(Qt::black)); }

// Packs the channels in the order ColorToQColor unpacks them. Alpha is dropped and the high byte
// stays 0, so the transparent colour made from clNone comes back as plain black, and a system
// colour comes back as its current RGB value.
TColor QColorToColor(const QColor& Color) {
  return static_cast<TColor>(static_cast<uint32_t>(Color.red()) | (static_cast<uint32_t>(Color.green()) << 8) |
                             (static_cast<uint32_t>(Color.blue()) << 16));
}

// One counter serves all objects that hold a number. It is raised before use, so the first number
// is 1, and nothing returns a number when its object goes.
THandleNumber::THandleNumber() {
  static int32_t Next = 0;
  FValue = ++Next;
}

// --- TGraphicsObject -----------------------------------------------------------

TClass TGraphicsObject::StaticClass() {
  // Built on the first call and kept from then on, so the returned pointer stays the same.
  // Evaluating the arguments builds the parent's record first.
  static const TClassRec Rec("TGraphicsObject", TPersistent::StaticClass(), &AllocateInstance<TGraphicsObject>,
                             kGraphicsObjectProps);
  return &Rec;
}

// Tells the owner first, then fires OnChange. False means that the handler freed this object, so
// the setters call this as their last step and touch no member afterwards.
bool TGraphicsObject::Changed() {
  if (FOwnerNotify) FOwnerNotify();
  if (!FOnChange.Assigned()) return true;
  // Has to exist before the handler runs, because afterwards the object may be gone and could not
  // be asked.
  TLifeGuard Guard(this);
  CallNotifyEvent(FOnChange, this);
  return Guard.Alive();
}

// --- TFont ---------------------------------------------------------------------

TClass TFont::StaticClass() {
  static const TClassRec Rec("TFont", TGraphicsObject::StaticClass(), &AllocateInstance<TFont>, kFontProps);
  return &Rec;
}

TFont::TFont() = default;

// Field refers to one of this font's members. An equal value returns early, so writing the same
// value again notifies nobody.
void TFont::Set(auto& Field, auto Value) {
  if (Field == Value) return;
  Field = Value;
  Changed();
}

// Copies the fields directly rather than through the setters, so listeners hear one change instead
// of six. The notification comes even when both fonts were already equal. OnChange itself is not
// copied.
void TFont::Assign(TPersistent* Source) {
  if (auto* F = dynamic_cast<TFont*>(Source)) {
    FColor = F->FColor;
    FSize = F->FSize;
    FName = F->FName;
    FPitch = F->FPitch;
    FStyle = F->FStyle;
    FPixelsPerInch = F->FPixelsPerInch;
    Changed();
    return;
  }
  // Reached for any source that is not a TFont, null included, since the cast then yields null.
  TGraphicsObject::Assign(Source);
}

void TFont::SetColor(TColor Value) { Set(FColor, Value); }
void TFont::SetSize(int32_t Value) { Set(FSize, Value); }
void TFont::SetName(const std::string& Value) { Set(FName, Value); }
void TFont::SetPitch(TFontPitch Value) { Set(FPitch, Value); }
// Only the low four bits are kept, and the masking comes before the comparison: 0x13 is treated as
// 0x03 and changes nothing if 0x03 is already set.
void TFont::SetStyle(uint8_t Value) { Set(FStyle, static_cast<uint8_t>(Value & 0x0F)); }
void TFont::SetPixelsPerInch(int32_t Value) {
  // SetHeight divides by this value, so zero and negative numbers are ignored.
  if (Value > 0) Set(FPixelsPerInch, Value);
}

int32_t TFont::Height() const {
  // The result is negative for a positive size. A size of 10 at 96 pixels per inch is 13.33 pixels
  // and gives -13.
  return -static_cast<int32_t>(std::lround(static_cast<double>(FSize) * FPixelsPerInch / 72.0));
}

// The sign is dropped, so 13 and -13 both become size 10 at 96 pixels per inch (9.75 rounded).
// Since only whole sizes are stored, a height may read back differently: 14 becomes size 11, which
// reads as -15.
void TFont::SetHeight(int32_t Value) {
  const int32_t Pixels = Value < 0 ? -Value : Value;
  SetSize(static_cast<int32_t>(std::lround(static_cast<double>(Pixels) * 72.0 / FPixelsPerInch)));
}

QFont TFont::ToQFont() const {
  QFont F(QString::fromUtf8(FName.data(), static_cast<qsizetype>(FName.size())));
  // Qt accepts only point sizes above zero. Otherwise the QFont keeps its default size.
  if (FSize > 0) F.setPointSize(FSize);
  F.setBold((FStyle & fsBold) != 0);
  F.setItalic((FStyle & fsItalic) != 0);
  F.setUnderline((FStyle & fsUnderline) != 0);
  F.setStrikeOut((FStyle & fsStrikeout) != 0);
  if (FPitch == fpFixed) F.setFixedPitch(true);
  // The hint steers Qt to a monospaced substitute when the named family is not installed.
  if (FPitch == fpFixed) F.setStyleHint(QFont::Monospace);
  return F;
}

// --- TPen ----------------------------------------------------------------------

TClass TPen::StaticClass() {
  static const TClassRec Rec("TPen", TGraphicsObject::StaticClass(), &AllocateInstance<TPen>, kPenProps);
  return &Rec;
}

void TPen::Assign(TPersistent* Source) {
  if (auto* P = dynamic_cast<TPen*>(Source)) {
    FColor = P->FColor;
    FMode = P->FMode;
    FStyle = P->FStyle;
    FWidth = P->FWidth;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TPen::SetColor(TColor Value) {
  if (FColor != Value) FColor = Value, Changed();
}
void TPen::SetMode(TPenMode Value) {
  // A mode above pmNotXor is ignored without a notification. The comma makes the assignment and
  // Changed one statement under the if.
  if (FMode != Value && Value <= pmNotXor) FMode = Value, Changed();
}
void TPen::SetStyle(TPenStyle Value) {
  if (FStyle != Value && Value <= psInsideFrame) FStyle = Value, Changed();
}
void TPen::SetWidth(int32_t Value) {
  // Negative widths are stored as 0, and 0 reads back as 0 although ToQPen draws it one unit wide.
  if (Value < 0) Value = 0;
  if (FWidth != Value) FWidth = Value, Changed();
}

QPen TPen::ToQPen() const {
  if (FStyle == psClear || FMode == pmNop) return QPen(Qt::NoPen);
  // pmBlack and pmWhite override the pen's colour; the remaining modes use FColor, with clDefault
  // shown as black.
  QColor C = FMode == pmBlack ? QColor(Qt::black) : FMode == pmWhite ? QColor(Qt::white) : ColorToQColor(FColor);
  QPen P(C);
  // Qt treats width 0 as a cosmetic pen that ignores scaling, so the smallest width passed on is
  // 1.
  P.setWidth(FWidth < 1 ? 1 : FWidth);
  // Qt's own default is a square cap, which would draw past the end points of a line.
  P.setCapStyle(Qt::FlatCap);
  P.setJoinStyle(Qt::MiterJoin);
  switch (FStyle) {
    case psDash: P.setStyle(Qt::DashLine); break;
    case psDot: P.setStyle(Qt::DotLine); break;
    case psDashDot: P.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: P.setStyle(Qt::DashDotDotLine); break;
    // Takes psSolid as well as psInsideFrame, which is drawn as an ordinary solid line.
    default: P.setStyle(Qt::SolidLine); break;
  }
  return P;
}

// --- TBrush --------------------------------------------------------------------

TClass TBrush::StaticClass() {
  static const TClassRec Rec("TBrush", TGraphicsObject::StaticClass(), &AllocateInstance<TBrush>, kBrushProps);
  return &Rec;
}

void TBrush::Assign(TPersistent* Source) {
  if (auto* B = dynamic_cast<TBrush*>(Source)) {
    // Writing the fields directly keeps a cleared source cleared; going through SetColor could
    // turn the style solid.
    FColor = B->FColor;
    FStyle = B->FStyle;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TBrush::SetColor(TColor Value) {
  // An unchanged colour returns before the style is looked at, so a cleared brush stays clear in
  // that case.
  if (FColor == Value) return;
  FColor = Value;
  if (FStyle == bsClear) FStyle = bsSolid;  // a colour makes a cleared brush solid again
  Changed();
}
void TBrush::SetStyle(TBrushStyle Value) {
  if (FStyle != Value && Value <= bsDiagCross) FStyle = Value, Changed();
}

QBrush TBrush::ToQBrush() const {
  // Indexed by the numeric value of FStyle, so the order must follow TBrushStyle. SetStyle refuses
  // values above bsDiagCross, which keeps the index within the table.
  static constexpr Qt::BrushStyle kStyles[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                               Qt::VerPattern,   Qt::FDiagPattern,    Qt::BDiagPattern,
                                               Qt::CrossPattern, Qt::DiagCrossPattern};
  // Without a colour nothing is filled, whatever the style says.
  if (FColor == clNone) return QBrush(Qt::NoBrush);
  return QBrush(ColorToQColor(FColor), kStyles[FStyle]);
}

}  // namespace kest
