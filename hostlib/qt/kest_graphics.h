// Graphics objects of the visual host classes: fonts, pens, brushes and the
// canvas that draws with them.
//
// Colours (TColor) are 0x00BBGGRR. The system colours clScrollBar ..
// clInfoBk (0x80000000 + index) take their value from the application's
// palette when they are drawn; clNone (0x1FFFFFFF) draws nothing and
// clDefault (0x20000000) stands for the colour a control would have by
// itself.
//
// TFont, TPen and TBrush fire OnChange after every change. A control that
// uses one also listens through an internal notification, so a script may
// set OnChange freely.
//
// TCanvas draws on one of two targets. Inside a paint event of its control
// (OnPaint and the paint of a control with a canvas) it draws on the widget
// itself. Everywhere else it draws on a backing image of the control's size
// (grown when the control grows), which the control shows at its next paint
// on top of its own picture; Pixels reads that image. A canvas without a
// control (TCanvas.Create) draws on an image that grows to hold what is
// drawn. Drawing outside the image is clipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hostlib/kest_hostcomponent.h"

class QColor;
class QFont;
class QImage;
class QPainter;
class QPalette;
class QPen;
class QBrush;
class QWidget;

namespace kest {

using TColor = int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clScrollBar = clSystemColor + 0;
constexpr TColor clBtnFace = clSystemColor + 15;
constexpr TColor clWindow = clSystemColor + 5;
constexpr TColor clWindowText = clSystemColor + 8;
constexpr TColor clBtnText = clSystemColor + 18;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The colour as Qt draws it: system colours from Palette (the application's
// when null); clNone is fully transparent; clDefault answers Fallback.
QColor ColorToQColor(TColor Color, const QColor& Fallback);
QColor ColorToQColor(TColor Color);
// The TColor of an opaque Qt colour (alpha is dropped).
TColor QColorToColor(const QColor& Color);

// The rectangle record of scripts: Right and Bottom lie just outside.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode : uint8_t {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};
enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};
// Font style bits (TFont::Style).
enum : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeout = 8 };

// The number that stands for an object where a window-system handle would
// be: distinct for every object made, stable for its life.
class THandleNumber {
 public:
  THandleNumber();
  int32_t Value() const { return FValue; }

 private:
  int32_t FValue;
};

class TGraphicsObject : public TPersistent {
 public:
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  TMethod OnChange() const { return FOnChange; }
  void SetOnChange(const TMethod& Value) { FOnChange = Value; }
  // The owner's own notification (a control, a canvas), called before OnChange.
  void SetOwnerNotify(std::function<void()> Notify) { FOwnerNotify = std::move(Notify); }

 protected:
  // Tells the owner and fires OnChange. False when the handler freed this
  // object (the caller must return at once).
  bool Changed();

 private:
  TMethod FOnChange;
  std::function<void()> FOwnerNotify;
};

class TFont : public TGraphicsObject {
 public:
  TFont();
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  void Assign(TPersistent* Source) override;

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // Size in points; Height the same in pixels, negative (the character
  // height without internal leading), as the pair is known.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  int32_t Height() const;
  void SetHeight(int32_t Value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch Value);
  uint8_t Style() const { return FStyle; }
  void SetStyle(uint8_t Value);
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t Value);
  int32_t Handle() const { return FHandle.Value(); }

  QFont ToQFont() const;

 private:
  void Set(auto& Field, auto Value);

  TColor FColor = clWindowText;
  int32_t FSize = 10;
  std::string FName = "Sans Serif";
  TFontPitch FPitch = fpDefault;
  uint8_t FStyle = 0;
  int32_t FPixelsPerInch = 96;
  THandleNumber FHandle;
};

class TPen : public TGraphicsObject {
 public:
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  void Assign(TPersistent* Source) override;

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode Value);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle Value);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);

  QPen ToQPen() const;

 private:
  TColor FColor = clBlack;
  TPenMode FMode = pmCopy;
  TPenStyle FStyle = psSolid;
  int32_t FWidth = 1;
};

class TBrush : public TGraphicsObject {
 public:
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  void Assign(TPersistent* Source) override;

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle Value);

  QBrush ToQBrush() const;

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

class TCanvas : public TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  TFont* Font() const { return FFont.get(); }
  TPen* Pen() const { return FPen.get(); }
  TBrush* Brush() const { return FBrush.get(); }
  uint8_t CopyMode() const { return FCopyMode; }
  void SetCopyMode(uint8_t Value) { FCopyMode = Value; }
  int32_t Handle() const { return FHandle.Value(); }
  int32_t PenPosX() const { return FPenX; }
  int32_t PenPosY() const { return FPenY; }

  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
  void FillRect(const TRect& R);
  // Fills the area around (X, Y): FillStyle 0 (fsSurface) the area of
  // Color, 1 (fsBorder) up to a border of Color; with the brush.
  void FloodFill(int32_t X, int32_t Y, TColor Color, uint8_t FillStyle);
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  int32_t TextWidth(const std::string& Text) const;
  int32_t TextHeight(const std::string& Text) const;
  // Shows what was drawn (the control's next paint).
  void Refresh();

  // The colour at (X, Y): the backing image's, or the control's colour where
  // nothing was drawn; clNone outside the image.
  TColor Pixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, TColor Color);

  // --- for the control that owns the canvas --------------------------------
  // Target widget: the canvas follows its size and repaints it.
  void Attach(QWidget* Widget, std::function<TColor()> Background);
  // While a painter is set, drawing goes there (a paint event).
  void BeginPaint(QPainter* Painter) { FPainter = Painter; }
  void EndPaint() { FPainter = nullptr; }
  // Draws the backing image (if anything was drawn) with Painter.
  void PaintBacking(QPainter& Painter) const;
  const QImage* Backing() const { return FImage.get(); }

 private:
  struct TDraw;
  // Runs Op with a painter set up with the pen, brush and font; Bounds is the
  // area the operation touches (it sizes a free canvas's image).
  void Draw(const TRect& Bounds, const std::function<void(QPainter&)>& Op);
  QImage& Image(int32_t MinWidth, int32_t MinHeight);
  void Changed();

  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TPen> FPen;
  std::unique_ptr<TBrush> FBrush;
  std::unique_ptr<QImage> FImage;
  QWidget* FWidget = nullptr;
  std::function<TColor()> FBackground;
  QPainter* FPainter = nullptr;
  int32_t FPenX = 0;
  int32_t FPenY = 0;
  uint8_t FCopyMode = 0;
  THandleNumber FHandle;
};

}  // namespace kest
