// Virtual-key codes.
#include "hostlib/qt/qt_keys.h"

#include <iterator>

#include "hostlib/qt/kest_controls.h"

namespace kest {
namespace {

// Translates between Qt key codes and 16-bit virtual-key codes in both directions, and packs Qt's
// modifier and button flags into one byte. Letters and digits pass unchanged, F1 to F24 differ by
// a fixed offset, and other keys are looked up in a table. For both lookups 0 means that the key
// has no counterpart.
struct TKeyPair {
  int Qt;
  uint16_t Vk;
};

// Keys whose codes are not their character: the rest (letters, digits) map
// one to one.
constexpr TKeyPair kKeys[] = {
    {Qt::Key_Backspace, 8},    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},      {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},       {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},     {Qt::Key_Alt, 18},
    {Qt::Key_Pause, 19},       {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},      {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},      {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},         {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},        {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},       {Qt::Key_Down, 40},
    {Qt::Key_Print, 44},       {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},      {Qt::Key_Help, 47},
    {Qt::Key_Meta, 91},        {Qt::Key_Menu, 93},
    {Qt::Key_NumLock, 144},    {Qt::Key_ScrollLock, 145},
    {Qt::Key_Semicolon, 186},  {Qt::Key_Equal, 187},
    {Qt::Key_Comma, 188},      {Qt::Key_Minus, 189},
    {Qt::Key_Period, 190},     {Qt::Key_Slash, 191},
    {Qt::Key_QuoteLeft, 192},  {Qt::Key_BracketLeft, 219},
    {Qt::Key_Backslash, 220},  {Qt::Key_BracketRight, 221},
    {Qt::Key_Apostrophe, 222},
};

}  // namespace

uint16_t VirtualKey(int QtKey) {
  if ((QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) || (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9))
    return static_cast<uint16_t>(QtKey);
  // The function keys are consecutive on both sides, so F5 gives 112 + 4 = 116.
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24) return static_cast<uint16_t>(112 + (QtKey - Qt::Key_F1));
  for (const TKeyPair& K : kKeys)
    if (K.Qt == QtKey) return K.Vk;
  return 0;
}

int QtKeyOf(uint16_t Vk) {
  if ((Vk >= 'A' && Vk <= 'Z') || (Vk >= '0' && Vk <= '9')) return Vk;
  if (Vk >= 112 && Vk < 112 + 24) return Qt::Key_F1 + (Vk - 112);
  // The first match wins, so the table's order matters where two Qt keys share a code: 9 gives
  // Key_Tab, not Key_Backtab, and 13 gives Key_Return, not Key_Enter.
  for (const TKeyPair& K : kKeys)
    if (K.Vk == Vk) return K.Qt;
  return 0;
}

uint8_t ShiftState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  // Bits add up: Shift with the left button held gives ssShift | ssLeft.
  uint8_t S = 0;
  if (Modifiers & Qt::ShiftModifier) S |= ssShift;
  if (Modifiers & Qt::AltModifier) S |= ssAlt;
  if (Modifiers & Qt::ControlModifier) S |= ssCtrl;
  if (Buttons & Qt::LeftButton) S |= ssLeft;
  if (Buttons & Qt::RightButton) S |= ssRight;
  if (Buttons & Qt::MiddleButton) S |= ssMiddle;
  return S;
}

}  // namespace kest
