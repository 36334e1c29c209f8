// The Qt widgets behind the controls: each is a Qt widget class with a link
// back to its control, through which every event passes first.
//
// The link is cut when the control is destroyed (the widget may outlive it
// for a moment, see TControl's destructor); events then go to Qt alone.
#pragma once

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>

#include <type_traits>

namespace kest {

class TControl;

// What every control widget offers, whatever Qt class it is.
class TWidgetLink {
 public:
  virtual ~TWidgetLink() = default;
  TControl* Control() const { return FControl; }
  void SetControl(TControl* C) { FControl = C; }
  // Number of events of any control widget being dispatched right now.
  static int& DispatchDepth() {
    static int Depth = 0;
    return Depth;
  }

 protected:
  TControl* FControl = nullptr;
};

// Dispatch helpers implemented by TControl (controls.cpp).
bool ControlWidgetEvent(TControl* Control, QWidget* Widget, QEvent* Event);
void ControlWidgetPainted(TControl* Control, QWidget* Widget, QPaintEvent* Event);

template <class W>
class TQtWidget : public W, public TWidgetLink {
 public:
  using W::W;

 protected:
  bool event(QEvent* E) override {
    struct TDepth {
      TDepth() { ++DispatchDepth(); }
      ~TDepth() { --DispatchDepth(); }
    } Depth;
    if (FControl != nullptr && E->type() != QEvent::Paint && ControlWidgetEvent(FControl, this, E)) return true;
    return W::event(E);
  }
  void paintEvent(QPaintEvent* E) override {
    W::paintEvent(E);
    if (FControl != nullptr) ControlWidgetPainted(FControl, this, E);
  }
};

// Scroll areas hand the events of their viewport to their handlers directly,
// without passing event(): those are routed through the control here.
template <class W>
class TQtScrollWidget : public TQtWidget<W> {
 public:
  using TQtWidget<W>::TQtWidget;

 protected:
  bool viewportEvent(QEvent* E) override {
    struct TDepth {
      TDepth() { ++TWidgetLink::DispatchDepth(); }
      ~TDepth() { --TWidgetLink::DispatchDepth(); }
    } Depth;
    if (this->FControl != nullptr && E->type() != QEvent::Paint &&
        ControlWidgetEvent(this->FControl, this->viewport(), E))
      return true;
    return W::viewportEvent(E);
  }
};

// A new widget of class W linked to nothing yet (TControl links it).
template <class W>
QWidget* MakeWidget() {
  if constexpr (std::is_base_of_v<QAbstractScrollArea, W>) {
    return new TQtScrollWidget<W>();
  } else {
    return new TQtWidget<W>();
  }
}

}  // namespace kest
