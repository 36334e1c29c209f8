// Buttons, check boxes and radio buttons.
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_stdctrls.h"
#include "hostlib/qt/qt_text.h"
#include "hostlib/qt/qt_widget.h"

namespace kest {
namespace {

// Presents Qt's push button, check box and radio button as host controls. Each constructor passes
// a widget factory up to TButtonControl and connects a Qt signal that ends in evClick. Captions
// are kept as bytes in FText and copied to the widget, while checked states are read back from the
// widget, which can change them itself.
constexpr TPropInfo kButtonProps[] = {
    OrdProp<TButton, &TButton::Cancel, &TButton::SetCancel>("Cancel", "Boolean"),
    OrdProp<TButton, &TButton::Default, &TButton::SetDefault>("Default", "Boolean"),
    OrdProp<TButton, &TButton::ModalResult, &TButton::SetModalResult>("ModalResult", "TModalResult"),
};
constexpr TPropInfo kCheckBoxProps[] = {
    OrdProp<TCustomCheckBox, &TCustomCheckBox::Alignment, &TCustomCheckBox::SetAlignment>("Alignment", "TAlignment"),
    OrdProp<TCustomCheckBox, &TCustomCheckBox::AllowGrayed, &TCustomCheckBox::SetAllowGrayed>("AllowGrayed", "Boolean"),
    OrdProp<TCustomCheckBox, &TCustomCheckBox::Checked, &TCustomCheckBox::SetChecked>("Checked", "Boolean"),
    OrdProp<TCustomCheckBox, &TCustomCheckBox::State, &TCustomCheckBox::SetState>("State", "TCheckBoxState"),
};
constexpr TPropInfo kRadioProps[] = {
    OrdProp<TRadioButton, &TRadioButton::Alignment, &TRadioButton::SetAlignment>("Alignment", "TAlignment"),
    OrdProp<TRadioButton, &TRadioButton::Checked, &TRadioButton::SetChecked>("Checked", "Boolean"),
};

}  // namespace

TClass TButtonControl::StaticClass() {
  static const TClassRec Rec("TButtonControl", TWinControl::StaticClass(), &AllocateInstance<TButtonControl>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TButtonControl>)}});
  return &Rec;
}

// Gives a bare TButtonControl a plain widget; the derived classes use the constructor below with
// their own factory.
TButtonControl::TButtonControl(TComponent* AOwner) : TButtonControl(AOwner, &MakeWidget<QWidget>) {}

TButtonControl::TButtonControl(TComponent* AOwner, TWidgetFactory Factory) : TWinControl(AOwner, Factory) {
  SetClickFromMouse(false);  // the button widgets say when they are clicked
}

TClass TButton::StaticClass() {
  static const TClassRec Rec("TButton", TButtonControl::StaticClass(), &AllocateInstance<TButton>, kButtonProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TButton>)}});
  return &Rec;
}

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner, &MakeWidget<QPushButton>) {
  // In a dialog Qt would otherwise let a focused button take over as the default; now SetDefault
  // alone decides.
  Button()->setAutoDefault(false);
  // Goes through Click, not straight to the event, so a user's click also sets the modal result.
  QObject::connect(Button(), &QPushButton::clicked, Button(), [this] { Click(); });
  SetBounds(0, 0, 75, 25);
}

// The cast holds because the constructor chose MakeWidget<QPushButton>; factory and cast must
// change together.
QPushButton* TButton::Button() const { return static_cast<QPushButton*>(Widget()); }
std::string TButton::Text() const { return FText; }
void TButton::SetText(const std::string& Value) {
  FText = Value;
  Button()->setText(FromBytes(Value));
}
void TButton::SetDefault(bool Value) {
  FDefault = Value;
  Button()->setDefault(Value);
}

void TButton::Click() {
  // The form gets its result before the event fires, so an OnClick handler can still change it:
  // with ModalResult 1 the form holds 1 when the handler runs. A button with 0 leaves the form's
  // result alone.
  if (FModalResult != 0)
    if (TForm* F = ParentForm()) F->SetModalResult(FModalResult);
  Fire(evClick);
}

TClass TCustomCheckBox::StaticClass() {
  static const TClassRec Rec("TCustomCheckBox", TButtonControl::StaticClass(), &AllocateInstance<TCustomCheckBox>,
                             kCheckBoxProps, {{vmtCreate, CodeAddress(&ComponentCreateEntry<TCustomCheckBox>)}});
  return &Rec;
}

// Adds no properties, but needs its own allocator and create entry so that creation through this
// class record builds a TCheckBox.
TClass TCheckBox::StaticClass() {
  static const TClassRec Rec("TCheckBox", TCustomCheckBox::StaticClass(), &AllocateInstance<TCheckBox>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TCheckBox>)}});
  return &Rec;
}

// Qt sends stateChanged only for a real change, so assigning the state the box already has fires
// no click.
TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner, &MakeWidget<QCheckBox>) {
  // A change of state by the user or by the program is a click.
  QObject::connect(Box(), &QCheckBox::stateChanged, Box(), [this] { Fire(evClick); });
  SetBounds(0, 0, 97, 17);
}

QCheckBox* TCustomCheckBox::Box() const { return static_cast<QCheckBox*>(Widget()); }
std::string TCustomCheckBox::Text() const { return FText; }
void TCustomCheckBox::SetText(const std::string& Value) {
  FText = Value;
  Box()->setText(FromBytes(Value));
}

TCheckBoxState TCustomCheckBox::State() const {
  switch (Box()->checkState()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
  }
}

void TCustomCheckBox::SetState(TCheckBoxState Value) {
  // Out-of-range values are ignored and leave the box as it was.
  if (Value > cbGrayed) return;
  // Graying also turns AllowGrayed on, and a later checked or unchecked state does not turn it off
  // again.
  if (Value == cbGrayed) Box()->setTristate(true);
  Box()->setCheckState(Value == cbChecked ? Qt::Checked : Value == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

bool TCustomCheckBox::AllowGrayed() const { return Box()->isTristate(); }
// Passing false does not alter a box that is grayed at the moment.
void TCustomCheckBox::SetAllowGrayed(bool Value) { Box()->setTristate(Value); }
void TCustomCheckBox::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  // Right-to-left layout puts the box to the right of its caption; any value but taLeftJustify
  // puts it to the left.
  Box()->setLayoutDirection(Value == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

TClass TRadioButton::StaticClass() {
  static const TClassRec Rec("TRadioButton", TButtonControl::StaticClass(), &AllocateInstance<TRadioButton>,
                             kRadioProps, {{vmtCreate, CodeAddress(&ComponentCreateEntry<TRadioButton>)}});
  return &Rec;
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner, &MakeWidget<QRadioButton>) {
  // toggled reports both directions. When the user moves the choice from A to B, A sends false and
  // B sends true, so only B fires a click. Checking a button from the program fires one too.
  QObject::connect(Button(), &QRadioButton::toggled, Button(), [this](bool On) {
    if (On) Fire(evClick);
  });
  SetBounds(0, 0, 113, 17);
}

QRadioButton* TRadioButton::Button() const { return static_cast<QRadioButton*>(Widget()); }
std::string TRadioButton::Text() const { return FText; }
void TRadioButton::SetText(const std::string& Value) {
  FText = Value;
  Button()->setText(FromBytes(Value));
}
// Asked of the widget because Qt unchecks sibling buttons without calling SetChecked, so a stored
// copy would go stale.
bool TRadioButton::Checked() const { return Button()->isChecked(); }
// By default Qt ignores false for the checked button among several with the same parent; it is
// unchecked by checking another.
void TRadioButton::SetChecked(bool Value) { Button()->setChecked(Value); }
void TRadioButton::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Button()->setLayoutDirection(Value == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

}  // namespace kest
