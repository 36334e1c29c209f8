// Qt keys and modifiers as the virtual-key codes and shift states of
// scripts.
#pragma once

#include <Qt>

#include <cstdint>

namespace kest {

// The virtual-key code of a Qt key (0 for keys that have none).
uint16_t VirtualKey(int QtKey);
// The Qt key of a virtual-key code (0 for codes that have none).
int QtKeyOf(uint16_t VirtualKey);
// The ss* bits of the modifiers and pressed mouse buttons.
uint8_t ShiftState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);

}  // namespace kest
