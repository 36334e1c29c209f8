// The one QApplication of a process that uses the visual host classes.
//
// It is made on first need (the first control, form, dialog or drawing) and
// never before, so programs that use no visual class never start Qt. The
// platform plugin is Qt's default (QT_QPA_PLATFORM when set); without a
// display (neither DISPLAY nor WAYLAND_DISPLAY) it is "offscreen", and with
// one the offscreen platform is the fallback when the display cannot be
// reached.
#pragma once

namespace kest {

// True when a QApplication exists (made here or by the host program before);
// otherwise makes one. False, with nothing made, when no platform plugin of
// the chosen ones is installed (Qt would abort the process).
bool EnsureQtApplication();
// Raises EInvalidOperation "Cannot create TNAME: no display is available"
// unless EnsureQtApplication succeeds.
void RequireQtApplication(const char* ClassName);
// True when a QApplication exists; never makes one.
bool HasQtApplication();
// Deletes the objects whose destruction was deferred (widgets freed inside
// their own events); hosts call it after a script run, before they exit.
void FlushDeferredDeletes();
// Deletes the QApplication made by EnsureQtApplication (nothing when the
// host made its own). Hosts call it once, after every control is gone; a
// later EnsureQtApplication makes a new one.
void ShutdownQtApplication();

}  // namespace kest
