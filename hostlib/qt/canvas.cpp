// TCanvas: drawing with the pen, the brush and the font, on a widget during
// its paint or on the backing image at any other time.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_graphics.h"
#include "hostlib/qt/kest_qtapp.h"

namespace kest {
namespace {

// Canvases without a control grow to hold what is drawn, up to this size:
// a stray coordinate must not ask for gigabytes.
constexpr int32_t kMaxFreeImage = 8192;

constexpr TPropInfo kCanvasProps[] = {
    ObjProp<TCanvas, &TCanvas::Brush>("Brush", "TBrush"),
    OrdProp<TCanvas, &TCanvas::CopyMode, &TCanvas::SetCopyMode>("CopyMode", "Byte"),
    ObjProp<TCanvas, &TCanvas::Font>("Font", "TFont"),
    ObjProp<TCanvas, &TCanvas::Pen>("Pen", "TPen"),
};

// The corners may come in any order. (10, 5, 2, 1) gives a QRect with columns 2 to 9 and rows 1 to
// 4, so 8 wide and 4 high; equal X values give a width of 0.
QRect ShapeRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // The shape covers X1 .. X2-1 and Y1 .. Y2-1, as the outline of a one-pixel
  // pen is drawn on Qt's rectangle edges.
  return QRect(QPoint(std::min(X1, X2), std::min(Y1, Y2)), QPoint(std::max(X1, X2) - 1, std::max(Y1, Y2) - 1));
}

// Puts the corners in order for Draw, which reads only Right and Bottom to size the backing image.
TRect Bounds(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  return {std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
}

// The angle (in 1/16 degree, counter-clockwise from three o'clock) of the
// point (X, Y) seen from the centre of R.
int Angle16(const QRect& R, int32_t X, int32_t Y) {
  const double Cx = R.left() + R.width() / 2.0;
  const double Cy = R.top() + R.height() / 2.0;
  // Y grows downwards on the screen, so it is negated to make angles run counter-clockwise. A
  // point straight above the centre gives 90 degrees, returned as 1440; results lie between -2880
  // and 2880.
  const double A = std::atan2(-(Y - Cy), X - Cx) * 180.0 / std::numbers::pi;
  return static_cast<int>(std::lround(A * 16.0));
}

// Start and span of the arc from (X3, Y3) to (X4, Y4), counter-clockwise.
std::pair<int, int> ArcAngles(const QRect& R, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  const int Start = Angle16(R, X3, Y3);
  // The raw difference can be zero or negative, and the loop turns it into a counter-clockwise
  // span. From 1440 to 0 the difference is -1440, which becomes 4320, or 270 degrees; two equal
  // angles give 5760, the full ellipse.
  int Span = Angle16(R, X4, Y4) - Start;
  while (Span <= 0) Span += 360 * 16;
  return {Start, Span};
}

// The raster modes combine source and destination bits; a mode without a case here paints normally
// over what is there.
QPainter::CompositionMode ModeOf(TPenMode Mode) {
  switch (Mode) {
    case pmNot: return QPainter::RasterOp_NotDestination;
    case pmNotCopy: return QPainter::RasterOp_NotSource;
    case pmMerge: return QPainter::RasterOp_SourceOrDestination;
    case pmMask: return QPainter::RasterOp_SourceAndDestination;
    case pmXor: return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
    case pmNotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmNotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

QString FromBytes(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }

}  // namespace

TClass TCanvas::StaticClass() {
  static const TClassRec Rec("TCanvas", TPersistent::StaticClass(), &AllocateInstance<TCanvas>, kCanvasProps);
  return &Rec;
}

TCanvas::TCanvas()
    : FFont(std::make_unique<TFont>()), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {
  FFont->SetPartOf(this);
  FPen->SetPartOf(this);
  FBrush->SetPartOf(this);
}

TCanvas::~TCanvas() = default;

// Background is kept as a function and called whenever an undrawn pixel has to be given a colour,
// so a later colour change of the control is seen.
void TCanvas::Attach(QWidget* Widget, std::function<TColor()> Background) {
  FWidget = Widget;
  FBackground = std::move(Background);
}

// With a widget the image follows the widget's size and the two minimums play no part. Without one
// they are clamped, so a request for 9000 by 0 gives 8192 by 1. A later call may replace the
// image, so the reference must not be kept across calls.
QImage& TCanvas::Image(int32_t MinWidth, int32_t MinHeight) {
  int32_t W = std::clamp(MinWidth, 1, kMaxFreeImage);
  int32_t H = std::clamp(MinHeight, 1, kMaxFreeImage);
  if (FWidget != nullptr) {
    W = std::max(FWidget->width(), 1);
    H = std::max(FWidget->height(), 1);
  }
  if (FImage && FImage->width() >= W && FImage->height() >= H) return *FImage;
  // Each side keeps the larger value, so growing one way does not crop the other: a 100 by 50
  // image asked for 60 by 80 becomes 100 by 80.
  if (FImage) W = std::max(W, FImage->width()), H = std::max(H, FImage->height());
  auto Grown = std::make_unique<QImage>(W, H, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels. Transparent ones mark what was not drawn yet, and Pixel
  // and FloodFill rely on that to put the background colour there.
  Grown->fill(Qt::transparent);
  if (FImage) {
    QPainter P(Grown.get());
    P.drawImage(0, 0, *FImage);
  }
  FImage = std::move(Grown);
  return *FImage;
}

// Runs Op on the widget's painter while one is set, otherwise on the backing image, which keeps
// the result for later paints. B serves only to size that image; it does not clip.
void TCanvas::Draw(const TRect& B, const std::function<void(QPainter&)>& Op) {
  RequireQtApplication("TCanvas");
  // Pen, brush and font are converted anew for each drawing, so a changed property takes effect
  // with the next call.
  auto Setup = [&](QPainter& P) {
    P.setRenderHint(QPainter::Antialiasing, false);
    P.setPen(FPen->ToQPen());
    P.setBrush(FBrush->ToQBrush());
    P.setFont(FFont->ToQFont());
    P.setCompositionMode(ModeOf(FPen->Mode()));
  };
  if (FPainter != nullptr) {
    // The painter is shared by the drawings of one paint, so what Setup and Op change is undone
    // afterwards.
    FPainter->save();
    Setup(*FPainter);
    Op(*FPainter);
    FPainter->restore();
    return;
  }
  QImage& I = Image(B.Right + 1, B.Bottom + 1);
  {
    // The inner block ends this painter before the widget is asked to repaint from the image.
    QPainter P(&I);
    Setup(P);
    Op(P);
  }
  Changed();
}

void TCanvas::Changed() {
  // update() only schedules a paint, and Qt merges several requests, so many small drawings cost
  // few repaints.
  if (FWidget != nullptr) FWidget->update();
}

void TCanvas::Refresh() { Changed(); }

void TCanvas::PaintBacking(QPainter& Painter) const {
  if (FImage) Painter.drawImage(0, 0, *FImage);
}

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Draw(Bounds(X1, Y1, X2, Y2), [&](QPainter& P) {
    if (P.pen().style() == Qt::NoPen) {
      P.fillRect(ShapeRect(X1, Y1, X2, Y2), P.brush());
    } else {
      P.drawRect(ShapeRect(X1, Y1, X2, Y2));
    }
  });
}

// Draws no outline whatever the pen is, yet the pen's mode still applies, since Draw sets it as
// the composition mode.
void TCanvas::FillRect(const TRect& R) {
  Draw(Bounds(R.Left, R.Top, R.Right, R.Bottom),
       [&](QPainter& P) { P.fillRect(ShapeRect(R.Left, R.Top, R.Right, R.Bottom), P.brush()); });
}

void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Draw(Bounds(X1, Y1, X2, Y2), [&](QPainter& P) { P.drawEllipse(ShapeRect(X1, Y1, X2, Y2)); });
}

void TCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  // X3 and Y3 are the full width and height of the corner ellipse while Qt wants radii, so 10
  // becomes 5.0.
  Draw(Bounds(X1, Y1, X2, Y2),
       [&](QPainter& P) { P.drawRoundedRect(ShapeRect(X1, Y1, X2, Y2), X3 / 2.0, Y3 / 2.0, Qt::AbsoluteSize); });
}

// The points (X3, Y3) and (X4, Y4) need not lie on the ellipse: only their direction from its
// centre is used.
void TCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  Draw(Bounds(X1, Y1, X2, Y2), [&](QPainter& P) {
    const QRect R = ShapeRect(X1, Y1, X2, Y2);
    auto [Start, Span] = ArcAngles(R, X3, Y3, X4, Y4);
    P.drawArc(R, Start, Span);
  });
}

void TCanvas::Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  Draw(Bounds(X1, Y1, X2, Y2), [&](QPainter& P) {
    const QRect R = ShapeRect(X1, Y1, X2, Y2);
    auto [Start, Span] = ArcAngles(R, X3, Y3, X4, Y4);
    P.drawChord(R, Start, Span);
  });
}

void TCanvas::Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  Draw(Bounds(X1, Y1, X2, Y2), [&](QPainter& P) {
    const QRect R = ShapeRect(X1, Y1, X2, Y2);
    auto [Start, Span] = ArcAngles(R, X3, Y3, X4, Y4);
    P.drawPie(R, Start, Span);
  });
}

void TCanvas::MoveTo(int32_t X, int32_t Y) {
  FPenX = X;
  FPenY = Y;
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  Draw(Bounds(FPenX, FPenY, X + 1, Y + 1), [&](QPainter& P) { P.drawLine(FPenX, FPenY, X, Y); });
  // The position moves only after Draw has returned, because the lambda reads FPenX and FPenY as
  // the start of the line.
  MoveTo(X, Y);
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  RequireQtApplication("TCanvas");
  const QString T = FromBytes(Text);
  const QFontMetrics M(FFont->ToQFont());
  const int W = M.horizontalAdvance(T);
  // Y is the top of the text but drawText wants the baseline, hence the ascent. The text takes the
  // font's colour in place of the pen that Setup chose, and a clear brush leaves the ground behind
  // it as it is.
  Draw({X, Y, X + W, Y + M.height()}, [&](QPainter& P) {
    if (FBrush->Style() != bsClear) P.fillRect(QRect(X, Y, W, M.height()), ColorToQColor(FBrush->Color()));
    P.setPen(ColorToQColor(FFont->Color()));
    P.drawText(X, Y + M.ascent(), T);
  });
  MoveTo(X + W, Y);
}

int32_t TCanvas::TextWidth(const std::string& Text) const {
  RequireQtApplication("TCanvas");
  return QFontMetrics(FFont->ToQFont()).horizontalAdvance(FromBytes(Text));
}

int32_t TCanvas::TextHeight(const std::string& Text) const {
  RequireQtApplication("TCanvas");
  (void)Text;  // every line of a font is as high as the font
  return QFontMetrics(FFont->ToQFont()).height();
}

TColor TCanvas::Pixel(int32_t X, int32_t Y) const {
  const bool InWidget = FWidget != nullptr && X >= 0 && Y >= 0 && X < FWidget->width() && Y < FWidget->height();
  const TColor Background = FBackground ? FBackground() : clWhite;
  // Outside the image a point within the widget shows the background; any other point has no
  // colour and gives clNone.
  if (!FImage || !FImage->valid(X, Y)) return InWidget ? Background : clNone;
  const QColor C = FImage->pixelColor(X, Y);
  return C.alpha() == 0 ? Background : QColorToColor(C);
}

void TCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) {
  if (X < 0 || Y < 0) return;
  const QColor C = ColorToQColor(Color);
  if (FPainter != nullptr) {
    FPainter->save();
    FPainter->setPen(C);
    FPainter->drawPoint(X, Y);
    FPainter->restore();
    return;
  }
  QImage& I = Image(X + 1, Y + 1);
  // The image may still be too small after growing: without a widget, X = 9000 lies beyond the
  // 8192 limit and the call does nothing.
  if (!I.valid(X, Y)) return;
  I.setPixelColor(X, Y, C);
  Changed();
}

// FillStyle 0 replaces the connected area that has the colour Color; any other value fills
// outwards until it meets Color as a border. The new colour is the brush's, and pixels connect
// through their four sides, not diagonally.
void TCanvas::FloodFill(int32_t X, int32_t Y, TColor Color, uint8_t FillStyle) {
  RequireQtApplication("TCanvas");
  QImage& I = Image(X + 1, Y + 1);
  if (!I.valid(X, Y) || FBrush->Style() == bsClear) return;
  const QRgb Fill = ColorToQColor(FBrush->Color()).rgba();
  const QRgb Key = ColorToQColor(Color).rgba();
  const QRgb Background = ColorToQColor(FBackground ? FBackground() : clWhite).rgba();
  // An untouched (transparent) pixel counts as the control's colour.
  auto At = [&](int PX, int PY) {
    const QRgb P = I.pixel(PX, PY);
    return qAlpha(P) == 0 ? Background : P;
  };
  auto Inside = [&](int PX, int PY) {
    const QRgb P = At(PX, PY);
    // In border mode pixels that already have the fill colour count as outside, which keeps the
    // loop from visiting them again.
    return FillStyle == 0 ? P == Key : P != Key && P != Fill;
  };
  // With Key equal to Fill a painted pixel would still match and the loop would never end.
  if (!Inside(X, Y) || (FillStyle == 0 && Key == Fill)) return;
  // An explicit stack replaces recursion, which a large area would drive too deep. A pixel can be
  // pushed by several neighbours, so it is tested again when it is popped.
  std::vector<QPoint> Todo{QPoint(X, Y)};
  while (!Todo.empty()) {
    const QPoint P = Todo.back();
    Todo.pop_back();
    if (!I.valid(P) || !Inside(P.x(), P.y())) continue;
    I.setPixel(P, Fill);
    Todo.push_back(P + QPoint(1, 0));
    Todo.push_back(P - QPoint(1, 0));
    Todo.push_back(P + QPoint(0, 1));
    Todo.push_back(P - QPoint(0, 1));
  }
  Changed();
}

}  // namespace kest
