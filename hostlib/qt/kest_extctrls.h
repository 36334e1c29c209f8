// Panels and splitters for the desktop hosts.
//
// TPanel is a framed area (raised, lowered or flat) with a caption drawn in
// its middle; controls go on it like on a form. TSplitter is a thin bar,
// aligned like the control it resizes (alLeft, alRight, alTop, alBottom):
// dragging it resizes the control that sits just before it in that
// direction (never below MinSize) and fires OnMoved (TNotifyEvent).
#pragma once

#include <cstdint>

#include "hostlib/qt/kest_controls.h"
#include "hostlib/qt/kest_stdctrls.h"

namespace kest {

enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised };

class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* AOwner = nullptr);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  void SetText(const std::string& Value) override;
  TPanelBevel BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TPanelBevel Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  void WidgetPainted(QWidget* Widget, QPaintEvent* Event) override;

 private:
  TPanelBevel FBevelOuter = bvRaised;
  TAlignment FAlignment = taCenter;
};

class TSplitter : public TGraphicControl {
 public:
  explicit TSplitter(TComponent* AOwner = nullptr);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  int32_t MinSize() const { return FMinSize; }
  void SetMinSize(int32_t Value) { FMinSize = Value < 1 ? 1 : Value; }
  TMethod OnMoved() const { return FOnMoved; }
  void SetOnMoved(const TMethod& Value) { FOnMoved = Value; }
  // The control the splitter resizes, or null.
  TControl* Neighbour() const;
  // Moves the splitter by Delta pixels (right or down), resizing the
  // neighbour; answers whether anything changed.
  bool MoveBy(int32_t Delta);

  bool WidgetEvent(QWidget* Widget, QEvent* Event) override;

 private:
  void ApplyCursor();
  TMethod FOnMoved;
  int32_t FMinSize = 30;
  int32_t FDragFrom = 0;
  bool FDragging = false;
};

}  // namespace kest
